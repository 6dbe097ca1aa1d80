/*
 * Formats the companion tools' messages, building each line whole in a string so that it reaches
 * the sink in one write.
 */
#include "tools/tool_io.h"

#include <cstdio>

#include "base/options.h"

#ifndef QZ_VERSION
#define QZ_VERSION "unknown"
#endif

namespace qz {

void tell(ByteSink& err, std::string_view program, std::string_view text) {
  std::string line;
  line.append(program).append(": ").append(text).push_back('\n');
  err.write_block(line.data(), line.size());
}

int usage_failure(ByteSink& err, std::string_view program, std::string_view text) {
  tell(err, program, text);
  std::string hint = "Try '";
  hint.append(program).append(" --help' for more information.\n");
  err.write_block(hint.data(), hint.size());
  return 2;
}

std::string version_line(std::string_view program) {
  std::string line(program);
  // Adjacent literals are joined here, so a build that defines QZ_VERSION must give it as a quoted
  // string.
  line.append(" (qz) " QZ_VERSION "\n");
  return line;
}

std::string qz_switch_error(const std::string& arg) {
  Settings scratch;
  char code = read_options({"qz", arg}, scratch);
  return code == '\0' ? std::string() : usage_reason(code);
}

std::string shown_byte(char c) {
  // Where char is signed, byte 0xE9 would be negative and fail to print as \xE9; unsigned, it is
  // 233.
  auto u = static_cast<unsigned char>(c);
  if (u >= 32 && u < 127) return std::string(1, c);
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", u);
  return buf;
}

}  // namespace qz
