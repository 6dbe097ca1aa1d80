/*
 * Turns the command line into a Settings record, or ends the run with a usage text. read_options
 * does the work without printing or exiting: it walks the arguments once, changes the record as it
 * goes and answers with a one-character code. parse_options wraps it and acts on that code,
 * printing help or the version with status 0, or going through usage_error with status 1. Switches
 * met before a bad one have already changed the record when the code comes back.
 */
#include "base/options.h"

#include <climits>

#include "base/ascii.h"
#include "base/out_stream.h"
#include "base/exit.h"

namespace qz {

namespace {

constexpr const char* kUsageText =
    "\n\nUsage: qz filename1 <filename2>... <flag(s)>\n\n"
    "Flags: -i <s|l>        = Enable file inclusion\n"
    "                         s = include system files\n"
    "                         l = include local  files\n"
    "       -l              = Generate listing only\n"
    "       -r              = Cross-reference reserved words\n"
    "       -o <outfile>    = Write output to named file\n"
    "       -t <tab width>  = Number of spaces to expand tabs\n"
    "       -w <width>      = Width of output page\n"
    "       -f <filename>   = Name of file containing list\n"
    "       -p <pathname>   = Path to use for include files\n"
    "       -s              = Print hashing stats\n"
    "       -q              = Quiet mode\n\n"
    "Flags -o, -t, -w, -f, and -p must be followed immediately by\n"
    "value of the flag.\n\n"
    "E.G. -w132\n\n";

// The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return,
// whatever the locale.
bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Switches flip their flag rather than set it, so "-r -r" leaves it as it was, and "-q" turns off
// quiet, which starts out true.
void toggle(bool& flag) { flag = !flag; }

}  // namespace

#ifndef QZ_VERSION
// This must be a string literal, because parse_options joins it to its neighbours at compile time.
#define QZ_VERSION "unknown"
#endif

// Skips the two line ends that open kUsageText; the 2 must change if that opening does.
std::string usage_text() { return kUsageText + 2; }

std::string usage_reason(char code) {
  if (code == 'f') return "No/invalid input file name specified.";
  if (code == 'x') return "Switch not recognized.";
  return std::string("Error in switch ") + code + '.';
}

void usage_error(OutStream& console, char code) {
  console.write("\nERROR: Invalid parameter specification.  ");
  console.write(usage_reason(code));
  console.write(kUsageText);
  exit_run(1);
}

// Text without digits gives 0, which both callers' ranges refuse, so a bare "-t" is an error.
// Reading stops at the first other character: "-w80x" gives 80.
int32_t read_switch_number(const std::string& text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size() && is_c_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Saturate instead of wrapping: a huge number stays out of every range.
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Once value reaches the limit, further digits are passed over, so it stays below about 2.2e10
    // and cannot overflow. For 99999999999 it stops growing at 9999999999 and is then cut to
    // 2147483647.
    if (value < INT32_MAX) value = value * 10 + (text[i] - '0');
  }
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(negative ? -value : value);
}

char read_options(const std::vector<std::string>& args, Settings& s) {
  for (std::size_t a = 1; a < args.size(); ++a) {
    const std::string& arg = args[a];
    // Arguments without a leading '-' are passed over here. A lone "-" goes on, gets the letter
    // '\0' and ends as an unknown switch.
    if (arg.empty() || arg[0] != '-') continue;
    // The two words every program takes; any other argument beginning with
    // "--" stays an unknown switch.
    if (arg == "--help") return kAskedHelp;
    if (arg == "--version") return kAskedVersion;
    char letter = arg.size() > 1 ? ascii_lower(arg[1]) : '\0';
    std::string value = arg.size() > 2 ? arg.substr(2) : std::string();
    switch (letter) {
      case 'f':
        toggle(s.use_names_file);
        s.names_file_name = value;
        break;
      case 'i':
        // A bare "-i" flips both kinds, just as "-isl" does; after "-is", a further "-i" leaves
        // system off and local on.
        if (value.empty()) {
          toggle(s.include_system);
          toggle(s.include_local);
        } else {
          for (char c : value) {
            char l = ascii_lower(c);
            if (l == 's') {
              toggle(s.include_system);
            } else if (l == 'l') {
              toggle(s.include_local);
            } else {
              return 'i';
            }
          }
        }
        break;
      case 'l':
        toggle(s.listing_only);
        break;
      case 'o':
        toggle(s.list_to_file);
        s.list_file_name = value;
        // A value such as the "-l" in "-o-l" is refused as a file name, while an empty one passes
        // this check.
        if (!value.empty() && value[0] == '-') return 'o';
        break;
      case 'p':
        s.include_path = value;
        break;
      case 'q':
        toggle(s.quiet);
        break;
      case 'r':
        toggle(s.xref_reserved);
        break;
      case 's':
        toggle(s.hash_stats);
        break;
      case 't': {
        int32_t n = read_switch_number(arg, 2);
        // The range is checked before the store, so a refused number leaves the earlier width in
        // place.
        if (n < 2 || n > 10) return 't';
        s.tab_width = n;
        break;
      }
      case 'w': {
        int32_t n = read_switch_number(arg, 2);
        if (n < 31 || n > 254) return 'w';
        s.page_width = n;
        break;
      }
      default:
        return 'x';
    }
  }
  return '\0';
}

void parse_options(const std::vector<std::string>& args, Settings& settings, OutStream& console) {
  char code = read_options(args, settings);
  // These two codes are handled first because usage_error would report them as bad switches.
  if (code == kAskedHelp || code == kAskedVersion) {
    console.write(code == kAskedHelp ? usage_text() : std::string("qz (qz) " QZ_VERSION "\n"));
    exit_run(0);
  }
  if (code != '\0') usage_error(console, code);
}

}  // namespace qz
