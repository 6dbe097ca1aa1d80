#include "kinds/kinds.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "scan/reserved.h"
#include "scan/scanner.h"
#include "scan/tokens.h"

namespace qz {

const KindInfo kKindTable[kKindCount] = {
    {Kind::kOther, 'o', 0, "use", "any other place: a type, a read, a tag named, a number's letters"},
    {Kind::kMacro, 'M', 'd', "macro", "the name after #define"},
    {Kind::kMacroParam, 'D', 'D', "macroparam", "a name in the parentheses right after a #define name"},
    {Kind::kUndef, 'U', 0, "undef", "the name after #undef"},
    {Kind::kCondition, 'i', 0, "condition", "a name on an #if, #ifdef, #ifndef or #elif line"},
    {Kind::kMacroBody, 'b', 0, "macrobody", "a name in the body of a #define"},
    {Kind::kFunction, 'f', 'f', "function", "NAME(...) followed by a body (after K&R parameter lines too)"},
    {Kind::kPrototype, 'p', 'p', "prototype", "NAME(...) ended by ';' or ',' outside a body"},
    {Kind::kTypedef, 't', 't', "typedef", "the declarator name of a typedef"},
    {Kind::kStruct, 's', 's', "struct", "struct NAME {"},
    {Kind::kUnion, 'u', 'u', "union", "union NAME {"},
    {Kind::kEnum, 'g', 'g', "enum", "enum NAME {"},
    {Kind::kEnumerator, 'e', 'e', "enumerator", "a name at the start of an item inside enum { }"},
    {Kind::kVariable, 'v', 'v', "variable", "a declarator name at file scope, without extern"},
    {Kind::kExtern, 'x', 'x', "externvar", "a declarator name under extern"},
    {Kind::kLocal, 'l', 'l', "local", "a declarator name in a function body"},
    {Kind::kParameter, 'z', 'z', "parameter", "the name of a parameter that has a type, or of a K&R one"},
    {Kind::kMember, 'm', 'm', "member", "a declarator name inside struct or union { }"},
    {Kind::kLabel, 'L', 'L', "label", "NAME: at the start of a statement in a body"},
    {Kind::kCall, 'c', 0, "call", "NAME( in an expression"},
    {Kind::kMemberAccess, 'a', 0, "access", "a name after . or ->"},
};

bool kind_of_letter(char c, Kind& k) {
  for (const KindInfo& info : kKindTable) {
    if (info.letter == c) {
      k = info.kind;
      return true;
    }
  }
  return false;
}

bool read_kind_letters(std::string_view letters, KindSet& set, char& bad) {
  set = KindSet{};
  for (char c : letters) {
    if (c == 'd') {
      for (std::size_t i = 0; i < kKindCount; ++i) set[i] = set[i] || is_definition(static_cast<Kind>(i));
      continue;
    }
    Kind k;
    if (!kind_of_letter(c, k)) {
      bad = c;
      return false;
    }
    set[static_cast<std::size_t>(k)] = true;
  }
  return true;
}

bool is_definition(Kind k) {
  switch (k) {
    case Kind::kMacro:
    case Kind::kMacroParam:
    case Kind::kFunction:
    case Kind::kTypedef:
    case Kind::kStruct:
    case Kind::kUnion:
    case Kind::kEnum:
    case Kind::kEnumerator:
    case Kind::kVariable:
    case Kind::kLocal:
    case Kind::kParameter:
    case Kind::kMember:
    case Kind::kLabel:
      return true;
    default:
      return false;
  }
}

bool is_declaration(Kind k) { return k == Kind::kPrototype || k == Kind::kExtern; }

int definition_rank(Kind k, bool static_here) {
  if (static_here && is_definition(k)) return 0;
  switch (k) {
    case Kind::kFunction:
      return 1;
    case Kind::kMacro:
      return 2;
    case Kind::kTypedef:
    case Kind::kStruct:
    case Kind::kUnion:
    case Kind::kEnum:
      return 3;
    case Kind::kVariable:
    case Kind::kEnumerator:
      return 4;
    case Kind::kMember:
      return 5;
    case Kind::kParameter:
      return 6;
    case Kind::kLocal:
      return 7;
    case Kind::kLabel:
    case Kind::kMacroParam:
      return 8;
    case Kind::kPrototype:
    case Kind::kExtern:
      return 9;
    default:
      return 10;
  }
}

const KindToken* FileKinds::at(uint32_t line, uint32_t column) const {
  auto it = std::lower_bound(tokens.begin(), tokens.end(), std::make_pair(line, column),
                             [](const KindToken& t, const std::pair<uint32_t, uint32_t>& key) {
                               return t.line != key.first ? t.line < key.first : t.column < key.second;
                             });
  if (it == tokens.end() || it->line != line || it->column != column) return nullptr;
  return &*it;
}

namespace {

// ---------------------------------------------------------------------------
// The words the parser acts on. Most are qz's reserved words; the others
// are words of the language or of its compilers that qz records.
enum Word : uint8_t {
  kNoWord,
  kTypedef, kExtern, kStatic, kRegister, kAuto, kInline,           // storage
  kConst, kVolatile, kRestrict,                                    // qualifiers
  kVoid, kChar, kShort, kInt, kLong, kFloat, kDouble, kSigned, kUnsigned, kBool,  // types
  kStructWord, kUnionWord, kEnumWord,
  kAttribute, kAsm, kTypeof,                                       // groups to skip
  kIf, kElse, kWhile, kFor, kDo, kSwitch, kCase, kDefault, kReturn, kGoto, kBreak, kContinue,
  kSizeof,
};

bool is_storage(Word w) { return w >= kTypedef && w <= kInline; }
bool is_qualifier(Word w) { return w >= kConst && w <= kRestrict; }
bool is_type_word(Word w) { return w >= kVoid && w <= kBool; }
bool is_tag_word(Word w) { return w >= kStructWord && w <= kEnumWord; }
bool starts_declaration(Word w) {
  return is_storage(w) || is_qualifier(w) || is_type_word(w) || is_tag_word(w) || w == kTypeof;
}
bool is_flow(Word w) { return w == kIf || w == kWhile || w == kFor || w == kSwitch; }

const std::unordered_map<std::string_view, Word>& word_table() {
  static const std::unordered_map<std::string_view, Word> table = {
      {"typedef", kTypedef}, {"extern", kExtern}, {"static", kStatic}, {"register", kRegister},
      {"auto", kAuto}, {"inline", kInline}, {"__inline", kInline}, {"__inline__", kInline},
      {"const", kConst}, {"__const", kConst}, {"__const__", kConst}, {"volatile", kVolatile},
      {"__volatile__", kVolatile}, {"__volatile", kVolatile}, {"restrict", kRestrict},
      {"__restrict", kRestrict}, {"__restrict__", kRestrict}, {"_Atomic", kRestrict},
      {"_Noreturn", kInline}, {"_Thread_local", kStatic}, {"__thread", kStatic},
      {"__extension__", kRestrict},
      {"void", kVoid}, {"char", kChar}, {"short", kShort}, {"int", kInt}, {"long", kLong},
      {"float", kFloat}, {"double", kDouble}, {"signed", kSigned}, {"__signed__", kSigned},
      {"unsigned", kUnsigned}, {"_Bool", kBool}, {"_Complex", kBool},
      {"struct", kStructWord}, {"union", kUnionWord}, {"enum", kEnumWord},
      {"__attribute__", kAttribute}, {"__attribute", kAttribute}, {"_Alignas", kAttribute},
      {"__declspec", kAttribute}, {"asm", kAsm}, {"__asm__", kAsm}, {"__asm", kAsm},
      {"typeof", kTypeof}, {"__typeof__", kTypeof}, {"__typeof", kTypeof},
      {"if", kIf}, {"else", kElse}, {"while", kWhile}, {"for", kFor}, {"do", kDo},
      {"switch", kSwitch}, {"case", kCase}, {"default", kDefault}, {"return", kReturn},
      {"goto", kGoto}, {"break", kBreak}, {"continue", kContinue}, {"sizeof", kSizeof},
  };
  return table;
}

Word word_of(std::string_view s) {
  if (s.size() < 2 || s.size() > 13) return kNoWord;
  // Every word begins with a lower-case letter or '_' ("_Bool", "__asm").
  if (!((s[0] >= 'a' && s[0] <= 'z') || s[0] == '_')) return kNoWord;
  const auto& table = word_table();
  auto it = table.find(s);
  return it == table.end() ? kNoWord : it->second;
}

// ---------------------------------------------------------------------------
// Lexemes of the code the parser sees: identifiers (each one a token of the
// output), numbers, literals and operator characters, with the conditional
// directives as marks. Directive lines other than the conditionals are
// given their kinds as they are read and never reach the parser.
enum LexType : uint8_t { kIdent, kNumber, kString, kPunct, kIfMark, kElseMark, kEndifMark };

struct Lexeme {
  LexType type;
  char ch;          // the operator character; '-' followed by '>' is '>' with arrow set
  bool arrow;       // "->"
  bool first;       // it stands in the line's first column
  Word word;        // for an identifier
  int32_t token;    // index of the identifier's token in the output
  uint32_t offset;  // where it stands in the text
};

class Lexer {
 public:
  Lexer(std::string_view text, FileKinds& out, Reading reading) : text_(text), out_(out), reading_(reading) {}
  std::vector<Lexeme> run();
  /// The function-like #defines read, outside "#if 0", in file order.
  std::vector<MacroDefine>& defines() { return defines_; }

 private:
  // The state of the directive being read, if any.
  enum class Directive { kNone, kDefineName, kDefineParams, kDefineBody, kUndef, kCondition, kOther, kIfExpr };

  void add_token(std::size_t begin, std::size_t end, Kind kind, bool to_parser, Word w);
  void start_directive(std::string_view word, std::size_t at);
  void end_directive(std::size_t at);
  void read_include(std::size_t& i);
  void define_param(std::string_view name);
  void dropped(const ScanState& st, char c, std::size_t i, bool was_string, bool was_char);
  std::size_t read_word(std::size_t i);
  void directive_name(std::size_t i, std::size_t e, std::string_view tok);
  void read_char(char c, std::size_t p);
  void newline_at(std::size_t i) {
    ++line_;
    line_start_ = i + 1;
  }

