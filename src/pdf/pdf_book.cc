/*
 * Turns rows of bytes into PDF pages in one fixed-width font, through cairo and FreeType. A caller
 * finds the font file, measures its advance, lets fit_grid choose type size and orientation, and
 * builds a PdfBook on the resulting grid. Pages then go begin_page, drawing and links, end_page,
 * and finish completes the document and reports the first cause of failure. One byte takes one
 * cell throughout, so a byte offset in a row is also its column for links. Errors are sticky: once
 * failed() holds, the drawing calls do nothing, and callers need to check only at the end.
 */
#include "pdf/pdf_book.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/ascii.h"
#include "base/file_replace.h"
#include "base/utf8.h"

namespace qz {

namespace {

// find_font compares the matched family with this name, while its search pattern and its message
// spell the name out again, so all three change together.
constexpr std::string_view kFontFamily = "DejaVu Sans Mono";
// The room around the text on every side: half an inch.
constexpr double kMargin = 36;
// A row is at least this many times the type size, so that lines never touch.
constexpr double kLeading = 1.12;

// Covers the C0 controls, DEL and the C1 range 0x80 to 0x9F; 0xA0, the no-break space, is the
// first code above them that passes.
bool is_control(uint32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

// The FreeType face and its library, freed together when cairo lets go of
// the font face made from them.
struct FontHolder {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~FontHolder() {
    // The face goes first: FT_Done_FreeType also destroys the faces still open in its library, so
    // the other order would free the face twice.
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

// Cairo tells user data apart by the address of the key, so its value does not matter, but it
// needs static storage.
const cairo_user_data_key_t kHolderKey{};

void free_holder(void* p) { delete static_cast<FontHolder*>(p); }

// Opens the font file; nullptr and a reason on failure.
std::unique_ptr<FontHolder> open_font(const std::string& file, std::string& reason) {
  auto holder = std::make_unique<FontHolder>();
  if (FT_Init_FreeType(&holder->library) != 0) {
    // A failed call leaves no handle to rely on, so the pointer is cleared to keep the holder's
    // destructor from freeing it.
    holder->library = nullptr;
    reason = "FreeType cannot start";
    return nullptr;
  }
  if (FT_New_Face(holder->library, file.c_str(), 0, &holder->face) != 0) {
    holder->face = nullptr;
    reason = "cannot read the font " + file;
    return nullptr;
  }
  return holder;
}

// A coordinate for cairo's attributes, to a hundredth of a point; to_chars
// rather than printf, since a report has one link for every number.
std::string number_text(double v) {
  char buf[32];
  // std::to_chars ignores the locale, so the decimal separator is a point, as cairo's attribute
  // parser needs; 595.276 becomes 595.28.
  auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2).ptr;
  return std::string(buf, end);
}

}  // namespace

const std::vector<Paper>& known_papers() {
  // Sizes are in points, upright, and names are in lower case because find_paper lowers its
  // argument before comparing. The vector is static, so pointers handed out by find_paper stay
  // valid.
  static const std::vector<Paper> papers{{"a4", 595.276, 841.890}, {"letter", 612, 792}};
  return papers;
}

const Paper* find_paper(std::string_view name) {
  std::string lower;
  for (char c : name) lower.push_back(ascii_lower(c));
  for (const Paper& p : known_papers()) {
    if (p.name == lower) return &p;
  }
  return nullptr;
}

// Picks the largest type that fits both the width and the height, upright or turned, and keeps the
// better orientation. For A4 with 80 columns, 60 rows, a footer and an advance of 0.602, upright
// gives min(10.87, 11.18) = 10.87 and turned gives min(15.99, 7.60) = 7.60, so the page stays
// upright. The column count, the advance and the row units are divisors and must be above zero.
PageGrid fit_grid(const Paper& paper, std::size_t columns, int rows, bool footer, double advance) {
  // The footer takes a row and a half below the text.
  double row_units = rows + (footer ? 1.5 : 0.0);
  auto size_for = [&](double w, double h) {
    double by_width = (w - 2 * kMargin) / (static_cast<double>(columns) * advance);
    double by_height = (h - 2 * kMargin) / (row_units * kLeading);
    return std::min(by_width, by_height);
  };
  double portrait = size_for(paper.width, paper.height);
  double landscape = size_for(paper.height, paper.width);
  PageGrid g;
  // A tie stays upright, since the comparison is strict.
  g.landscape = landscape > portrait;
  g.width = g.landscape ? paper.height : paper.width;
  g.height = g.landscape ? paper.width : paper.height;
  g.margin = kMargin;
  g.font_size = g.landscape ? landscape : portrait;
  g.cell = g.font_size * advance;
  // Rows share out the full text height rather than using the minimum leading, so a page limited
  // by its width still fills to the bottom. In the example above a row is 769.89 / 61.5 = 12.52
  // points, more than the 10.87 * 1.12 = 12.17 required.
  g.row_height = (g.height - 2 * kMargin) / row_units;
  g.rows = rows;
  g.footer = footer;
  return g;
}

// Returns exactly one cell for each input byte. A character of several bytes is drawn in its first
// cell and covers the rest, so later text keeps its byte column: C3 A9 78 gives the glyph U+00E9,
// a covered cell, then x in the third cell. The callback is asked only about characters beyond
// ASCII.
std::vector<Cell> lay_out_cells(std::string_view bytes, bool (*has_glyph)(void*, uint32_t), void* context) {
  std::vector<Cell> cells(bytes.size(), Cell{CellKind::kBlank, 0});
  for (std::size_t i = 0; i < bytes.size();) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c == ' ') {
      ++i;
    } else if (c > ' ' && c < 0x7F) {
      cells[i++] = {CellKind::kGlyph, c};
    } else if (c < 0x80) {
      // Only control bytes and DEL get here, so tabs and escapes show as boxed hex values and
      // never move the text after them.
      cells[i] = {CellKind::kHexBox, c};
      ++i;
    } else {
      uint32_t code = 0;
      std::size_t n = utf8_sequence(bytes, i, code);
      if (n == 0 || is_control(code) || !has_glyph(context, code)) {
        // Each byte of it shown for what it is.
        std::size_t end = n == 0 ? i + 1 : i + n;
        for (; i < end; ++i) cells[i] = {CellKind::kHexBox, static_cast<unsigned char>(bytes[i])};
      } else {
        cells[i] = {CellKind::kGlyph, code};
        for (std::size_t k = 1; k < n; ++k) cells[i + k] = {CellKind::kCovered, 0};
        i += n;
      }
    }
  }
  return cells;
}

// Makes text fit for cairo's UTF-8 interfaces. Unlike lay_out_cells it keeps no column count and
// does not ask the font: a malformed byte or a whole control character becomes one U+FFFD, so a
// tab between two letters yields three characters.
std::string printable_utf8(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= ' ' && c < 0x7F) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    uint32_t code = 0;
    // ASCII controls and DEL skip the decoder and take the n == 0 path, which consumes one byte.
    std::size_t n = c >= 0x80 ? utf8_sequence(bytes, i, code) : 0;
    if (n == 0 || is_control(code)) {
      out.append("\xEF\xBF\xBD");
      i += n == 0 ? 1 : n;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

struct PdfBook::Impl {
  // Borrowed: nothing here flushes or closes it, so an error still held in the stdio buffer shows
  // up only when the owner does so.
  std::FILE* out = nullptr;
  // The errno of the first failed write. Cairo itself keeps only a general write error, so finish
  // prefers this for its message.
  int write_errno = 0;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  cairo_font_face_t* face = nullptr;
  // Belongs to the FontHolder attached to face, and is valid only as long as cairo keeps that font
  // face.
  FT_Face ft = nullptr;
  // The glyph of each printable ASCII character, and of others once asked.
  unsigned long ascii[128] = {};
  // Set when the constructor gives up before there is a context; failed() and finish look at it
  // first.
  std::string failure;
  bool in_document = false;

  static cairo_status_t write(void* self, const unsigned char* data, unsigned int length) {
    auto* impl = static_cast<Impl*>(self);
    // A short write counts as a failure, and EIO stands in when errno was left at zero, so
    // write_errno is nonzero after any failure.
    if (std::fwrite(data, 1, length, impl->out) != length) {
      if (impl->write_errno == 0) impl->write_errno = errno != 0 ? errno : EIO;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }

  static bool has_glyph(void* self, uint32_t code) {
    // FreeType returns index 0 for a character the font lacks.
    return FT_Get_Char_Index(static_cast<Impl*>(self)->ft, code) != 0;
  }

  unsigned long glyph(uint32_t code) const {
    // Only ASCII is tabulated; other codes are looked up on each call.
    return code < 128 ? ascii[code] : FT_Get_Char_Index(ft, code);
  }
};

std::string PdfBook::find_font(std::string& reason) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) {
    reason = "fontconfig cannot load its configuration";
    return {};
  }
  std::string file;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans Mono:style=Book"));
  // Both substitutions must be applied before FcFontMatch, which expects a completed pattern.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcChar8* family = nullptr;
  FcChar8* path = nullptr;
  // Fontconfig answers with the nearest font it has, so a match alone proves nothing; the family
  // name must be equal too. Otherwise some other font, perhaps not even fixed-width, would be
  // used.
  if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
      FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
      kFontFamily == reinterpret_cast<const char*>(family)) {
    file = reinterpret_cast<const char*>(path);
  } else {
    reason = "the font DejaVu Sans Mono is not installed (Debian: fonts-dejavu-core)";
  }
  // family and path point into the match, so the path had to be copied into file before this.
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return file;
}

