// The served files' text, read from the indexed folder on request. Every
// read passes here, so this is where a name is held to the folder: the file
// must be one the index holds, and where its links lead must still be below
// the folder. Called on any serving thread; keeps nothing between calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_number.h"
#include "serve/served_index.h"

namespace qz {

/// Largest file shown, in bytes.
inline constexpr std::size_t kLargestShownFile = std::size_t{16} << 20;

/// What reading a served file gave.
enum class SourceRead { kRead, kNotServed, kTooLarge, kUnreadable };

/// Reads the text of the served file name (as qz reads it: CRs dropped,
/// ended at a Ctrl-Z) when the index holds it and its real path is below
/// the view's folder.
SourceRead read_served(const IndexView& view, std::string_view name, std::string& text);

/// The lines wanted (ascending, each once) of text; a line past the end is
/// left empty.
std::vector<std::string_view> lines_of_text(std::string_view text, const std::vector<LineNumber>& wanted);

}  // namespace qz
