// A symbol table and alphabetical index wired as a run wires them, with
// readers for their chain heads, lists and reference blocks.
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
  /// An empty table.
  TableRig() { table->init(alpha.get(), &console); }

  /// Records one occurrence of name on listing line `line`.
  void record(const std::string& name, qz::LineNumber line) {
    table->record_reference(name.c_str(), static_cast<uint32_t>(name.size()), line);
  }
  /// Puts the alphabetical lists in order, as the run does before the report.
  void finish() { alpha->alpha_finish(table->identifiers); }
  /// The name of an identifier.
  const char* name(qz::BlockRef id) const { return table->identifiers[id].name; }

  /// The identifier of that name, found among the members of its
  /// alphabetical list; 0 if absent.
  qz::BlockRef find(const std::string& wanted) const {
    for (qz::BlockRef id : alpha->members(qz::alpha_list_index(static_cast<unsigned char>(wanted[0]))))
      if (wanted == name(id)) return id;
    return 0;
  }
  /// The name at the head of a hash chain; empty for an empty chain.
  std::string head(int bucket) const {
    qz::BlockRef id = table->hash_table[bucket].head;
    return id == 0 ? std::string() : std::string(name(id));
  }
  /// The line numbers of an identifier, block by block.
  std::vector<qz::LineNumber> lines(qz::BlockRef id) const {
    std::vector<qz::LineNumber> out;
    for (qz::BlockRef r = table->identifiers[id].first_ref; r != 0; r = table->references[r].next)
      for (int k = 0; k < table->references[r].count; ++k) out.push_back(table->references[r].line(k));
    return out;
  }
  /// The names of an alphabetical list, in order (after finish()).
  std::vector<std::string> list(int l) const {
    std::vector<std::string> out;
    for (qz::BlockRef id : alpha->members(l)) out.emplace_back(name(id));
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
