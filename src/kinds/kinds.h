// The kind of every identifier of one file: a definition or a use, told
// from the tokens around it, with no preprocessing and no build settings;
// the table of kinds and their letters; the order definitions are offered
// in (definition_rank); and MacroShapes, what a call of a function-like
// macro defines, read from the macro's own #define. classify_text keeps
// no state between calls, so files are classified on any threads side by
// side; a MacroShapes is one thread's until share(). Easy to break: the
// tokens must stay exactly the ones a run records in the same reading, by
// place (Kinds.TokensAreTheTokenReaders), or a companion's kinds fall on
// the wrong occurrences.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/options.h"

namespace qz {

/// What an identifier stands for where it stands.
enum class Kind : uint8_t {
  kOther,          ///< any other use: a type name, a variable read, a tag named
  kMacro,          ///< the name a #define defines
  kMacroParam,     ///< a parameter of a function-like #define
  kUndef,          ///< the name on an #undef line
  kCondition,      ///< a name on an #if, #ifdef, #ifndef or #elif line
  kMacroBody,      ///< a name in the body of a #define
  kFunction,       ///< the name of a function definition
  kPrototype,      ///< the name of a function declaration without a body
  kTypedef,        ///< the name a typedef defines
  kStruct,         ///< the tag of a struct definition
  kUnion,          ///< the tag of a union definition
  kEnum,           ///< the tag of an enum definition
  kEnumerator,     ///< a constant defined in an enum
  kVariable,       ///< a variable defined at file scope
  kExtern,         ///< a variable declared extern
  kLocal,          ///< a variable defined in a function body
  kParameter,      ///< a named parameter of a function definition or prototype
  kMember,         ///< a member defined in a struct or union
  kLabel,          ///< a goto label, where it labels a statement
  kCall,           ///< a name followed by '(' in an expression
  kMemberAccess,   ///< a name after '.' or '->'
};

/// Number of kinds.
inline constexpr std::size_t kKindCount = 21;

/// One row of the table of kinds (the manual shows the same table).
struct KindInfo {
  Kind kind;              ///< the kind
  char letter;            ///< its letter for qz-where -k and the kinds printed
  char tags_letter;       ///< its letter in a tags file (the ctags letters for C); 0 for a use
  std::string_view name;  ///< its name, one word
  std::string_view rule;  ///< how it is told, in a few words
};

/// The table, in the order of the enum.
extern const KindInfo kKindTable[kKindCount];

/// The table's row of kind k.
inline const KindInfo& kind_info(Kind k) { return kKindTable[static_cast<std::size_t>(k)]; }

/// The kind whose letter is c; false when no kind has it.
bool kind_of_letter(char c, Kind& k);

/// True for the kinds that define the name (the letter group "d").
bool is_definition(Kind k);

/// A set of kinds, one flag per Kind.
using KindSet = std::array<bool, kKindCount>;

/// Reads LETTERS (the kind letters, "d" for every definition kind) into
/// set, which starts empty; false with the first unknown letter in bad.
bool read_kind_letters(std::string_view letters, KindSet& set, char& bad);

/// True for the kinds that only declare it: prototypes and extern variables.
bool is_declaration(Kind k);

/// Where a place of kind k stands among a name's places when a reader asks
/// where it is defined, lower first: a static definition in the file the
/// question comes from (static_here), then functions, macros, types and
/// tags, file-scope variables and enumerators, members, parameters, locals,
/// labels and macro parameters, then declarations, then every other place.
/// Places of equal rank keep their own order.
int definition_rank(Kind k, bool static_here);

/// What the name of a definition belongs to, for a tags file's scope fields.
enum class ScopeKind : uint8_t { kNone, kStruct, kUnion, kEnum, kFunction };

/// One identifier token of a file, cut as qz's token reader cuts it (its
/// first kTokenLimit characters kept), reserved words among them.
struct KindToken {
  uint32_t offset;        ///< byte offset of its first character in the text
  uint32_t line;          ///< the file line of its first character, from 1
  uint32_t column;        ///< 1-based byte column of its first character
  uint16_t length;        ///< its length as cut (at most kTokenLimit)
  Kind kind;              ///< what it is
  ScopeKind scope_kind;   ///< what the definition belongs to, if anything
  bool file_static;       ///< a definition under "static": visible in its file only
  bool reserved;          ///< one of qz's reserved words, recorded only with -r
  int32_t scope = -1;     ///< index of the token naming its struct, union, enum or function
};

/// A name pasted together by a call of a macro (DEVICE_ATTR_RO(foo) makes
/// dev_attr_foo): no token of the text spells it.
struct MadeName {
  std::string name;       ///< the name made
  uint32_t token;         ///< index of the argument token it is made from
  Kind kind;              ///< what it is
  bool file_static;       ///< made under "static" at file scope
};

/// The kinds of one file's identifiers, in file order.
struct FileKinds {
  std::vector<KindToken> tokens;  ///< every identifier token, in order
  std::vector<MadeName> made;     ///< the names its macro calls paste together, in file order
  /// The token at (line, column), or nullptr when none starts there.
  const KindToken* at(uint32_t line, uint32_t column) const;
};

/// One function-like #define as written: views into the text it is in.
struct MacroDefine {
  std::string_view name;                 ///< the macro's name
  std::vector<std::string_view> params;  ///< its parameters; "..." is __VA_ARGS__
  std::string_view body;                 ///< the rest of its line, continuations and comments in it
};

/// A name a call of a function-like macro defines, read from the macro's
/// body: the argument at position param with prefix and suffix pasted
/// around it (## in the body), of the kind the body gives it at file scope.
struct MadeDefinition {
  std::size_t param;   ///< which argument names it, from 0
  Kind kind;           ///< variable, extern, function, prototype, typedef or tag
  std::string prefix;  ///< pasted before the argument
  std::string suffix;  ///< pasted after it
  bool file_static;    ///< the body says "static"
};

/// The function-like macros of some files and what a call of each defines,
/// worked out from its body (through the macros it calls in turn) when
/// first asked for. One thread's until share() is called; then many
/// threads may ask at once, and nothing more is added.
class MacroShapes {
 public:
  /// Adds the function-like #defines of text (read as classify_text reads
  /// it); a name defined again keeps its first definition.
  void add_defines(std::string_view text, Reading reading = Reading::kQz);
  /// Adds defines, copying what they view.
  void add(const std::vector<MacroDefine>& defines);
  /// Adds the macros of other that are not known here, taking them over.
  void absorb(MacroShapes&& other);
  /// What a call of name defines: empty for a macro that defines nothing
  /// or is not known here; a macro not known here is looked for in
  /// fallback.
  const std::vector<MadeDefinition>& made_by(std::string_view name, const MacroShapes* fallback = nullptr) const;
  /// From now on made_by may be called on several threads at once.
  void share() { shared_ = true; }
  /// A macro not known here is looked for in other (which outlives this)
  /// when made_by is given no fallback of its own; set before share().
  void fall_back_on(const MacroShapes* other) { fallback_ = other; }
  /// True when no macro is known, here or in what this falls back on.
  bool empty() const { return macros_.empty() && (fallback_ == nullptr || fallback_->empty()); }
  /// Every macro known here (not what this falls back on) as written, in
  /// the order of their names: name, parameters and body, each ended by a
  /// zero byte. Two sets of macros that give the same signature define
  /// alike.
  std::string signature() const;