// Gives the advance as a fraction of the type size, the unit fit_grid expects: 1233 font units in
// an em of 2048 give 0.602. Zero means failure, with the reason set. The digit zero can speak for
// the other characters because the font is fixed-width.
double PdfBook::font_advance(const std::string& font_file, std::string& reason) {
  std::unique_ptr<FontHolder> font = open_font(font_file, reason);
  if (font == nullptr) return 0;
  FT_Face f = font->face;
  // Unscaled loading returns font units and needs no size set on the face. The second test guards
  // the division below.
  if (FT_Load_Char(f, '0', FT_LOAD_NO_SCALE) != 0 || f->units_per_EM == 0) {
    reason = "the font " + font_file + " has no digit zero";
    return 0;
  }
  return static_cast<double>(f->glyph->advance.x) / f->units_per_EM;
}

// A failure here does not throw; it leaves cr null, so the other methods return early and finish
// reports the reason.
PdfBook::PdfBook(std::FILE* out, const PageGrid& grid, const std::string& font_file, const BookInfo& info)
    : impl_(std::make_unique<Impl>()), grid_(grid) {
  Impl& m = *impl_;
  m.out = out;
  std::unique_ptr<FontHolder> font = open_font(font_file, m.failure);
  if (font == nullptr) return;
  m.ft = font->face;
  m.face = cairo_ft_font_face_create_for_ft_face(font->face, 0);
  // Cairo does not own a FreeType face it is given, so the holder is attached as user data and
  // freed when the last reference to the font face goes.
  if (cairo_font_face_set_user_data(m.face, &kHolderKey, font.get(), free_holder) != CAIRO_STATUS_SUCCESS) {
    m.failure = "cairo cannot take the font";
    cairo_font_face_destroy(m.face);
    m.face = nullptr;
    return;
  }
  // Only after cairo has accepted the holder may the unique_ptr let go; on the failure path above
  // it still frees it.
  font.release();
  for (uint32_t c = 0; c < 128; ++c) m.ascii[c] = FT_Get_Char_Index(m.ft, c);

  // Cairo keeps the address of the Impl and writes through it until the surface is finished, so
  // the Impl must neither move nor die before then.
  m.surface = cairo_pdf_surface_create_for_stream(&Impl::write, &m, grid.width, grid.height);
  // The version has to be set before anything is drawn.
  cairo_pdf_surface_restrict_to_version(m.surface, CAIRO_PDF_VERSION_1_5);
  if (!info.title.empty()) cairo_pdf_surface_set_metadata(m.surface, CAIRO_PDF_METADATA_TITLE, info.title.c_str());
  if (!info.creator.empty()) {
    cairo_pdf_surface_set_metadata(m.surface, CAIRO_PDF_METADATA_CREATOR, info.creator.c_str());
  }
  if (!info.create_date.empty()) {
    cairo_pdf_surface_set_metadata(m.surface, CAIRO_PDF_METADATA_CREATE_DATE, info.create_date.c_str());
    cairo_pdf_surface_set_metadata(m.surface, CAIRO_PDF_METADATA_MOD_DATE, info.create_date.c_str());
  }
  m.cr = cairo_create(m.surface);
  // Face and size stay in the context from page to page. show_cells sets no size for ordinary
  // text, so code that changes it must save and restore the context.
  cairo_set_font_face(m.cr, m.face);
  cairo_set_font_size(m.cr, grid.font_size);
  // Links are structure elements, and cairo writes a sound structure tree
  // only when they stand inside one element of the whole document.
  cairo_tag_begin(m.cr, "Document", "");
  m.in_document = true;
}

