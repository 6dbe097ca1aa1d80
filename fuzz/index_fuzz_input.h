// One damaged index read as a lookup reads it, shared by the libFuzzer
// target and the test that replays saved inputs (fuzz/index_regressions).
//
//   byte 0  bit 0: the rest is a manifest (else a pack); bit 1: compare
//           checksums; bits 2-7: which identifiers and numbers are asked
//   the rest: the file's bytes. A pack is read under a manifest made for
//           it (one pack, its checksum and length as the pack says).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/index_format.h"
#include "index/index_lookup.h"

namespace qz_fuzz {

/// Reads the index the input describes and looks things up in it.
inline void read_index_input(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  uint8_t how = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  bool verify = (how & 2) != 0;
  std::string why;
  qz::IndexReader reader;
  if ((how & 1) != 0) {
    if (!reader.open_bytes(bytes, {}, &why, verify)) return;
  } else {
    qz::PackReader probe;
    if (!probe.open(bytes, &why, false)) return;
    qz::LineNumber end = 1;
    if (probe.load_tables(&why)) end = probe.line_end();
    qz::Manifest m;
    qz::PackEntry entry;
    entry.file = "pack";
    entry.line_end = end;
    entry.units = 1;
    entry.header_checksum = probe.header_checksum();
    // The pack's own filters, as qz-index copies them; a pack whose filters
    // cannot be found gets filters that let every name through, so that
    // the pack is still read.
    std::string_view filter;
    entry.filter = probe.filter(false, filter, &why) ? std::string(filter) : std::string(64, '\xff');
    entry.definitions_filter = probe.filter(true, filter, &why) ? std::string(filter) : std::string(64, '\xff');
    if (entry.filter.empty() || entry.filter.size() % 64 != 0) entry.filter.assign(64, '\xff');
    if (entry.definitions_filter.empty() || entry.definitions_filter.size() % 64 != 0) {
      entry.definitions_filter.assign(64, '\xff');
    }
    m.packs.push_back(entry);
    std::string manifest = qz::write_manifest(m);
    if (!reader.open_bytes(manifest, {bytes}, &why, verify)) return;
  }
  std::vector<qz::IndexPlace> places;
  static const char* const kNames[] = {"", "a", "main", "x", "zz", "\xff"};
  for (const char* name : kNames) {
    if (!reader.find(name, places, &why)) break;
  }
  std::vector<std::string> names;
  reader.names_matching((how & 4) ? "*" : "a*", names, &why);
  for (const std::string& n : names) {
    if (!reader.find(n, places, &why)) break;
  }
  // The line starts of every file answered with.
  std::vector<std::pair<std::size_t, uint32_t>> files;
  for (const qz::IndexPlace& p : places) files.emplace_back(p.pack, p.file_index);
  std::vector<std::vector<uint32_t>> starts;
  reader.line_starts(files, starts, &why);
  qz::IndexPlace place;
  for (qz::LineNumber n : {qz::LineNumber{1}, qz::LineNumber{2}, qz::LineNumber{how >> 2}, reader.line_end() - 1}) {
    reader.locate(n, place, &why);
  }
}

}  // namespace qz_fuzz