  std::string_view text_;
  FileKinds& out_;
  Reading reading_;
  std::vector<Lexeme> lex_;
  std::vector<MacroDefine> defines_;
  bool define_open_ = false;       // the #define being read is function-like and recorded
  std::size_t define_body_ = 0;    // where its body begins
  bool define_param_next_ = false;  // a parameter name may come next (after '(' or ',')
  uint32_t line_ = 1;
  std::size_t line_start_ = 0;
  bool line_has_code_ = false;   // a lexeme stood on this line before
  bool want_directive_word_ = false;  // a lone '#' began the line
  bool line_comment_ = false;    // after "//" on this line
  bool number_ = false;          // the characters returned just before were a number's
  bool slash_before_ = false;    // the character before was a '/' the scan dropped in code
  Directive directive_ = Directive::kNone;
  int if_tokens_ = 0;            // lexemes on an #if line
  bool if_is_zero_ = false;      // the #if line is "#if 0"
  std::string if_text_;          // the #if, #ifdef or #ifndef line's lexemes, run together
  bool if_negated_ = false;      // the line is #ifndef
  // The conditional the directive being read opens, if it does.
  enum class Conditional { kNone, kIf } conditional_ = Conditional::kNone;
  // Each open conditional: marked for the parser, "#if 0" (passed over,
  // or past its #else and read), inside a group passed over, assembler
  // text (passed over, then read after its #else), or C whose #else is
  // assembler (read, then passed over to its #endif).
  enum class Group : uint8_t { kMarked, kZero, kZeroRead, kInSkipped, kAsm, kCThenAsm, kAsmRest };
  std::vector<Group> groups_;
  int skip_depth_ = 0;           // > 0: inside "#if 0" or assembler text, its code not parsed
  bool assembler_only_ = false;  // an #error stands where the text is not assembler
  void add_if_text(std::string_view piece) {
    if (if_text_.size() < kIfTextLimit) if_text_ += piece;
  }
  static constexpr std::size_t kIfTextLimit = 32;
  // The conditional just read tests for assembler text: +1 when its first
  // branch is assembler, -1 when its #else is, 0 when neither.
  int assembler_test() const;
  // Inside a group of "#if 0": its directives are passed over too.
  bool in_zero_group() const { return std::find(groups_.begin(), groups_.end(), Group::kZero) != groups_.end(); }
};

void Lexer::add_token(std::size_t begin, std::size_t end, Kind kind, bool to_parser, Word w) {
  KindToken t{};
  t.offset = static_cast<uint32_t>(begin);
  t.line = line_;
  t.column = static_cast<uint32_t>(begin - line_start_ + 1);
  std::size_t n = end - begin;
  if (n > static_cast<std::size_t>(kTokenLimit)) n = static_cast<std::size_t>(kTokenLimit);
  t.length = static_cast<uint16_t>(n);
  // What a directive passed over under "#if 0" says is no definition.
  if (kind != Kind::kOther && skip_depth_ > 0 && in_zero_group()) kind = Kind::kOther;
  t.kind = kind;
  t.reserved = is_reserved_word(text_.data() + begin, n);
  out_.tokens.push_back(t);
  if (to_parser && skip_depth_ == 0) {
    lex_.push_back({kIdent, 0, false, begin == line_start_, w, static_cast<int32_t>(out_.tokens.size() - 1),
                    static_cast<uint32_t>(begin)});
  }
}

void Lexer::start_directive(std::string_view word, std::size_t at) {
  conditional_ = Conditional::kNone;
  if (word == "define") {
    directive_ = Directive::kDefineName;
  } else if (word == "undef") {
    directive_ = Directive::kUndef;
  } else if (word == "if" || word == "ifdef" || word == "ifndef") {
    directive_ = word == "if" ? Directive::kIfExpr : Directive::kCondition;
    if_tokens_ = 0;
    if_is_zero_ = false;
    if_text_.clear();
    if_negated_ = word == "ifndef";
    conditional_ = Conditional::kIf;
  } else if (word == "elif" || word == "elifdef" || word == "elifndef" || word == "else") {
    directive_ = word == "else" ? Directive::kOther : Directive::kCondition;
    if (!groups_.empty()) {
      Group& g = groups_.back();
      if (g == Group::kZero || g == Group::kAsm) {
        skip_depth_ = 0;  // the branch after "#if 0" or assembler text is read
        g = Group::kZeroRead;
      } else if (g == Group::kCThenAsm) {
        skip_depth_ = 1;  // the branch after C is assembler text
        g = Group::kAsmRest;
      } else if (g == Group::kMarked) {
        lex_.push_back({kElseMark, 0, false, false, kNoWord, -1, static_cast<uint32_t>(at)});
      }
    }
  } else if (word == "endif") {
    directive_ = Directive::kOther;
    if (!groups_.empty()) {
      Group g = groups_.back();
      groups_.pop_back();
      if (g == Group::kMarked) {
        lex_.push_back({kEndifMark, 0, false, false, kNoWord, -1, static_cast<uint32_t>(at)});
      } else if (g == Group::kZero || g == Group::kInSkipped || g == Group::kAsm || g == Group::kAsmRest) {
        --skip_depth_;
      }
      if (g == Group::kCThenAsm && assembler_only_) {
        // "#ifndef __ASSEMBLY__ #error ... #endif": the rest of the file is
        // assembler text.
        skip_depth_ = 1;
        assembler_only_ = false;
      }
    }
  } else {
    directive_ = Directive::kOther;
    if (word == "error" && !groups_.empty() && groups_.back() == Group::kCThenAsm) assembler_only_ = true;
  }
}

// At the end of a directive line: an #if opens its group once its
// expression is known. "#if 0" is passed over to its #else, #elif or #endif.
void Lexer::end_directive(std::size_t at) {
  if (define_open_) {
    define_open_ = false;
    std::size_t from = std::min(define_body_, at);
    defines_.back().body = text_.substr(from, at - from);
  }
  if (conditional_ == Conditional::kIf) {
    if (skip_depth_ > 0) {
      groups_.push_back(Group::kInSkipped);
      ++skip_depth_;
    } else if (directive_ == Directive::kIfExpr && if_tokens_ == 1 && if_is_zero_) {
      groups_.push_back(Group::kZero);
      skip_depth_ = 1;
    } else if (int assembler = assembler_test(); assembler != 0) {
      groups_.push_back(assembler > 0 ? Group::kAsm : Group::kCThenAsm);
      skip_depth_ = assembler > 0 ? 1 : 0;
    } else {
      groups_.push_back(Group::kMarked);
      lex_.push_back({kIfMark, 0, false, false, kNoWord, -1, static_cast<uint32_t>(line_start_)});
    }
  }
  conditional_ = Conditional::kNone;
  directive_ = Directive::kNone;
}

// A parameter of the function-like #define being read; "args..." names
// the variable arguments itself.
void Lexer::define_param(std::string_view name) {
  if (!define_open_ || !define_param_next_) return;
  define_param_next_ = false;
  defines_.back().params.push_back(name);
}

// "#ifdef __ASSEMBLY__", "#if defined(__ASSEMBLY__)" and their negations
// (#ifndef, !defined): headers shared with assembler sources hold its text
// there, which reads as nonsense declarations.
int Lexer::assembler_test() const {
  std::string_view t = if_text_;
  bool negated = if_negated_;
  if (!t.empty() && t[0] == '!') {
    negated = !negated;
    t.remove_prefix(1);
  }
  if (t != "__ASSEMBLY__" && t != "defined(__ASSEMBLY__)" && t != "defined __ASSEMBLY__") return 0;
  return negated ? -1 : 1;
}

// The rest of an #include line, read as the include-name reader reads it:
// blanks, tabs and line ends, then a name in <> or "" up to its closing
// character, then the rest of the line. Nothing of it is scanned.
void Lexer::read_include(std::size_t& i) {
  std::size_t n = text_.size();
  std::size_t j = i;
  while (j < n && (text_[j] == ' ' || text_[j] == '\t' || text_[j] == '\n')) {
    if (text_[j] == '\n') newline_at(j);
    ++j;
  }
  if (j < n && (text_[j] == '<' || text_[j] == '"')) {
    char close = text_[j] == '<' ? '>' : '"';
    ++j;
    while (j < n && text_[j] != close) {
      if (text_[j] == '\n') newline_at(j);
      ++j;
    }
    if (j < n) ++j;
  } else {
    // A malformed name ends a run of qz there: nothing after it is recorded.
    i = n;
    return;
  }
  while (j < n && text_[j] != '\n') ++j;
  if (j < n) {
    newline_at(j);
    ++j;
  }
  line_has_code_ = false;
  i = j;
}

std::vector<Lexeme> Lexer::run() {
  const std::size_t n = text_.size();
  ScanState st;
  std::size_t i = 0;
  while (i < n) {
    char c = text_[i];
    bool was_string = st.in_string;
    bool was_char = st.in_char;
    if (!st.scan_step(static_cast<unsigned char>(c), reading_)) {
      dropped(st, c, i, was_string, was_char);
      ++i;
      continue;
    }
    slash_before_ = false;
    if ((kCharClass[static_cast<unsigned char>(c)] & kTokenStart) != 0) {
      i = read_word(i);
    } else {
      read_char(c, i);
      ++i;
    }
  }
  if (directive_ != Directive::kNone) end_directive(n);
  return std::move(lex_);
}

// A character the scan drops (a comment's, a literal's): a literal opening
// stands for one lexeme; a newline still counts.
void Lexer::dropped(const ScanState& st, char c, std::size_t i, bool was_string, bool was_char) {
  // "//" has no meaning to qz's scan, so the words after it are tokens;
  // the parser passes them over to the end of the line.
  bool slash = c == '/' && st.slash_pending && st.comment_depth == 0;
  if (slash && slash_before_) line_comment_ = true;
  slash_before_ = slash;
  if ((st.in_string && !was_string) || (st.in_char && !was_char)) {
    if (directive_ == Directive::kIfExpr) ++if_tokens_;
    if (directive_ == Directive::kNone && skip_depth_ == 0 && !line_comment_) {
      lex_.push_back({kString, 0, false, false, kNoWord, -1, static_cast<uint32_t>(i)});
    }
    line_has_code_ = true;
  }
  if (c == '\n') newline_at(i);
  number_ = false;
}

// The run of token characters at i (a name, a number, a '#' word): its
// token and lexeme. Returns where the run ends.
std::size_t Lexer::read_word(std::size_t i) {
  const std::size_t n = text_.size();
  char c = text_[i];
  std::size_t e = i + 1;
  while (e < n && (kCharClass[static_cast<unsigned char>(text_[e])] & kTokenCont) != 0) ++e;
  std::string_view tok = text_.substr(i, e - i);
  bool first_on_line = !line_has_code_;
  line_has_code_ = true;
  if (c == '#') {
    number_ = false;
    if (tok == "#include") {
      read_include(e);
      if (directive_ != Directive::kNone) end_directive(e);
      return e;
    }
    if (first_on_line && directive_ == Directive::kNone) {
      if (tok.size() == 1) {
        want_directive_word_ = true;
      } else {
        start_directive(tok.substr(1), i);
      }
    }
    return e;
  }
  if (line_comment_) {
    if (c != '0') add_token(i, e, Kind::kOther, false, kNoWord);
    return e;
  }
  if (c == '0' || number_) {
    // A number (0x1F, 10L), or the letters of one (the e5f of 3.14e5f):
    // qz records the letters, and they are no name.
    if (c != '0') add_token(i, e, Kind::kOther, false, kNoWord);
    if (directive_ == Directive::kIfExpr) {
      ++if_tokens_;
      if_is_zero_ = tok == "0";
      add_if_text(tok);
    }
    if (directive_ == Directive::kNone && skip_depth_ == 0 && c == '0') {
      lex_.push_back({kNumber, 0, false, false, kNoWord, -1, static_cast<uint32_t>(i)});
    }
    number_ = true;
    return e;
  }
  number_ = false;
  if (want_directive_word_) {
    want_directive_word_ = false;
    add_token(i, e, Kind::kOther, false, kNoWord);
    start_directive(tok, i);
    return e;
  }
  directive_name(i, e, tok);
  return e;
}

// A name at [i, e): in code, a lexeme for the parser; on a directive line,
// the kind the directive gives it.
void Lexer::directive_name(std::size_t i, std::size_t e, std::string_view tok) {
  switch (directive_) {
    case Directive::kNone:
      add_token(i, e, Kind::kOther, true, word_of(tok));
      break;
    case Directive::kDefineName:
      add_token(i, e, Kind::kMacro, false, kNoWord);
      directive_ = (e < text_.size() && text_[e] == '(') ? Directive::kDefineParams : Directive::kDefineBody;
      if (directive_ == Directive::kDefineParams && (skip_depth_ == 0 || !in_zero_group())) {
        defines_.push_back({tok, {}, {}});
        define_open_ = true;
        define_body_ = text_.size();
      }
      break;
    case Directive::kDefineParams:
      add_token(i, e, Kind::kMacroParam, false, kNoWord);
      define_param(tok);
      break;
    case Directive::kDefineBody:
      add_token(i, e, Kind::kMacroBody, false, kNoWord);
      break;
    case Directive::kUndef:
      add_token(i, e, Kind::kUndef, false, kNoWord);
      directive_ = Directive::kOther;
      break;
    case Directive::kIfExpr:
      ++if_tokens_;
      if (!if_text_.empty() && if_text_.back() != '(' && if_text_.back() != '!') add_if_text(" ");
      add_if_text(tok);
      add_token(i, e, Kind::kCondition, false, kNoWord);
      break;
    case Directive::kCondition:
      add_if_text(tok);
      add_token(i, e, Kind::kCondition, false, kNoWord);
      break;
    case Directive::kOther:
      add_token(i, e, Kind::kOther, false, kNoWord);
      break;
  }
}

// Any other character the scan returns, at p: a newline ends a directive
// line; in code, an operator character or a digit is a lexeme.
void Lexer::read_char(char c, std::size_t p) {
  if (c == '\n') {
    newline_at(p);
    line_has_code_ = false;
    want_directive_word_ = false;
    number_ = false;
    line_comment_ = false;
    if (directive_ != Directive::kNone) end_directive(p);
    return;
  }
  if (line_comment_) return;
  if (c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0') {
    number_ = false;
    return;
  }
  line_has_code_ = true;
  bool was_number = number_;
  number_ = (c >= '1' && c <= '9') || (c == '.' && was_number);
  if (directive_ == Directive::kDefineParams) {
    if (c == ')') {
      directive_ = Directive::kDefineBody;
      define_body_ = p + 1;
    } else if (c == '(' || c == ',') {
      define_param_next_ = true;
    } else if (c == '.') {
      define_param("__VA_ARGS__");  // "..." alone: the arguments are __VA_ARGS__
    }
  }
  if (directive_ == Directive::kDefineName) directive_ = Directive::kDefineBody;
  if (directive_ == Directive::kIfExpr) {
    ++if_tokens_;
    add_if_text(std::string_view(&text_[p], 1));
  }
  if (directive_ != Directive::kNone || skip_depth_ != 0) return;
  if (number_) {
    if (!was_number) lex_.push_back({kNumber, 0, false, false, kNoWord, -1, static_cast<uint32_t>(p)});
    return;
  }
  if (c == '>' && !lex_.empty() && lex_.back().type == kPunct && lex_.back().ch == '-' &&
      lex_.back().offset + 1 == p) {
    lex_.back().ch = '>';
    lex_.back().arrow = true;
    return;
  }
  lex_.push_back({kPunct, c, false, p == line_start_, kNoWord, -1, static_cast<uint32_t>(p)});
}

// ---------------------------------------------------------------------------
// The parser: scopes with a statement buffer each, fed one lexeme at a
// time. Declarations are decided when they end (';', ',', '=', '{'), code
// in a body as it comes. Its whole state is copied at each #if and put
// back at #else, so each branch of a conditional starts where the #if
// found it, and the first branch's end goes on after #endif.

enum class ScopeType : uint8_t { kFile, kRecord, kEnumBody, kBody, kOther };

struct Scope {
  ScopeType type = ScopeType::kFile;
  int32_t name = -1;              // token naming the struct, union, enum or function
  ScopeKind kind = ScopeKind::kNone;
  std::vector<uint32_t> stmt;     // lexemes of the declaration being read
  int depth = 0;                  // ( and [ open in stmt
  bool in_decl = false;           // (body) reading a declaration into stmt
  bool knr = false;               // reading the parameter lines of a K&R definition
  std::size_t knr_end = 0;        // index in stmt after the K&R parameter list
  // The initializer being passed over: braces, parens and brackets open.
  bool in_init = false;
  int init_depth = 0;
  bool in_bitfield = false;
  std::size_t decl_start = 0;     // index in stmt where the current declarator begins
  // Code of a body.
  bool stmt_start = true;
  int paren = 0;                  // parens open in the body's code
  int flow_paren = -1;            // paren level whose ')' ends an if/while/for/switch head
  int ternary = 0;                // '?' waiting for their ':'
  bool for_head = false;          // "for" read, its '(' not yet
  bool for_init = false;          // at the first lexeme inside "for ("
  bool expect_enumerator = true;  // (enum) the next name is an enumerator
  bool untyped = false;           // the statement began with a lone name and a comma
};

struct ParserState {
  std::vector<Scope> scopes;
};

class Parser {
 public:
  Parser(std::string_view text, const std::vector<Lexeme>& lex, FileKinds& out,
         const std::vector<MacroDefine>& defines, const MacroShapes* run)
      : text_(text), lex_(lex), out_(out), defines_(defines), run_shapes_(run) {
    state_.scopes.emplace_back();
  }
  void run();

