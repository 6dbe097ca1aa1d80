// The answer lines of qz-where and of the index, in their forms:
// file:line:text, with the column (file:line:column:text), with the kind
// (file:line:kind:text), and JSON Lines for scripts (with a "kind" field
// under -K). Pure functions, called on the thread that writes the answers.
// Easy to break: a JSON string must stay valid UTF-8 whatever the source's
// bytes (every byte of an invalid sequence as \u00XX, by base/utf8's strict
// check), and the plain forms must stay one line each (listed_text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/line_number.h"
#include "base/out_stream.h"

namespace qz {

/// How answers are written.
enum class AnswerForm {
  kPlain,   ///< FILE:LINE:TEXT
  kColumn,  ///< FILE:LINE:COLUMN:TEXT
  kJson,    ///< one JSON object a line
};

/// One answer line.
struct Answer {
  std::string_view identifier;  ///< the identifier looked up; empty for a listing number
  std::string_view file;        ///< the file as shown
  LineNumber line = 0;          ///< its line
  uint32_t column = 0;          ///< 1-based byte column; 0 for a listing number
  LineNumber listing = 0;       ///< the listing number the report gives
  std::string_view text;        ///< the line's text as shown
};

/// The text of a source line (CRs already dropped) as an answer shows it:
/// as the listing shows it, ending at a NUL, and with every control
/// character but a tab written in caret notation (^L for a form feed, ^?
/// for DEL), so that an answer is one line of printable text.
std::string listed_text(std::string_view line);

/// Writes one answer line in the form.
void write_answer(OutStream& out, const Answer& a, AnswerForm form);

/// Writes one answer line with the place's kind instead of its column:
/// FILE:LINE:KIND:TEXT, the kind by its name ("-" for a listing number);
/// in the JSON form the line of write_answer with a "kind" field (null for
/// "-").
void write_kind_answer(OutStream& out, const Answer& a, std::string_view kind,
                       AnswerForm form = AnswerForm::kPlain);

/// Appends s to out as the contents of a JSON string: quotes, backslashes
/// and control characters escaped, valid UTF-8 kept, every byte of an
/// invalid sequence written as \u00XX, the code point of the same number
/// (read as Latin-1), so that the string is always valid UTF-8.
void append_json_string(std::string& out, std::string_view s);

}  // namespace qz
