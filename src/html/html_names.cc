/*
 * Builds site names by plain string edits, without touching the disk.
 */
#include "html/html_names.h"

#include "render/html_text.h"

namespace qz {

std::string site_path(const std::string& name) {
  std::string p = name;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

std::string site_file(char letter, std::size_t k, const char* ending) {
  std::string name(1, letter);
  // Without padding: 'x' and 1 must give x1.html, which nav_bar spells out.
  append_number(name, static_cast<long long>(k));
  name.append(ending);
  return name;
}

}  // namespace qz