 private:
  // What a declarator declares: the index in stmt of its name (npos for
  // none), and for a function its parameter group.
  struct Declarator {
    std::size_t name = std::string::npos;
    bool function = false;
    std::size_t params_begin = 0;
    std::size_t params_end = 0;
  };
  // What a walk over a declarator found.
  struct DeclaratorScan {
    std::size_t last_type = std::string::npos;  // after the last type word, tag or body
    std::size_t last_star = std::string::npos;
    std::vector<std::size_t> names;
    std::vector<Declarator> functions;  // NAME(PARAMETERS) groups, in order
    bool after_body = false;            // the type is a body: } NAME;
    Declarator inner;                   // a declarator in parentheses, when one was found
  };
  void scan_declarator(const Scope& s, std::size_t begin, std::size_t end, DeclaratorScan& scan) const;
  std::size_t scan_declarator_word(const Scope& s, std::size_t begin, std::size_t k, std::size_t end,
                                   DeclaratorScan& scan) const;
  bool pick_function(const Scope& s, std::size_t begin, DeclaratorScan& scan, Declarator& d) const;
  std::size_t pick_name(const Scope& s, std::size_t begin, bool type_known, bool is_typedef,
                        const DeclaratorScan& scan) const;
  std::string_view name_of(uint32_t i) const;
  std::size_t group_end(const Scope& s, std::size_t k, std::size_t end) const;
  Declarator find_declarator(const Scope& s, std::size_t begin, std::size_t end, bool type_known,
                             bool is_typedef = false) const;
  void mark_parameters(const Scope& s, const Declarator& d, bool knr);
  void feed(uint32_t i);
  void feed_decl(Scope& s, uint32_t i);
  bool decl_taken_before(Scope& s, uint32_t i);
  void decl_semicolon(Scope& s, uint32_t i);
  bool macro_line_before(Scope& s, uint32_t i, std::size_t close);
  void decl_open_brace(Scope& s, uint32_t i);
  void mark_knr_parameters(Scope& s);
  void decl_close_brace(Scope& s, uint32_t i);
  void feed_body_code(Scope& s, uint32_t i);
  void body_punct(Scope& s, uint32_t i);
  void feed_init(Scope& s, uint32_t i);
  void use(uint32_t i);
  bool looks_like_declaration(uint32_t i) const;
  void resolve_declarator(Scope& s, std::size_t begin, std::size_t end, bool function_body);
  void end_statement(Scope& s);
  bool resync(uint32_t i);
  bool macro_statement_ends(const Scope& s, uint32_t i) const;
  bool macro_statement(Scope& s, std::size_t begin, const Declarator& d);
  void members_in_call(Scope& s, const Declarator& d);
  bool knr_check(const Scope& s, std::size_t from, std::size_t to) const;
  bool tag_head(const Scope& s, Word& tag, int32_t& name) const;
  void open_tag_body(Scope& s, uint32_t brace, Word tag, int32_t name);
  void push_body(int32_t function_token, ScopeType type);

  const Lexeme& L(uint32_t i) const { return lex_[i]; }
  uint32_t next_code(uint32_t i) const {
    ++i;
    while (i < lex_.size() && lex_[i].type >= kIfMark) ++i;
    return i;
  }
  bool after_member_operator(uint32_t i) const { return L(i).type == kPunct && (L(i).ch == '.' || L(i).arrow); }
  bool is_punct(uint32_t i, char c) const {
    return i < lex_.size() && lex_[i].type == kPunct && lex_[i].ch == c && !lex_[i].arrow;
  }
  void set(uint32_t i, Kind k) {
    if (lex_[i].type == kIdent) out_.tokens[static_cast<std::size_t>(lex_[i].token)].kind = k;
  }
  KindToken& tok(uint32_t i) { return out_.tokens[static_cast<std::size_t>(lex_[i].token)]; }

