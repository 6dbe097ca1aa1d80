/*
 * Packs and manifests are encoded here into checksummed byte strings and decoded again, with
 * numbers read back held to bounds before they are used to reach other bytes. Both kinds of file
 * share one container: a header, a section table, a checksum per block, then the sections end to
 * end. The writers fill strings and add them in the order of the section enums, which is how the
 * readers number them. A pack is read lazily: find goes from the name filter to the fence, then a
 * stretch of the name table, and only then to the places. Readers report failure by returning
 * false with a reason in why, while a pack too large for its 32-bit offsets makes the writer
 * throw.
 */
#include "index/index_format.h"

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace qz {

namespace {

// Fixed-width numbers are stored little-endian, as the machines that run
// qz hold them; a big-endian machine would have to swap here.
static_assert(std::endian::native == std::endian::little, "index numbers are stored little-endian");

void put_u32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void put_u64(std::string& out, uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); }
// Copied with memcpy because a number may lie at any offset, for instance after a string of odd
// length, where a direct load through a uint32_t pointer would be misaligned.
uint32_t get_u32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint64_t get_u64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Header: magic, version, kind, file size, section count, block shift,
// header checksum, block count; then the section table and the block
// checksums.
constexpr std::size_t kHeaderBytes = 48;
// What finish writes before the checksum: 8 bytes of magic, 4 of version, 4 of kind, 8 of file
// size, 4 of section count and 4 of block shift, which make 32.
constexpr std::size_t kChecksumAt = 32;
// Bounds the section table that a damaged header can claim: at 16 bytes a section, 64 sections
// take 1024 bytes.
constexpr uint64_t kMostSections = 64;

// The length goes first, so a string may hold any byte, a zero or a line end included;
// Cursor::string reads it back.
void put_string(std::string& out, std::string_view s) {
  put_varint(out, s.size());
  out.append(s);
}

}  // namespace

// Reads what the writers put, bounds-checked; the first failure sticks.
struct Cursor {
  const unsigned char* p;
  const unsigned char* end;
  // After a failure the reads give 0 or an empty view, so a caller may decode a whole record and
  // test ok or done() once at the end.
  bool ok = true;
  // Keeps pointers into s, so those bytes must outlive the cursor and the views it hands out.
  explicit Cursor(std::string_view s)
      : p(reinterpret_cast<const unsigned char*>(s.data())), end(p + s.size()) {}
  uint64_t varint() {
    uint64_t v = 0;
    if (ok && !get_varint(p, end, v)) ok = false;
    return ok ? v : 0;
  }
  // A count of records, each at least `least` bytes: never more than the
  // bytes left could hold, so a damaged count cannot ask for a huge table.
  uint64_t count(std::size_t least) {
    uint64_t n = varint();
    // The bytes left are those after the count itself. With 100 left and least 4, a count of 25
    // passes and 26 fails, before the caller sizes a table by it.
    if (ok && n > static_cast<uint64_t>(end - p) / least) ok = false;
    return ok ? n : 0;
  }
  std::string_view bytes(uint64_t n) {
    // Compared with the bytes left, not by forming p + n, which a huge n from a damaged file would
    // push far past the end.
    if (!ok || n > static_cast<uint64_t>(end - p)) {
      ok = false;
      return {};
    }
    std::string_view s(reinterpret_cast<const char*>(p), n);
    p += n;
    return s;
  }
  std::string_view string() { return bytes(varint()); }
  uint8_t byte() {
    std::string_view b = bytes(1);
    return ok ? static_cast<uint8_t>(b[0]) : 0;
  }
  uint64_t u64() {
    std::string_view b = bytes(8);
    return ok ? get_u64(b.data()) : 0;
  }
  // Bytes left over count as damage just as missing ones do: a table has to be used up exactly.
  bool done() const { return ok && p == end; }
};

namespace {

// Returns false in every case, so that a caller can write `return fail(...)`; why may be null when
// the reason is not wanted.
bool fail(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return false;
}

// Pack sections.
enum PackSection : std::size_t {
  // These numbers are places in the section table, so write_pack must add its sections in this
  // very order. A new section needs its name here and its add_section there at the same position;
  // kPackSections then grows, and PackReader::open refuses packs with another count.
  kInfo, kUnits, kFiles, kSegments, kNameTable, kNameBlob, kPlaces, kFilter, kDefinitions, kDefinitionsFilter,
  kFileIndex, kLineStarts, kFence, kPackSections
};

// The filter of a pack's identifiers: a blocked Bloom filter, every bit of
// a name in one 64-byte block, so that a lookup of a name the pack lacks
// reads one block instead of a binary search's pages.
constexpr std::size_t kFilterBlock = 64;
// The bits set for each name and tested for each lookup. Writer and reader must agree on it: a
// reader testing more bits than were set would miss names the pack holds.
constexpr int kFilterBits = 8;
constexpr std::size_t kFilterBitsPerName = 10;

// The block of a name's hash, and its bits in the block.
std::size_t filter_block(uint64_t h, std::size_t blocks) {
  // Scales the hash's upper 32 bits to 0 .. blocks - 1 without a division. An upper half of
  // 0x80000000 with 20 blocks gives block 10.
  return static_cast<std::size_t>(((h >> 32) * blocks) >> 32);
}
// Steps through the block from h1 by h2, both taken from the hash's lower 32 bits, since the upper
// ones chose the block. The step is made odd, so within 512 bits the eight probes all differ. With
// h1 = 510 and h2 = 3 they begin 510, 1, 4.
unsigned filter_bit(uint64_t h, int i) {
  auto h1 = static_cast<unsigned>(h & 0xffff);
  auto h2 = static_cast<unsigned>((h >> 16) & 0xffff) | 1u;
  return (h1 + static_cast<unsigned>(i) * h2) & (kFilterBlock * 8 - 1);
}
// Manifest sections.
enum ManifestSection : std::size_t { kManifestInfo, kSwitches, kPacks, kFilters, kManifestSections };

// Bytes of a name table's entry: three 32-bit offsets.
constexpr std::size_t kEntryBytes = 12;
// The fence keeps the name of every kFenceStep-th entry, so that a lookup
// reads the fence and one stretch of the table, not a binary search's
// pages all over it.
constexpr std::size_t kFenceStep = 256;

// Place tag bits, below the column.
constexpr uint64_t kShownDiffers = 1;
// Set when the segments do not tell the place's file and line, which then follow in the list;
// otherwise decode works them out with locate_in.
constexpr uint64_t kFileGiven = 2;
// Set when the kind differs from the previous place's in the same list, so a run of one kind
// stores it once.
constexpr uint64_t kKindGiven = 4;
// The column is shifted up by this many bits to make room for the three flags: column 5 with a new
// kind gives 5 * 8 + 4 = 44, still a single varint byte.
constexpr int kTagBits = 3;

}  // namespace

