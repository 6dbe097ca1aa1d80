// The files of a kept cross-reference index: a container of checksummed
// sections, the pack that holds the places of a run of units, and the
// manifest that names the packs and the tree they were made from.
//
// Threads: a ContainerReader or PackReader is used by one thread at a time
// (it checks blocks and loads tables lazily); the writers are pure.
//
// Easy to break: every reader bounds-checks what it reads, so a damaged
// file gives a reason, never a crash; a change of any byte layout must
// bump kIndexVersion and remake the fuzz seeds (fuzz/index_seeds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/line_number.h"

namespace qz {

/// The folder an index lives in when none is named: in the folder the
/// sources are indexed from.
inline constexpr const char* kIndexFolder = ".qz-index";
/// The manifest's name inside the index folder; renamed over last.
inline constexpr const char* kManifestName = "manifest";
/// The first eight bytes of every index file.
inline constexpr std::string_view kIndexMagic{"QZINDEX\0", 8};
/// The format this code writes and reads.
inline constexpr uint32_t kIndexVersion = 6;
/// The container's checksummed blocks are 2^kBlockShift bytes.
inline constexpr uint32_t kBlockShift = 12;
/// The kind of a container: the manifest or a pack.
enum class FileKind : uint32_t { kManifest = 1, kPack = 2 };

/// Appends v as an unsigned LEB128 number.
void put_varint(std::string& out, uint64_t v);
/// Reads an LEB128 number at p (below end); false when it runs past end or
/// holds more than 64 bits.
bool get_varint(const unsigned char*& p, const unsigned char* end, uint64_t& v);

/// The 64-bit xxHash (XXH3) of the bytes.
uint64_t hash_bytes(std::string_view bytes);

/// Builds a container: sections appended in order, then finished into the
/// bytes of the file (header, section table, block checksums, data).
class ContainerWriter {
 public:
  /// A container of the given kind.
  explicit ContainerWriter(FileKind kind) : kind_(kind) {}
  /// Adds the next section; its number is its place among the sections.
  void add_section(std::string bytes) { sections_.push_back(std::move(bytes)); }
  /// The whole file.
  std::string finish() const;

 private:
  /// What the header says the file is.
  FileKind kind_;
  /// The sections' bytes, in order.
  std::vector<std::string> sections_;
};

/// Reads a container held in memory (a mapped file). open() checks the
/// header, the section table and the header's checksum; a section's blocks
/// are checked against their checksums the first time they are read.
class ContainerReader {
 public:
  /// Reads n bytes at an offset of the file into a buffer, without touching
  /// its mapping; false when it cannot.
  using Fetch = std::function<bool(uint64_t at, std::size_t n, char* out)>;
  /// Checks the header of bytes as a container of kind; false with the
  /// reason in *why ("truncated", "not a qz index", ...). With verify off
  /// (the fuzz target) checksums are not compared, everything else is.
  /// With fetch, the header and the pieces read by read_checked() are read
  /// through it, not through the mapping: a lookup that needs no more of
  /// the file leaves none of it mapped.
  bool open(std::string_view bytes, FileKind kind, std::string* why, bool verify = true, Fetch fetch = nullptr);
  /// Copies the n bytes at p (inside the file) into out, their blocks
  /// checked; false with the reason.
  bool read_checked(const char* p, std::size_t n, std::string& out, std::string* why);
  /// Number of sections.
  std::size_t section_count() const { return sections_.size(); }
  /// The bytes of section s, its blocks checked; false with the reason when
  /// s is missing or a block's checksum is wrong.
  bool section(std::size_t s, std::string_view& out, std::string* why);
  /// The bytes of section s with nothing checked yet (check_range() checks
  /// the parts read); false when s is missing.
  bool raw_section(std::size_t s, std::string_view& out) const;
  /// Checks the blocks that hold the n bytes at p (inside the file); false
  /// with the reason when a checksum is wrong.
  bool check_range(const char* p, std::size_t n, std::string* why);
  /// Sets out to the n bytes at p (inside the file), their blocks checked:
  /// in the mapping, or (read_apart()) in copies read through the fetch,
  /// which stay until release(). False with the reason.
  bool view(const char* p, std::size_t n, std::string_view& out, std::string* why);
  /// From now on view() reads through the fetch and never touches the
  /// mapping: a lookup of a few milliseconds then spends nothing on faults
  /// and on taking the mapping down.
  void read_apart() { apart_ = fetch_ != nullptr; }
  /// Lets go of the copies view() made (every view it gave is then void).
  void release() {
    blocks_.clear();
    pieces_.clear();
  }
  /// The checksum of the header, which changes with any byte of the file.
  uint64_t header_checksum() const { return header_checksum_; }

