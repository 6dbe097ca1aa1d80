#include "lsp/places.h"

namespace qz {

namespace {

// The index qz-index keeps, through the index's query interface.
class KeptPlaces final : public PlaceIndex {
 public:
  bool open(const std::string& folder, std::string* why) {
    folder_ = folder;
    return index_.open(folder, why) && names_.open(folder, why);
  }

  bool find(std::string_view name, bool definitions, std::vector<NamePlace>& places, std::string* why) override {
    // Not kept between questions: a long answer's places would stay in memory.
    std::vector<KeptPlace> found;
    if (!index_.places(name, definitions ? PlaceSet::kDefinitions : PlaceSet::kAll, false, found, why)) return false;
    std::string_view raw;
    std::string plain;
    for (const KeptPlace& p : found) {
      if (p.file != raw) {  // a name's places come file by file
        raw = p.file;
        plain = plain_name(raw);
      }
      places.push_back({plain, static_cast<uint32_t>(p.line), p.column, p.kind});
    }
    return true;
  }

  bool names(const NameSearch& search, NameList& out, std::string* why) override {
    return index_.names(search, out, why);
  }

  // The index's name search reads every name into memory before it
  // matches (450 MB on the Linux tree); the reader's own pattern search
  // keeps only what matches.
  bool names_holding(std::string_view text, std::vector<std::string>& out, std::string* why) override {
    return names_.names_matching("*?" + std::string(text) + "*", out, why);
  }

  bool refresh(std::string* why) override {
    bool changed = false;
    if (!index_.refresh(why, &changed)) return false;
    if (!changed) return true;
    IndexReader next;
    if (!next.open(folder_, why)) return false;
    names_ = std::move(next);
    return true;
  }

 private:
  std::string folder_;
  IndexReader names_;
  KeptIndex index_;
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