// Seven bits a byte, the lowest first, with the top bit set on each byte but the last. 300 becomes
// 0xAC 0x02: its low seven bits are 0x2C, marked with 0x80, and 300 >> 7 is 2.
void put_varint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// Moves p past the bytes it reads, also when it fails, and leaves v partly filled then;
// Cursor::varint hides both by giving 0 and reading no further.
bool get_varint(const unsigned char*& p, const unsigned char* end, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (p == end) return false;
    unsigned char b = *p++;
    // The tenth byte has room for bit 63 alone. A larger value there would overflow 64 bits or ask
    // for an eleventh byte, so both are refused.
    if (shift == 63 && b > 1) return false;
    v |= static_cast<uint64_t>(b & 0x7f) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// Serves the checksums and the name filters alike, so its values are part of the format: with
// another hash, stored files would fail their checks and filters would deny names they hold.
uint64_t hash_bytes(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

// Builds the whole file in memory. Sections lie end to end with no padding, so one block may hold
// the end of one section and the start of the next. With 13 sections and 3 blocks the data starts
// at 48 + 13 * 16 + 3 * 8 = 280.
std::string ContainerWriter::finish() const {
  const uint64_t block = uint64_t{1} << kBlockShift;
  uint64_t data_bytes = 0;
  for (const std::string& s : sections_) data_bytes += s.size();
  // Rounded up, so that a short last block has a checksum too; with no data at all there are no
  // blocks.
  uint64_t blocks = (data_bytes + block - 1) / block;
  uint64_t data_at = kHeaderBytes + sections_.size() * 16 + blocks * 8;
  std::string out;
  out.reserve(data_at + data_bytes);
  // ContainerReader::open reads these fields at fixed offsets (version at 8, kind at 12, size at
  // 16, section count at 24, block shift at 28, block count at 40), so neither their order nor
  // their widths can change without a new version.
  out.append(kIndexMagic);
  put_u32(out, kIndexVersion);
  put_u32(out, static_cast<uint32_t>(kind_));
  put_u64(out, data_at + data_bytes);
  put_u32(out, static_cast<uint32_t>(sections_.size()));
  put_u32(out, kBlockShift);
  put_u64(out, 0);  // the header checksum, filled in last
  put_u64(out, blocks);
  uint64_t at = data_at;
  for (const std::string& s : sections_) {
    put_u64(out, at);
    put_u64(out, s.size());
    at += s.size();
  }
  std::size_t blocks_at = out.size();
  // Leaves a gap of zeros for the block checksums, which can be worked out only once the data
  // stands behind it.
  out.resize(data_at);
  for (const std::string& s : sections_) out.append(s);
  for (uint64_t b = 0; b < blocks; ++b) {
    uint64_t from = data_at + b * block;
    uint64_t n = std::min(block, out.size() - from);
    uint64_t sum = hash_bytes(std::string_view(out).substr(from, n));
    std::memcpy(out.data() + blocks_at + b * 8, &sum, 8);
  }
  // Covers the header, the section table and the block checksums, so it must come after all of
  // these are filled in. Its own eight bytes are still zero here, and open zeroes them again
  // before it hashes.
  uint64_t header_sum = hash_bytes(std::string_view(out).substr(0, data_at));
  std::memcpy(out.data() + kChecksumAt, &header_sum, 8);
  return out;
}

// Checks the header alone; data blocks are held to their checksums later, when they are read.
// Magic, version and kind are tested before the sizes, so that a foreign or differently versioned
// file gets a fitting message instead of being called damaged. The reader keeps a view of bytes,
// which must outlive it. Even with a fetch, bytes gives the file's size and the base address that
// offsets are counted from.
bool ContainerReader::open(std::string_view bytes, FileKind kind, std::string* why, bool verify, Fetch fetch) {
  bytes_ = bytes;
  verify_ = verify;
  fetch_ = std::move(fetch);
  apart_ = false;
  release();
  sections_.clear();
  checked_.clear();
  // The header's bytes, read apart from the mapping when a fetch is given.
  auto read_head = [&](std::size_t n) {
    if (n > bytes.size()) return false;
    if (!fetch_) {
      head_.assign(bytes.substr(0, n));
      return true;
    }
    head_.resize(n);
    return fetch_(0, n, head_.data());
  };
  // A file shorter than the header is still read as far as it goes, so that the test of the magic
  // can tell a foreign file from an index cut short.
  if (!read_head(std::min(bytes.size(), kHeaderBytes))) return fail(why, "truncated (the header cannot be read)");
  std::string_view h = head_;
  if (h.size() < kIndexMagic.size() || h.substr(0, kIndexMagic.size()) != kIndexMagic) {
    return fail(why, "not a qz index (its first bytes are not an index's)");
  }
  if (h.size() < kHeaderBytes) return fail(why, "truncated (the header is cut short)");
  uint32_t version = get_u32(h.data() + 8);
  if (version > kIndexVersion) {
    return fail(why, "made by a newer qz-index (a format this one cannot read)");
  }
  if (version != kIndexVersion) return fail(why, "made by an older qz-index (a format this one no longer reads)");
  if (get_u32(h.data() + 12) != static_cast<uint32_t>(kind)) {
    return fail(why, kind == FileKind::kPack ? "not an index pack" : "not an index manifest");
  }
  uint64_t size = get_u64(h.data() + 16);
  if (size > bytes.size()) return fail(why, "truncated (shorter than its header says)");
  if (size < bytes.size()) return fail(why, "damaged (longer than its header says)");
  uint64_t count = get_u32(h.data() + 24);
  uint64_t shift = get_u32(h.data() + 28);
  header_checksum_ = get_u64(h.data() + kChecksumAt);
  uint64_t blocks = get_u64(h.data() + 40);
  if (count > kMostSections || shift != kBlockShift) return fail(why, "damaged (a bad header)");
  blocks_at_ = kHeaderBytes + count * 16;
  // Divides the room left instead of multiplying blocks by 8, which a huge count would overflow.
  // The min keeps the subtraction from wrapping when the section table alone passes the end of the
  // file.
  if (blocks > (size - std::min<uint64_t>(size, blocks_at_)) / 8) return fail(why, "damaged (a bad header)");
  data_at_ = blocks_at_ + blocks * 8;
  if (data_at_ > size) return fail(why, "damaged (a bad header)");
  const uint64_t block = uint64_t{1} << kBlockShift;
  // The count must be exactly what the data needs. From here on, a block number worked out from an
  // offset inside the data has both a stored checksum and an entry in checked_.
  if (blocks != (size - data_at_ + block - 1) / block) return fail(why, "damaged (a bad header)");
  if (!read_head(static_cast<std::size_t>(data_at_))) return fail(why, "truncated (the header cannot be read)");
  if (verify_) {
    // Hashed as written: with the checksum's own bytes zero.
    std::memset(head_.data() + kChecksumAt, 0, 8);
    bool good = hash_bytes(head_) == header_checksum_;
    std::memcpy(head_.data() + kChecksumAt, &header_checksum_, 8);
    if (!good) return fail(why, "damaged (the header's checksum is wrong)");
  }
  // Sections must follow one another without a gap or an overlap, from the start of the data to
  // the end of the file. As at equals expect, which never passes size, size - at cannot wrap, nor
  // can at + n overflow.
  uint64_t expect = data_at_;
  for (uint64_t s = 0; s < count; ++s) {
    uint64_t at = get_u64(head_.data() + kHeaderBytes + s * 16);
    uint64_t n = get_u64(head_.data() + kHeaderBytes + s * 16 + 8);
    if (at != expect || n > size - at) return fail(why, "damaged (a bad section table)");
    sections_.emplace_back(at, n);
    expect = at + n;
  }
  if (expect != size) return fail(why, "damaged (a bad section table)");
  checked_.assign(static_cast<std::size_t>(blocks), false);
  return true;
}

// Copies n bytes at p into out once their blocks match. p must point into the bytes given to open;
// with a fetch it is used only for its offset, and the memory behind it is not touched. The fetch
// path reads and hashes its blocks anew on each call, without consulting checked_.
bool ContainerReader::read_checked(const char* p, std::size_t n, std::string& out, std::string* why) {
  if (!fetch_) {
    if (!check_range(p, n, why)) return false;
    out.assign(p, n);
    return true;
  }
  // An empty range has no last byte: at + n - 1 would fall before it, perhaps even before the
  // data.
  if (n == 0) {
    out.clear();
    return true;
  }
  // Whole blocks are read, so that each can be held to its checksum.
  const uint64_t block = uint64_t{1} << kBlockShift;
  uint64_t at = static_cast<uint64_t>(p - bytes_.data());
  // The first and last block that the range touches. With blocks of B bytes, 20 bytes starting at
  // B - 10 in the data end at B + 9, so blocks 0 and 1 are both read.
  uint64_t first = (at - data_at_) >> kBlockShift, last = (at + n - 1 - data_at_) >> kBlockShift;
  uint64_t from = data_at_ + first * block;
  uint64_t to = std::min<uint64_t>(bytes_.size(), data_at_ + (last + 1) * block);
  std::string buf(static_cast<std::size_t>(to - from), '\0');
  if (!fetch_(from, buf.size(), buf.data())) return fail(why, "truncated (a block cannot be read)");
  if (verify_) {
    for (uint64_t b = first; b <= last; ++b) {
      uint64_t off = (b - first) * block;
      // The file's last block may be short, and finish hashed it at its true length.
      uint64_t len = std::min<uint64_t>(block, buf.size() - off);
      if (hash_bytes(std::string_view(buf).substr(off, len)) != get_u64(head_.data() + blocks_at_ + b * 8)) {
        return fail(why, "damaged (a block's checksum is wrong)");
      }
    }
  }
  out.assign(buf, static_cast<std::size_t>(at - from), n);
  return true;
}

// Gives a view in place of a copy: into the mapping, or, when apart_ is set, into copies that the
// reader owns. Such a view must not be used after the reader is opened on other bytes.
bool ContainerReader::view(const char* p, std::size_t n, std::string_view& out, std::string* why) {
  if (!apart_) {
    if (!check_range(p, n, why)) return false;
    out = std::string_view(p, n);
    return true;
  }
  const auto at = static_cast<uint64_t>(p - bytes_.data());
  // An empty range succeeds with an empty view. A start before the data is refused, since at -
  // data_at_ would wrap to a huge block number.
  if (n == 0 || at < data_at_) {
    out = {};
    return n == 0 || fail(why, "damaged (a bad section table)");
  }
  const uint64_t first = (at - data_at_) >> kBlockShift, last = (at + n - 1 - data_at_) >> kBlockShift;
  if (first != last) {
    // A range crossing blocks needs its bytes side by side, so it gets a copy of its own, made
    // anew on each call. The string is held by pointer so that it stays where it is when pieces_
    // grows; moving a short string would leave earlier views dangling.
    pieces_.push_back(std::make_unique<std::string>());
    if (!read_checked(p, n, *pieces_.back(), why)) return false;
    out = *pieces_.back();
    return true;
  }
  // Ranges within one block share its copy, so neighbouring entries cost one read and one hash.
  auto it = blocks_.find(first);
  if (it == blocks_.end()) {
    const uint64_t from = data_at_ + (first << kBlockShift);
    std::string block;
    if (!read_checked(bytes_.data() + from, static_cast<std::size_t>(std::min<uint64_t>(
                                                  uint64_t{1} << kBlockShift, bytes_.size() - from)),
                      block, why)) {
      return false;
    }
    it = blocks_.emplace(first, std::move(block)).first;
  }
  out = std::string_view(it->second).substr(static_cast<std::size_t>(at - data_at_ - (first << kBlockShift)), n);
  return true;
}

// Takes offsets in the file, to being one past the end; a range that is not empty must start at or
// after data_at_. A block that matches is remembered in checked_ and not hashed again until the
// next open, while a bad one stays unmarked and fails each time. Without verify_ it looks at
// nothing.
bool ContainerReader::check_blocks(uint64_t from, uint64_t to, std::string* why) {
  if (!verify_ || from >= to) return true;
  const uint64_t block = uint64_t{1} << kBlockShift;
  for (uint64_t b = (from - data_at_) >> kBlockShift; b <= (to - 1 - data_at_) >> kBlockShift; ++b) {
    if (checked_[static_cast<std::size_t>(b)]) continue;
    uint64_t at = data_at_ + b * block;
    uint64_t n = std::min<uint64_t>(block, bytes_.size() - at);
    uint64_t sum = get_u64(head_.data() + blocks_at_ + b * 8);
    if (hash_bytes(bytes_.substr(at, n)) != sum) return fail(why, "damaged (a block's checksum is wrong)");
    checked_[static_cast<std::size_t>(b)] = true;
  }
  return true;
}

// Hands out the bytes without holding them to their checksums; a caller passes the parts it reads
// through read_checked or view first.
bool ContainerReader::raw_section(std::size_t s, std::string_view& out) const {
  if (s >= sections_.size()) return false;
  out = bytes_.substr(sections_[s].first, sections_[s].second);
  return true;
}

bool ContainerReader::check_range(const char* p, std::size_t n, std::string* why) {
  uint64_t at = static_cast<uint64_t>(p - bytes_.data());
  return check_blocks(at, at + n, why);
}

// Checks each block the section touches, so damage in a neighbouring section that shares a block
// fails this one too. It reads through the mapping even when a fetch was given.
bool ContainerReader::section(std::size_t s, std::string_view& out, std::string* why) {
  if (s >= sections_.size()) return fail(why, "damaged (a section is missing)");
  auto [at, n] = sections_[s];
  if (!check_blocks(at, at + n, why)) return false;
  out = bytes_.substr(at, n);
  return true;
}

void PlaceEncoder::put(std::string& out, const Place& p, const Place& prev, bool told) {
  put_varint(out, static_cast<uint64_t>(p.recorded_line - prev.recorded_line));
  uint64_t tag = static_cast<uint64_t>(p.column) << kTagBits;
  if (p.shown_line != p.recorded_line) tag |= kShownDiffers;
  if (!told) tag |= kFileGiven;
  if (p.kind != prev.kind) tag |= kKindGiven;
  put_varint(out, tag);
  // The optional parts follow in a fixed order, going back, file and line, kind, because decode
  // reads them in that order by the same flags.
  if (tag & kShownDiffers) put_varint(out, static_cast<uint64_t>(p.recorded_line - p.shown_line));
  if (tag & kFileGiven) {
    put_varint(out, p.file);
    put_varint(out, static_cast<uint64_t>(p.file_line));
  }
  if (tag & kKindGiven) out.push_back(p.kind);
}

bool locate_in(const std::vector<SegmentRecord>& segments, LineNumber line_end, LineNumber n,
               uint32_t& file, LineNumber& file_line) {
  if (n < 1 || n >= line_end) return false;
  auto after = std::upper_bound(segments.begin(), segments.end(), n,
                                [](LineNumber v, const SegmentRecord& s) { return v < s.listing_line; });
  if (after == segments.begin()) return false;
  const SegmentRecord& s = *(after - 1);
  file = s.file;
  file_line = s.file_line + (n - s.listing_line);
  return true;
}

// Names must be added in strictly ascending byte order, since lookups search the table by halves.
// defines_it does not go into the table; it only decides whether make_filter takes the name into
// the definitions' filter.
void NameTable::add(std::string_view name, std::string_view encoded, std::string_view encoded_definitions,
                    bool defines_it) {
  // Offsets are 32 bits: a pack holds far less (its sources are some MiB).
  if (blob.size() + name.size() > UINT32_MAX || places.size() + encoded.size() > UINT32_MAX ||
      definitions.size() + encoded_definitions.size() > UINT32_MAX) {
    // Thrown before anything is appended, so the table never holds half an entry.
    throw std::length_error("an index pack would pass 4 GiB");
  }
  // An entry stores only where its three parts start; they end where the next entry's parts start,
  // which is why finish must add one more.
  put_u32(table, static_cast<uint32_t>(blob.size()));
  put_u32(table, static_cast<uint32_t>(places.size()));
  put_u32(table, static_cast<uint32_t>(definitions.size()));
  blob.append(name);
  places.append(encoded);
  definitions.append(encoded_definitions);
  defines.push_back(defines_it);
}

// Adds the closing entry that ends the last name, so n names take n + 1 entries and readers
// subtract one. It must be called once, after the last add: a second call would add an empty name
// to the count.
void NameTable::finish() {
  put_u32(table, static_cast<uint32_t>(blob.size()));
  put_u32(table, static_cast<uint32_t>(places.size()));
  put_u32(table, static_cast<uint32_t>(definitions.size()));
}

namespace {

// Lays out c.encoded (any order of names) with their definitions into
// c.names, unless it is empty (the table is laid out already); then
// closes the table.
void lay_out(PackContents& c) {
  if (!c.encoded.empty()) {
    auto by_name = [](const auto& a, const auto& b) { return a.first < b.first; };
    // Both lists are put in the same order so that the single pass below can pair them, and the
    // names come out in the order that first_not_below searches by.
    std::sort(c.encoded.begin(), c.encoded.end(), by_name);
    std::sort(c.encoded_definitions.begin(), c.encoded_definitions.end(), by_name);
    c.names = NameTable();
    // d only moves forward. With names a, b, c and a definition for b alone, a gets none, b gets
    // its bytes, and at c the pass steps beyond b. A definition whose name is not in c.encoded is
    // passed over.
    auto d = c.encoded_definitions.begin();
    for (const auto& [name, bytes] : c.encoded) {
      while (d != c.encoded_definitions.end() && d->first < name) ++d;
      bool has = d != c.encoded_definitions.end() && d->first == name;
      c.names.add(name, bytes, has ? std::string_view(d->second) : std::string_view(), has);
    }
    c.encoded.clear();
    c.encoded_definitions.clear();
  }
  c.names.finish();
}

// The filter of a laid-out table's names; with definitions, of the names
// that have a definition (not only declarations).
std::string make_filter(const NameTable& t, bool definitions) {
  // Needs the closing entry to be there already: without it the last name would be lost, and an
  // empty table would make this wrap.
  std::size_t name_count = t.table.size() / kEntryBytes - 1;
  auto at = [&](std::size_t i, int column) { return get_u32(t.table.data() + i * kEntryBytes + column * 4); };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < name_count; ++i) {
    if (!definitions || (i < t.defines.size() && t.defines[i])) ++kept;
  }
  // Rounded up to whole blocks: 1000 names at 10 bits need 10000 bits, which is 20 blocks of 512.
  // No names still give one block of zeros, since load_names refuses an empty filter.
  std::size_t blocks =
      std::max<std::size_t>(1, (kept * kFilterBitsPerName + kFilterBlock * 8 - 1) / (kFilterBlock * 8));
  std::string filter(blocks * kFilterBlock, '\0');
  for (std::size_t i = 0; i < name_count; ++i) {
    if (definitions && !(i < t.defines.size() && t.defines[i])) continue;
    uint64_t h = hash_bytes(std::string_view(t.blob).substr(at(i, 0), at(i + 1, 0) - at(i, 0)));
    char* block = filter.data() + filter_block(h, blocks) * kFilterBlock;
    for (int b = 0; b < kFilterBits; ++b) {
      unsigned bit = filter_bit(h, b);
      block[bit / 8] = static_cast<char>(block[bit / 8] | (1 << (bit % 8)));
    }
  }
  return filter;
}

}  // namespace

// Takes the one block that filter_block_at points to, not the whole filter. False is certain, as
// every name kept had all its bits set; true may come from the bits of other names, so the table
// still has to be searched.
bool filter_may_hold(std::string_view filter_block_bytes, uint64_t h) {
  for (int b = 0; b < kFilterBits; ++b) {
    unsigned bit = filter_bit(h, b);
    if ((filter_block_bytes[bit / 8] & (1 << (bit % 8))) == 0) return false;
  }
  return true;
}

// The byte offset of the block for hash h. filter_bytes must be a multiple of the block size and
// not 0, which load_names and read_manifest check before a filter is used.
std::size_t filter_block_at(uint64_t h, std::size_t filter_bytes) {
  return filter_block(h, filter_bytes / kFilterBlock) * kFilterBlock;
}

std::vector<uint32_t> line_group_starts(std::string_view text) {
  std::vector<uint32_t> starts{0};
  uint32_t line = 1;
  for (std::size_t at = 0;;) {
    const void* nl = std::memchr(text.data() + at, '\n', text.size() - at);
    if (nl == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
    if (at == text.size()) break;  // no line after the last line end
    if (line++ % kLineGroup == 0) starts.push_back(static_cast<uint32_t>(at));
  }
  starts.push_back(static_cast<uint32_t>(text.size()));
  return starts;
}

// Takes the contents by value because lay_out sorts and empties their lists and the finished
// tables are moved into the container.
std::string write_pack(PackContents c) {
  std::string info;
  put_varint(info, static_cast<uint64_t>(c.line_end));
  std::string units;
  put_varint(units, c.units.size());
  for (const UnitRecord& u : c.units) {
    put_string(units, u.name);
    units.push_back(static_cast<char>((u.opened ? 1 : 0) | (u.from_names_file ? 2 : 0)));
    put_varint(units, static_cast<uint64_t>(u.first_line));
    put_varint(units, static_cast<uint64_t>(u.lines));
  }
  // Each file's record and line starts are found through the files'
  // index (two 32-bit numbers a file, and once more), so that a lookup
  // reads only the records of the files it answers with.
  std::string files, file_index, line_starts;
  // Runs once past the last file: that pass writes only the closing offsets and leaves before it
  // reads a record. Two files thus give three entries of 8 bytes, and the reader gets back 24 / 8
  // - 1 = 2.
  for (std::size_t i = 0; i <= c.files.size(); ++i) {
    if (files.size() > UINT32_MAX || line_starts.size() / 4 > UINT32_MAX) {
      throw std::length_error("an index pack would pass 4 GiB");
    }
    put_u32(file_index, static_cast<uint32_t>(files.size()));
    put_u32(file_index, static_cast<uint32_t>(line_starts.size() / 4));
    if (i == c.files.size()) break;
    const FileRecord& f = c.files[i];
    put_string(files, f.name);
    files.push_back(static_cast<char>((f.opened ? 1 : 0) | (f.regular ? 2 : 0) | (f.stable ? 4 : 0)));
    put_varint(files, f.device);
    put_varint(files, f.inode);
    put_varint(files, f.size);
    put_u64(files, static_cast<uint64_t>(f.mtime_ns));
    put_u64(files, static_cast<uint64_t>(f.ctime_ns));
    put_u64(files, f.content_hash);
    // A file without line starts gets a range whose start and end are equal, which reads back as
    // an empty table, not as an error.
    if (i < c.line_starts.size()) {
      for (uint32_t at : c.line_starts[i]) put_u32(line_starts, at);
    }
  }
  std::string segments;
  put_varint(segments, c.segments.size());
  // Listing lines are stored as steps from the one before: 1, 41, 90 become 1, 40, 49. Lines start
  // at 1 and ascend strictly, so a step of 0 marks damage when read.
  LineNumber prev = 0;
  for (const SegmentRecord& s : c.segments) {
    put_varint(segments, static_cast<uint64_t>(s.listing_line - prev));
    put_varint(segments, static_cast<uint64_t>(s.file_line));
    put_varint(segments, s.file);
    prev = s.listing_line;
  }
  // Must come before the filters and the fence, which are made from the sorted and closed table,
  // and before its parts are moved away below.
  lay_out(c);
  std::string filter = make_filter(c.names, false), definitions_filter = make_filter(c.names, true);
  std::string fence;
  const std::size_t name_count = c.names.table.size() / kEntryBytes - 1;
  // 600 names give three fence names, those of entries 0, 256 and 512. load_fence works out the
  // same number from the count of names and refuses any other.
  for (std::size_t i = 0; i < name_count; i += kFenceStep) {
    const uint32_t at = get_u32(c.names.table.data() + i * kEntryBytes);
    const uint32_t end = get_u32(c.names.table.data() + (i + 1) * kEntryBytes);
    put_string(fence, std::string_view(c.names.blob).substr(at, end - at));
  }
  // Sections are added in the order of PackSection, whose values the reader uses to find them.
  ContainerWriter w(FileKind::kPack);
  w.add_section(std::move(info));
  w.add_section(std::move(units));
  w.add_section(std::move(files));
  w.add_section(std::move(segments));
  w.add_section(std::move(c.names.table));
  w.add_section(std::move(c.names.blob));
  w.add_section(std::move(c.names.places));
  w.add_section(std::move(filter));
  w.add_section(std::move(c.names.definitions));
  w.add_section(std::move(definitions_filter));
  w.add_section(std::move(file_index));
  w.add_section(std::move(line_starts));
  w.add_section(std::move(fence));
  return w.finish();
}

// Opens the container and drops what was decoded from earlier bytes; the tables are loaded by the
// first call that needs them. The section count must match exactly, so later code may ask for any
// PackSection.
bool PackReader::open(std::string_view bytes, std::string* why, bool verify, ContainerReader::Fetch fetch) {
  names_ = NameSections();
  fence_loaded_ = false;
  fence_.clear();
  places_loaded_ = false;
  tables_loaded_ = false;
  units_.clear();
  file_cache_.clear();
  all_files_.clear();
  segments_.clear();
  if (!container_.open(bytes, FileKind::kPack, why, verify, std::move(fetch))) return false;
  if (container_.section_count() != kPackSections) return fail(why, "damaged (a section is missing)");
  return true;
}

// Hashes every section's blocks but decodes nothing, so it finds changed bytes and not tables that
// were written wrong. On a reader opened with verify false it compares no checksum.
bool PackReader::check_all(std::string* why) {
  for (std::size_t s = 0; s < container_.section_count(); ++s) {
    std::string_view bytes;
    if (!container_.section(s, bytes, why)) return false;
  }
  return true;
}

bool PackReader::load_places_tables(std::string* why) {
  if (places_loaded_) return true;
  // The pack's length and its segments are read whole, apart from the
  // mapping; the files' records and line starts are read in place, each
  // when asked for.
  const char* bad = "damaged (a bad table)";
  std::string info, segments;
  std::string_view raw_info, raw_segments;
  if (!container_.raw_section(kInfo, raw_info) || !container_.raw_section(kSegments, raw_segments)) {
    return fail(why, "damaged (a section is missing)");
  }
  if (!container_.read_checked(raw_info.data(), raw_info.size(), info, why) ||
      !container_.read_checked(raw_segments.data(), raw_segments.size(), segments, why)) {
    return false;
  }
  Cursor ci(info);
  // line_end_ has to be known before the segments, units and places are read, as each is bounded
  // by it. A pack without lines has 1, and the cap of 2^48 leaves room for adding line numbers
  // without overflow.
  line_end_ = static_cast<LineNumber>(ci.varint());
  if (!ci.done() || line_end_ < 1 || line_end_ > (LineNumber{1} << 48)) return fail(why, bad);
  if (!container_.raw_section(kFiles, files_bytes_) || !container_.raw_section(kFileIndex, file_index_) ||
      !container_.raw_section(kLineStarts, line_starts_)) {
    return fail(why, "damaged (a section is missing)");
  }
  if (file_index_.size() < 8 || file_index_.size() % 8 != 0 || line_starts_.size() % 4 != 0) return fail(why, bad);
  const std::size_t count = file_index_.size() / 8 - 1;
  std::string_view last;
  // The closing entry must name the exact sizes of the two sections it points into, which catches
  // a file index that belongs to other tables.
  if (!container_.view(file_index_.data() + count * 8, 8, last, why)) return false;
  if (get_u32(last.data()) != files_bytes_.size() || get_u32(last.data() + 4) != line_starts_.size() / 4) {
    return fail(why, bad);
  }
  file_cache_.clear();
  // One empty pointer a file, filled by load_file. It is sized before load_segments, which refuses
  // file numbers beyond it.
  file_cache_.resize(count);
  all_files_.clear();
  if (!load_segments(segments, why)) return false;
  // Set only once everything has succeeded, so a failed load is tried again by the next call and
  // not taken for done.
  places_loaded_ = true;
  return true;
}

// Reads all units and every file's record, for callers that need the whole pack; find makes do
// with load_places_tables.
bool PackReader::load_tables(std::string* why) {
  if (tables_loaded_) return true;
  if (!load_places_tables(why)) return false;
  std::string units;
  std::string_view raw;
  if (!container_.raw_section(kUnits, raw)) return fail(why, "damaged (a section is missing)");
  if (!container_.read_checked(raw.data(), raw.size(), units, why)) return false;
  Cursor cu(units);
  // A unit takes at least 4 bytes: the length of its name, its flags, its first line and its
  // number of lines.
  units_.resize(static_cast<std::size_t>(cu.count(4)));
  for (UnitRecord& u : units_) read_unit(cu, u);
  if (!cu.done()) {
    units_.clear();
    return fail(why, "damaged (a bad table)");
  }
  for (uint32_t i = 0; i < file_cache_.size(); ++i) {
    if (!load_file(i, why)) return false;
  }
  tables_loaded_ = true;
  return true;
}

// Reads entry i and the one after it in a single view of 16 bytes. at[0] and at[2] are then the
// record's start and end in bytes, at[1] and at[3] those of its line starts, counted in numbers.
// The closing entry makes this hold for the last file too.
bool PackReader::file_entry(uint32_t i, uint32_t (&at)[4], std::string* why) {
  if (!places_loaded_ || i >= file_cache_.size()) return fail(why, "damaged (a bad table)");
  std::string_view e;
  if (!container_.view(file_index_.data() + std::size_t{i} * 8, 16, e, why)) return false;
  for (int k = 0; k < 4; ++k) at[k] = get_u32(e.data() + 4 * k);
  // Without these bounds a damaged entry would make end minus start wrap, or reach outside its
  // section.
  if (at[0] > at[2] || at[2] > files_bytes_.size() || at[1] > at[3] || at[3] > line_starts_.size() / 4) {
    return fail(why, "damaged (a bad table)");
  }
  return true;
}

// Decodes a record once and keeps it. On failure the slot stays empty, and file() goes on giving a
// blank record for i.
bool PackReader::load_file(uint32_t i, std::string* why) {
  if (i < file_cache_.size() && file_cache_[i] != nullptr) return true;
  uint32_t at[4];
  if (!file_entry(i, at, why)) return false;
  std::string_view bytes;
  if (!container_.view(files_bytes_.data() + at[0], at[2] - at[0], bytes, why)) return false;
  Cursor c(bytes);
  auto f = std::make_unique<FileRecord>();
  read_file_record(c, *f);
  if (!c.done()) return fail(why, "damaged (a bad table)");
  file_cache_[i] = std::move(f);
  return true;
}

// An empty result with true means that no line starts were kept for the file. When it returns
// false, out may hold part of the numbers and must not be used.
bool PackReader::line_starts(uint32_t i, std::vector<uint32_t>& out, std::string* why) {
  out.clear();
  uint32_t at[4];
  if (!file_entry(i, at, why)) return false;
  std::string_view bytes;
  // Widened to size_t before the multiplication, since an index close to 2^32 times 4 would not
  // fit in 32 bits.
  if (!container_.view(line_starts_.data() + std::size_t{at[1]} * 4, std::size_t{at[3] - at[1]} * 4, bytes, why)) {
    return false;
  }
  const char* p = bytes.data();
  touched_ = true;
  out.resize(at[3] - at[1]);
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k] = get_u32(p + 4 * k);
    // Ascending, with the text's size last: a line's bytes lie between two.
    if (k > 0 && out[k] < out[k - 1]) return fail(why, "damaged (a bad table of line starts)");
  }
  if (out.size() == 1) return fail(why, "damaged (a bad table of line starts)");
  return true;
}

