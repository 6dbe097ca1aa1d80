// A symbol table and alphabetical index wired as a run wires them, with
// readers for their chains, lists and reference blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/out_stream.h"
#include "support/memory_io.h"
#include "xref/alpha.h"
#include "xref/symbols.h"

namespace qz_test {

/// The table and index of one run, their console on a string.
struct TableRig {
  /// An empty table; with listing_only nothing is ever recorded.
  explicit TableRig(bool listing_only = false) { table->init(alpha.get(), &console, listing_only); }

  /// Records one occurrence of name on listing line `line`.
  void record(const std::string& name, qz::LineNumber line) {
    table->record_reference(name.c_str(), static_cast<uint32_t>(name.size()), line);
  }
  /// Puts the alphabetical lists in order, as the run does before the report.
  void finish() { alpha->alpha_finish(table->identifiers); }
  /// The name of an identifier.
  const char* name(qz::BlockRef id) const { return table->identifiers[id].name; }

  /// The identifier of that name, found by walking its chain; 0 if absent.
  qz::BlockRef find(const std::string& wanted) const {
    const qz::HashBucket& b = table->hash_table[qz::hash_index(wanted.c_str())];
    for (qz::BlockRef id = b.head; id != 0; id = table->identifiers[id].hash_next)
      if (wanted == name(id)) return id;
    return 0;
  }
  /// The names of a hash chain from its head.
  std::vector<std::string> chain(int bucket) const {
    std::vector<std::string> names;
    for (qz::BlockRef id = table->hash_table[bucket].head; id != 0; id = table->identifiers[id].hash_next)
      names.emplace_back(name(id));
    return names;
  }
  /// The line numbers of an identifier, block by block.
  std::vector<qz::LineNumber> lines(qz::BlockRef id) const {
    std::vector<qz::LineNumber> out;
    for (qz::BlockRef r = table->identifiers[id].first_ref; r != 0; r = table->references[r].next)
      for (int k = 0; k < table->references[r].count; ++k) out.push_back(table->references[r].line(k));
    return out;
  }
  /// The names of an alphabetical list from its head (after finish()).
  std::vector<std::string> list(int l) const {
    std::vector<std::string> out;
    for (qz::BlockRef id = alpha->alpha_lists[l].head; id != 0; id = table->identifiers[id].alpha_next)
      out.emplace_back(name(id));
    return out;
  }
  /// Every name in report order (after finish()).
  std::vector<std::string> all() const {
    std::vector<std::string> out;
    for (int l = 0; l < qz::AlphaIndex::kLists; ++l)
      for (const std::string& n : list(l)) out.push_back(n);
    return out;
  }

  std::string text;                 ///< the console's text
  qz::StringSink sink{&text};       ///< the console's sink
  qz::OutStream console{&sink};     ///< where out-of-memory messages go
  std::unique_ptr<qz::AlphaIndex> alpha = std::make_unique<qz::AlphaIndex>();    ///< the index
  std::unique_ptr<qz::SymbolTable> table = std::make_unique<qz::SymbolTable>();  ///< the table
};

}  // namespace qz_test