  std::string_view text_;
  const std::vector<Lexeme>& lex_;
  FileKinds& out_;
  ParserState state_;
  int32_t function_token_ = -1;  // the function the last resolved declarator defines
  struct Saved {
    ParserState at_if;
    ParserState first_end;
    bool has_else = false;
  };
  std::vector<Saved> saved_;
  uint32_t prev_ = UINT32_MAX;  // the code lexeme before the current one
  // The macros a call can be one of: the file's own, then the run's.
  const std::vector<MacroDefine>& defines_;
  const MacroShapes* run_shapes_;
  MacroShapes own_shapes_;
  bool own_shapes_read_ = false;
  const std::vector<MadeDefinition>* made_by(uint32_t head);
  void define_by_macro(Scope& s, std::size_t head, std::size_t args_begin, std::size_t args_end, bool is_static);
  void define_by_call(Scope& s);
};

void Parser::run() {
  for (uint32_t i = 0; i < lex_.size(); ++i) {
    switch (lex_[i].type) {
      case kIfMark:
        saved_.push_back({state_, {}, false});
        continue;
      case kElseMark:
        if (!saved_.empty()) {
          if (!saved_.back().has_else) {
            saved_.back().first_end = state_;
            saved_.back().has_else = true;
          }
          state_ = saved_.back().at_if;
        }
        continue;
      case kEndifMark:
        if (!saved_.empty()) {
          if (saved_.back().has_else) state_ = std::move(saved_.back().first_end);
          saved_.pop_back();
        }
        continue;
      default:
        break;
    }
    feed(i);
    prev_ = i;
  }
  // A declaration the file leaves open (a macro used last, with no ';'):
  // its names are uses.
  for (Scope& s : state_.scopes) {
    for (uint32_t j : s.stmt) {
      if (L(j).type == kIdent && tok(j).kind == Kind::kOther) {
        prev_ = j > 0 ? j - 1 : UINT32_MAX;
        use(j);
      }
    }
    define_by_call(s);
  }
}

// A '}' in the first column closes the outermost brace open (a function
// body, a struct at file scope): the braces that qz's reading left
// unbalanced inside it (a quote after "//" hides code) are closed with it.
// True when the '}' was fed again at that level.
bool Parser::resync(uint32_t i) {
  if (!L(i).first || state_.scopes.size() <= 2) return false;
  state_.scopes.resize(2);
  feed(i);
  return true;
}

void Parser::feed(uint32_t i) {
  const Lexeme& w = L(i);
  if (w.first && w.type == kIdent && (w.word == kTypedef || w.word == kStatic || w.word == kExtern) &&
      state_.scopes.size() > 1) {
    // typedef, static or extern in the first column starts a declaration
    // at file scope: what a stretch hidden by qz's reading left open is
    // given up.
    state_.scopes.resize(1);
    Scope& file = state_.scopes.back();
    file.in_init = false;
    file.init_depth = 0;
    file.in_bitfield = false;
    end_statement(file);
  }
  Scope& s = state_.scopes.back();
  switch (s.type) {
    case ScopeType::kFile:
    case ScopeType::kRecord:
      feed_decl(s, i);
      return;
    case ScopeType::kEnumBody: {
      const Lexeme& x = L(i);
      if (x.type == kPunct && x.ch == '}') {
        if (resync(i)) return;
        state_.scopes.pop_back();
        Scope& outer = state_.scopes.back();
        outer.stmt.push_back(i);  // the body stands for a type in the declaration
        return;
      }
      if (x.type == kPunct && x.ch == ',' && s.depth == 0) {
        s.expect_enumerator = true;
        return;
      }
      if (x.type == kPunct && (x.ch == '(' || x.ch == '[' || x.ch == '{')) ++s.depth;
      if (x.type == kPunct && (x.ch == ')' || x.ch == ']') && s.depth > 0) --s.depth;
      if (x.type == kIdent && s.expect_enumerator && s.depth == 0) {
        set(i, Kind::kEnumerator);
        tok(i).scope = s.name;
        tok(i).scope_kind = ScopeKind::kEnum;
        s.expect_enumerator = false;
        return;
      }
      if (x.type == kIdent) use(i);
      return;
    }
    case ScopeType::kBody:
    case ScopeType::kOther:
      if (s.in_decl) {
        feed_decl(s, i);
      } else {
        feed_body_code(s, i);
      }
      return;
  }
}

// A name in code: a call, a member, a label or any other use.
void Parser::use(uint32_t i) {
  if (L(i).word != kNoWord) return;
  if (prev_ != UINT32_MAX && L(prev_).type == kPunct && (L(prev_).ch == '.' || L(prev_).arrow)) {
    set(i, Kind::kMemberAccess);
    return;
  }
  if (is_punct(next_code(i), '(')) {
    set(i, Kind::kCall);
    return;
  }
  set(i, Kind::kOther);
}

// A statement of a body that begins with lexeme i declares something: a
// type word, or NAME NAME, or NAME * NAME followed by = ; , [ ).
bool Parser::looks_like_declaration(uint32_t i) const {
  const Lexeme& x = L(i);
  if (x.type != kIdent) return false;
  if (starts_declaration(x.word)) return true;
  if (x.word != kNoWord) return false;
  uint32_t n = next_code(i);
  if (n >= lex_.size()) return false;
  if (L(n).type == kIdent && (L(n).word == kNoWord || starts_declaration(L(n).word))) return true;
  if (is_punct(n, '*')) {
    uint32_t m = next_code(n);
    while (is_punct(m, '*')) m = next_code(m);
    if (m < lex_.size() && L(m).type == kIdent && L(m).word == kNoWord) {
      uint32_t k = next_code(m);
      return is_punct(k, '=') || is_punct(k, ';') || is_punct(k, ',') || is_punct(k, '[') ||
             is_punct(k, ')');
    }
  }
  return false;
}

void Parser::push_body(int32_t function_token, ScopeType type) {
  Scope b;
  b.type = type;
  b.name = function_token;
  b.kind = function_token >= 0 ? ScopeKind::kFunction : ScopeKind::kNone;
  if (function_token < 0 && !state_.scopes.empty()) {
    b.name = state_.scopes.back().name;
    b.kind = state_.scopes.back().kind;
  }
  state_.scopes.push_back(std::move(b));
}

void Parser::feed_body_code(Scope& s, uint32_t i) {
  const Lexeme& x = L(i);
  bool for_init = s.for_init;
  s.for_init = false;
  // A statement LIST_HEAD(h); of a macro that defines h is read as a declaration.
  bool defining_call = s.stmt_start && s.paren == 0 && x.type == kIdent && x.word == kNoWord &&
                       is_punct(next_code(i), '(') && made_by(i) != nullptr;
  if (((s.stmt_start && s.paren == 0) || for_init) && (defining_call || looks_like_declaration(i))) {
    s.in_decl = true;
    s.stmt.clear();
    s.depth = 0;
    s.decl_start = 0;
    s.stmt_start = false;
    feed_decl(s, i);
    return;
  }
  bool was_start = s.stmt_start;
  s.stmt_start = false;
  if (x.type == kPunct) {
    body_punct(s, i);
    return;
  }
  if (x.type == kIdent) {
    if (is_flow(x.word)) {
      s.flow_paren = s.paren;
      s.for_head = x.word == kFor;
      return;
    }
    if (x.word == kElse || x.word == kDo) {
      s.stmt_start = true;
      return;
    }
    if (x.word != kNoWord) return;
    if (was_start && s.paren == 0) {
      uint32_t n = next_code(i);
      if (is_punct(n, ':') && s.ternary == 0) {
        set(i, Kind::kLabel);
        tok(i).scope = s.name;
        tok(i).scope_kind = s.kind;
        return;
      }
    }
    use(i);
    return;
  }
}

// An operator character of a body's code: parentheses, the ends of
// statements, a ternary's '?', braces of blocks.
void Parser::body_punct(Scope& s, uint32_t i) {
  switch (L(i).ch) {
    case '(':
      ++s.paren;
      // for (int i = 0; ...): the initialiser may declare locals.
      s.for_init = s.for_head;
      s.for_head = false;
      return;
    case ')':
      if (s.paren > 0) --s.paren;
      if (s.paren == s.flow_paren) {
        s.flow_paren = -1;
        s.stmt_start = true;
      }
      return;
    case ';':
      if (s.paren == 0) {
        s.stmt_start = true;
        s.ternary = 0;
      }
      return;
    case '?':
      ++s.ternary;
      return;
    case ':':
      if (s.ternary > 0) {
        --s.ternary;
      } else if (s.paren == 0) {
        s.stmt_start = true;
      }
      return;
    case '{':
      s.stmt_start = true;
      push_body(-1, ScopeType::kBody);
      return;
    case '}':
      if (resync(i)) return;
      if (state_.scopes.size() > 1) {
        state_.scopes.pop_back();
        Scope& outer = state_.scopes.back();
        if (outer.type == ScopeType::kFile || outer.type == ScopeType::kRecord) {
          // The end of a function body ends its statement.
          outer.stmt.clear();
          outer.depth = 0;
          outer.decl_start = 0;
          outer.knr = false;
        } else {
          outer.stmt_start = true;
          outer.in_decl = false;
        }
      }
      return;
    default:
      return;
  }
}

// The tokens of an initializer: uses, up to the ',' or ';' that ends it.
void Parser::feed_init(Scope& s, uint32_t i) {
  const Lexeme& x = L(i);
  if (x.type == kIdent) {
    use(i);
    return;
  }
  if (x.type != kPunct) return;
  if (x.ch == '(' || x.ch == '[' || x.ch == '{') {
    ++s.init_depth;
  } else if ((x.ch == ')' || x.ch == ']' || x.ch == '}') && s.init_depth > 0) {
    --s.init_depth;
  } else if (x.ch == '}' && s.init_depth == 0) {
    // An unbalanced brace ends the declaration and the scope.
    s.in_init = false;
    end_statement(s);
    feed(i);
    return;
  } else if (s.init_depth == 0 && (x.ch == ',' || x.ch == ';')) {
    s.in_init = false;
    if (x.ch == ';') {
      end_statement(s);
    } else {
      s.decl_start = s.stmt.size();
    }
  }
}

// True when the declaration ends in "struct NAME" (or union, enum; NAME
// left out, attribute groups and __-words around it): the head of a tag body.
bool Parser::tag_head(const Scope& s, Word& tag, int32_t& name) const {
  std::size_t k = s.stmt.size();
  name = -1;
  bool named_group = false;  // a __name(...) group stood right before the '{'
  auto skip_attributes = [&] {
    for (;;) {
      if (k > s.decl_start && is_punct(s.stmt[k - 1], ')')) {
        int depth = 0;
        std::size_t p = k;
        while (p > s.decl_start) {
          const Lexeme& y = L(s.stmt[p - 1]);
          if (y.type == kPunct && y.ch == ')') ++depth;
          if (y.type == kPunct && y.ch == '(' && --depth == 0) break;
          --p;
        }
        if (p <= s.decl_start + 1) return;
        const Lexeme& head = L(s.stmt[p - 2]);
        if (head.type != kIdent || !(head.word == kAttribute || name_of(s.stmt[p - 2]).starts_with("__"))) return;
        named_group = named_group || (name < 0 && head.word != kAttribute);
        k = p - 2;
        continue;
      }
      if (name >= 0 && k > s.decl_start && L(s.stmt[k - 1]).type == kIdent && L(s.stmt[k - 1]).word == kNoWord &&
          name_of(s.stmt[k - 1]).starts_with("__")) {
        k -= 1;  // struct __packed NAME {
        continue;
      }
      return;
    }
  };
  skip_attributes();
  if (k > s.decl_start && L(s.stmt[k - 1]).type == kIdent && L(s.stmt[k - 1]).word == kNoWord) {
    name = static_cast<int32_t>(s.stmt[k - 1]);
    --k;
  }
  skip_attributes();
  if (k > s.decl_start && L(s.stmt[k - 1]).type == kIdent && is_tag_word(L(s.stmt[k - 1]).word)) {
    // struct T __name(...) {: no attribute stands there, so it is the
    // function __name returning a struct T.
    if (named_group && name >= 0) return false;
    tag = L(s.stmt[k - 1]).word;
    return true;
  }
  return false;
}

void Parser::open_tag_body(Scope& s, uint32_t brace, Word tag, int32_t name) {
  Scope body;
  body.type = tag == kEnumWord ? ScopeType::kEnumBody : ScopeType::kRecord;
  body.kind = tag == kEnumWord ? ScopeKind::kEnum : tag == kUnionWord ? ScopeKind::kUnion : ScopeKind::kStruct;
  if (tag != kNoWord && name >= 0) {
    auto j = static_cast<uint32_t>(name);
    set(j, tag == kEnumWord ? Kind::kEnum : tag == kUnionWord ? Kind::kUnion : Kind::kStruct);
    if (s.type == ScopeType::kRecord) {
      tok(j).scope = s.name;
      tok(j).scope_kind = s.kind;
    }
    body.name = lex_[j].token;
  }
  if (tag == kNoWord) body.type = ScopeType::kOther;
  s.stmt.push_back(brace);
  state_.scopes.push_back(std::move(body));
}

// Reading a declaration into the scope's statement buffer.
void Parser::feed_decl(Scope& s, uint32_t i) {
  if (decl_taken_before(s, i)) return;
  const Lexeme& x = L(i);
  if (x.type == kPunct && s.depth == 0) {
    switch (x.ch) {
      case ';':
        decl_semicolon(s, i);
        return;
      case ',':
        if (s.knr) {
          s.stmt.push_back(i);
          return;
        }
        resolve_declarator(s, s.decl_start, s.stmt.size(), false);
        s.stmt.push_back(i);
        s.decl_start = s.stmt.size();
        return;
      case '=':
        if (s.knr) break;
        resolve_declarator(s, s.decl_start, s.stmt.size(), false);
        s.stmt.push_back(i);
        s.in_init = true;
        s.init_depth = 0;
        return;
      case ':':
        if (s.type == ScopeType::kRecord) {
          resolve_declarator(s, s.decl_start, s.stmt.size(), false);
          s.in_bitfield = true;
          return;
        }
        break;
      case '{':
        decl_open_brace(s, i);
        return;
      case '}':
        decl_close_brace(s, i);
        return;
      default:
        break;
    }
  }
  if (x.type == kPunct) {
    if (x.ch == '(' || x.ch == '[') ++s.depth;
    if ((x.ch == ')' || x.ch == ']') && s.depth > 0) --s.depth;
  }
  // .field = value: a designator of an initialiser a macro opened.
  if (x.type == kIdent && !s.stmt.empty() && after_member_operator(s.stmt.back())) set(i, Kind::kMemberAccess);
  s.stmt.push_back(i);
}

// What comes before a declaration's own lexemes: a first-column word that
// gives up what was left open, an initialiser or a bit-field being passed
// over, a macro line with no ';' ended. True when lexeme i was taken.
bool Parser::decl_taken_before(Scope& s, uint32_t i) {
  const Lexeme& x = L(i);
  if (s.type == ScopeType::kFile && x.first && x.type == kIdent && (s.depth > 0 || s.init_depth > 0) &&
      (x.word == kTypedef || x.word == kStatic || x.word == kExtern || is_tag_word(x.word))) {
    // A declaration word in the first column starts a declaration: a
    // parenthesis or brace left open by a stretch qz's reading hid is
    // given up.
    s.in_init = false;
    s.init_depth = 0;
    s.in_bitfield = false;
    end_statement(s);
  }
  if (s.in_init) {
    feed_init(s, i);
    return true;
  }
  if (s.in_bitfield) {
    if (x.type == kIdent) use(i);
    if (x.type == kPunct && (x.ch == ',' || x.ch == ';')) {
      s.in_bitfield = false;
      if (x.ch == ';') {
        end_statement(s);
      } else {
        s.decl_start = s.stmt.size();
      }
    }
    return true;
  }
  if (s.type == ScopeType::kFile && s.depth == 0 && !s.knr && x.type == kIdent && !s.stmt.empty() &&
      is_punct(s.stmt.back(), ')') && macro_statement_ends(s, i)) {
    // NAME(...) with no ';', then a declaration or another such line: the
    // first was a macro used as a statement.
    for (uint32_t j : s.stmt) {
      if (L(j).type == kIdent && tok(j).kind == Kind::kOther) {
        uint32_t saved = prev_;
        prev_ = j > 0 ? j - 1 : UINT32_MAX;
        use(j);
        prev_ = saved;
      }
    }
    define_by_call(s);
    end_statement(s);
  }
  return false;
}

// The ';' that ends a declaration, or a K&R parameter line, or that shows
// the statement began with a macro line with no ';' of its own.
void Parser::decl_semicolon(Scope& s, uint32_t i) {
  if (s.knr) {
    s.stmt.push_back(i);
    return;
  }
  if (s.type == ScopeType::kFile) {
    // The end of the statement's first group, inner groups whole.
    std::size_t close = 0;
    for (std::size_t k = s.decl_start; k < s.stmt.size(); ++k) {
      if (is_punct(s.stmt[k], '(')) {
        close = group_end(s, k, s.stmt.size());
        break;
      }
    }
    // NAME(a, b) int a; ... : the parameter lines of a K&R definition.
    if (close > 0 && close < s.stmt.size() && knr_check(s, close, s.stmt.size())) {
      s.knr = true;
      s.knr_end = close;
      s.stmt.push_back(i);
      return;
    }
    if (macro_line_before(s, i, close)) return;
  }
  resolve_declarator(s, s.decl_start, s.stmt.size(), false);
  end_statement(s);
}

// NAME(...) with no ';' before the next declaration: a macro used as a
// statement. It ends at its ')' (close); the rest is read again, then the
// ';' at i. False when the statement is no such thing.
bool Parser::macro_line_before(Scope& s, uint32_t i, std::size_t close) {
  if (close == 0 || close >= s.stmt.size()) return false;
  for (std::size_t k = close; k < s.stmt.size(); ++k) {
    if (is_punct(s.stmt[k], '{') || is_punct(s.stmt[k], '}')) return false;
  }
  uint32_t head = s.stmt[s.decl_start];
  if (L(head).type != kIdent || L(head).word != kNoWord || s.decl_start != 0 || !is_punct(next_code(head), '(')) {
    return false;
  }
  std::vector<uint32_t> rest(s.stmt.begin() + static_cast<long>(close), s.stmt.end());
  s.stmt.resize(close);
  for (uint32_t j : s.stmt) {
    if (L(j).type == kIdent) use(j);
  }
  define_by_call(s);
  s.stmt.clear();
  s.decl_start = 0;
  uint32_t saved_prev = prev_;
  for (uint32_t j : rest) {
    feed_decl(s, j);
    prev_ = j;
  }
  prev_ = saved_prev;
  feed_decl(s, i);
  return true;
}

// A '{' in a declaration: a tag body, a function body, or a brace of
// something else.
void Parser::decl_open_brace(Scope& s, uint32_t i) {
  Word tag = kNoWord;
  int32_t tag_name = -1;
  if (tag_head(s, tag, tag_name)) {
    open_tag_body(s, i, tag, tag_name);
    return;
  }
  if (s.knr) {
    resolve_declarator(s, 0, s.knr_end, true);
    mark_knr_parameters(s);
  } else {
    resolve_declarator(s, s.decl_start, s.stmt.size(), true);
  }
  int32_t fn = function_token_;
  bool is_function = fn >= 0;
  s.stmt.clear();
  s.decl_start = 0;
  s.knr = false;
  if (s.type == ScopeType::kBody || s.type == ScopeType::kOther) s.in_decl = false;
  push_body(is_function ? fn : -1, ScopeType::kBody);
}

// The K&R parameter lines name the parameters again.
void Parser::mark_knr_parameters(Scope& s) {
  for (std::size_t j = s.knr_end; j < s.stmt.size(); ++j) {
    const Lexeme& y = L(s.stmt[j]);
    if (y.type == kIdent && y.word == kNoWord && tok(s.stmt[j]).kind == Kind::kOther) {
      std::size_t e = j + 1;
      bool named = e >= s.stmt.size() ||
                   (L(s.stmt[e]).type == kPunct && (L(s.stmt[e]).ch == ';' || L(s.stmt[e]).ch == ',' ||
                                                    L(s.stmt[e]).ch == '[' || L(s.stmt[e]).ch == ')'));
      if (named) set(s.stmt[j], Kind::kParameter);
    }
  }
}

// A '}' in a declaration: the end of a struct or union body (which stands
// for a type in the declaration around it), or of a body's block.
void Parser::decl_close_brace(Scope& s, uint32_t i) {
  if (resync(i)) return;
  if (s.type == ScopeType::kRecord) {
    resolve_declarator(s, s.decl_start, s.stmt.size(), false);
    state_.scopes.pop_back();
    state_.scopes.back().stmt.push_back(i);
    return;
  }
  if (s.type == ScopeType::kBody || s.type == ScopeType::kOther) {
    end_statement(s);
    s.in_decl = false;
    feed_body_code(s, i);
  }
}

// At lexeme i after the ')' that ends the statement's first group: true
// when the statement began NAME( and i starts a declaration that no K&R
// parameter line starts (storage words, a tag, NAME( again).
bool Parser::macro_statement_ends(const Scope& s, uint32_t i) const {
  uint32_t head = s.stmt[0];
  if (L(head).type != kIdent || L(head).word != kNoWord || s.stmt.size() < 3 || !is_punct(s.stmt[1], '(')) {
    return false;
  }
  // The group after NAME must be the one just closed.
  int depth = 0;
  for (std::size_t k = 1; k < s.stmt.size(); ++k) {
    const Lexeme& y = L(s.stmt[k]);
    if (y.type != kPunct) continue;
    if (y.ch == '(' || y.ch == '[') ++depth;
    if ((y.ch == ')' || y.ch == ']') && --depth == 0 && k + 1 != s.stmt.size()) return false;
  }
  const Lexeme& x = L(i);
  if (x.word == kTypedef || x.word == kExtern || x.word == kStatic || x.word == kInline || is_tag_word(x.word) ||
      is_qualifier(x.word)) {
    return true;
  }
  return x.word == kNoWord && is_punct(next_code(i), '(');
}

void Parser::end_statement(Scope& s) {
  s.untyped = false;
  s.stmt.clear();
  s.depth = 0;
  s.decl_start = 0;
  s.knr = false;
  if (s.type == ScopeType::kBody || s.type == ScopeType::kOther) {
    s.in_decl = false;
    s.stmt_start = true;
  }
}

std::string_view Parser::name_of(uint32_t i) const {
  const KindToken& t = out_.tokens[static_cast<std::size_t>(lex_[i].token)];
  return text_.substr(t.offset, t.length);
}

// The lines between NAME(a, b) and ';' declare a name of the list: the
// parameter lines of a K&R definition.
bool Parser::knr_check(const Scope& s, std::size_t from, std::size_t to) const {
  std::size_t open = from - 1;
  while (open > 0 && !is_punct(s.stmt[open - 1], '(')) --open;
  if (open == 0) return false;
  std::vector<std::string_view> params;
  for (std::size_t k = open; k + 1 < from; ++k) {
    const Lexeme& y = L(s.stmt[k]);
    if (y.type == kIdent && y.word == kNoWord) {
      params.push_back(name_of(s.stmt[k]));
    } else if (!is_punct(s.stmt[k], ',')) {
      return false;
    }
  }
  if (params.empty()) return false;
  const Lexeme& first = L(s.stmt[from]);
  if (first.type != kIdent || first.word == kTypedef || first.word == kExtern || first.word == kStatic ||
      first.word == kInline) {
    return false;
  }
  for (std::size_t k = to; k > from; --k) {
    const Lexeme& y = L(s.stmt[k - 1]);
    if (y.type == kIdent && y.word == kNoWord) {
      return std::find(params.begin(), params.end(), name_of(s.stmt[k - 1])) != params.end();
    }
  }
  return false;
}

// The end of the ( or [ group that opens at stmt[k]: the index after its close.
std::size_t Parser::group_end(const Scope& s, std::size_t k, std::size_t end) const {
  int depth = 0;
  for (std::size_t j = k; j < end; ++j) {
    const Lexeme& y = L(s.stmt[j]);
    if (y.type != kPunct) continue;
    if (y.ch == '(' || y.ch == '[') ++depth;
    if (y.ch == ')' || y.ch == ']') {
      if (--depth == 0) return j + 1;
    }
  }
  return end;
}

// Finds the name a declarator declares in stmt[begin, end). type_known says
// that the type came before (a declarator after a comma, or a parameter's
// declarator inside parentheses). Gives the name's index in stmt, or
// npos, and whether it names a function (its parameter group in params).
Parser::Declarator Parser::find_declarator(const Scope& s, std::size_t begin, std::size_t end,
                                           bool type_known, bool is_typedef) const {
  DeclaratorScan scan;
  scan_declarator(s, begin, end, scan);
  if (scan.inner.name != std::string::npos) return scan.inner;
  Declarator d;
  if (pick_function(s, begin, scan, d)) return d;
  d.name = pick_name(s, begin, type_known, is_typedef, scan);
  return d;
}

// Walks stmt[begin, end): the type words, stars, names and NAME(...)
// groups of one declarator; stops at a declarator in parentheses found
// inside (scan.inner).
void Parser::scan_declarator(const Scope& s, std::size_t begin, std::size_t end, DeclaratorScan& scan) const {
  for (std::size_t k = begin; k < end; ++k) {
    const Lexeme& y = L(s.stmt[k]);
    if (y.type == kIdent) {
      k = scan_declarator_word(s, begin, k, end, scan);
      continue;
    }
    if (y.type != kPunct) continue;
    if (y.ch == '}') {
      scan.last_type = k + 1;  // a struct, union or enum body
      scan.after_body = true;
    } else if (y.ch == '*' || y.ch == '^') {
      scan.last_star = k;
    } else if (y.ch == '(') {
      std::size_t close = group_end(s, k, end);
      bool plain_next = k + 2 < end && L(s.stmt[k + 1]).type == kIdent && L(s.stmt[k + 1]).word == kNoWord;
      bool lone_name = plain_next && is_punct(s.stmt[k + 2], ')') && close < end && is_punct(s.stmt[close], '(');
      // (API *NAME)(...): a calling-convention macro before the star.
      bool convention = plain_next && is_punct(s.stmt[k + 2], '*') && close < end && is_punct(s.stmt[close], '(');
      if (lone_name || convention ||
          (k + 1 < end && (is_punct(s.stmt[k + 1], '*') || is_punct(s.stmt[k + 1], '^') ||
                           is_punct(s.stmt[k + 1], '(')))) {
        // (*NAME)(...), (*NAME[4])(...), (*NAME(int))(void).
        scan.inner = find_declarator(s, k + 1, close - 1, true);
        if (scan.inner.name != std::string::npos) return;
      }
      k = close - 1;
    } else if (y.ch == '[') {
      return;
    }
  }
}

// The identifier at stmt[k] of a declarator: a word of the language, a
// name, or NAME(...). Returns the index of the last lexeme it took.
std::size_t Parser::scan_declarator_word(const Scope& s, std::size_t begin, std::size_t k, std::size_t end,
                                         DeclaratorScan& scan) const {
  const Lexeme& y = L(s.stmt[k]);
  if (y.word == kAttribute || y.word == kAsm || y.word == kTypeof) {
    if (k + 1 < end && is_punct(s.stmt[k + 1], '(')) k = group_end(s, k + 1, end) - 1;
    if (y.word == kTypeof) scan.last_type = k + 1;
    return k;
  }
  if (is_tag_word(y.word)) {
    if (k + 1 < end && L(s.stmt[k + 1]).type == kIdent && L(s.stmt[k + 1]).word == kNoWord) ++k;
    scan.last_type = k + 1;
    return k;
  }
  if (is_type_word(y.word)) {
    scan.last_type = k + 1;
    return k;
  }
  if (y.word != kNoWord || (k > begin && after_member_operator(s.stmt[k - 1]))) return k;
  if (k + 1 >= end || !is_punct(s.stmt[k + 1], '(')) {
    scan.names.push_back(k);
    return k;
  }
  // NAME(: a function when the group holds parameters.
  std::size_t close = group_end(s, k + 1, end);
  // T (NAME)(...): a type, then a declarator in parentheses.
  bool lone = k + 4 < end && L(s.stmt[k + 2]).type == kIdent && is_punct(s.stmt[k + 3], ')') &&
              is_punct(s.stmt[k + 4], '(');
  if (lone) {
    scan.names.push_back(k);
    return k;
  }
  if (close < end && is_punct(s.stmt[close], '(')) {
    // T (API *NAME)(...): a type, then a parenthesised declarator.
    scan.last_type = k + 1;
    return k;
  }
  bool params = false;
  if (k + 2 < end) {
    const Lexeme& in = L(s.stmt[k + 2]);
    params = (in.type == kPunct && (in.ch == ')' || in.ch == '.')) || (in.type == kIdent && in.word != kAttribute);
  }
  if (params) {
    Declarator f;
    f.name = k;
    f.function = true;
    f.params_begin = k + 2;
    f.params_end = close - 1;
    scan.functions.push_back(f);
    return close - 1;
  }
  if (k + 2 < end && (is_punct(s.stmt[k + 2], '*') || is_punct(s.stmt[k + 2], '^'))) {
    // u8 (*NAME)(...): the type, then a declarator in parentheses.
    scan.names.push_back(k);
    return k;
  }
  return close - 1;
}

// Of the NAME(...) groups a declarator holds, the function it declares;
// false when it declares none (or the group was a macro of attributes).
bool Parser::pick_function(const Scope& s, std::size_t begin, DeclaratorScan& scan, Declarator& d) const {
  if (scan.functions.empty()) return false;
  // NAME(...) then TYPE NAME(...): the first was a macro used with no ';'
  // before a declaration; NAME(...) __acquires(x) keeps the first.
  d = scan.functions.front();
  for (std::size_t f = 1; f < scan.functions.size(); ++f) {
    std::size_t n = scan.functions[f].name;
    const Lexeme& before = L(s.stmt[n - 1]);
    bool typed = before.type == kIdent || (before.type == kPunct && before.ch == '*');
    if (typed && !name_of(s.stmt[n]).starts_with("__")) d = scan.functions[f];
  }
  // __attrs(x) TYPE NAME: a macro of attributes first, then a declarator.
  bool attributes_first = d.name == begin && name_of(s.stmt[d.name]).starts_with("__") && !scan.names.empty() &&
                          scan.names.back() > d.params_end;
  if (!attributes_first) return true;
  if (scan.last_type == std::string::npos || scan.last_type < d.params_end + 1) scan.last_type = d.params_end + 1;
  d = Declarator();
  return false;
}

// Of the names a declarator holds, the one it declares (npos for none).
std::size_t Parser::pick_name(const Scope& s, std::size_t begin, bool type_known, bool is_typedef,
                              const DeclaratorScan& scan) const {
  const std::vector<std::size_t>& names = scan.names;
  // Words that begin with "__" are most often attribute macros (__iomem,
  // __read_mostly, __maybe_unused): a name is looked for among the others
  // first.
  auto plain = [&](std::size_t n) { return !name_of(s.stmt[n]).starts_with("__"); };
  auto first_from = [&](std::size_t from) {
    std::size_t any = std::string::npos;
    for (std::size_t n : names) {
      if (n < from) continue;
      if (plain(n)) return n;
      if (any == std::string::npos) any = n;
    }
    return any;
  };
  if (scan.last_star != std::string::npos) return first_from(scan.last_star);
  // typedef __u32 __bitwise __le32;: the last name is the type made.
  if (is_typedef && !names.empty() && !type_known) return names.back();
  if (type_known) {
    // After a comma, of two plain names the first is a qualifier macro
    // (} T, MPI_POINTER PTR_T;).
    std::size_t last_plain = std::string::npos;
    std::size_t plain_count = 0;
    for (std::size_t n : names) {
      if (plain(n)) {
        last_plain = n;
        ++plain_count;
      }
    }
    return plain_count >= 2 ? last_plain : first_from(begin);
  }
  // } PACKED NAME; : a word between a body and the name is an attribute.
  if (scan.after_body && !names.empty() && names.back() >= scan.last_type) return names.back();
  if (scan.last_type != std::string::npos) return first_from(scan.last_type);
  // No type word: the first name is the type (a typedef name).
  std::vector<std::size_t> others;
  for (std::size_t n : names) {
    if (plain(n)) others.push_back(n);
  }
  if (others.size() >= 3) return others.back();  // MACRO type name: a qualifier macro first
  if (others.size() == 2) return others[1];
  if (others.size() == 1 && others[0] != names[0]) return others[0];
  if (names.size() >= 2) return names[1];
  return std::string::npos;
}

// NAME(...); with nothing but storage words before it is a macro used as
// a statement (EXPORT_SYMBOL(f);, static DEFINE_MUTEX(m);): at file scope
// one declaration of NAME, elsewhere a call; what its arguments hold is
// uses whatever it looks like (TP_PROTO(int x) is no parameter list).
bool Parser::macro_statement(Scope& s, std::size_t begin, const Declarator& d) {
  if (begin != 0) return false;
  bool is_static = false;
  for (std::size_t k = begin; k < d.name; ++k) {
    const Lexeme& y = L(s.stmt[k]);
    if (y.type != kIdent || !(y.word == kStatic || y.word == kExtern || y.word == kInline || is_qualifier(y.word))) {
      return false;
    }
    is_static = is_static || y.word == kStatic;
  }
  uint32_t head = s.stmt[d.name];
  set(head, s.type == ScopeType::kFile ? Kind::kPrototype : Kind::kCall);
  if (s.type == ScopeType::kRecord) members_in_call(s, d);
  uint32_t saved = prev_;
  for (std::size_t k = d.params_begin; k < d.params_end; ++k) {
    uint32_t j = s.stmt[k];
    if (L(j).type != kIdent || tok(j).kind != Kind::kOther) continue;
    prev_ = k > 0 ? s.stmt[k - 1] : UINT32_MAX;
    use(j);
  }
  prev_ = saved;
  define_by_macro(s, d.name, d.params_begin, d.params_end, is_static);
  return true;
}

// A macro call in a struct whose last arguments are declarations, each
// ended by ';' (struct_group(stats, u64 packets, drops; u64 bytes;)): they
// declare members of the struct. The first begins at the last argument
// before the first ';' that holds a type and a name (a ',' may part its
// declarators too); each is read as a declaration of its own.
void Parser::members_in_call(Scope& s, const Declarator& d) {
  std::size_t first_semicolon = std::string::npos, from = d.params_begin, arg = d.params_begin;
  std::size_t words = 0;
  int depth = 0;
  for (std::size_t k = d.params_begin; k < d.params_end && first_semicolon == std::string::npos; ++k) {
    const Lexeme& y = L(s.stmt[k]);
    if (y.type == kIdent && depth == 0 && (y.word == kNoWord || is_type_word(y.word) || is_tag_word(y.word))) ++words;
    if (y.type == kPunct && depth == 0 && y.ch == '*') words = 2;
    if (y.type != kPunct) continue;
    if (y.ch == '(' || y.ch == '[' || y.ch == '{') ++depth;
    if (y.ch == ')' || y.ch == ']' || y.ch == '}') --depth;
    if (depth == 0 && (y.ch == ',' || y.ch == ';') && words >= 2) from = arg;
    if (depth == 0 && y.ch == ',') {
      arg = k + 1;
      words = 0;
    }
    if (depth == 0 && y.ch == ';') first_semicolon = k;
  }
  if (first_semicolon == std::string::npos) return;
  if (words < 2 && from == d.params_begin) from = arg;
  std::size_t begin = from;
  bool type_known = false;
  depth = 0;
  for (std::size_t k = from; k <= d.params_end; ++k) {
    const Lexeme* y = k < d.params_end ? &L(s.stmt[k]) : nullptr;
    if (y != nullptr && y->type == kPunct) {
      if (y->ch == '(' || y->ch == '[' || y->ch == '{') ++depth;
      if (y->ch == ')' || y->ch == ']' || y->ch == '}') --depth;
    }
    bool ends = y == nullptr || (y->type == kPunct && depth == 0 && (y->ch == ';' || y->ch == ','));
    if (!ends) continue;
    Declarator m = find_declarator(s, begin, k, type_known);
    if (m.name != std::string::npos && !m.function) {
      KindToken& t = tok(s.stmt[m.name]);
      t.kind = Kind::kMember;
      if (s.name >= 0) {
        t.scope = s.name;
        t.scope_kind = s.kind;
      }
    }
    type_known = y != nullptr && y->ch == ',';
    begin = k + 1;
  }
}

// True for the name of a macro that defines a system call from its
// arguments: its name, then a type and a parameter's name for each
// parameter (SYSCALL_DEFINE3(read, unsigned int, fd, ...), and the
// COMPAT_ ones).
bool defines_by_pairs(std::string_view name) {
  if (name.starts_with("COMPAT_")) name.remove_prefix(7);
  return name.size() == 15 && name.starts_with("SYSCALL_DEFINE") && name[14] >= '0' && name[14] <= '6';
}

// Gives the parameters of a function declarator their kinds.
void Parser::mark_parameters(const Scope& s, const Declarator& d, bool knr) {
  bool pairs = defines_by_pairs(name_of(s.stmt[d.name]));
  std::size_t arg = 0;
  std::size_t k = d.params_begin;
  while (k < d.params_end) {
    std::size_t e = k;
    int depth = 0;
    while (e < d.params_end) {
      const Lexeme& y = L(s.stmt[e]);
      if (y.type == kPunct) {
        if (y.ch == '(' || y.ch == '[') ++depth;
        if (y.ch == ')' || y.ch == ']') --depth;
        if (y.ch == ',' && depth == 0) break;
      }
      ++e;
    }
    if (pairs) {
      // Every second argument after the name is a parameter's name.
      if (arg % 2 == 0 && arg > 0 && e == k + 1 && L(s.stmt[k]).type == kIdent && L(s.stmt[k]).word == kNoWord) {
        set(s.stmt[k], Kind::kParameter);
      }
      ++arg;
      k = e + 1;
      continue;
    }
    std::size_t idents = 0;
    bool typed = false;
    for (std::size_t j = k; j < e; ++j) {
      const Lexeme& y = L(s.stmt[j]);
      if (y.type == kIdent && (y.word == kNoWord || is_type_word(y.word) || is_tag_word(y.word))) ++idents;
      if (y.type == kPunct && (y.ch == '*' || y.ch == '(' || y.ch == '[')) typed = true;
    }
    if (idents >= 2 || typed) {
      Declarator p = find_declarator(s, k, e, false);
      if (p.name != std::string::npos) set(s.stmt[p.name], Kind::kParameter);
    } else if (knr && idents == 1 && L(s.stmt[k]).type == kIdent && L(s.stmt[k]).word == kNoWord) {
      set(s.stmt[k], Kind::kParameter);
    }
    k = e + 1;
  }
}

void Parser::resolve_declarator(Scope& s, std::size_t begin, std::size_t end, bool function_body) {
  function_token_ = -1;
  if (begin >= end) return;
  bool is_typedef = false;
  bool is_extern = false;
  bool is_static = false;
  for (std::size_t k = 0; k < s.stmt.size() && k < end; ++k) {
    Word w = L(s.stmt[k]).word;
    if (L(s.stmt[k]).type != kIdent) continue;
    is_typedef |= w == kTypedef;
    is_extern |= w == kExtern;
    is_static |= w == kStatic;
  }
  // NAME, NAME, ...: a list with no type (a header of items included in an
  // initialiser) declares nothing after its first item either.
  if (begin > 0 && s.untyped) return;
  Declarator d = find_declarator(s, begin, end, begin > 0, is_typedef);
  if (begin == 0) s.untyped = d.name == std::string::npos && end - begin == 1 && L(s.stmt[begin]).type == kIdent &&
                              L(s.stmt[begin]).word == kNoWord;
  if (d.name == std::string::npos && s.type == ScopeType::kRecord && begin == 0 && end > 2 &&
      L(s.stmt[0]).type == kIdent && L(s.stmt[0]).word == kNoWord && is_punct(s.stmt[1], '(')) {
    // NAME(, a, , int b;) in a struct: a macro call with empty arguments,
    // which no declarator reading takes for one.
    d = {0, true, 2, group_end(s, 1, end) - 1};
    macro_statement(s, begin, d);
    return;
  }
  if (d.name == std::string::npos) return;
  if (d.function && !function_body && !is_typedef && macro_statement(s, begin, d)) return;
  uint32_t j = s.stmt[d.name];
  KindToken& t = tok(j);
  Kind k;
  if (is_typedef) {
    k = Kind::kTypedef;
  } else if (d.function) {
    k = function_body ? Kind::kFunction : Kind::kPrototype;
  } else if (s.type == ScopeType::kRecord) {
    k = Kind::kMember;
  } else if (is_extern) {
    k = Kind::kExtern;
  } else if (s.type == ScopeType::kFile) {
    k = Kind::kVariable;
  } else {
    k = Kind::kLocal;
  }
  t.kind = k;
  if (s.type == ScopeType::kFile) {
    t.file_static = is_static;
  } else if (s.name >= 0) {
    t.scope = s.name;
    t.scope_kind = s.kind;
  }
  if (d.function && !is_typedef) {
    // NAME(...) before the declarator: a macro used there (ERR(a, b) on the
    // line before a definition, or __section(".x")).
    for (std::size_t h = begin; h + 1 < d.name; ++h) {
      uint32_t m = s.stmt[h];
      if (L(m).type == kIdent && L(m).word == kNoWord && is_punct(s.stmt[h + 1], '(') &&
          tok(m).kind == Kind::kOther) {
        set(m, Kind::kCall);
      }
    }
    mark_parameters(s, d, s.knr);
    if (function_body) function_token_ = lex_[j].token;
  }
}


// What a call of the macro named by lexeme head defines; nullptr for
// nothing (most macros, and every name that is no macro known).
const std::vector<MadeDefinition>* Parser::made_by(uint32_t head) {
  if (defines_.empty() && (run_shapes_ == nullptr || run_shapes_->empty())) return nullptr;
  if (!own_shapes_read_) {
    own_shapes_.add(defines_);
    own_shapes_read_ = true;
  }
  const std::vector<MadeDefinition>& made = own_shapes_.made_by(name_of(head), run_shapes_);
  return made.empty() ? nullptr : &made;
}

// A call NAME(args) of a macro that defines one of its arguments (or a
// name pasted from it) gives that argument the kind the macro's body
// gives it, at this scope: DEFINE_SPINLOCK(l) defines l where it stands.
void Parser::define_by_macro(Scope& s, std::size_t head, std::size_t args_begin, std::size_t args_end,
                             bool is_static) {
  const std::vector<MadeDefinition>* made = made_by(s.stmt[head]);
  if (made == nullptr) return;
  // The arguments, split at the commas outside inner groups.
  std::vector<std::pair<std::size_t, std::size_t>> args;
  std::size_t from = args_begin;
  int depth = 0;
  for (std::size_t k = args_begin; k <= args_end; ++k) {
    if (k == args_end || (depth == 0 && is_punct(s.stmt[k], ','))) {
      args.emplace_back(from, k);
      from = k + 1;
      continue;
    }
    const Lexeme& y = L(s.stmt[k]);
    if (y.type == kPunct && (y.ch == '(' || y.ch == '[' || y.ch == '{')) ++depth;
    if (y.type == kPunct && (y.ch == ')' || y.ch == ']' || y.ch == '}')) --depth;
  }
  for (const MadeDefinition& m : *made) {
    if (m.param >= args.size() || args[m.param].second != args[m.param].first + 1) continue;
    uint32_t j = s.stmt[args[m.param].first];
    if (L(j).type != kIdent || L(j).word != kNoWord) continue;
    Kind k = m.kind;
    if (k == Kind::kVariable && s.type == ScopeType::kRecord) k = Kind::kMember;
    if (k == Kind::kVariable && (s.type == ScopeType::kBody || s.type == ScopeType::kOther)) k = Kind::kLocal;
    bool file_static = s.type == ScopeType::kFile && (is_static || m.file_static);
    if (!m.prefix.empty() || !m.suffix.empty()) {
      out_.made.push_back({m.prefix + std::string(name_of(j)) + m.suffix, static_cast<uint32_t>(lex_[j].token), k,
                           file_static});
      continue;
    }
    KindToken& t = tok(j);
    t.kind = k;
    t.file_static = file_static;
    if (s.type != ScopeType::kFile && s.name >= 0) {
      t.scope = s.name;
      t.scope_kind = s.kind;
    }
  }
}

// define_by_macro for a statement that is a call NAME(...) and nothing
// else, ended with no ';'.
void Parser::define_by_call(Scope& s) {
  if (s.stmt.size() < 3 || L(s.stmt[0]).type != kIdent || L(s.stmt[0]).word != kNoWord || !is_punct(s.stmt[1], '(')) {
    return;
  }
  std::size_t close = group_end(s, 1, s.stmt.size());
  define_by_macro(s, 0, 2, close - 1, false);
}

}  // namespace

// ---------------------------------------------------------------------------
// Macro shapes: a body rewritten as C (each parameter a placeholder name,
// each pasted name holding one parameter another), classified as a line at
// file scope; the placeholders it defines say what a call defines.

namespace {

constexpr std::string_view kArgName = "qzArg";
constexpr std::string_view kPasteName = "qzPaste";
// How deep a macro calling macros is followed.
constexpr int kShapeDepthLimit = 8;

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// A piece of a macro body: a name, a "##", or any other text.
struct BodyPiece {
  enum Type : uint8_t { kName, kPaste, kText } type;
  std::string_view text;
};

// The end of the literal opening at b[i].
std::size_t literal_end(std::string_view b, std::size_t i) {
  std::size_t j = i + 1;
  while (j < b.size() && b[j] != b[i] && b[j] != '\n') j += b[j] == '\\' ? 2 : 1;
  return std::min(j + 1, b.size());
}

// Splits a body into pieces: continuations and comments dropped, "#x"
// read as an empty string, blanks as one space.
std::vector<BodyPiece> body_pieces(std::string_view b) {
  std::vector<BodyPiece> out;
  std::size_t i = 0;
  while (i < b.size()) {
    char c = b[i];
    char next = i + 1 < b.size() ? b[i + 1] : '\0';
    std::size_t e = i + 1;
    BodyPiece::Type type = BodyPiece::kText;
    if (c == '\\' && next == '\n') {
      e = i + 2;
      c = ' ';
    } else if (c == '/' && next == '*') {
      std::size_t close = b.find("*/", i + 2);
      e = close == std::string_view::npos ? b.size() : close + 2;
      c = ' ';
    } else if (c == '"' || c == '\'') {
      e = literal_end(b, i);
    } else if (is_name_start(c) || (c >= '0' && c <= '9')) {
      while (e < b.size() && (is_name_char(b[e]) || (b[i] >= '0' && b[i] <= '9' && b[e] == '.'))) ++e;
      type = is_name_start(c) ? BodyPiece::kName : BodyPiece::kText;
    } else if (c == '#' && next == '#') {
      e = i + 2;
      type = BodyPiece::kPaste;
    } else if (c == '#') {
      while (e < b.size() && (b[e] == ' ' || b[e] == '\t')) ++e;
      while (e < b.size() && is_name_char(b[e])) ++e;
      out.push_back({BodyPiece::kText, "\"\""});
      i = e;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!out.empty() && out.back().text != " ") out.push_back({BodyPiece::kText, " "});
    } else {
      out.push_back({type, b.substr(i, e - i)});
    }
    i = e;
  }
  return out;
}

// A body rewritten as C, and the pasted names it holds.
struct RewrittenBody {
  std::string text;
  std::vector<MadeDefinition> pastes;  // by the number after kPasteName
};

// The parameter named n, or npos.
std::size_t param_index(const std::vector<std::string>& params, std::string_view n) {
  for (std::size_t p = 0; p < params.size(); ++p) {
    if (params[p] == n) return p;
  }
  return std::string::npos;
}

// Rewrites the run of names pasted together in pieces[from, to).
void rewrite_paste(const std::vector<BodyPiece>& pieces, std::size_t from, std::size_t to,
                   const std::vector<std::string>& params, RewrittenBody& out) {
  MadeDefinition paste{std::string::npos, Kind::kOther, {}, {}, false};
  bool two = false;
  for (std::size_t k = from; k < to; ++k) {
    if (pieces[k].type == BodyPiece::kPaste) continue;
    std::size_t p = pieces[k].type == BodyPiece::kName ? param_index(params, pieces[k].text) : std::string::npos;
    if (p != std::string::npos) {
      two = two || paste.param != std::string::npos;
      paste.param = p;
    } else {
      (paste.param == std::string::npos ? paste.prefix : paste.suffix) += pieces[k].text;
    }
  }
  if (to - from == 1 && paste.param != std::string::npos) {
    out.text += std::string(kArgName) + std::to_string(paste.param);
  } else if (to - from == 1) {
    out.text += pieces[from].text;
  } else if (paste.param == std::string::npos || two) {
    out.text += "qzJoined";  // no parameter, or two: a name no call can be asked about
  } else {
    out.text += std::string(kPasteName) + std::to_string(out.pastes.size());
    out.pastes.push_back(std::move(paste));
  }
}

RewrittenBody rewrite_body(std::string_view body, const std::vector<std::string>& params) {
  std::vector<BodyPiece> pieces = body_pieces(body);
  // Blanks around "##" go.
  std::vector<BodyPiece> tight;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    bool blank = pieces[k].text == " ";
    if (blank && ((k + 1 < pieces.size() && pieces[k + 1].type == BodyPiece::kPaste) ||
                  (!tight.empty() && tight.back().type == BodyPiece::kPaste))) {
      continue;
    }
    tight.push_back(pieces[k]);
  }
  RewrittenBody out;
  std::size_t k = 0;
  while (k < tight.size()) {
    std::size_t e = k + 1;
    while (e + 1 < tight.size() && tight[e].type == BodyPiece::kPaste) e += 2;
    if (tight[k].type == BodyPiece::kPaste) {
      ++k;  // a "##" with nothing before it
      continue;
    }
    rewrite_paste(tight, k, e, params, out);
    out.text += ' ';
    k = e;
  }
  out.text += ";\n";
  return out;
}