bool PackReader::load_segments(std::string_view segments, std::string* why) {
  Cursor cs(segments);
  // A segment is three varints, so at least 3 bytes.
  segments_.resize(cs.count(3));
  LineNumber prev = 0;
  for (SegmentRecord& s : segments_) {
    uint64_t step = cs.varint();
    s.file_line = static_cast<LineNumber>(cs.varint());
    uint64_t file = cs.varint();
    // Ascending, inside the pack (a file that gave no line may open one at
    // its end), naming a file of the pack.
    if (step == 0) cs.ok = false;
    // step is compared while still unsigned, so a huge value from a damaged table is refused
    // before the cast could turn it negative.
    if (step > static_cast<uint64_t>(line_end_) || file >= file_cache_.size() ||
        s.file_line > (LineNumber{1} << 48)) {
      cs.ok = false;
    }
    if (!cs.ok) break;
    s.listing_line = prev + static_cast<LineNumber>(step);
    if (s.listing_line > line_end_ && cs.ok) cs.ok = false;
    s.file = static_cast<uint32_t>(file);
    prev = s.listing_line;
  }
  if (!cs.done()) return fail(why, "damaged (a bad table)");
  return true;
}

// Reads the fields in the order write_pack puts them. A failed bound clears c.ok, which
// load_tables sees in its single test after the last unit.
void PackReader::read_unit(Cursor& c, UnitRecord& u) const {
  u.name = std::string(c.string());
  uint8_t flags = c.byte();
  u.opened = (flags & 1) != 0;
  u.from_names_file = (flags & 2) != 0;
  u.first_line = static_cast<LineNumber>(c.varint());
  u.lines = static_cast<LineNumber>(c.varint());
  if (u.first_line < 1 || u.lines > line_end_ || u.first_line > line_end_) c.ok = false;
}