// After finish only the font face is left to release. Without it, finishing the surface still
// calls Impl::write, so the output file must be open until the book is gone.
PdfBook::~PdfBook() {
  Impl& m = *impl_;
  if (m.cr != nullptr) cairo_destroy(m.cr);
  if (m.surface != nullptr) {
    // Finished or not, the surface is done with: what it writes now goes to
    // a file that is about to be removed.
    cairo_surface_finish(m.surface);
    cairo_surface_destroy(m.surface);
  }
  if (m.face != nullptr) cairo_font_face_destroy(m.face);
}

bool PdfBook::failed() const {
  const Impl& m = *impl_;
  // The null test protects the status calls below, and also makes a finished book count as failed,
  // which turns later drawing calls into no-ops.
  if (!m.failure.empty() || m.cr == nullptr) return true;
  return cairo_status(m.cr) != CAIRO_STATUS_SUCCESS || cairo_surface_status(m.surface) != CAIRO_STATUS_SUCCESS;
}

void PdfBook::begin_page(const std::string& label) {
  if (failed()) return;
  // link_to_page stamps its records with this number, so links must be added after their own page
  // has begun.
  ++page_;
  page_open_ = true;
  cairo_pdf_surface_set_page_label(impl_->surface, label.c_str());
}

// Draws in two passes, ordinary glyphs first and then the hex boxes, which need another colour and
// size. y is the baseline; x is the left edge of the first cell.
void PdfBook::show_cells(double x, double y, const std::vector<Cell>& cells) {
  Impl& m = *impl_;
  std::vector<cairo_glyph_t> glyphs;
  glyphs.reserve(cells.size());
  bool boxes = false;
  // Blanks between glyphs are drawn as the font's space: a row is then one
  // string at the font's own advance, which cairo writes without a position
  // for every word, and text tools read the blanks as blanks.
  std::size_t end = cells.size();
  while (end > 0 && cells[end - 1].kind == CellKind::kBlank) --end;
  for (std::size_t i = 0; i < end; ++i) {
    double at = x + grid_.cell * static_cast<double>(i);
    switch (cells[i].kind) {
      case CellKind::kGlyph:
        glyphs.push_back({m.glyph(cells[i].code), at, y});
        break;
      case CellKind::kBlank:
        glyphs.push_back({m.ascii[' '], at, y});
        break;
      case CellKind::kHexBox:
        boxes = true;
        break;
      case CellKind::kCovered:
        break;
    }
  }
  if (!glyphs.empty()) cairo_show_glyphs(m.cr, glyphs.data(), static_cast<int>(glyphs.size()));
  if (!boxes) return;
  // A framed cell, in a colour of its own, with the byte's value in two
  // half-width hex digits: visible, and never taken for the character.
  static const char kHex[] = "0123456789ABCDEF";
  // Two digits of 0.4 cell each leave a tenth of a cell free on either side. The byte 1B appears
  // as 1 and B.
  double small = grid_.font_size * 0.4;
  double digit = grid_.cell * 0.4;  // a digit's advance at that size
  glyphs.clear();
  cairo_save(m.cr);
  cairo_set_source_rgb(m.cr, 0.65, 0.0, 0.0);
  cairo_set_line_width(m.cr, std::max(0.3, grid_.font_size * 0.05));
  // The frame runs from 0.78 of the type size above the baseline to 0.20 below it, and covers 0.08
  // to 0.92 of the cell's width, so neighbouring boxes stay apart.
  double top = y - grid_.font_size * 0.78;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].kind != CellKind::kHexBox) continue;
    double left = x + grid_.cell * static_cast<double>(i);
    cairo_rectangle(m.cr, left + 0.08 * grid_.cell, top, grid_.cell * 0.84, grid_.font_size * 0.98);
    double first = left + (grid_.cell - 2 * digit) / 2;
    double base = y - grid_.font_size * 0.22;
    // The code of a hex box is a single byte, which keeps both table indexes within 0 to 15.
    glyphs.push_back({m.glyph(static_cast<uint32_t>(kHex[cells[i].code >> 4])), first, base});
    glyphs.push_back({m.glyph(static_cast<uint32_t>(kHex[cells[i].code & 15])), first + digit, base});
  }
  cairo_stroke(m.cr);
  cairo_set_font_size(m.cr, small);
  cairo_show_glyphs(m.cr, glyphs.data(), static_cast<int>(glyphs.size()));
  cairo_restore(m.cr);
}