// What a placeholder name stands for, or false for any other name.
bool placeholder(std::string_view n, const RewrittenBody& body, MadeDefinition& m) {
  auto number = [&](std::string_view head, std::size_t& v) {
    if (!n.starts_with(head) || n.size() == head.size()) return false;
    v = 0;
    for (char c : n.substr(head.size())) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
  };
  std::size_t v = 0;
  if (number(kArgName, v)) {
    m = {v, Kind::kOther, {}, {}, false};
    return true;
  }
  if (number(kPasteName, v) && v < body.pastes.size()) {
    m = body.pastes[v];
    return true;
  }
  return false;
}

// True when the name at text[at] is an argument of NAME(...): in a body,
// PRINT_NAME(type)(...) makes a name of its argument, which it does not
// declare.
bool inside_call(std::string_view text, std::size_t at) {
  std::size_t p = at;
  while (p > 0 && text[p - 1] == ' ') --p;
  if (p == 0 || text[p - 1] != '(') return false;
  --p;
  while (p > 0 && text[p - 1] == ' ') --p;
  return p > 0 && is_name_char(text[p - 1]);
}

bool is_made_kind(Kind k) {
  switch (k) {
    case Kind::kVariable:
    case Kind::kExtern:
    case Kind::kFunction:
    case Kind::kPrototype:
    case Kind::kTypedef:
    case Kind::kStruct:
    case Kind::kUnion:
    case Kind::kEnum:
      return true;
    default:
      return false;
  }
}