void PackReader::read_file_record(Cursor& c, FileRecord& f) const {
  f.name = std::string(c.string());
  uint8_t flags = c.byte();
  f.opened = (flags & 1) != 0;
  f.regular = (flags & 2) != 0;
  f.stable = (flags & 4) != 0;
  f.device = c.varint();
  f.inode = c.varint();
  f.size = c.varint();
  f.mtime_ns = static_cast<int64_t>(c.u64());
  f.ctime_ns = static_cast<int64_t>(c.u64());
  f.content_hash = c.u64();
}

// Gives a blank record when i is out of range or not loaded, so a caller must have had true from
// load_file or load_tables to take the answer as the file's own.
const FileRecord& PackReader::file(uint32_t i) const {
  static const FileRecord kNotRead;
  return i < file_cache_.size() && file_cache_[i] != nullptr ? *file_cache_[i] : kNotRead;
}

// Empty until load_tables has succeeded. The first call after that copies the records into a cache
// although the method is const, so threads sharing a reader must not make that call at the same
// time.
const std::vector<FileRecord>& PackReader::files() const {
  if (all_files_.size() != file_cache_.size() && tables_loaded_) {
    all_files_.clear();
    for (uint32_t i = 0; i < file_cache_.size(); ++i) all_files_.push_back(file(i));
  }
  return all_files_;
}

