// A PDF of monospaced pages on cairo's PDF surface: the page grid, the
// embedded font, the rows of text with visible stand-ins for what the font
// cannot show, links, named destinations, bookmarks, page labels and the
// document's metadata.
//
// One thread owns a PdfBook from its start to finish(). Easy to break:
// cairo keeps every link until the document ends (about 250 bytes each),
// which is why qz-pdf refuses runs with more links than kMaxLinks, and a
// byte must keep its column whatever it is (lay_out_cells), or the
// report's links stop landing on their numbers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_links.h"

namespace qz {

/// A paper size in PostScript points, portrait.
struct Paper {
  std::string_view name;  ///< as an option names it
  double width;           ///< points
  double height;          ///< points
};

/// The papers the option knows: A4 and Letter.
const std::vector<Paper>& known_papers();

/// The paper named (case ignored); nullptr when unknown.
const Paper* find_paper(std::string_view name);

/// Where every row and column of a page lies: the paper, its orientation
/// and the type size that fits the widest line and the tallest page.
struct PageGrid {
  double width = 0;        ///< the page, in points
  double height = 0;
  double margin = 0;       ///< on each side
  double font_size = 0;    ///< points
  double cell = 0;         ///< a column's width
  double row_height = 0;   ///< a row's height
  bool landscape = false;  ///< the paper turned
  int rows = 0;            ///< text rows a page holds (a footer not counted)
  bool footer = false;     ///< a footer row below them
  /// The top of row r (0-based), from the page's top edge.
  double row_top(int r) const { return margin + row_height * r; }
  /// The baseline of row r.
  double baseline(int r) const { return row_top(r) + row_height * 0.78; }
  /// The left edge of column c (0-based).
  double column_left(std::size_t c) const { return margin + cell * static_cast<double>(c); }
};

/// The grid for columns x rows of text on the paper, in the orientation
/// that gives the larger type; advance is the font's advance as a fraction
/// of its size.
PageGrid fit_grid(const Paper& paper, std::size_t columns, int rows, bool footer, double advance);

/// How one byte of a row is shown.
enum class CellKind : uint8_t {
  kBlank,   ///< a space: nothing drawn
  kGlyph,   ///< a character of the font (an ASCII one, or a UTF-8 sequence starting here)
  kCovered, ///< a later byte of a UTF-8 sequence shown at its first byte
  kHexBox,  ///< a control character, a byte that is not UTF-8, or a character
            ///< the font lacks: a framed cell with the byte's two hex digits
};

/// One cell of a row as laid out.
struct Cell {
  CellKind kind;
  uint32_t code;  ///< kGlyph: the character; kHexBox: the byte
};

/// The cells of a row of bytes, one a byte; has_glyph tells whether the font
/// has a character (it is asked only for characters outside printable ASCII).
std::vector<Cell> lay_out_cells(std::string_view bytes, bool (*has_glyph)(void*, uint32_t), void* context);

/// The text as valid UTF-8: each byte that is not part of a valid sequence,
/// and each control character, replaced by U+FFFD (for bookmarks and metadata).
std::string printable_utf8(std::string_view bytes);

/// Document metadata.
struct BookInfo {
  std::string title;        ///< UTF-8
  std::string creator;      ///< UTF-8
  std::string create_date;  ///< "YYYY-MM-DDThh:mm:ss", or empty for now
};

/// The PDF being written. Any cairo failure is kept and told by finish().
class PdfBook {
 public:
  /// The font file of DejaVu Sans Mono, found through fontconfig; empty and
  /// a reason when there is none.
  static std::string find_font(std::string& reason);
  /// A book written through out (which must outlive it) on grid, in the font
  /// of font_file; failed() tells whether it could be begun.
  PdfBook(std::FILE* out, const PageGrid& grid, const std::string& font_file, const BookInfo& info);
  /// Releases cairo and the font.
  ~PdfBook();
  /// Not copyable: it owns the surface.
  PdfBook(const PdfBook&) = delete;
  /// Not assignable, for the same reason.
  PdfBook& operator=(const PdfBook&) = delete;

  /// The font's advance as a fraction of its size, for fit_grid.
  static double font_advance(const std::string& font_file, std::string& reason);
  /// Starts the next page (numbered from 1), labelled label in the viewer.
  void begin_page(const std::string& label);
  /// Draws the bytes of row r from column 0.
  void draw_row(int r, std::string_view bytes);
  /// Draws the footer: left at the left margin, right ending at the right one.
  void draw_footer(std::string_view left, std::string_view right);
  /// A link over columns [col, col + n) of row r to row target_row of the
  /// earlier or current page target_page; only noted, for write_with_links
  /// to add once cairo is done (cairo's own links cost 20 times the bytes).
  void link_to_page(int r, std::size_t col, std::size_t n, int64_t target_page, int target_row);
  /// The links noted by link_to_page, in the order of their pages.
  const std::vector<PageLink>& page_links() const { return links_; }
  /// A link over the whole of row r to the named destination name.
  void link_to_name(int r, std::string_view name);
  /// The named destination name at row r of the current page.
  void destination(std::string_view name, int r);
  /// Ends the current page.
  void end_page();
  /// A bookmark under parent (0: the top) to row r of page; its id.
  int bookmark(int parent, std::string_view title, int64_t page, int r, bool open);
  /// Pages begun so far.
  int64_t pages() const { return page_; }
  /// Ends the document; false and a reason when cairo failed or a write did.
  bool finish(std::string& reason);
  /// True once something failed; finish() tells what.
  bool failed() const;

 private:
  /// Draws cells[i] ... of a row: the glyphs in one run, then the boxes.
  void show_cells(double x, double y, const std::vector<Cell>& cells);
  /// The position attribute of row r: "pos=[x y]".
  std::string position(int r) const;

  struct Impl;
  /// cairo and FreeType state, kept out of the header.
  std::unique_ptr<Impl> impl_;
  /// The grid every page follows.
  PageGrid grid_;
  /// Pages begun.
  int64_t page_ = 0;
  /// True while a page is open.
  bool page_open_ = false;
  /// The links noted, for write_with_links.
  std::vector<PageLink> links_;
};

}  // namespace qz
