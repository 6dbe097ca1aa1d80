#include "lsp/places.h"

namespace qz {

namespace {

// The index qz-index keeps, through the index's query interface.
class KeptPlaces final : public PlaceIndex {
 public:
  bool open(const std::string& folder, std::string* why) { return index_.open(folder, why); }

  bool find(std::string_view name, std::vector<NamePlace>& places, std::string* why) override {
    found_.clear();
    if (!index_.places(name, PlaceSet::kAll, false, found_, why)) return false;
    for (const KeptPlace& p : found_) {
      places.push_back({plain_name(p.file), static_cast<uint32_t>(p.line), p.column, p.kind});
    }
    return true;
  }

  bool names(const NameSearch& search, NameList& out, std::string* why) override {
    return index_.names(search, out, why);
  }

  bool refresh(std::string* why) override { return index_.refresh(why); }

 private:
  KeptIndex index_;
  std::vector<KeptPlace> found_;
};

}  // namespace

std::unique_ptr<PlaceIndex> open_kept_index(const std::string& folder, std::string* why) {
  auto index = std::make_unique<KeptPlaces>();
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