bool PackReader::load_names(std::string* why) {
  NameSections& n = names_;
  if (n.loaded) return true;
  const char* bad = "damaged (a bad name table)";
  if (!container_.raw_section(kNameTable, n.table) || !container_.raw_section(kNameBlob, n.blob) ||
      !container_.raw_section(kPlaces, n.places) || !container_.raw_section(kFilter, n.filter) ||
      !container_.raw_section(kDefinitions, n.definitions) ||
      !container_.raw_section(kDefinitionsFilter, n.definitions_filter)) {
    return fail(why, bad);
  }
  // Nothing is read whole: a lookup checks only the blocks of the entries,
  // the names and the places it reads.
  if (n.table.size() < kEntryBytes || n.table.size() % kEntryBytes != 0) return fail(why, bad);
  // filter_block_at picks a block by the filter's size, so an empty filter or a partial block
  // would send a lookup outside the section.
  for (std::string_view f : {n.filter, n.definitions_filter}) {
    if (f.empty() || f.size() % kFilterBlock != 0) return fail(why, "damaged (a bad name filter)");
  }
  n.count = n.table.size() / kEntryBytes - 1;
  std::string last;
  // Only the closing entry is read here, and it must match the sizes of the three sections that
  // the table points into.
  if (!container_.read_checked(n.table.data() + n.count * kEntryBytes, kEntryBytes, last, why)) return false;
  if (get_u32(last.data()) != n.blob.size() || get_u32(last.data() + 4) != n.places.size() ||
      get_u32(last.data() + 8) != n.definitions.size()) {
    return fail(why, bad);
  }
  n.loaded = true;
  return true;
}

