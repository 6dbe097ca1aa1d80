// The run's options: the option record, the option pass and the usage text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz {

class OutStream;

/// How comments are read. kQz is qz's own reading: comments nest and "//"
/// starts nothing. kC is today's C: "//" runs to the end of the line (a
/// backslash-newline continues it) and "/* ... */" does not nest. qz's own
/// switches never choose kC; the companions set it.
enum class Reading : uint8_t { kQz, kC };

/// The option record, filled once by the option pass.
struct Settings {
  bool include_system = false;   ///< follow #include <...>
  bool include_local = false;    ///< follow #include "..."
  bool listing_only = false;     ///< -l: no symbols, no report
  bool xref_reserved = false;    ///< -r: reserved words are cross-referenced too
  bool list_to_file = false;     ///< -o: list output goes to list_file_name
  bool use_names_file = false;   ///< -f: read more names from names_file_name
  bool hash_stats = false;       ///< -s: print hashing statistics
  bool quiet = true;             ///< progress marks only while off
  int32_t tab_width = 4;         ///< -t: columns per tab stop, 2 to 10
  int32_t page_width = 78;       ///< -w: output page width, 31 to 254
  Reading reading = Reading::kQz;  ///< comment reading; no qz switch sets it
  std::string list_file_name;    ///< value of -o
  std::string names_file_name;   ///< value of -f
  std::string include_path;      ///< value of -p, put in front of <...> names
};

/// The default include path, used when -p gave none.
inline constexpr const char* kDefaultIncludePath = "\\TURBOC\\INCLUDE\\";

/// The reason the usage text gives for code: 'f' (no file), 'x' (unknown
/// switch) or the letter of a switch whose value is wrong.
std::string usage_reason(char code);

/// Shows the parameter-error text for code and the usage text on console, then
/// ends the run with status 1.
[[noreturn]] void usage_error(OutStream& console, char code);

/// What read_options returns for "--help" and "--version" (the whole
/// argument), met before any bad switch: no switch letter is either.
inline constexpr char kAskedHelp = '?';
/// See kAskedHelp.
inline constexpr char kAskedVersion = '=';

/// The usage text without the line ends it follows the reason with: what
/// qz --help prints.
std::string usage_text();

/// The option pass over args (args[0] is the program name) without ending
/// the run: fills settings and returns the code of the first bad switch,
/// kAskedHelp or kAskedVersion, or '\0' when every switch is good.
char read_options(const std::vector<std::string>& args, Settings& settings);

/// The option pass over args (args[0] is the program name): fills settings or
/// ends the run through usage_error at the first bad switch; "--help" and
/// "--version" met before it end the run with status 0 after the usage
/// text or the version line "qz (qz) VERSION" on console.
void parse_options(const std::vector<std::string>& args, Settings& settings, OutStream& console);

/// Reads a -t/-w number: blanks, one sign, digits; saturated to the int32 range.
int32_t read_switch_number(const std::string& text, std::size_t from);

}  // namespace qz
