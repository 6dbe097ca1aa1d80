/*
 * Goes from a name to file text in steps that each end in their own SourceRead: lookup in the
 * view, link resolution, the check against the root, the size limit, then the read. lines_of_text
 * picks single lines out of a text as views into it, so that text must outlive them.
 */
#include "serve/sources.h"

#include <cstring>

#include "base/file_system.h"
#include "base/mapped_file.h"
#include "kinds/kinds_files.h"

namespace qz {

SourceRead read_served(const IndexView& view, std::string_view name, std::string& text) {
  const ServedFile* file = view.served(name);
  if (file == nullptr) return SourceRead::kNotServed;
  // The real path, links resolved, must stay below the folder: a link
  // made in the tree to a file outside it shows nothing.
  std::string real = real_path(view.root() + "/" + host_path(file->opened));
  const std::string& root = view.real_root();
  if (real.empty()) return SourceRead::kUnreadable;
  // With root /src, /src/a.c passes, while /srcs/a.c shares the prefix but has 's' where the '/'
  // must be. The size test comes first so that real[root.size()] exists.
  if (real.size() <= root.size() || real.compare(0, root.size(), root) != 0 ||
      (root != "/" && real[root.size()] != '/')) {
    return SourceRead::kNotServed;
  }
  std::optional<FileStatus> status = file_status(real);
  if (!status || !status->identity.regular) return SourceRead::kUnreadable;
  if (status->size > kLargestShownFile) return SourceRead::kTooLarge;
  RealFileSystem fs;
  std::string problem;
  text.clear();
  if (!read_source_text(fs, real, text, problem)) return SourceRead::kUnreadable;
  if (text.size() > kLargestShownFile) return SourceRead::kTooLarge;  // grown since
  return SourceRead::kRead;
}

std::vector<std::string_view> lines_of_text(std::string_view text, const std::vector<LineNumber>& wanted) {
  std::vector<std::string_view> out;
  out.reserve(wanted.size());
  LineNumber at_line = 1;
  std::size_t at = 0;
  for (LineNumber want : wanted) {
    // at and at_line carry over from one wanted number to the next, so the text is scanned once; a
    // number below its predecessor would get the later line's text.
    while (at_line < want && at < text.size()) {
      const void* nl = std::memchr(text.data() + at, '\n', text.size() - at);
      at = nl == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
      ++at_line;
    }
    if (at_line < want || at >= text.size()) {
      out.emplace_back();
      continue;
    }
    std::size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl == std::string_view::npos ? text.size() - at : nl - at));
  }
  return out;
}

}  // namespace qz
