// The scan of a source written plainly from the rules, one character at a
// time: comments, literals and escapes skipped, identifier tokens cut at 65
// characters, the reserved words. Part of the plain model of a run (run.h),
// and the reference the tests of the fast token reader compare it with.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace qz_model {

/// The reserved words, in capitals; a token matching one in any case is
/// left out of the cross-reference unless -r is given.
inline const char* const kReservedWords[] = {
    "ASM",    "AUTO",     "BREAK",   "CHAR",      "CDECL",  "CONST",    "CONTINUE", "CASE",
    "DOUBLE", "DO",       "DEFAULT", "EXTERN",    "ELSE",   "ENUM",     "FLOAT",    "FOR",
    "FAR",    "GOTO",     "INT",     "IF",        "INTERRUPT", "LONG",  "NEAR",     "PASCAL",
    "RETURN", "REGISTER", "STRUCT",  "SHORT",     "STATIC", "SIZEOF",   "SWITCH",   "SIGNED",
    "TYPEDEF", "UNION",   "UNSIGNED", "VOID",     "VOLATILE", "WHILE"};

/// Whether token is one of the reserved words, in any mix of case.
inline bool is_reserved_word(const std::string& token) {
  std::string up = token;
  for (char& c : up) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  for (const char* w : kReservedWords) {
    if (up == w) return true;
  }
  return false;
}

/// One file's text-mode characters, scanned one at a time. Every character
/// read is handed to `list`, in order, once; a read past the end of a file
/// whose reading fails calls `on_failure` (which may throw).
class PlainScan {
 public:
  /// Scans text; fails tells whether reading fails where the text ends.
  PlainScan(std::string text, bool fails, std::function<void(unsigned char)> list,
            std::function<void()> on_failure = [] {})
      : text_(std::move(text)), fails_(fails), list_(std::move(list)),
        on_failure_(std::move(on_failure)) {}

  /// The next character, not yet listed; -1 at the end of the data.
  int get() {
    if (pos_ < text_.size()) return static_cast<unsigned char>(text_[pos_++]);
    if (fails_) on_failure_();
    return -1;
  }

  /// Lists one character.
  void list(unsigned char c) { list_(c); }

  /// True: comments are read as today's C reads them ("//" to the line
  /// end, "/* */" not nesting); false: qz's own reading.
  bool today = false;

  /// The next character outside comments and literals, or 0 with end set.
  int scan_char(bool& end) {
    if (today) return scan_char_today(end);
    bool escaped = false, slash = false, star = false, in_string = false, in_char = false;
    long depth = 0;
    for (;;) {
      int c = read_char(end);
      if (end) return c;
      list_(static_cast<unsigned char>(c));
      if (escaped) { escaped = false; continue; }
      if (c == '\\') { escaped = true; continue; }
      if (!in_string && !in_char) {
        if (c == '*' && depth > 0 && !slash) { star = true; continue; }
        if (c == '/' && star) { --depth; star = false; continue; }
        star = false;
        if (c == '/') { slash = true; continue; }
        if (c == '*' && slash) { ++depth; slash = false; continue; }
        slash = false;
        if (depth > 0) continue;
      }
      if (c == '"' && !in_char) { in_string = !in_string; continue; }
      if (in_string) continue;
      if (c == '\'') { in_char = !in_char; continue; }
      if (in_char) continue;
      return c;
    }
  }

  /// scan_char in today's reading, written as a machine of modes. A
  /// backslash pair keeps the mode (a pending '/' or '*' too), except in a
  /// "//" comment, where a backslash right before the newline joins the
  /// next line to the comment.
  int scan_char_today(bool& end) {
    enum Mode { kCode, kSlash, kBlock, kBlockStar, kLine, kString, kChar };
    Mode mode = kCode;
    bool escaped = false, line_backslash = false;
    for (;;) {
      int c = read_char(end);
      if (end) return c;
      list_(static_cast<unsigned char>(c));
      if (mode == kLine) {
        if (c == '\n' && !line_backslash) return c;
        line_backslash = c == '\\';
        continue;
      }
      if (escaped) { escaped = false; continue; }
      if (c == '\\') { escaped = true; continue; }
      switch (mode) {
        case kBlock: if (c == '*') mode = kBlockStar; continue;
        case kBlockStar: mode = c == '/' ? kCode : c == '*' ? kBlockStar : kBlock; continue;
        case kString: if (c == '"') mode = kCode; continue;
        case kChar: if (c == '\'') mode = kCode; continue;
        case kSlash:
          if (c == '*') { mode = kBlock; continue; }
          if (c == '/') { mode = kLine; line_backslash = false; continue; }
          mode = kCode;
          break;
        default: break;
      }
      if (c == '/') { mode = kSlash; continue; }
      if (c == '"') { mode = kString; continue; }
      if (c == '\'') { mode = kChar; continue; }
      return c;
    }
  }

  /// The next identifier or "#include", or an empty string when the data
  /// end first; end is set once the end of the data has been read.
  std::string next_token(bool& end) {
    for (;;) {
      int c;
      do {
        c = scan_char(end);
        if (end) return "";
      } while (!(letter(c) || c == '_' || c == '0' || c == '#'));
      on_token_start();
      std::string token(1, static_cast<char>(c));
      for (;;) {
        c = read_char(end);
        if (end) break;
        if (!(letter(c) || digit(c) || c == '_')) {
          --pos_;  // the character that ended the token is read again
          break;
        }
        list_(static_cast<unsigned char>(c));
        if (token.size() < 65) token.push_back(static_cast<char>(c));
      }
      if (token[0] == '0' || (token[0] == '#' && token != "#include")) {
        if (end) return "";
        continue;
      }
      return token;
    }
  }

 private:
  static bool letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool digit(int c) { return c >= '0' && c <= '9'; }

  // The next character, or 0 with end set at the end of the data.
  int read_char(bool& end) {
    int c = get();
    if (c >= 0) return c;
    end = true;
    return 0;
  }

  std::string text_;
  std::size_t pos_ = 0;
  bool fails_;
  std::function<void(unsigned char)> list_;
  std::function<void()> on_failure_;

 public:
  /// Called once a token's first character is listed; does nothing unless set.
  std::function<void()> on_token_start = [] {};
};

}  // namespace qz_model
