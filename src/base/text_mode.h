// The text-mode rule by which qz reads a source file, in one place: every
// CR is dropped wherever it stands, and a Ctrl-Z ends the text (nothing from
// it on is ever read). The run's TextStream applies it to each block it
// reads; the companions that read a file's lines again (the index's
// answers, the language server's open buffers) apply it to the whole text,
// so that their lines are the run's. Pure functions, safe on any thread.
// Easy to break: this sits on qz's hottest read path, so it stays inline,
// scans with memchr and compacts in place only from the first CR on.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace qz {

/// The Ctrl-Z that ends a text read in text mode.
inline constexpr char kTextEnd = 26;

/// Applies the text-mode rule to the n bytes at data in place: cut at the
/// first Ctrl-Z (ended is then set) and every CR before it dropped. Returns
/// the bytes left.
inline std::size_t apply_text_mode(char* data, std::size_t n, bool& ended) {
  char* stop = data + n;
  if (char* z = static_cast<char*>(std::memchr(data, kTextEnd, n))) {
    stop = z;
    ended = true;
  }
  char* w = static_cast<char*>(std::memchr(data, '\r', static_cast<std::size_t>(stop - data)));
  if (w != nullptr) {
    for (char* r = w; r != stop; ++r) {
      if (*r != '\r') *w++ = *r;
    }
    stop = w;
  }
  return static_cast<std::size_t>(stop - data);
}

/// The text as qz reads it: CRs dropped, ended at a Ctrl-Z.
inline std::string text_as_read(std::string_view bytes) {
  std::string text(bytes);
  bool ended = false;
  text.resize(apply_text_mode(text.data(), text.size(), ended));
  return text;
}

}  // namespace qz
