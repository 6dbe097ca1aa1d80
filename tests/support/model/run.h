// A second, deliberately plain qz: one character at a time, straight from
// the rules, with none of the real program's buffering or fast paths, and
// nothing of its code. The fuzz run and the property tests compare whole
// runs with it, byte for byte: status, standard output and list file. It
// knows files in memory (a read may fail after a given number of bytes),
// every switch, and a budget of opens that keeps a file including itself
// from nesting into exponential work. Its tables are ordered maps, so that
// runs of hundreds of thousands of identifiers stay quick.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/model/list.h"
#include "support/model/scan.h"

namespace qz_model {

/// The usage text written for a bad command line: code 'f' for a missing
/// file name, 'x' for an unknown switch, otherwise the switch's letter.
inline std::string usage_text(char code) {
  std::string reason = code == 'f'   ? "No/invalid input file name specified."
                       : code == 'x' ? "Switch not recognized."
                                     : std::string("Error in switch ") + code + ".";
  return "\nERROR: Invalid parameter specification.  " + reason +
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
}

/// The hash bucket (0 to 748) of a name: v = v * 10 + byte over its bytes,
/// in 16 bits, folded to the positive side when v reads as negative.
inline int bucket_of(const std::string& name) {
  unsigned v = 0;
  for (char b : name) v = (v * 10u + static_cast<unsigned char>(b)) & 0xFFFFu;
  return static_cast<int>(v < 32768u ? v % 749u : (65536u - v) % 749u);
}

/// The alphabetical list (0 to 52) of a name's first character: '_' first,
/// then each letter, capital before small.
inline int list_of(char c) {
  if (c == '_') return 0;
  if (c >= 'A' && c <= 'Z') return 2 * (c - 'A') + 1;
  return 2 * (c - 'a') + 2;
}

/// A readable file of the model: its bytes, and where reading fails (-1: never).
struct ModelFile {
  std::string data;      ///< the file's bytes
  long fail_after = -1;  ///< a read past this many bytes fails
};

/// A recorded identifier and where its first character stands.
struct ModelOccurrence {
  std::string name;    ///< as recorded
  int listing_line;    ///< the number it is recorded under
  std::string file;    ///< the file it was read from
  ExpectedList::Place place;  ///< where its first character stands
};

/// The outcome that the model expects of a run.
struct ModelResult {
  int status = 0;          ///< exit status
  std::string console;     ///< standard output
  std::string err;         ///< standard error
  std::string list;        ///< the list file, with -o
  bool list_made = false;  ///< whether a list file was created
  std::vector<ModelOccurrence> occurrences;  ///< every identifier recorded, in order
};

/// One run of the model on files in memory.
class ModelRun {
 public:
  /// A run over files, allowing open_budget opens for reading.
  explicit ModelRun(std::map<std::string, ModelFile> files, int open_budget = INT_MAX)
      : files_(std::move(files)), budget_(open_budget) {}

  /// Runs the command line args (args[0] is the program name).
  ModelResult run(const std::vector<std::string>& args) {
    try {
      phases(args);
      // A run that ends normally says whether every top-level file opened.
      result_.status = top_unopened_ ? 2 : 0;
    } catch (const Exit& e) {
      result_.status = e.status;
    }
    // Without -o the list output is standard output, and messages went there.
    if (to_file_ && listing_) result_.list = listing_->out;
    result_.console = to_file_ || !listing_ ? console_ : listing_->out;
    return result_;
  }

 private:
  struct Exit {
    int status;
  };

  // The text-mode reading of a file: CRs dropped, a Ctrl-Z ends the data,
  // and whether a read fails after fail_after bytes, unless a Ctrl-Z came
  // first.
  static std::pair<std::string, bool> read_whole(const ModelFile& f) {
    bool cut = f.fail_after >= 0 && static_cast<std::size_t>(f.fail_after) < f.data.size();
    std::string part = cut ? f.data.substr(0, static_cast<std::size_t>(f.fail_after)) : f.data;
    return {text_mode(part), cut && part.find('\x1a') == std::string::npos};
  }

  // A source file's scan; every character read goes to the listing.
  PlainScan open_stream(const ModelFile& f) {
    auto [text, fails] = read_whole(f);
    return PlainScan(
        std::move(text), fails, [this](unsigned char c) { listing_->put(c); },
        [this] {
          say("\nERROR: Error while processing input file - " + current_ + "\n");
          throw Exit{1};
        });
  }

  // Every message goes to the console, which is the list output without -o.
  void say(const std::string& text) {
    if (!to_file_ && listing_) {
      listing_->out += text;
    } else {
      console_ += text;
    }
  }
  void out(const std::string& text) { listing_->out += text; }

