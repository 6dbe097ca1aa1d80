// The output folder of a site, written whole or not at all: the files go
// into a new folder beside it, which takes the folder's name at the end.
#pragma once

#include <string>
#include <string_view>

namespace qz {

/// A folder being written under a temporary name next to its final one.
class OutputFolder {
 public:
  /// Nothing is made until open().
  explicit OutputFolder(std::string path) : path_(std::move(path)) {}
  /// Removes the temporary folder unless commit() has renamed it.
  ~OutputFolder();
  /// Not copyable: one owner removes or renames the folder.
  OutputFolder(const OutputFolder&) = delete;
  /// Not assignable, for the same reason.
  OutputFolder& operator=(const OutputFolder&) = delete;

  /// True when something already has the final name.
  bool exists() const;
  /// Makes the temporary folder; false (with the reason in error) on failure.
  bool open(std::string& error);
  /// Writes a whole file `name` into the folder; false on failure.
  bool write_file(std::string_view name, std::string_view bytes, std::string& error);
  /// Gives the folder its final name, replacing what had it when replace is
  /// set (that is moved aside first and removed only once the new one is in
  /// place); false (reason in error) on failure, the old folder kept.
  bool commit(bool replace, std::string& error);
  /// The temporary folder (empty before open()).
  const std::string& temporary() const { return temp_; }

 private:
  /// The folder's final name.
  std::string path_;
  /// Its name while it is written.
  std::string temp_;
  /// True once renamed to path_.
  bool committed_ = false;
};

}  // namespace qz