void PdfBook::draw_row(int r, std::string_view bytes) {
  if (failed() || bytes.empty()) return;
  std::vector<Cell> cells = lay_out_cells(bytes, &Impl::has_glyph, impl_.get());
  show_cells(grid_.column_left(0), grid_.baseline(r), cells);
}

void PdfBook::draw_footer(std::string_view left, std::string_view right) {
  if (failed() || !grid_.footer) return;
  Impl& m = *impl_;
  double size = grid_.font_size * 0.85;
  double cell = grid_.cell * 0.85;
  // Fits the footer into the row and a half that fit_grid reserved: the rule at 0.3 of a row below
  // the text, the baseline at 1.2, and the rest for descenders.
  double y = grid_.row_top(grid_.rows) + grid_.row_height * 1.2;
  cairo_save(m.cr);
  cairo_set_source_rgb(m.cr, 0.3, 0.3, 0.3);
  double rule = grid_.row_top(grid_.rows) + grid_.row_height * 0.3;
  cairo_move_to(m.cr, grid_.margin, rule);
  cairo_line_to(m.cr, grid_.width - grid_.margin, rule);
  cairo_set_line_width(m.cr, 0.4);
  cairo_stroke(m.cr);
  cairo_set_font_size(m.cr, size);
  auto draw = [&](std::string_view text, double x) {
    std::vector<Cell> cells = lay_out_cells(text, &Impl::has_glyph, impl_.get());
    std::vector<cairo_glyph_t> glyphs;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // Bytes that would be boxed in a row become U+FFFD here; zero marks blank and covered cells,
      // which draw nothing.
      uint32_t code = cells[i].kind == CellKind::kGlyph ? cells[i].code
                      : cells[i].kind == CellKind::kHexBox ? 0xFFFD
                                                           : 0;
      if (code != 0) glyphs.push_back({m.glyph(code), x + cell * static_cast<double>(i), y});
    }
    if (!glyphs.empty()) cairo_show_glyphs(m.cr, glyphs.data(), static_cast<int>(glyphs.size()));
  };
  draw(left, grid_.margin);
  double right_x = grid_.width - grid_.margin - cell * static_cast<double>(right.size());
  // Right-aligned by byte count, but starting at least two cells after the left text: with 10
  // bytes on the left, no earlier than 12 cells from the margin.
  draw(right, std::max(grid_.margin + cell * static_cast<double>(left.size() + 2), right_x));
  cairo_restore(m.cr);
}