  [[noreturn]] void usage(char code) {
    say(usage_text(code));
    throw Exit{1};
  }

  static long number(const std::string& v) {
    std::size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    long sign = 1;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) sign = v[i++] == '-' ? -1 : 1;
    long n = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9' && n < 100000) n = n * 10 + (v[i++] - '0');
    return sign * n;
  }

  void phases(const std::vector<std::string>& args) {
    if (args.size() < 2) usage('f');
    long width = 78;
    long tab = 4;
    for (std::size_t a = 1; a < args.size(); ++a) {
      const std::string& s = args[a];
      if (s.empty() || s[0] != '-') continue;
      char letter = s.size() > 1 ? static_cast<char>(s[1] | 0x20) : '\0';
      std::string v = s.size() > 2 ? s.substr(2) : "";
      switch (letter) {
        case 'f': names_ = !names_; names_file_ = v; break;
        case 'i':
          if (v.empty()) { sys_ = !sys_; loc_ = !loc_; }
          for (char c : v) {
            char l = static_cast<char>(c | 0x20);
            if (l == 's') sys_ = !sys_;
            else if (l == 'l') loc_ = !loc_;
            else usage('i');
          }
          break;
        case 'l': only_ = !only_; break;
        case 'o':
          to_file_ = !to_file_;
          list_name_ = v;
          if (!v.empty() && v[0] == '-') usage('o');
          break;
        case 'p': path_ = v; break;
        case 'q': quiet_ = !quiet_; break;
        case 'r': reserved_ = !reserved_; break;
        case 's': stats_ = !stats_; break;
        case 't': tab = number(v); if (tab < 2 || tab > 10) usage('t'); break;
        case 'w': width = number(v); if (width < 31 || width > 254) usage('w'); break;
        default: usage('x');
      }
    }
    if (to_file_) {
      // The list file is never made out of an existing input: the Names
      // file or a file named on the command line.
      bool input = names_ && list_name_ == names_file_;
      for (std::size_t a = 1; a < args.size(); ++a) {
        if (!args[a].empty() && args[a][0] != '-' && args[a] == list_name_) input = true;
      }
      if (files_.count(list_name_) != 0 && input) {
        result_.err = "qz: the list file " + list_name_ + " is also an input\n";
        console_ += "ERROR: Unable to create list file - " + list_name_ + "\n";
        throw Exit{1};
      }
      if (list_name_.empty()) {
        console_ += "ERROR: Unable to create list file - " + list_name_ + "\n";
        throw Exit{1};
      }
      result_.list_made = true;
      console_ += "QZ: C XREF Utility  v2.0\n\n";
    }
    width_ = static_cast<int>(width);
    listing_.emplace(width_, static_cast<int>(tab));
    if (to_file_ && !quiet_) listing_->console = &console_;
    if (path_.empty()) path_ = "\\TURBOC\\INCLUDE\\";
    for (std::size_t a = 1; a < args.size(); ++a) {
      // Every argument passes through the header's name, switches too: a
      // header printed after the file pass shows the last argument.
      listing_->set_top(args[a]);
      if (!args[a].empty() && args[a][0] == '-') continue;
      process_file(args[a], 0);
    }
    if (names_) read_names();
    if (!only_) {
      report();
      say("\nUnique    Symbols: " + std::to_string(order_.size()) + "\n");
    }
    if (to_file_) listing_->report_line("");
  }

  void top_file(const std::string& name) {
    listing_->set_top(name);
    process_file(name, 0);
  }

  void read_names() {
    const ModelFile* f = open(names_file_);
    if (f == nullptr) {
      say("ERROR: Unable to open Names file - " + names_file_ + "\n");
      throw Exit{1};
    }
    const auto [text, fails] = read_whole(*f);
    std::size_t start = 0;
    for (;;) {
      std::size_t nl = text.find('\n', start);
      if (nl == std::string::npos) break;
      std::string name = text.substr(start, nl - start);
      top_file(name.substr(0, name.find('\0')));
      start = nl + 1;
    }
    if (fails) {
      say("\nERROR: Error while reading Names file - " + names_file_ + "\n");
      throw Exit{1};
    }
    if (start < text.size()) {
      std::string name = text.substr(start);
      top_file(name.substr(0, name.find('\0')));
    }
  }

  const ModelFile* open(const std::string& name) {
    if (opens_ >= budget_) return nullptr;
    ++opens_;
    auto it = files_.find(name);
    return it == files_.end() ? nullptr : &it->second;
  }

  bool passes(const std::string& token) const { return reserved_ || !is_reserved_word(token); }

  [[noreturn]] void include_error(int which, char c) {
    say(std::string("Error scanning #INCLUDE fileid(") + static_cast<char>('0' + which) + "): " + c +
        "\n");
    throw Exit{1};
  }