// Reads entries i and i + 1 together, as the second holds the ends; i must be below the count.
// name comes back checked, but places is a raw slice that decode has to pass through view before
// reading it.
bool PackReader::entry(std::size_t i, std::string_view& name, std::string_view& places, std::string* why,
                       bool definitions) {
  const NameSections& n = names_;
  std::string_view entries;
  if (!container_.view(n.table.data() + i * kEntryBytes, 2 * kEntryBytes, entries, why)) return false;
  const char* e = entries.data();
  uint32_t name_at = get_u32(e), name_end = get_u32(e + kEntryBytes);
  const int column = definitions ? 8 : 4;
  std::string_view all = definitions ? n.definitions : n.places;
  uint32_t places_at = get_u32(e + column), places_end = get_u32(e + kEntryBytes + column);
  if (name_at > name_end || name_end > n.blob.size() || places_at > places_end || places_end > all.size()) {
    return fail(why, "damaged (a bad name table)");
  }
  places = all.substr(places_at, places_end - places_at);
  return container_.view(n.blob.data() + name_at, name_end - name_at, name, why);
}

// Undoes PlaceEncoder::put over a whole list and appends to places without clearing it. No count
// is stored: the list ends with its bytes. It needs load_places_tables first, for line_end_, the
// segments and the number of files. On failure, places decoded before the damage stay in the
// vector.
bool PackReader::decode(std::string_view raw, std::vector<Place>& places, std::string* why) {
  std::string_view encoded;
  if (!container_.view(raw.data(), raw.size(), encoded, why)) return false;
  Cursor c(encoded);
  Place prev;
  while (c.ok && c.p != c.end) {
    Place p;
    uint64_t step = c.varint();
    uint64_t tag = c.varint();
    uint64_t back = (tag & kShownDiffers) ? c.varint() : 0;
    // Both are tested before the casts below, which would otherwise cut a damaged number down to
    // one that looks right.
    if (step > static_cast<uint64_t>(line_end_) || (tag >> kTagBits) > UINT32_MAX) c.ok = false;
    if (!c.ok) break;
    p.recorded_line = prev.recorded_line + static_cast<LineNumber>(step);
    // A number past a forced break on the last line is the most there is.
    if (back > static_cast<uint64_t>(p.recorded_line) || p.recorded_line > line_end_) c.ok = false;
    p.shown_line = p.recorded_line - static_cast<LineNumber>(back);
    p.column = static_cast<uint32_t>(tag >> kTagBits);
    if (tag & kFileGiven) {
      uint64_t file = c.varint();
      p.file_line = static_cast<LineNumber>(c.varint());
      if (file >= file_cache_.size() || p.file_line < 1 || p.file_line > (LineNumber{1} << 48)) c.ok = false;
      p.file = static_cast<uint32_t>(file);
    } else if (c.ok && !locate_in(segments_, line_end_, p.shown_line, p.file, p.file_line)) {
      c.ok = false;
    }
    p.kind = (tag & kKindGiven) ? static_cast<char>(c.byte()) : prev.kind;
    if (!c.ok) break;
    places.push_back(p);
    prev = p;
  }
  if (!c.ok) return fail(why, "damaged (a bad list of places)");
  return true;
}

