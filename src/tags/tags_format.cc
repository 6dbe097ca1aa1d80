#include "tags/tags_format.h"

#include <algorithm>

#include "scan/scanner.h"

namespace qz {

namespace {

// Longest line text a search pattern holds, as the ctags family keeps it; a
// longer line's pattern is its head (to the end of the name at least),
// without the end anchor.
constexpr std::size_t kPatternLimit = 96;

struct LineText {
  std::size_t begin;  // offset of the line's first byte
  std::string_view text;  // the line, cut at a NUL as the listing cuts it
};

LineText line_of(std::string_view text, std::size_t offset) {
  std::size_t begin = 0;
  if (offset > 0) {
    std::size_t nl = text.rfind('\n', offset - 1);
    if (nl != std::string_view::npos) begin = nl + 1;
  }
  std::size_t end = text.find('\n', offset);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(begin, end - begin);
  std::size_t nul = line.find('\0');
  if (nul != std::string_view::npos) line = line.substr(0, nul);
  return {begin, line};
}

// The whole identifier at offset (a tags file names it in full; qz keeps
// the first kTokenLimit characters).
std::string_view full_name(std::string_view text, std::size_t offset) {
  std::size_t e = offset + 1;
  while (e < text.size() && (kCharClass[static_cast<unsigned char>(text[e])] & kTokenCont) != 0) ++e;
  return text.substr(offset, e - offset);
}

std::string_view scope_field(ScopeKind k) {
  switch (k) {
    case ScopeKind::kStruct:
      return "struct";
    case ScopeKind::kUnion:
      return "union";
    case ScopeKind::kEnum:
      return "enum";
    case ScopeKind::kFunction:
      return "function";
    case ScopeKind::kNone:
      break;
  }
  return {};
}

bool wanted(Kind k, const KindSet& selected) {
  return selected[static_cast<std::size_t>(k)] && kind_info(k).tags_letter != 0;
}

}  // namespace

KindSet default_tag_kinds() {
  KindSet set{};
  // Prototypes only when asked for (-k p): a declaration's tag would take
  // :tag to a header's line rather than to the definition.
  for (Kind k : {Kind::kMacro, Kind::kFunction, Kind::kTypedef, Kind::kStruct,
                 Kind::kUnion, Kind::kEnum, Kind::kEnumerator, Kind::kVariable, Kind::kMember}) {
    set[static_cast<std::size_t>(k)] = true;
  }
  return set;
}

std::string ctags_header(std::string_view version) {
  std::string h;
  h += "!_TAG_FILE_FORMAT\t2\t/extended format; --format=1 will not append ;\" to lines/\n";
  h += "!_TAG_FILE_SORTED\t1\t/0=unsorted, 1=sorted, 2=foldcase/\n";
  for (const KindInfo& info : kKindTable) {
    if (info.tags_letter == 0) continue;
    h += "!_TAG_KIND_DESCRIPTION!C\t";
    h += info.tags_letter;
    h += ',';
    h += info.name;
    h += "\t/";
    h += info.rule;
    h += "/\n";
  }
  h += "!_TAG_PROGRAM_NAME\tqz-tags\t//\n";
  h += "!_TAG_PROGRAM_VERSION\t";
  h += version;
  h += "\t//\n";
  // The header lines are sorted with the rest, as a binary search expects.
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < h.size();) {
    std::size_t end = h.find('\n', at) + 1;
    lines.emplace_back(h.data() + at, end - at);
    at = end;
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (std::string_view l : lines) out += l;
  return out;
}

namespace {

// One tag: a name, where the line its pattern shows stands, and its fields.
// A made name is no token: its tag shows the line of the call that pastes
// it, the pattern running at least to the end of the argument spelt there.
struct Tag {
  std::string_view name;   // the name tagged
  const KindToken* at;     // the token on the tag's line (the name, or the argument it is made from)
  std::size_t spelt_end;   // offset just past that token's full spelling
  Kind kind;               // the tag's kind
  bool file_static;        // visible in its file only
  const KindToken* owner;  // the token naming its scope, or nullptr
};

// The tags of a file's selected tokens and of the names its macro calls
// make, in file order.
std::vector<Tag> tags_of(std::string_view text, const FileKinds& kinds, const KindSet& selected) {
  std::vector<Tag> tags;
  for (const KindToken& t : kinds.tokens) {
    if (!wanted(t.kind, selected)) continue;
    std::string_view name = full_name(text, t.offset);
    const KindToken* owner = !scope_field(t.scope_kind).empty() && t.scope >= 0
                                 ? &kinds.tokens[static_cast<std::size_t>(t.scope)]
                                 : nullptr;
    tags.push_back({name, &t, t.offset + name.size(), t.kind, t.file_static, owner});
  }
  for (const MadeName& m : kinds.made) {
    if (!wanted(m.kind, selected) || m.token >= kinds.tokens.size()) continue;
    const KindToken& arg = kinds.tokens[m.token];
    tags.push_back({m.name, &arg, arg.offset + full_name(text, arg.offset).size(), m.kind, m.file_static, nullptr});
  }
  // Made names among the rest by their lines (a token's tag before a made
  // one on the same argument).
  std::stable_sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.at->offset < b.at->offset; });
  return tags;
}

void append_ctags_line(std::string_view file, std::string_view text, const Tag& tag, std::string& out) {
  LineText line = line_of(text, tag.at->offset);
  out += tag.name;
  out += '\t';
  out += file;
  out += "\t/^";
  std::size_t name_end = tag.spelt_end - line.begin;
  std::string_view shown = line.text.substr(0, std::max(name_end, std::min(line.text.size(), kPatternLimit)));
  bool cut = shown.size() != line.text.size();
  for (char c : shown) {
    // The pattern is read with 'magic' off: only '\', the delimiter and
    // the anchors at its ends mean something.
    if (c == '\\' || c == '/') out += '\\';
    out += c;
  }
  // A cut pattern has no end anchor, so a '$' it ends with would be read
  // as one and match no line: it is escaped.
  if (cut && shown.back() == '$') out.insert(out.size() - 1, 1, '\\');
  if (!cut) out += '$';
  out += "/;\"\t";
  out += kind_info(tag.kind).tags_letter;
  out += "\tline:";
  out += std::to_string(tag.at->line);
  if (tag.owner != nullptr) {
    out += '\t';
    out += scope_field(tag.at->scope_kind);
    out += ':';
    out += full_name(text, tag.owner->offset);
  }
  if (tag.file_static) out += "\tfile:";
  out += '\n';
}

}  // namespace

void append_ctags_lines(std::string_view file, std::string_view text, const FileKinds& kinds,
                        const KindSet& selected, std::string& out) {
  for (const Tag& tag : tags_of(text, kinds, selected)) append_ctags_line(file, text, tag, out);
}

void append_etags_section(std::string_view file, std::string_view text, const FileKinds& kinds,
                          const KindSet& selected, std::string& out) {
  std::string body;
  for (const Tag& tag : tags_of(text, kinds, selected)) {
    LineText line = line_of(text, tag.at->offset);
    // The line up to the end of the name (or the argument it is made from),
    // then the name itself: an explicit tag.
    std::size_t head = std::min(line.text.size(), tag.spelt_end - line.begin);
    body += line.text.substr(0, head);
    body += '\x7f';
    body += tag.name;
    body += '\x01';
    body += std::to_string(tag.at->line);
    body += ',';
    body += std::to_string(line.begin);
    body += '\n';
  }
  if (body.empty()) return;
  out += "\f\n";
  out += file;
  out += ',';
  out += std::to_string(body.size());
  out += '\n';
  out += body;
}

}  // namespace qz