// The arguments of the call whose name ends at text[at], trimmed.
std::vector<std::string_view> call_arguments(std::string_view text, std::size_t at) {
  std::vector<std::string_view> args;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at >= text.size() || text[at] != '(') return args;
  int depth = 0;
  std::size_t from = at + 1;
  for (std::size_t k = at; k < text.size(); ++k) {
    char c = text[k];
    if (c == '"' || c == '\'') {
      k = literal_end(text, k) - 1;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    bool end = (c == ')' || c == ']' || c == '}') && --depth == 0;
    if (end || (c == ',' && depth == 1)) {
      std::string_view a = text.substr(from, k - from);
      while (!a.empty() && a.front() == ' ') a.remove_prefix(1);
      while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
      args.push_back(a);
      from = k + 1;
    }
    if (end) break;
  }
  return args;
}

// Where the names of the calls stand when text is nothing but calls one
// after another, NAME(...) each, a ';' after one or none; empty when it is
// anything else, or fewer than two calls.
std::vector<std::size_t> call_sequence(std::string_view text) {
  std::vector<std::size_t> names;
  auto blank = [&](std::size_t i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\\')) ++i;
    return i;
  };
  for (std::size_t i = blank(0); i < text.size(); i = blank(i)) {
    if (!is_name_start(text[i])) return {};
    std::size_t at = i;
    while (i < text.size() && is_name_char(text[i])) ++i;
    i = blank(i);
    if (i == text.size() || text[i] != '(') return {};
    int depth = 0;
    for (; i < text.size(); ++i) {
      if (text[i] == '"' || text[i] == '\'') {
        i = literal_end(text, i) - 1;
        continue;
      }
      if (text[i] == '(') ++depth;
      if (text[i] == ')' && --depth == 0) break;
    }
    if (i == text.size()) return {};
    names.push_back(at);
    i = blank(i + 1);
    if (i < text.size() && text[i] == ';') ++i;
  }
  return names.size() >= 2 ? names : std::vector<std::size_t>();
}

}  // namespace