// Returns true with places unchanged when the pack lacks the name; false means only that it could
// not be read. filtered tells that the caller has already tested the name's filter, so that step
// is left out. With definitions, a name that has only other occurrences also gives an empty list.
bool PackReader::find(std::string_view name, std::vector<Place>& places, std::string* why, bool definitions,
                      bool filtered) {
  if (!load_names(why)) return false;
  if (!filtered) {
    std::string_view filter = names_.filter;
    uint64_t h = hash_bytes(name);
    std::string block;
    if (!container_.read_checked(filter.data() + filter_block_at(h, filter.size()), kFilterBlock, block, why)) {
      return false;
    }
    if (!filter_may_hold(block, h)) return true;  // not in this pack
  }
  touched_ = true;
  std::size_t at = 0;
  if (!first_not_below(name, at, why)) return false;
  std::string_view found, p;
  if (at == names_.count) return true;
  if (!entry(at, found, p, why, definitions)) return false;
  // The search stops at the first name not below the one sought, so a different name here means
  // that the filter answered yes by chance.
  if (found != name) return true;
  // Loaded this late so that a name the pack lacks never costs the segments' table.
  if (!load_places_tables(why)) return false;
  return decode(p, places, why);
}

// Needs load_names first for the number of entries. The names in fence_ are views into
// fence_bytes_, which must stay as it is while they are in use.
bool PackReader::load_fence(std::string* why) {
  if (fence_loaded_) return true;
  std::string_view raw;
  if (!container_.raw_section(kFence, raw)) return fail(why, "damaged (a section is missing)");
  if (!container_.read_checked(raw.data(), raw.size(), fence_bytes_, why)) return false;
  Cursor c(fence_bytes_);
  fence_.clear();
  const std::size_t want = (names_.count + kFenceStep - 1) / kFenceStep;
  while (c.ok && c.p != c.end && fence_.size() < want) {
    fence_.push_back(c.string());
    // Ascending, as the names are: a search never leaves its stretch.
    if (fence_.size() > 1 && !(fence_[fence_.size() - 2] < fence_.back())) c.ok = false;
  }
  if (!c.done() || fence_.size() != want) return fail(why, "damaged (a bad name table)");
  fence_loaded_ = true;
  return true;
}

bool PackReader::first_not_below(std::string_view name, std::size_t& at, std::string* why) {
  // The fence tells the stretch of kFenceStep entries that holds the
  // answer; the binary search reads only that stretch.
  if (!load_fence(why)) return false;
  // j is the first fence name not below name, so the answer lies after entry (j - 1) * 256 and at
  // or before entry j * 256. With 600 names and j = 2, lo is 257 and hi is 512. Beyond the last
  // fence name, j is 3 and the stretch runs from 513 to 600.
  auto j = static_cast<std::size_t>(std::lower_bound(fence_.begin(), fence_.end(), name) - fence_.begin());
  std::size_t lo = j == 0 ? 0 : (j - 1) * kFenceStep + 1;
  std::size_t hi = std::min(names_.count, j * kFenceStep);
  if (j == fence_.size()) hi = names_.count;
  if (lo > hi) lo = hi;
  // Entries before lo are below name and those from hi on are not. If every name is below it, at
  // ends as the count, which callers must test before they read an entry.
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    std::string_view n, p;
    if (!entry(mid, n, p, why)) return false;
    if (n < name) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  at = lo;
  return true;
}

// Appends views, not copies, in the table's order; they live only as long as the reader stays open
// on these bytes.
bool PackReader::names(std::vector<std::string_view>& out, std::string* why) {
  if (!load_names(why)) return false;
  touched_ = true;
  // Every name: the table and the names read whole, once each, rather
  // than entry by entry.
  const NameSections& n = names_;
  std::string_view table, blob;
  if (!container_.view(n.table.data(), n.table.size(), table, why) ||
      !container_.view(n.blob.data(), n.blob.size(), blob, why)) {
    return false;
  }
  for (std::size_t i = 0; i < n.count; ++i) {
    const char* e = table.data() + i * kEntryBytes;
    const uint32_t at[3] = {get_u32(e), get_u32(e + 4), get_u32(e + 8)};
    const uint32_t end[3] = {get_u32(e + kEntryBytes), get_u32(e + kEntryBytes + 4), get_u32(e + kEntryBytes + 8)};
    // The offsets of places and definitions are checked too, although only names are given out, so
    // a damaged table fails here as it would in entry.
    if (at[0] > end[0] || end[0] > blob.size() || at[1] > end[1] || end[1] > n.places.size() || at[2] > end[2] ||
        end[2] > n.definitions.size()) {
      return fail(why, "damaged (a bad name table)");
    }
    out.push_back(blob.substr(at[0], end[0] - at[0]));
  }
  return true;
}

