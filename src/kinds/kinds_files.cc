#include "kinds/kinds_files.h"

#include <algorithm>
#include <unordered_map>

#include "base/cores.h"
#include "base/text_stream.h"

namespace qz {

bool read_source_text(FileSystem& fs, const std::string& name, std::string& text, std::string& problem) {
  std::unique_ptr<ByteSource> source = fs.open_read(name);
  if (source == nullptr) {
    problem.assign("cannot open ").append(host_path(name)).append(" again");
    return false;
  }
  std::optional<FileIdentity> id = source->identity();
  if (id && !id->regular) {
    // A pipe or device was read once by the run; a second read would wait
    // for data that never come.
    problem.assign(host_path(name)).append(" is not a regular file, so it cannot be read again");
    return false;
  }
  TextStream stream(std::move(source));
  while (stream.fill()) {
    text.append(stream.cur(), static_cast<std::size_t>(stream.end() - stream.cur()));
    stream.advance_to(stream.end());
  }
  if (stream.failed()) {
    problem.assign("cannot read ").append(host_path(name)).append(" again");
    return false;
  }
  return true;
}

RunKinds::Entry& RunKinds::read(uint32_t file) {
  if (entries_.size() <= file) entries_.resize(file + 1);
  if (!entries_[file]) entries_[file] = std::make_unique<Entry>();
  Entry& e = *entries_[file];
  if (!e.read) {
    e.read = true;
    e.readable = file < names_.size() && read_source_text(fs_, names_[file], e.text, e.problem);
  }
  return e;
}

// A call in one file of a macro #defined in another (a header of the run)
// defines what the macro's body says, so every file's macros are read,
// side by side, before the first file is classified; the first file that
// defines a name gives its definition, as in file order. The texts are not
// kept: most files are never asked about.
void RunKinds::gather_macros(WorkerPool* pool) {
  if (macros_gathered_) return;
  macros_gathered_ = true;
  if (pool != nullptr) {
    gather_run_macros(fs_, names_, reading_, *pool, macros_);
  } else {
    WorkerPool own(usable_cores());
    gather_run_macros(fs_, names_, reading_, own, macros_);
  }
}

void gather_run_macros(FileSystem& fs, const std::vector<std::string>& names, Reading reading, WorkerPool& pool,
                       MacroShapes& out) {
  std::vector<MacroShapes> each(names.size());
  pool.share_out(names.size(), [&](std::size_t f) {
    std::string text, problem;
    if (read_source_text(fs, names[f], text, problem)) each[f].add_defines(text, reading);
  });
  for (MacroShapes& m : each) out.absorb(std::move(m));
  out.share();
}

RunKinds::Entry& RunKinds::entry(uint32_t file) {
  gather_macros(nullptr);
  Entry& e = read(file);
  if (!e.made) {
    e.made = true;
    if (e.readable) classify_text(e.text, e.kinds, reading_, &macros_);
  }
  return e;
}

Kind RunKinds::kind_at(uint32_t file, uint32_t line, uint32_t column) {
  const KindToken* t = entry(file).kinds.at(line, column);
  return t == nullptr ? Kind::kOther : t->kind;
}

const FileKinds& RunKinds::of(uint32_t file) { return entry(file).kinds; }

const std::string& RunKinds::problem(uint32_t file) { return entry(file).problem; }

const std::string& RunKinds::text(uint32_t file) { return entry(file).text; }

bool read_kind_choice(std::string_view letters, KindChoice& choice, char& bad) {
  choice.filter = true;
  return read_kind_letters(letters, choice.keep, bad) && !letters.empty();
}

void RunKinds::classify_all(std::size_t files, WorkerPool& pool) {
  gather_macros(&pool);
  if (entries_.size() < files) entries_.resize(files);
  for (auto& e : entries_) {
    if (!e) e = std::make_unique<Entry>();
  }
  // Each piece touches only its own entry.
  pool.share_out(files, [&](std::size_t f) { entry(static_cast<uint32_t>(f)); });
}

UsageReport usage_report(RunKinds& kinds, std::size_t files, bool with_reserved, WorkerPool& pool) {
  kinds.classify_all(files, pool);
  // For each name: defined, declared, used, a parameter, a macro (bits 1,
  // 2, 4, 8, 16).
  std::unordered_map<std::string, unsigned> seen;
  for (std::size_t f = 0; f < files; ++f) {
    auto file = static_cast<uint32_t>(f);
    const std::string& text = kinds.text(file);
    const FileKinds& fk = kinds.of(file);
    // The stem of a name a macro pastes (foo of DEVICE_ATTR_RO(foo)) is no
    // name of its own after the macro is expanded.
    std::vector<bool> stem(fk.tokens.size(), false);
    for (const MadeName& m : fk.made) stem[m.token] = true;
    for (std::size_t k = 0; k < fk.tokens.size(); ++k) {
      const KindToken& t = fk.tokens[k];
      if ((t.reserved && !with_reserved) || stem[k]) continue;
      unsigned bit = 4;
      if (t.kind == Kind::kParameter || t.kind == Kind::kMacroParam) {
        bit = 8;
      } else if (t.kind == Kind::kMacro) {
        bit = 1 | 16;
      } else if (is_definition(t.kind)) {
        bit = 1;
      } else if (is_declaration(t.kind)) {
        bit = 2;
      }
      seen[text.substr(t.offset, t.length)] |= bit;
    }
  }
  UsageReport report;
  for (const auto& [name, bits] : seen) {
    // A macro's name read as a prototype (DECL(a); at file scope) is the
    // macro used there.
    bool used = (bits & 4) != 0 || (bits & (16 | 2)) == (16 | 2);
    if ((bits & 1) != 0 && !used) report.defined_unused.push_back(name);
    if ((bits & 4) != 0 && (bits & 11) == 0) report.used_undefined.push_back(name);
  }
  std::sort(report.defined_unused.begin(), report.defined_unused.end());
  std::sort(report.used_undefined.begin(), report.used_undefined.end());
  return report;
}

}  // namespace qz