namespace {

// True when text may hold a function-like #define: "define", blanks (or a
// backslash and a line end), a name and at once "(". A superset of what the
// lexer finds (it does not look for the '#', a comment or a string), so a
// file without one is passed over without lexing it: two thirds of a
// kernel tree's files, by their bytes.
bool may_define_function_like(std::string_view text) {
  for (std::size_t at = text.find("define"); at != std::string_view::npos; at = text.find("define", at + 1)) {
    std::size_t i = at + 6;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\\' || text[i] == '\n')) ++i;
    if (i == at + 6 || i == text.size() || !is_name_start(text[i])) continue;
    while (i < text.size() && is_name_char(text[i])) ++i;
    if (i < text.size() && text[i] == '(') return true;
  }
  return false;
}

}  // namespace

void MacroShapes::add_defines(std::string_view text, Reading reading) {
  if (!may_define_function_like(text)) return;
  FileKinds scratch;
  Lexer lexer(text, scratch, reading);
  lexer.run();
  add(lexer.defines());
}

void MacroShapes::add_macro(std::string name, std::vector<std::string> params, std::string body) {
  auto [it, fresh] = macros_.try_emplace(std::move(name));
  if (!fresh) return;
  it->second.params = std::move(params);
  it->second.body = std::move(body);
}