// The names with a prefix stand together, starting at the first one not below the prefix itself,
// so the first that lacks it ends the walk. limit counts what out already held, so one vector can
// be filled from several packs up to a common limit; 0 means no limit.
bool PackReader::names_with_prefix(std::string_view prefix, std::size_t limit, std::vector<std::string_view>& out,
                                   std::string* why) {
  if (!load_names(why)) return false;
  touched_ = true;
  std::size_t lo = 0;
  if (!first_not_below(prefix, lo, why)) return false;
  for (std::size_t i = lo; i < names_.count && (limit == 0 || out.size() < limit); ++i) {
    std::string_view n, p;
    if (!entry(i, n, p, why)) return false;
    if (!n.starts_with(prefix)) break;
    out.push_back(n);
  }
  return true;
}

// Calls take in ascending order of names. The vector it gets is used again for the next name, so
// take must copy what it wants to keep. Damage found midway returns false after earlier names have
// already been handed over.
bool PackReader::each_name(const std::function<void(std::string_view, const std::vector<Place>&)>& take,
                           std::string* why, bool definitions) {
  if (!load_names(why) || !load_places_tables(why)) return false;
  touched_ = true;
  std::vector<Place> places;
  for (std::size_t i = 0; i < names_.count; ++i) {
    std::string_view n, p;
    if (!entry(i, n, p, why, definitions)) return false;
    if (definitions && p.empty()) continue;
    places.clear();
    if (!decode(p, places, why)) return false;
    take(n, places);
  }
  return true;
}

// The view points into the pack's own bytes, and its blocks are not held to their checksums here.
bool PackReader::filter(bool definitions, std::string_view& out, std::string* why) {
  if (!load_names(why)) return false;
  out = definitions ? names_.definitions_filter : names_.filter;
  return true;
}

std::string write_manifest(const Manifest& m) {
  std::string info;
  put_varint(info, m.generation);
  put_u64(info, static_cast<uint64_t>(m.made_ns));
  std::string switches;
  put_varint(switches, m.switches.size());
  for (const std::string& s : m.switches) put_string(switches, s);
  put_varint(switches, m.operands.size());
  for (const std::string& s : m.operands) put_string(switches, s);
  put_string(switches, m.names_file);
  put_varint(switches, m.unopened.size());
  for (const std::string& s : m.unopened) put_string(switches, s);
  put_string(switches, m.tree);
  switches.push_back(static_cast<char>(m.reading));
  put_u64(switches, m.macros_digest);
  std::string packs;
  put_varint(packs, m.packs.size());
  for (const PackEntry& p : m.packs) {
    put_string(packs, p.file);
    put_varint(packs, static_cast<uint64_t>(p.base));
    put_varint(packs, static_cast<uint64_t>(p.line_end));
    put_varint(packs, p.units);
    put_u64(packs, p.header_checksum);
    // Only the sizes stand in this table; the filters go into a section of their own, so reading
    // the table does not mean reading them.
    put_varint(packs, p.filter.size());
    put_varint(packs, p.definitions_filter.size());
  }
  // Every pack's filters side by side, so that a lookup opens only the packs
  // that may hold the name.
  std::string filters;
  // Must keep the packs' order, each pack's names' filter before its definitions' filter, since
  // read_manifest finds them by adding up the sizes.
  for (const PackEntry& p : m.packs) filters.append(p.filter).append(p.definitions_filter);
  ContainerWriter w(FileKind::kManifest);
  w.add_section(std::move(info));
  w.add_section(std::move(switches));
  w.add_section(std::move(packs));
  w.add_section(std::move(filters));
  return w.finish();
}

// Strings are copied into m, but filters are given only as offsets into the file. m may be partly
// filled when this returns false, and must not be used then.
bool read_manifest(std::string_view bytes, Manifest& m, std::string* why, bool verify) {
  ContainerReader r;
  if (!r.open(bytes, FileKind::kManifest, why, verify)) return false;
  std::string_view info, switches, packs;
  if (r.section_count() != kManifestSections) return fail(why, "damaged (a section is missing)");
  if (!r.section(kManifestInfo, info, why) || !r.section(kSwitches, switches, why) ||
      !r.section(kPacks, packs, why)) {
    return false;
  }
  const char* bad = "damaged (a bad table)";
  Cursor ci(info);
  m.generation = ci.varint();
  m.made_ns = static_cast<int64_t>(ci.u64());
  if (!ci.done()) return fail(why, bad);
  Cursor cs(switches);
  m.switches.resize(cs.count(1));
  for (std::string& s : m.switches) s = cs.string();
  m.operands.resize(cs.count(1));
  for (std::string& s : m.operands) s = cs.string();
  m.names_file = cs.string();
  m.unopened.resize(cs.count(1));
  for (std::string& s : m.unopened) s = cs.string();
  m.tree = cs.string();
  m.reading = cs.byte();
  // A manifest written before the digest was kept ends here: its packs are
  // all classified again at the next update.
  m.macros_digest = cs.done() ? 0 : cs.u64();
  if (!cs.done() || m.reading > 1) return fail(why, bad);
  std::string_view filters;
  // Taken raw: the filters' blocks are not checked here, so whoever reads one has to hold it to
  // its checksum.
  if (!r.raw_section(kFilters, filters)) return fail(why, "damaged (a section is missing)");
  uint64_t filters_at = static_cast<uint64_t>(filters.data() - bytes.data());
  const uint64_t filters_end = filters_at + filters.size();
  Cursor cp(packs);
  // The least a pack's entry can take: 8 bytes of checksum and one for each of its six varints,
  // the length of the file's name among them.
  m.packs.resize(cp.count(14));
  LineNumber base = 0;
  for (PackEntry& p : m.packs) {
    p.file = cp.string();
    p.base = static_cast<LineNumber>(cp.varint());
    p.line_end = static_cast<LineNumber>(cp.varint());
    p.units = cp.varint();
    p.header_checksum = cp.u64();
    p.filter_size = cp.varint();
    p.definitions_filter_size = cp.varint();
    // With filters_at at 1000 and sizes of 1280 and 640, the names' filter is at 1000, the
    // definitions' at 2280, and the next pack's filters start at 2920.
    p.filter_at = filters_at;
    p.definitions_filter_at = filters_at + p.filter_size;
    // Each filter is whole blocks, inside the filters' section.
    if (p.filter_size == 0 || p.filter_size % kFilterBlock != 0 || p.definitions_filter_size == 0 ||
        p.definitions_filter_size % kFilterBlock != 0 ||
        p.filter_size + p.definitions_filter_size > filters_end - filters_at) {
      cp.ok = false;
    }
    if (cp.ok) filters_at += p.filter_size + p.definitions_filter_size;
    // The packs follow one another in the listing; a pack's name is a
    // plain file name in the index folder.
    if (p.base != base || p.line_end < 1 || p.line_end > (LineNumber{1} << 48) || p.file.empty() ||
        p.file.find('/') != std::string::npos || p.file[0] == '.') {
      cp.ok = false;
    }
    if (!cp.ok) break;
    // line_end is one past the pack's last line, counted from 1 within the pack. A pack with base
    // 0 and line_end 101 holds 100 lines, so the next must have base 100.
    base = p.base + p.line_end - 1;
    // Each pack adds at most 2^48, so stopping at 2^56 keeps the running sum far from overflow
    // however many packs are listed.
    if (base > (LineNumber{1} << 56)) cp.ok = false;
  }
  // The packs' sizes must use up the filters' section exactly; bytes left over mean that the table
  // and the filters do not belong together.
  if (!cp.done() || filters_at != filters_end) return fail(why, bad);
  return true;
}

}  // namespace qz