 private:
  /// Checks the blocks that hold bytes [from, to) of the file.
  bool check_blocks(uint64_t from, uint64_t to, std::string* why);
  /// The file.
  std::string_view bytes_;
  /// The header, the section table and the block checksums, as read.
  std::string head_;
  /// How pieces are read apart from the mapping; empty: from bytes_.
  Fetch fetch_;
  /// Offset and length of each section.
  std::vector<std::pair<uint64_t, uint64_t>> sections_;
  /// Where the block checksums stand in the file.
  uint64_t blocks_at_ = 0;
  /// Where the data (the first block) begins.
  uint64_t data_at_ = 0;
  /// One flag per block: checked already.
  std::vector<bool> checked_;
  /// The header's checksum as stored.
  uint64_t header_checksum_ = 0;
  /// Compare checksums.
  bool verify_ = true;
  /// view() reads through fetch_.
  bool apart_ = false;
  /// The blocks view() read, by number.
  std::unordered_map<uint64_t, std::string> blocks_;
  /// The views that span blocks, read whole.
  std::vector<std::unique_ptr<std::string>> pieces_;
};

struct Cursor;

/// One place of an identifier, as the index keeps it.
struct Place {
  LineNumber recorded_line = 0;  ///< the listing number the report gives it (unit-relative in a pack)
  LineNumber shown_line = 0;     ///< listing number of the line that holds its first character
  uint32_t column = 0;           ///< 1-based byte column of its first character
  uint32_t file = 0;             ///< the file, an index into the pack's files
  LineNumber file_line = 0;      ///< the line of its first character in that file
  char kind = '?';               ///< the kind letter ('?': not told)
};

/// A top-level file of a run and what its listing took.
struct UnitRecord {
  std::string name;          ///< as handed to the run (command line or Names file)
  bool from_names_file = false;  ///< read from the Names file, not the command line
  bool opened = false;       ///< the run could open it
  LineNumber first_line = 0;  ///< pack-relative listing number of its first line
  LineNumber lines = 0;      ///< numbered lines it gave
};

/// A file a pack's run tried to read, and what it was then.
struct FileRecord {
  std::string name;         ///< as the run opened it
  bool opened = false;      ///< it could be opened (else: a name tried in vain)
  bool regular = false;     ///< a regular file
  bool stable = true;       ///< every open of it in the run saw the same file
  uint64_t device = 0;      ///< its device
  uint64_t inode = 0;       ///< its inode
  uint64_t size = 0;        ///< its size
  int64_t mtime_ns = 0;     ///< its modification time
  uint64_t content_hash = 0;  ///< xxHash of the bytes the run read
  int64_t ctime_ns = 0;     ///< its status change time (set by any write, never put back)
};

/// A stretch of a pack's listing from one file (as LineSegment, pack-relative).
struct SegmentRecord {
  LineNumber listing_line = 0;  ///< pack-relative listing number of the stretch's first line
  LineNumber file_line = 0;     ///< that line's number in its file
  uint32_t file = 0;            ///< index into the pack's files
};

/// Identifiers laid out as a pack stores them, added in sorted order.
struct NameTable {
  std::string table;        ///< per identifier: where its name, its places and its definitions begin (three 32-bit numbers)
  std::string blob;         ///< the names
  std::string places;       ///< the places
  std::string definitions;  ///< the definitions and declarations alone, encoded as places
  std::vector<bool> defines;  ///< per identifier: one of its definitions is a definition (is_definition)
  /// Adds the next identifier (in bytewise order), its encoded places and
  /// its encoded definitions (of the places, and the places a macro call
  /// pastes the name together at, which no token spells and the places
  /// leave out).
  /// defines: one of them is a definition, not a declaration.
  void add(std::string_view name, std::string_view encoded, std::string_view encoded_definitions = {},
           bool defines = false);
  /// Closes the table with the ends of the names, places and definitions.
  void finish();
};

/// True when the 64-byte filter block of a name's hash h may hold the
/// name (false: the name is surely not there).
bool filter_may_hold(std::string_view filter_block_bytes, uint64_t h);
/// Where the block of hash h stands in a filter of filter_bytes bytes.
std::size_t filter_block_at(uint64_t h, std::size_t filter_bytes);
/// Bytes of a filter block.
inline constexpr std::size_t kFilterBlockBytes = 64;

/// A pack keeps the byte offset of every kLineGroup-th line of a file, so
/// that a line's text is one read of at most a group's bytes.
inline constexpr uint32_t kLineGroup = 16;

/// The byte offsets in text of lines 1, 1 + kLineGroup, 1 + 2 kLineGroup,
/// ... (a line starts at the text's start or after a line end, and only
/// when some byte follows that line end), then the text's size.
std::vector<uint32_t> line_group_starts(std::string_view text);

/// Everything one pack holds, as the writer takes it.
struct PackContents {
  std::vector<UnitRecord> units;        ///< in listing order
  std::vector<FileRecord> files;        ///< segments and places name files by index here
  std::vector<SegmentRecord> segments;  ///< ascending listing numbers
  LineNumber line_end = 1;              ///< one past the pack's last listing number
  /// Each identifier with its places in listing order (as PlaceEncoder
  /// wrote them); any order of names.
  std::vector<std::pair<std::string, std::string>> encoded;
  /// Or, with `encoded` empty, the identifiers already laid out: sorted
  /// names one after another, their places one after another in the same
  /// order, and where each begins in both (a NameTable).
  NameTable names;
  /// With `encoded`: each identifier's definitions and declarations alone
  /// (is_definition or is_declaration), encoded the same way (a name
  /// listed here counts as defined, for the definitions' filter); any order,
  /// names not in `encoded` ignored.
  std::vector<std::pair<std::string, std::string>> encoded_definitions;
  /// By file (an index into files): line_group_starts() of its text as
  /// the run read it; empty (or missing) when none is kept, as for a file
  /// whose text is not its bytes (a CR dropped, a Ctrl-Z) or passes 4 GiB.
  std::vector<std::vector<uint32_t>> line_starts;
};

/// Encodes places one after another for one identifier (in listing order),
/// where the segments give each line's file and file line: only what they
/// cannot tell is kept.
class PlaceEncoder {
 public:
  /// Appends p to out; prev is the previous place of the same identifier
  /// (a default Place for its first); told is true when the segments give
  /// p's file and file line from its shown line.
  static void put(std::string& out, const Place& p, const Place& prev, bool told);
};

/// Finds the file and file line of a pack-relative listing number.
bool locate_in(const std::vector<SegmentRecord>& segments, LineNumber line_end, LineNumber n,
               uint32_t& file, LineNumber& file_line);

/// The bytes of a pack file.
std::string write_pack(PackContents contents);

/// A pack read from its bytes. Sections are read when first needed.
class PackReader {
 public:
  /// Checks the container; false with the reason. fetch as for
  /// ContainerReader::open.
  bool open(std::string_view bytes, std::string* why, bool verify = true, ContainerReader::Fetch fetch = nullptr);
  /// Checks every block of the pack against its checksum; false with the reason.
  bool check_all(std::string* why);
  /// Reads the units, files and segments (once), every file's record
  /// checked; false with the reason.
  bool load_tables(std::string* why);
  /// Reads what decoding places needs (once): the pack's length, its
  /// segments and how many files it has; the files' records are read one by
  /// one (load_file); false with the reason.
  bool load_places_tables(std::string* why);
  /// Reads the record of file i (below file_count(); once), so that
  /// file(i) gives it; false with the reason.
  bool load_file(uint32_t i, std::string* why);
  /// The line_group_starts() the pack keeps of file i's text (empty when it
  /// keeps none); false with the reason.
  bool line_starts(uint32_t i, std::vector<uint32_t>& out, std::string* why);
  /// The places of identifier name (empty when it has none), or with
  /// definitions its definitions and declarations only; their files'
  /// records are not read (load_file). False with the reason when the pack
  /// is damaged.
  /// With filtered, the caller's copy of the pack's filters has said the
  /// pack may hold the name, and the pack's own is not read (else the
  /// names' filter is).
  bool find(std::string_view name, std::vector<Place>& places, std::string* why, bool definitions = false,
            bool filtered = false);
  /// Every identifier of the pack, sorted; false with the reason.
  bool names(std::vector<std::string_view>& out, std::string* why);
  /// The identifiers that begin with prefix, sorted, at most limit of them
  /// (0: no bound); only the entries from the first such name on are read.
  bool names_with_prefix(std::string_view prefix, std::size_t limit, std::vector<std::string_view>& out,
                         std::string* why);
  /// Calls take(name, places) for every identifier of the pack, sorted,
  /// its places decoded (with definitions, of the definitions table);
  /// false with the reason.
  bool each_name(const std::function<void(std::string_view, const std::vector<Place>&)>& take, std::string* why,
                 bool definitions = false);
  /// The bytes of the names' filter (with definitions, of the definitions
  /// table), unchecked; false with the reason.
  bool filter(bool definitions, std::string_view& out, std::string* why);
  /// The units once load_tables() succeeded.
  const std::vector<UnitRecord>& units() const { return units_; }
  /// Every file of the pack once load_tables() succeeded.
  const std::vector<FileRecord>& files() const;
  /// File i of the pack once load_file(i) or load_tables() succeeded (an
  /// empty record before).
  const FileRecord& file(uint32_t i) const;
  /// Number of files of the pack, once load_places_tables() succeeded.
  std::size_t file_count() const { return file_cache_.size(); }
  /// The segments of the pack's listing.
  const std::vector<SegmentRecord>& segments() const { return segments_; }
  /// One past the last pack-relative listing number.
  LineNumber line_end() const { return line_end_; }
  /// The container's header checksum.
  uint64_t header_checksum() const { return container_.header_checksum(); }
  /// True when a lookup has read the mapped bytes since the last call (so
  /// their pages may be let go); the filter and the header are read apart.
  bool take_touched() {
    bool t = touched_;
    touched_ = false;
    return t;
  }
  /// Reads through the fetch from now on, never through the mapping
  /// (ContainerReader::read_apart).
  void read_apart() { container_.read_apart(); }
  /// Lets go of what was read apart: the names and views given so far are
  /// then void (the places and records decoded stay).
  void release() { container_.release(); }