namespace {

// True when a body may declare something: it begins with a name that is
// none of the statement words. Most bodies are expressions ("((a) > (b))",
// "({ ... })") or statements ("do { } while (0)"), which declare nothing
// and are not kept.
bool may_declare(std::string_view body) {
  std::size_t i = 0;
  while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\\' || body[i] == '\n')) ++i;
  if (i == body.size() || !is_name_start(body[i])) return false;
  std::size_t e = i;
  while (e < body.size() && is_name_char(body[e])) ++e;
  Word w = word_of(body.substr(i, e - i));
  return !(w == kDo || w == kIf || w == kWhile || w == kFor || w == kSwitch || w == kReturn || w == kSizeof);
}

}  // namespace

void MacroShapes::add(const std::vector<MacroDefine>& defines) {
  for (const MacroDefine& d : defines) {
    if (!may_declare(d.body)) continue;
    add_macro(std::string(d.name), std::vector<std::string>(d.params.begin(), d.params.end()), std::string(d.body));
  }
}

void MacroShapes::absorb(MacroShapes&& other) {
  for (auto& [name, m] : other.macros_) add_macro(name, std::move(m.params), std::move(m.body));
  other.macros_.clear();
}

std::string MacroShapes::signature() const {
  std::vector<const std::pair<const std::string, Macro>*> sorted;
  sorted.reserve(macros_.size());
  for (const auto& entry : macros_) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::string out;
  for (const auto* entry : sorted) {
    out.append(entry->first).push_back('\0');
    for (const std::string& p : entry->second.params) out.append(p).push_back(',');
    out.push_back('\0');
    out.append(entry->second.body).push_back('\0');
  }
  return out;
}

const std::vector<MadeDefinition>& MacroShapes::made_by(std::string_view name, const MacroShapes* fallback) const {
  static const std::vector<MadeDefinition> kNone;
  if (fallback == nullptr) fallback = fallback_;
  auto it = macros_.find(std::string(name));
  if (it == macros_.end()) return fallback != nullptr && fallback != this ? fallback->made_by(name) : kNone;
  Macro& m = it->second;
  if (m.worked.load(std::memory_order_acquire)) return m.made;
  if (!shared_) {
    work_out(m, fallback);
    return m.made;
  }
  std::lock_guard<std::recursive_mutex> hold(working_);
  if (!m.worked.load(std::memory_order_relaxed)) work_out(m, fallback);
  return m.made;
}

void MacroShapes::work_out(Macro& m, const MacroShapes* fallback) const {
  static thread_local int depth = 0;
  if (m.working || depth >= kShapeDepthLimit) return;
  m.working = true;
  ++depth;
  RewrittenBody body = rewrite_body(m.body, m.params);
  FileKinds kinds;
  // The body's comments are gone, so either reading reads it alike.
  classify_text(body.text, kinds);
  // The body's first name after its storage words: when it is a prototype,
  // the body is a macro statement (CALL(f) f()), which defines nothing itself.
  std::size_t head = 0;
  while (head < kinds.tokens.size() && kinds.tokens[head].reserved) ++head;
  bool statement = head < kinds.tokens.size() && kinds.tokens[head].kind == Kind::kPrototype;
  for (std::size_t k = 0; k < kinds.tokens.size(); ++k) {
    const KindToken& t = kinds.tokens[k];
    MadeDefinition made;
    if (t.scope >= 0 || !is_made_kind(t.kind) || (statement && k == head)) continue;
    if (inside_call(body.text, t.offset)) continue;
    if (!placeholder(std::string_view(body.text).substr(t.offset, t.length), body, made)) continue;
    made.kind = t.kind;
    made.file_static = t.file_static;
    m.made.push_back(std::move(made));
  }
  // A body that is a call of another macro defines what that one does,
  // of the arguments it passes on; so does a body of calls one after
  // another (PAGEFLAG(u, l, p) is TESTPAGEFLAG(u, l, p) SETPAGEFLAG(u, l, p)).
  auto pass_on = [&](std::string_view callee, std::size_t after) {
    std::vector<std::string_view> args = call_arguments(body.text, after);
    for (const MadeDefinition& inner : made_by(callee, fallback)) {
      MadeDefinition made;
      if (inner.param >= args.size() || !placeholder(args[inner.param], body, made)) continue;
      made.kind = inner.kind;
      made.file_static = made.file_static || inner.file_static;
      made.prefix = inner.prefix + made.prefix;
      made.suffix = made.suffix + inner.suffix;
      m.made.push_back(std::move(made));
    }
  };
  if (m.made.empty() && statement) {
    const KindToken& call = kinds.tokens[head];
    pass_on(std::string_view(body.text).substr(call.offset, call.length), call.offset + call.length);
  }
  if (m.made.empty()) {
    for (std::size_t name : call_sequence(body.text)) {
      std::size_t e = name;
      while (e < body.text.size() && is_name_char(body.text[e])) ++e;
      pass_on(std::string_view(body.text).substr(name, e - name), e);
    }
  }
  --depth;
  m.working = false;
  m.worked.store(true, std::memory_order_release);
}

void classify_text(std::string_view text, FileKinds& out, Reading reading, const MacroShapes* run) {
  out.tokens.clear();
  out.made.clear();
  Lexer lexer(text, out, reading);
  std::vector<Lexeme> lex = lexer.run();
  Parser parser(text, lex, out, lexer.defines(), run);
  parser.run();
}

}  // namespace qz