std::string PdfBook::position(int r) const {
  return "pos=[" + number_text(grid_.margin) + " " + number_text(grid_.row_top(r)) + "]";
}

// Draws nothing and only records the link in links_. Rows are measured downwards and PDF upwards,
// so heights are subtracted from the page height: on a page 841.89 high, a row top at 36 becomes
// 805.89. col and n count cells, that is, bytes of the row.
void PdfBook::link_to_page(int r, std::size_t col, std::size_t n, int64_t target_page, int target_row) {
  if (failed()) return;
  // PDF's units, from the page's lower left, at the two decimals cairo's
  // own links are written with.
  auto two = [](double v) { return static_cast<float>(std::round(v * 100) / 100); };
  double left = grid_.column_left(col);
  double top = grid_.height - grid_.row_top(r);
  links_.push_back({static_cast<int32_t>(page_), two(left), two(top - grid_.row_height),
                    two(left + grid_.cell * static_cast<double>(n)), two(top), static_cast<int32_t>(target_page),
                    two(grid_.height - grid_.row_top(target_row))});
}

void PdfBook::link_to_name(int r, std::string_view name) {
  if (failed()) return;
  // The link covers the full text width of the row, measured from the upper left as cairo expects.
  // The name goes between quotes unescaped, so it must contain no quote or backslash; the same
  // holds in destination, which must be given the identical name.
  std::string attrs = "rect=[" + number_text(grid_.margin) + " " + number_text(grid_.row_top(r)) + " " +
                      number_text(grid_.width - 2 * grid_.margin) + " " + number_text(grid_.row_height) +
                      "] dest='" + std::string(name) + "'";
  cairo_tag_begin(impl_->cr, CAIRO_TAG_LINK, attrs.c_str());
  cairo_tag_end(impl_->cr, CAIRO_TAG_LINK);
}