 private:
  /// The sections of the names.
  struct NameSections {
    std::string_view table;        ///< (name, places, definitions offsets) per identifier and one more
    std::string_view blob;         ///< the names, concatenated in order
    std::string_view places;       ///< the places, concatenated in the names' order
    std::string_view definitions;  ///< the definitions and declarations, likewise
    std::string_view filter;       ///< the filter that tells most names the pack lacks
    std::string_view definitions_filter;  ///< the same for the names it defines
    std::size_t count = 0;         ///< identifiers in the table
    bool loaded = false;           ///< the sections were found
  };
  /// Finds the name sections; false with the reason.
  bool load_names(std::string* why);
  /// Reads the fence (every 256th entry's name), once; false with the reason.
  bool load_fence(std::string* why);
  /// Sets at to the first entry whose name is not below name (the count
  /// when none); false with the reason.
  bool first_not_below(std::string_view name, std::size_t& at, std::string* why);
  /// Entry i: its name and places (with definitions, its definitions and
  /// declarations), checked; false with the reason.
  bool entry(std::size_t i, std::string_view& name, std::string_view& places, std::string* why,
             bool definitions = false);
  /// Decodes one identifier's places (raw: in the file, unchecked).
  bool decode(std::string_view raw, std::vector<Place>& places, std::string* why);
  /// The container.
  ContainerReader container_;
  /// Decodes the segments, their files checked against the table's.
  bool load_segments(std::string_view segments, std::string* why);
  /// Reads one unit.
  void read_unit(Cursor& c, UnitRecord& u) const;
  /// Reads one file record.
  void read_file_record(Cursor& c, FileRecord& f) const;
  /// The two 32-bit numbers of file i's entry in the files' index and the
  /// next entry's (its record's bytes, its line starts), checked.
  bool file_entry(uint32_t i, uint32_t (&at)[4], std::string* why);
  /// The units, read by load_tables().
  std::vector<UnitRecord> units_;
  /// The files' records, unchecked: read by way of the files' index.
  std::string_view files_bytes_;
  /// Per file, where its record and its line starts begin, and once more.
  std::string_view file_index_;
  /// Every file's line starts, one 32-bit number each, unchecked.
  std::string_view line_starts_;
  /// The files read so far, by number (null: not yet).
  std::vector<std::unique_ptr<FileRecord>> file_cache_;
  /// Every file, made by files().
  mutable std::vector<FileRecord> all_files_;
  /// The segments.
  std::vector<SegmentRecord> segments_;
  /// One past the last listing number.
  LineNumber line_end_ = 1;
  /// The names.
  NameSections names_;
  /// The mapping was read.
  bool touched_ = false;
  /// The fence's bytes, and its names in them.
  std::string fence_bytes_;
  std::vector<std::string_view> fence_;
  /// The fence was read.
  bool fence_loaded_ = false;
  /// The segments and the files' index were read.
  bool places_loaded_ = false;
  /// The units and every file were read.
  bool tables_loaded_ = false;
};

/// One pack as the manifest names it.
struct PackEntry {
  std::string file;            ///< the pack's file name in the index folder
  LineNumber base = 0;         ///< listing numbers before the pack's first
  LineNumber line_end = 1;     ///< one past its last pack-relative listing number
  uint64_t units = 0;          ///< top-level files it holds
  uint64_t header_checksum = 0;  ///< its container's header checksum
  std::string filter;          ///< a copy of its names' filter (the writer's; a reader finds it by filter_at)
  std::string definitions_filter;  ///< a copy of its definitions' filter, likewise
  uint64_t filter_at = 0;      ///< read: where its names' filter stands in the manifest file
  uint64_t filter_size = 0;    ///< read: the filter's bytes
  uint64_t definitions_filter_at = 0;    ///< read: where its definitions' filter stands in the manifest file
  uint64_t definitions_filter_size = 0;  ///< read: that filter's bytes
};

/// The manifest: how the index was made and its packs in listing order.
struct Manifest {
  uint64_t generation = 0;             ///< one more with each update
  int64_t made_ns = 0;                 ///< when the run that made it began
  std::vector<std::string> switches;   ///< qz's switches, as a run takes them
  std::vector<std::string> operands;   ///< the command line's files
  std::string names_file;              ///< the Names file; empty: none
  std::vector<std::string> unopened;   ///< the top-level files the run could not open
  std::string tree;                    ///< the folder the files are named from: a path from the index folder, or absolute
  uint8_t reading = 0;                 ///< the comment reading the runs used (Reading, as a number)
  uint64_t macros_digest = 0;          ///< digest of the function-like macros the packs were classified with; 0: not kept
  std::vector<PackEntry> packs;        ///< in listing order
};

/// The bytes of a manifest file.
std::string write_manifest(const Manifest& m);
/// Reads a manifest; false with the reason. The packs' filters are not
/// read: each pack's entry says where they stand, and a lookup checks the
/// blocks it reads (ContainerReader::check_range).
bool read_manifest(std::string_view bytes, Manifest& m, std::string* why, bool verify = true);

}  // namespace qz
