// Making and updating a kept index: the core run over packs of top-level
// files, every occurrence kept with its place and kind, written so that a
// crash never leaves a torn index.
//
// Threads: make_index runs up to kPacksSideBySide pack builds at once on a
// pool, each a run of qz with its share of the cores and memory; each pack
// is written by the thread that made it, the manifest last by the caller.
//
// Easy to break: the manifest is renamed last and names only packs already
// on disk; an update keeps a pack only when every file it read is unchanged
// and every block holds its checksum.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_io.h"
#include "base/options.h"
#include "index/index_format.h"
#include "kinds/kinds.h"

namespace qz {

/// A pack takes top-level files until their sizes pass this many bytes.
inline constexpr uint64_t kPackSourceBytes = uint64_t{24} << 20;
/// A pack takes at most this many top-level files.
inline constexpr std::size_t kPackUnits = 2048;
/// Packs made side by side at most (each run on its share of the cores).
inline constexpr unsigned kPacksSideBySide = 4;
/// Each pack's run may hold ahead 1/kPackMemoryShare of what one run may:
/// the packs side by side, with room to spare, stay within one run's memory.
inline constexpr std::size_t kPackMemoryShare = 16;
/// A pack made again by an update is cut into pieces of this fraction of
/// kPackSourceBytes, made side by side.
inline constexpr uint64_t kUpdatePieces = 4;
/// Threads that look at the files of an update's packs, at most.
inline constexpr unsigned kCheckers = 16;
/// Files changed this close to (or after) the start of the run that read
/// them may have changed again within the file system's time stamp: their
/// content is compared at the next update.
inline constexpr int64_t kRacyNs = int64_t{2} * 1000 * 1000 * 1000;

/// A top-level file and where it was named.
struct UnitName {
  std::string name;              ///< as qz takes it
  bool from_names_file = false;  ///< a line of the Names file
  /// Equal name and origin.
  bool operator==(const UnitName& o) const { return name == o.name && from_names_file == o.from_names_file; }
};

/// What makes an index: qz's switches (as a run takes them) and its files.
struct IndexRecipe {
  std::vector<std::string> switches;  ///< qz's switches, the Names file's not among them
  std::vector<std::string> operands;  ///< the command line's files
  std::string names_file;             ///< the Names file; empty: none
  std::string folder = kIndexFolder;  ///< where the index is written
  std::string tree;                   ///< the folder the file names are relative to, from here ("" or ending in '/')
  unsigned threads = 0;               ///< cores to use; 0: all
  Reading reading = Reading::kC;      ///< how the runs read comments
};

/// One pack made by a run of the core.
struct PackBuilt {
  std::vector<UnitName> units;  ///< its top-level files, in order
  std::string bytes;            ///< the pack file
  LineNumber line_end = 1;      ///< one past its last listing number
  std::string console;          ///< the run's messages
  int status = 0;               ///< the run's status
  std::string file;             ///< the name it was written under
  uint64_t header_checksum = 0; ///< its container's header checksum
  std::vector<std::string> unopened;  ///< its top-level files that could not be opened
  std::string write_error;      ///< why it could not be written; empty when it was
  std::string filter;           ///< its names' filter, for the manifest
  std::string definitions_filter;  ///< its definitions' filter, for the manifest
};

/// The function-like macros of every top-level file of a build, gathered
/// on a thread of their own (with a pool of their own) while the packs'
/// runs go on: a pack waits for them only when it classifies its files.
/// Any thread may wait; the gathering thread alone writes. Easy to break:
/// a failure of the gathering (out of memory) is thrown again to every
/// waiter, never left for a waiter to wait on for ever.
class BuildMacros {
 public:
  /// Starts gathering the macros of units, named from recipe.tree (both
  /// outlive this).
  BuildMacros(const IndexRecipe& recipe, const std::vector<UnitName>& units);
  /// Waits for the gathering to end.
  ~BuildMacros();
  BuildMacros(const BuildMacros&) = delete;
  BuildMacros& operator=(const BuildMacros&) = delete;
  /// The macros, shared, once gathered (waits until then); throws again
  /// what the gathering threw.
  const MacroShapes& shapes();
  /// The digest of the macros gathered (waits as shapes() does).
  uint64_t digest();

 private:
  void gather(const IndexRecipe& recipe, const std::vector<UnitName>& units);
  MacroShapes shapes_;
  uint64_t digest_ = 0;
  std::mutex mutex_;                 // guards done_ and failure_
  std::condition_variable ended_;    // done_ became true
  bool done_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

/// Runs the core over the units with recipe's switches on `workers` threads
/// and makes their pack (the names file is read from memory, not disk). A
/// call of a macro is classified by the pack's own files' macros, else by
/// build_macros (the whole build's) when given.
void build_pack(const IndexRecipe& recipe, PackBuilt& pack, unsigned workers, BuildMacros* build_macros = nullptr);

/// The top-level files of recipe: the operands, then the lines of the Names
/// file; false with qz's message in *why when the Names file cannot be read.
bool read_units(const IndexRecipe& recipe, std::vector<UnitName>& units, std::string* why);

/// Makes the index of recipe afresh (update false) or brings the one in
/// recipe.folder up to date (update true: recipe is read from its manifest).
/// Messages go to err; returns 0, or 2 on an error. Tests may stop it
/// after the packs are written and before the manifest is renamed.
int make_index(IndexRecipe recipe, bool update, ByteSink& err, bool stop_before_manifest = false);

/// Runs qz-index with args (args[0] is the program name); help and version
/// to out, messages to err. Returns 0, or 2 on an error.
int qz_index(const std::vector<std::string>& args, ByteSink& out, ByteSink& err);

}  // namespace qz
