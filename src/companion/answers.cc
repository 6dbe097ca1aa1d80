/*
 * Turns an answer into one line of output, either colon-separated fields or a JSON object. Both
 * writers build the JSON form with json_answer, where only the kind field differs between them,
 * and its strings are escaped by append_json_string. The colon form writes its fields as they are.
 */
#include "companion/answers.h"

#include "base/utf8.h"

namespace qz {

namespace {

void append_u(std::string& out, unsigned v) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out.push_back(kHex[(v >> 4) & 15]);
  out.push_back(kHex[v & 15]);
}

}  // namespace

std::string listed_text(std::string_view line) {
  // Without a NUL, find returns npos and substr keeps the whole line.
  line = line.substr(0, line.find('\0'));
  std::string text;
  text.reserve(line.size());
  for (char c : line) {
    auto u = static_cast<unsigned char>(c);
    if (u == '\t' || (u >= 32 && u != 127)) {
      text.push_back(c);
    } else {
      text.push_back('^');
      // Byte 1 becomes ^A (1 + 64 = 65) and 127 becomes ^?; bytes from 128 up were kept above.
      text.push_back(u == 127 ? '?' : static_cast<char>(u + 64));
    }
  }
  return text;
}

void append_json_string(std::string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      append_u(out, c);
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (std::size_t n = utf8_length(s, i); n != 0) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    } else {
      append_u(out, c);
    }
    ++i;
  }
}

namespace {

// The JSON line of an answer; with kind, a "kind" field too (null for a
// listing number's "-").
std::string json_answer(const Answer& a, const std::string_view* kind) {
  std::string line = "{\"identifier\":";
  if (a.identifier.empty()) {
    line += "null";
  } else {
    line.push_back('"');
    append_json_string(line, a.identifier);
    line.push_back('"');
  }
  line += ",\"file\":\"";
  append_json_string(line, a.file);
  line += "\",\"line\":" + std::to_string(a.line);
  line += ",\"column\":" + (a.column == 0 ? std::string("null") : std::to_string(a.column));
  line += ",\"listing\":" + std::to_string(a.listing);
  if (kind != nullptr) {
    if (*kind == "-") {
      line += ",\"kind\":null";
    } else {
      line += ",\"kind\":\"";
      append_json_string(line, *kind);
      line.push_back('"');
    }
  }
  line += ",\"text\":\"";
  append_json_string(line, a.text);
  line += "\"}\n";
  return line;
}

}  // namespace

void write_answer(OutStream& out, const Answer& a, AnswerForm form) {
  if (form == AnswerForm::kJson) {
    out.write(json_answer(a, nullptr));
    return;
  }
  out.write(a.file);
  out.put(':');
  out.put_int(a.line);
  out.put(':');
  if (form == AnswerForm::kColumn) {
    // Column 0 means none is known: JSON writes null for it, but this form needs a number and
    // writes 1.
    out.put_int(a.column == 0 ? 1 : a.column);
    out.put(':');
  }
  out.write(a.text);
  out.put('\n');
}

// Forms other than JSON share one layout here, so kColumn gets no column.
void write_kind_answer(OutStream& out, const Answer& a, std::string_view kind, AnswerForm form) {
  if (form == AnswerForm::kJson) {
    out.write(json_answer(a, &kind));
    return;
  }
  out.write(a.file);
  out.put(':');
  out.put_int(a.line);
  out.put(':');
  out.write(kind);
  out.put(':');
  out.write(a.text);
  out.put('\n');
}

}  // namespace qz
