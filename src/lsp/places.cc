#include "lsp/places.h"

namespace qz {

namespace {

// The index qz-index keeps, through IndexReader.
class KeptIndex final : public PlaceIndex {
 public:
  bool open(const std::string& folder, std::string* why) { return reader_.open(folder, why); }

  bool find(std::string_view name, std::vector<NamePlace>& places, std::string* why) override {
    found_.clear();
    if (!reader_.find(name, found_, why)) return false;
    for (const IndexPlace& p : found_) {
      Kind k = Kind::kOther;
      if (!kind_of_letter(p.kind, k)) {
        *why = "the index pack " + reader_.pack_name(p.pack) + " is damaged (a place of no known kind)";
        return false;
      }
      places.push_back({plain_name(p.file), static_cast<uint32_t>(p.file_line), p.column, k});
    }
    return true;
  }

  bool names_matching(const std::string& pattern, std::vector<std::string>& names, std::string* why) override {
    return reader_.names_matching(pattern, names, why);
  }

 private:
  IndexReader reader_;
  std::vector<IndexPlace> found_;
};

}  // namespace

std::unique_ptr<PlaceIndex> open_kept_index(const std::string& folder, std::string* why) {
  auto index = std::make_unique<KeptIndex>();
  if (!index->open(folder, why)) return nullptr;
  return index;
}

std::string plain_name(std::string_view name) {
  std::string out;
  if (name.starts_with('/')) out.push_back('/');
  while (!name.empty()) {
    std::size_t slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(part);
  }
  return out;
}

}  // namespace qz
