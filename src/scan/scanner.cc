/*
 * Builds the character class table at compile time from char_class, and marks a reader's data as
 * over, telling a normal end from a failed read.
 */
#include "scan/scanner.h"

namespace qz {

namespace {

struct ClassTable {
  uint8_t v[256];
  constexpr ClassTable() : v() {
    for (int c = 0; c < 256; ++c) v[c] = char_class(c);
  }
};

constexpr ClassTable kTable;

}  // namespace

// The rows copy the compile-time table into a plain array of constants, 16 rows of 16 bytes,
// indexed by unsigned byte value.
const uint8_t kCharClass[256] = {
#define QZ_ROW(b)                                                                           \
  kTable.v[b + 0], kTable.v[b + 1], kTable.v[b + 2], kTable.v[b + 3], kTable.v[b + 4],      \
      kTable.v[b + 5], kTable.v[b + 6], kTable.v[b + 7], kTable.v[b + 8], kTable.v[b + 9],  \
      kTable.v[b + 10], kTable.v[b + 11], kTable.v[b + 12], kTable.v[b + 13],              \
      kTable.v[b + 14], kTable.v[b + 15]
    QZ_ROW(0),   QZ_ROW(16),  QZ_ROW(32),  QZ_ROW(48),  QZ_ROW(64),  QZ_ROW(80),
    QZ_ROW(96),  QZ_ROW(112), QZ_ROW(128), QZ_ROW(144), QZ_ROW(160), QZ_ROW(176),
    QZ_ROW(192), QZ_ROW(208), QZ_ROW(224), QZ_ROW(240),
#undef QZ_ROW
};

void mark_end_of_data(SourceReader& src) {
  if (src.stream->failed()) {
    src.stream->sync();  // what was read before the failure is listed first
    src.read_failed = true;
  }
  // Set after a failure too, so loops that test it stop either way; read_failed tells which.
  src.end_flag = 1;
}

}  // namespace qz
