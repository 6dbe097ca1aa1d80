// Records of laid-out output, appended to a growing buffer: made by the
// line layout, replayed by the numbering, and, entry by entry, the token
// batches that recording reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace qz {

/// What a record of laid-out output asks the numbering to do.
enum class RecordKind : uint32_t {
  kNumbered = 0,      ///< a numbered line: its listing number goes in front of the text
  kContinuation = 1,  ///< the rest of a broken line, written as it stands
  kConsole = 2,       ///< a message for standard output, at its place in the listing
  kPageStart = 3,     ///< a new page (a top-level file begins)
};

/// Laid-out output: records of a 4-byte head (length << 2 | kind) and the
/// text, appended without clearing the room first.
class RecordBuffer {
 public:
  /// Bytes held.
  std::size_t size() const { return size_; }
  /// Bytes allocated.
  std::size_t capacity() const { return capacity_; }
  /// The first record.
  const char* data() const { return data_.get(); }
  /// The first record, to change in place.
  char* data() { return data_.get(); }
  /// Makes room for n bytes in all, exactly, when there is less: room
  /// known ahead is had at once rather than grown by copying.
  void reserve_total(std::size_t n) {
    if (n > capacity_) resize_to(n);
  }
  /// Forgets the records, keeping the room.
  void clear() { size_ = 0; }
  /// Forgets the records and gives the room back.
  void release() {
    data_.reset();
    size_ = capacity_ = 0;
  }
  /// Bytes past the end that may always be read (not written): a reader
  /// may copy a record's text in whole steps of this many bytes.
  static constexpr std::size_t kSlack = 32;
  /// Room for a record of up to n text bytes; finish it with commit().
  char* reserve(std::size_t n) {
    if (n + 4 + kSlack > capacity_ - size_) grow(n + 4 + kSlack);
    return data_.get() + size_ + 4;
  }
  /// Ends the record reserved last, of kind and n text bytes.
  void commit(RecordKind kind, std::size_t n) {
    uint32_t head = static_cast<uint32_t>(n << 2) | static_cast<uint32_t>(kind);
    std::memcpy(data_.get() + size_, &head, 4);
    size_ += n + 4;
  }
  /// Longest text of one record.
  static constexpr std::size_t kMaxText = (std::size_t{1} << 30) - 1;

  /// Appends a whole record; a text longer than kMaxText (only a message
  /// can be: it may hold a name of any length) goes as several.
  void add(RecordKind kind, const char* text, std::size_t n) {
    while (n > kMaxText) {
      add(kind, text, kMaxText);
      text += kMaxText;
      n -= kMaxText;
    }
    char* p = reserve(n);
    if (n != 0) std::memcpy(p, text, n);
    commit(kind, n);
  }
  /// Room for n bytes of other data, without a record head.
  char* reserve_raw(std::size_t n) {
    if (n + kSlack > capacity_ - size_) grow(n + kSlack);
    return data_.get() + size_;
  }
  /// Takes n bytes written at reserve_raw()'s pointer.
  void commit_raw(std::size_t n) { size_ += n; }

 private:
  /// Makes room for at least n more bytes.
  void grow(std::size_t n);
  /// Moves the records to an allocation of exactly n bytes (n >= size()).
  void resize_to(std::size_t n);

  std::unique_ptr<char[]> data_;  ///< the records
  std::size_t size_ = 0;          ///< bytes used
  std::size_t capacity_ = 0;      ///< bytes allocated
};

}  // namespace qz
