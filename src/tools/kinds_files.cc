/*
 * Reads a run's source files again and classifies each when it is first asked about. The lookups
 * here go through entry(), which keeps a file's kinds or the reason it could not be read, so later
 * questions cost no further reading.
 */
#include "tools/kinds_files.h"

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

RunKinds::Entry& RunKinds::entry(uint32_t file) {
  // Entries are held by pointer, so growing the vector leaves references handed out earlier valid.
  if (entries_.size() <= file) entries_.resize(file + 1);
  if (!entries_[file]) entries_[file] = std::make_unique<Entry>();
  Entry& e = *entries_[file];
  if (!e.made) {
    // Set before the read, so a file that fails is not tried again and keeps its problem. Text
    // read before a failure is never classified.
    e.made = true;
    std::string text;
    if (file < names_.size() && read_source_text(fs_, names_[file], text, e.problem)) {
      classify_text(text, e.kinds);
    }
  }
  return e;
}

Kind RunKinds::kind_at(uint32_t file, uint32_t line, uint32_t column) {
  const KindToken* t = entry(file).kinds.at(line, column);
  return t == nullptr ? Kind::kOther : t->kind;
}

const FileKinds& RunKinds::of(uint32_t file) { return entry(file).kinds; }

const std::string& RunKinds::problem(uint32_t file) { return entry(file).problem; }

}  // namespace qz