  // Reads and lists an include name; returns it, and whether it is a system one.
  std::string include_name(PlainScan& s, bool& is_system) {
    int c;
    for (;;) {
      c = s.get();
      if (c < 0) include_error(1, '\xff');
      s.list(static_cast<unsigned char>(c));
      if (c != ' ' && c != '\t' && c != '\n') break;
    }
    char close;
    if (c == '<') {
      is_system = true;
      close = '>';
    } else if (c == '"') {
      is_system = false;
      close = '"';
    } else {
      include_error(2, static_cast<char>(c));
    }
    std::string name = is_system ? path_ : "";
    for (;;) {
      c = s.get();
      if (c < 0) include_error(3, close);
      s.list(static_cast<unsigned char>(c));
      if (c == close) break;
      if (c != ' ') name.push_back(static_cast<char>(c));
    }
    for (;;) {
      c = s.get();
      if (c < 0 || c == '\n') break;
      s.list(static_cast<unsigned char>(c));
    }
    listing_->put('\n');
    return name.substr(0, name.find('\0'));
  }

  int process_file(const std::string& name, int saved) {
    current_ = name;
    listing_->set_file_line(1);
    if (depth_ >= 64) {
      say("\nERROR: Include nesting too deep: " + name + "\n");
      return saved;
    }
    const ModelFile* f = open(name);
    // The list file is opened but never read.
    if (to_file_ && name == list_name_) f = nullptr;
    if (f == nullptr) {
      if (depth_ == 0) top_unopened_ = true;
      say("\nERROR: Unable to open input file: " + name + "\n");
      return saved;
    }
    PlainScan s = open_stream(*f);
    ExpectedList::Place start{};
    s.on_token_start = [this, &start] { start = listing_->last_place(); };
    if (depth_++ == 0) listing_->header(listing_->top());
    bool end = false;
    while (!end) {
      std::string token = s.next_token(end);
      if (token.empty() || !passes(token)) continue;
      if (token == "#include") {
        bool is_system = false;
        std::string inc = include_name(s, is_system);
        if (is_system ? sys_ : loc_) {
          listing_->set_file_line(process_file(inc, listing_->file_line()));
          current_ = name;
        }
        continue;
      }
      record(token, listing_->listing_line());
      if (!only_) result_.occurrences.push_back({token, listing_->listing_line(), name, start});
    }
    listing_->end_file();
    --depth_;
    return saved;
  }

  void record(const std::string& name, int line) {
    if (only_) return;
    auto it = refs_.find(name);
    if (it == refs_.end()) {
      order_.push_back(name);
      chains_[bucket_of(name)].push_back(name);
      it = refs_.emplace(name, std::vector<int>()).first;
    }
    it->second.push_back(line);
  }

  void report() {
    listing_->set_top("");
    listing_->report_phase = true;
    const int per_line = (width_ - 35) / 5;
    listing_->header("");
    std::map<std::pair<int, std::string>, const std::vector<int>*> sorted;
    for (const auto& [name, lines] : refs_) sorted[{list_of(name[0]), name}] = &lines;
    char last = '\0';
    for (const auto& [key, lines] : sorted) {
      const std::string& name = key.second;
      if (name[0] != last) {
        listing_->report_line("");
        last = name[0];
      }
      char head[48];
      std::snprintf(head, sizeof head, "%-33.32s: ", name.c_str());
      std::string line = head;
      int count = 0;
      for (int n : *lines) {
        char num[16];
        std::snprintf(num, sizeof num, "%4d ", n);
        line += num;
        if (++count == per_line) {
          listing_->report_line(line);
          line.assign(35, ' ');
          count = 0;
        }
      }
      listing_->report_line(line);
    }
    listing_->report_line("");
    if (!stats_) return;
    listing_->header("");
    int running = 0;
    for (const auto& [bucket, names] : chains_) {
      listing_->count_line();
      char text[48];
      std::snprintf(text, sizeof text, "%5d %04X %5d ", ++running, bucket,
                    static_cast<int>(names.size()));
      out(text + names.back() + "\n");
    }
  }

  std::map<std::string, ModelFile> files_;
  int budget_;
  int opens_ = 0;
  ModelResult result_;
  std::string console_;
  std::optional<ExpectedList> listing_;
  bool sys_ = false, loc_ = false, only_ = false, reserved_ = false, to_file_ = false;
  bool names_ = false, stats_ = false, quiet_ = true;
  std::string list_name_, names_file_, path_;
  int width_ = 78;
  int depth_ = 0;
  bool top_unopened_ = false;
  std::string current_;
  std::map<std::string, std::vector<int>> refs_;
  std::vector<std::string> order_;
  std::map<int, std::vector<std::string>> chains_;
};

}  // namespace qz_model