void PdfBook::destination(std::string_view name, int r) {
  if (failed()) return;
  std::string attrs = "name='" + std::string(name) + "' x=" + number_text(grid_.margin) +
                      " y=" + number_text(grid_.row_top(r));
  cairo_tag_begin(impl_->cr, CAIRO_TAG_DEST, attrs.c_str());
  cairo_tag_end(impl_->cr, CAIRO_TAG_DEST);
}

void PdfBook::end_page() {
  // The open flag makes a second call harmless, so finish can call this without adding an empty
  // page.
  if (failed() || !page_open_) return;
  cairo_show_page(impl_->cr);
  page_open_ = false;
}

// Returns cairo's identifier, to be passed as parent for nested entries. Zero as parent means the
// top level, and zero is also returned on failure.
int PdfBook::bookmark(int parent, std::string_view title, int64_t page, int r, bool open) {
  if (failed()) return 0;
  std::string text = printable_utf8(title);
  std::string attrs = "page=" + std::to_string(page) + " " + position(r);
  return cairo_pdf_surface_add_outline(impl_->surface, parent == 0 ? CAIRO_PDF_OUTLINE_ROOT : parent,
                                       text.c_str(), attrs.c_str(),
                                       open ? CAIRO_PDF_OUTLINE_FLAG_OPEN : cairo_pdf_outline_flags_t{});
}

bool PdfBook::finish(std::string& reason) {
  Impl& m = *impl_;
  if (!m.failure.empty()) {
    reason = m.failure;
    return false;
  }
  if (m.cr == nullptr) {
    reason = "cairo could not start the document";
    return false;
  }
  // The page and the Document element must be closed before the context goes, as both need it.
  end_page();
  if (m.in_document) cairo_tag_end(m.cr, "Document");
  m.in_document = false;
  // Taken before the context is destroyed, since its error would be lost with it.
  cairo_status_t status = cairo_status(m.cr);
  cairo_destroy(m.cr);
  m.cr = nullptr;
  // Finishing writes out the remainder of the PDF, so the surface status and write_errno are final
  // only after this call.
  cairo_surface_finish(m.surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(m.surface);
  cairo_surface_destroy(m.surface);
  m.surface = nullptr;
  if (m.write_errno != 0) {
    reason = error_text(m.write_errno);
    return false;
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    reason = std::string("cairo: ") + cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace qz