 private:
  struct Macro {
    std::vector<std::string> params;
    std::string body;
    std::atomic<bool> worked{false};  // made holds the answer, and never changes again
    bool working = false;              // being worked out (a macro calling itself)
    std::vector<MadeDefinition> made;
  };
  void add_macro(std::string name, std::vector<std::string> params, std::string body);
  void work_out(Macro& m, const MacroShapes* fallback) const;
  mutable std::unordered_map<std::string, Macro> macros_;
  const MacroShapes* fallback_ = nullptr;
  bool shared_ = false;
  // Taken to work a macro out once shared; a body's macros are worked out
  // under it in turn, so it is taken again on the same thread.
  mutable std::recursive_mutex working_;
};

/// Gives every identifier of text its kind. text is the file as qz reads
/// it: CRs dropped, ended at a Ctrl-Z (what a TextStream delivers).
/// Comments and literals are told apart by ScanState, identifiers cut as
/// next_token cuts them, and the text after "#include" read as the
/// include-name reader reads it, so the tokens are the ones qz records in
/// that reading (today's C skips "//" comments; qz's reads past them). A
/// call of a macro defined in the text, or else in run (the macros of the
/// other files of a run, shared), defines what its body defines.
void classify_text(std::string_view text, FileKinds& out, Reading reading = Reading::kQz,
                   const MacroShapes* run = nullptr);

}  // namespace qz
