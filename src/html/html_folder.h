// The output folder of a site, written whole or not at all: the files go
// into a new folder beside it (SITE.new-PID-TAG, marked as a site), which
// takes the folder's name at the end, in one exchange where the system
// allows it. A signal that ends the run removes the new folder (the
// platform layer's signal table); a run killed outright leaves it, and the
// next run removes it once its process is gone. Owned by the run's thread.
// Easy to break: nothing may be removed that is not a site qz-html made;
// a link, a node or a foreign folder at the name is refused, never
// followed into or deleted.
#pragma once

#include <string>
#include <string_view>

#include "base/parallel.h"

namespace qz {

/// The file that marks a folder as a site qz-html made.
inline constexpr std::string_view kSiteMarker = ".qz-site";

/// What stands at a site's name.
enum class SiteTarget {
  kNone,     ///< nothing: the site is made
  kSite,     ///< a site qz-html made: replaced when asked to
  kFolder,   ///< a folder of something else: replaced only when forced
  kLink,     ///< a symbolic link: refused (what it names is not touched)
  kNotFolder,  ///< a file, device, FIFO or socket: refused
};

/// What stands at path (its trailing slashes dropped).
SiteTarget look_at_site(const std::string& path);

/// A folder being written under a temporary name next to its final one.
class OutputFolder {
 public:
  /// Nothing is made until open().
  explicit OutputFolder(std::string path);
  /// Removes the temporary folder unless commit() has renamed it.
  ~OutputFolder();
  /// Not copyable: one owner removes or renames the folder.
  OutputFolder(const OutputFolder&) = delete;
  /// Not assignable, for the same reason.
  OutputFolder& operator=(const OutputFolder&) = delete;

  /// True when something already has the final name.
  bool exists() const;
  /// Removes what killed runs left beside the final name, then makes the
  /// temporary folder with its marker; false (with the reason in error) on
  /// failure.
  bool open(std::string& error);
  /// Writes a whole file `name` into the folder; false on failure.
  bool write_file(std::string_view name, std::string_view bytes, std::string& error);
  /// Flushes the new folder to the disk and gives it the final name,
  /// replacing a folder there when replace is set (the new one takes the
  /// old one's mode, and the old one's files are removed on pool's threads
  /// when one is given); false (reason in error) on failure, the old kept.
  bool commit(bool replace, std::string& error, WorkerPool* pool = nullptr);
  /// The temporary folder (empty before open()).
  const std::string& temporary() const { return temp_; }

 private:
  /// Removes leftovers of runs that are gone: SITE.new-PID-TAG and
  /// SITE.old-PID-TAG folders marked as sites.
  void remove_leftovers() const;
  /// Moves the old folder aside and the new one in; false on failure.
  bool swap_in(std::string& aside, std::string& error);

  /// The folder's final name.
  std::string path_;
  /// Its name while it is written.
  std::string temp_;
  /// True once renamed to path_.
  bool committed_ = false;
  /// The signal table's slot that removes temp_ on an interrupt.
  int signal_slot_ = -1;
};

}  // namespace qz
