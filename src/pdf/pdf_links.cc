/*
 * Reads the structure of a finished PDF, copies its bytes unchanged and appends an incremental
 * update that adds links. BasePdf finds the trailer, object offsets and page order first, because
 * the later steps look pages up by number. Update then counts every byte put, so that its position
 * can serve as an object's file offset. The writers share one list of XrefEntry, adding an entry
 * for each object they write, and write_xref must come last to turn that list into the closing
 * table. New objects are numbered on from the base's /Size: annotations, then object streams, then
 * the cross-reference stream.
 */
#include "pdf/pdf_links.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "base/file_replace.h"

namespace qz {

namespace {

// Annotations packed into one object stream: enough that the stream
// compresses well, few enough that a reader unpacks it quickly.
constexpr std::size_t kPerStream = 512;
// The end of a PDF read for its trailer: cairo's trailer and startxref.
constexpr long kTailBytes = 2048;

// Two decimals with a point whatever the locale, as PDF syntax needs: 36.5 gives "36.50". to_chars
// writes no terminator, hence the string built from the end pointer.
std::string fixed(double v) {
  char buf[32];
  auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2).ptr;
  return std::string(buf, end);
}

// The number after key in text (the first of "N 0 R" too); false when absent.
bool number_after(std::string_view text, std::string_view key, uint64_t& value) {
  std::size_t at = text.find(key);
  if (at == std::string_view::npos) return false;
  at += key.size();
  while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r')) ++at;
  auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  return ec == std::errc() && end != text.data() + at;
}

// The reader of the base PDF's structure: its trailer, table and objects.
class BasePdf {
 public:
  explicit BasePdf(std::FILE* f) : f_(f) {}

  bool read(std::string& reason) {
    if (std::fseek(f_, 0, SEEK_END) != 0 || (size_ = std::ftell(f_)) < 0) return fail(reason, "cannot be read");
    // A file shorter than kTailBytes is read from its start, and bytes_at then returns fewer bytes
    // than asked.
    std::string tail = bytes_at(std::max(0L, size_ - kTailBytes), kTailBytes);
    // The last occurrence counts, since the words could also turn up earlier in the tail.
    std::size_t trailer = tail.rfind("trailer");
    std::size_t start = tail.rfind("startxref");
    if (trailer == std::string::npos || start == std::string::npos ||
        !number_after(tail.substr(start), "startxref", xref_) ||
        !number_after(tail.substr(trailer), "/Size", size_objects_) ||
        !number_after(tail.substr(trailer), "/Root", root_)) {
      return fail(reason, "has no trailer that can be read");
    }
    // /Info is optional, so its absence is remembered rather than refused; write_xref repeats the
    // entry when there is one.
    has_info_ = number_after(tail.substr(trailer), "/Info", info_);
    return read_table(reason) && read_pages(reason);
  }

  // The text of object n, from its "obj" to its "endobj"; empty when unknown.
  std::string object(uint64_t n) {
    if (n >= offsets_.size() || offsets_[n] == 0) return {};
    std::string text;
    long at = static_cast<long>(offsets_[n]);
    // The window starts at the object and doubles (4096, 8192, ...) until it holds "endobj"; at
    // itself does not move. A read shorter than asked means the end of the file, where a larger
    // window would bring nothing more.
    for (long want = 4096; text.find("endobj") == std::string::npos && at < size_; want *= 2) {
      text = bytes_at(static_cast<long>(offsets_[n]), want);
      if (static_cast<long>(text.size()) < want) break;
    }
    std::size_t obj = text.find("obj");
    std::size_t end = text.find("endobj");
    if (obj == std::string::npos || end == std::string::npos || end < obj) return {};
    // The whitespace around the dictionary is kept, so write_pages can put the text straight
    // between "obj" and "endobj".
    return text.substr(obj + 3, end - obj - 3);
  }

  // Page p of a PageLink is pages[p - 1].
  std::vector<uint64_t> pages;  // page object numbers, in order
  // One more than the highest object number in use, so also the first number free for the update.
  uint64_t size_objects_ = 0;
  uint64_t root_ = 0;
  uint64_t info_ = 0;
  bool has_info_ = false;
  uint64_t xref_ = 0;
  long size_ = 0;

 private:
  bool fail(std::string& reason, const char* what) {
    reason = std::string("cairo's PDF ") + what;
    return false;
  }

  // Returns fewer than n bytes at the end of the file and none when the seek fails; callers
  // compare the size where a cut matters.
  std::string bytes_at(long at, long n) {
    std::string s(static_cast<std::size_t>(n), '\0');
    if (std::fseek(f_, at, SEEK_SET) != 0) return {};
    s.resize(std::fread(s.data(), 1, s.size(), f_));
    return s;
  }

  // The classic table: "xref", then subsections of "FIRST COUNT" and
  // 20-byte entries, up to "trailer".
  bool read_table(std::string& reason) {
    // Indexed by object number. 0 marks an object that is free or not listed, which object()
    // answers with empty text; no object can lie at offset 0, where the PDF header stands.
    offsets_.assign(size_objects_, 0);
    long at = static_cast<long>(xref_);
    std::string head = bytes_at(at, 64);
    if (!head.starts_with("xref")) return fail(reason, "has no cross-reference table");
    at += 4;
    for (;;) {
      std::string line = bytes_at(at, 64);
      std::size_t begin = line.find_first_not_of(" \r\n");
      if (begin == std::string::npos) return fail(reason, "has a cut cross-reference table");
      if (line.compare(begin, 7, "trailer") == 0) return true;
      uint64_t first = 0, count = 0;
      auto r1 = std::from_chars(line.data() + begin, line.data() + line.size(), first);
      auto r2 = std::from_chars(r1.ptr + 1, line.data() + line.size(), count);
      // Checked before the entries are read, because first + k indexes offsets_ below.
      if (r1.ec != std::errc() || r2.ec != std::errc() || first + count > size_objects_) {
        return fail(reason, "has a cross-reference table that cannot be read");
      }
      std::size_t eol = line.find('\n', static_cast<std::size_t>(r2.ptr - line.data()));
      if (eol == std::string::npos) return fail(reason, "has a cross-reference table that cannot be read");
      // eol counts from the start of line, skipped blanks included, so at lands on the first
      // entry.
      at += static_cast<long>(eol + 1);
      std::string entries = bytes_at(at, static_cast<long>(count * 20));
      if (entries.size() != count * 20) return fail(reason, "has a cut cross-reference table");
      for (uint64_t k = 0; k < count; ++k) {
        const char* entry = entries.data() + k * 20;
        // An entry is ten digits of offset, a space, five of generation, a space and the type
        // letter at index 17. Free entries ('f') keep offset 0.
        if (entry[17] == 'n') std::from_chars(entry, entry + 10, offsets_[first + k]);
      }
      at += static_cast<long>(count * 20);
    }
  }

  // The page tree from the catalog, its leaves in order.
  bool read_pages(std::string& reason) {
    uint64_t tree = 0;
    if (!number_after(object(root_), "/Pages", tree)) return fail(reason, "has no page tree");
    return collect(tree, 0, reason);
  }

  // Walks the tree depth first, which yields the pages in reading order. A node without /Kids is
  // taken as a page. The depth limit ends the recursion if the nodes refer to each other in a
  // circle.
  bool collect(uint64_t node, int depth, std::string& reason) {
    std::string text = object(node);
    std::size_t kids = text.find("/Kids");
    if (depth > 32 || text.empty()) return fail(reason, "has a page tree that cannot be read");
    if (kids == std::string::npos) {
      pages.push_back(node);
      return true;
    }
    std::size_t open = text.find('[', kids);
    std::size_t close = text.find(']', kids);
    if (open == std::string::npos || close == std::string::npos) {
      return fail(reason, "has a page tree that cannot be read");
    }
    std::string_view list(text.data() + open + 1, close - open - 1);
    // "N 0 R" triples: every third number is an object.
    std::size_t at = 0;
    while (at < list.size()) {
      at = list.find_first_of("0123456789", at);
      if (at == std::string_view::npos) break;
      uint64_t n = 0;
      auto r = std::from_chars(list.data() + at, list.data() + list.size(), n);
      if (!collect(n, depth + 1, reason)) return false;
      // Going on from the 'R' skips the generation number: "3 0 R 4 0 R" yields 3 and 4, where the
      // 0 would otherwise be taken for an object.
      at = list.find('R', static_cast<std::size_t>(r.ptr - list.data()));
      if (at == std::string_view::npos) break;
      ++at;
    }
    return true;
  }

  std::FILE* f_;
  std::vector<uint64_t> offsets_;
};

// Writes the update after the base's copy; offsets count from the output's start.
class Update {
 public:
  Update(std::FILE* out, uint64_t at) : out_(out), at_(at) {}
  bool put(std::string_view s) {
    // Counted even when the write fails, so at() holds only while put returns true; the writers
    // stop at the first false.
    at_ += s.size();
    return std::fwrite(s.data(), 1, s.size(), out_) == s.size();
  }
  uint64_t at() const { return at_; }

 private:
  std::FILE* out_;
  uint64_t at_;
};

// One cross-reference stream entry: type, field 2, field 3.
struct XrefEntry {
  uint64_t number;
  // Type 1 is an object in the file, with f2 its offset and f3 its generation. Type 2 is one
  // packed in an object stream, with f2 the stream's number and f3 the place within it.
  uint8_t type;
  uint64_t f2;
  uint32_t f3;
};

std::string annotation(const PageLink& l, uint64_t target, double left) {
  // The null zoom in /XYZ leaves the reader's magnification as it is when the link is followed.
  return "<</Type/Annot/Subtype/Link/Border[0 0 0]/Rect[" + fixed(l.x0) + " " + fixed(l.y0) + " " + fixed(l.x1) +
         " " + fixed(l.y1) + "]/Dest[" + std::to_string(target) + " 0 R/XYZ " + fixed(left) + " " +
         fixed(l.target_top) + " null]>>";
}

bool deflate_text(const std::string& in, std::string& out) {
  // n goes in as the room available, the worst case for this input, and comes back as the packed
  // size.
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  out.resize(n);
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
                static_cast<uLong>(in.size()), 6) != Z_OK) {
    return false;
  }
  out.resize(n);
  return true;
}

// The annotations, kPerStream to an object stream; each one's entry noted.
bool write_annotations(Update& u, const BasePdf& base, const std::vector<PageLink>& links, double left,
                       uint64_t first_number, std::vector<XrefEntry>& xref) {
  // Stream numbers follow all the annotation numbers: with /Size 6 and two links, the annotations
  // are 6 and 7 and the stream is 8.
  uint64_t next = first_number + links.size();
  for (std::size_t b = 0; b < links.size(); b += kPerStream) {
    std::size_t e = std::min(links.size(), b + kPerStream);
    std::string index, bodies;
    for (std::size_t k = b; k < e; ++k) {
      // Pairs of object number and offset, counted from the first body and not from the stream's
      // start; /First, the length of index, tells where the bodies begin.
      index += std::to_string(first_number + k) + " " + std::to_string(bodies.size()) + " ";
      auto target = static_cast<std::size_t>(links[k].target_page - 1);
      // A target page outside the document refers to object 0, which is always free, so that link
      // leads nowhere but the others are still written.
      bodies += annotation(links[k], target < base.pages.size() ? base.pages[target] : 0, left) + "\n";
      xref.push_back({first_number + k, 2, next, static_cast<uint32_t>(k - b)});
    }
    std::string data = index + bodies, packed;
    if (!deflate_text(data, packed)) return false;
    // The offset is taken before the object is put, as the entry must point at its first byte.
    xref.push_back({next, 1, u.at(), 0});
    std::string head = std::to_string(next) + " 0 obj\n<</Type/ObjStm/N " + std::to_string(e - b) + "/First " +
                       std::to_string(index.size()) + "/Filter/FlateDecode/Length " + std::to_string(packed.size()) +
                       ">>\nstream\n";
    if (!u.put(head) || !u.put(packed) || !u.put("\nendstream\nendobj\n")) return false;
    ++next;
  }
  return true;
}

// Each page with links, its dictionary given them.
bool write_pages(Update& u, BasePdf& base, const std::vector<PageLink>& links, uint64_t first_number,
                 std::vector<XrefEntry>& xref, std::string& reason) {
  // Takes one run of links on the same page at a time, so links must be ordered by page. A page
  // met in two runs would be written twice, each time from the base's dictionary, and the links of
  // one run would be lost.
  for (std::size_t b = 0; b < links.size();) {
    std::size_t e = b;
    while (e < links.size() && links[e].page == links[b].page) ++e;
    auto index = static_cast<std::size_t>(links[b].page - 1);
    if (index >= base.pages.size()) {
      reason = "a link stands on a page the PDF does not have";
      return false;
    }
    uint64_t page = base.pages[index];
    std::string dict = base.object(page);
    std::string refs;
    for (std::size_t k = b; k < e; ++k) refs.append(" ").append(std::to_string(first_number + k)).append(" 0 R");
    std::size_t annots = dict.find("/Annots");
    std::size_t open = annots == std::string::npos ? std::string::npos : dict.find('[', annots);
    std::size_t dict_open = dict.find("<<");
    if (dict_open == std::string::npos || (annots != std::string::npos && open == std::string::npos)) {
      reason = "cairo's PDF has a page that cannot be read";
      return false;
    }
    if (annots == std::string::npos) {
      std::string annots_entry = " /Annots [";
      annots_entry.append(refs).append(" ]\n");
      // Right after the first "<<" the entry belongs to the page itself, with no need to find the
      // matching ">>" past nested dictionaries.
      dict.insert(dict_open + 2, annots_entry);
    } else {
      // New references go before the ones cairo wrote, which stay: "[ 5 0 R ]" becomes "[ 7 0 R 5
      // 0 R ]".
      dict.insert(open + 1, refs);
    }
    // The page keeps its number, so this entry overrides the base's and references to the page
    // from elsewhere still hold.
    xref.push_back({page, 1, u.at(), 0});
    if (!u.put(std::to_string(page) + " 0 obj" + dict + "endobj\n")) return false;
    b = e;
  }
  return true;
}

// The cross-reference stream of the update, its trailer and end.
bool write_xref(Update& u, const BasePdf& base, uint64_t number, std::vector<XrefEntry>& xref) {
  // The stream lists itself too, so its entry is added before the sort and before anything of it
  // is written.
  xref.push_back({number, 1, u.at(), 0});
  std::sort(xref.begin(), xref.end(), [](const XrefEntry& a, const XrefEntry& b) { return a.number < b.number; });
  std::string index, rows;
  for (std::size_t i = 0; i < xref.size();) {
    std::size_t j = i + 1;
    while (j < xref.size() && xref[j].number == xref[j - 1].number + 1) ++j;
    // One pair of first number and count for each unbroken run: objects 3, 4, 6, 7, 8 and 9 give
    // "3 2 6 4 ". This needs the numbers sorted and distinct.
    index += std::to_string(xref[i].number) + " " + std::to_string(j - i) + " ";
    i = j;
  }
  for (const XrefEntry& x : xref) {
    // Each row is 13 bytes, high byte first, matching /W[1 8 4]; a change to one must be made in
    // the other.
    rows.push_back(static_cast<char>(x.type));
    for (int s = 56; s >= 0; s -= 8) rows.push_back(static_cast<char>((x.f2 >> s) & 0xFF));
    for (int s = 24; s >= 0; s -= 8) rows.push_back(static_cast<char>((x.f3 >> s) & 0xFF));
  }
  uint64_t start = u.at();
  std::string head = std::to_string(number) + " 0 obj\n<</Type/XRef/Size " + std::to_string(number + 1) + "/Root " +
                     std::to_string(base.root_) + " 0 R" +
                     (base.has_info_ ? "/Info " + std::to_string(base.info_) + " 0 R" : std::string()) + "/Prev " +
                     std::to_string(base.xref_) + "/W[1 8 4]/Index[" + index + "]/Length " +
                     std::to_string(rows.size()) + ">>\nstream\n";
  return u.put(head) && u.put(rows) && u.put("\nendstream\nendobj\nstartxref\n" + std::to_string(start) + "\n%%EOF\n");
}

}  // namespace

bool write_with_links(std::FILE* base_file, std::FILE* out, const std::vector<PageLink>& links, double left,
                      std::string& reason) {
  BasePdf base(base_file);
  if (!base.read(reason)) return false;
  // The base first, as it stands.
  std::rewind(base_file);
  std::vector<char> block(std::size_t{1} << 20);
  std::size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), base_file)) > 0) {
    if (std::fwrite(block.data(), 1, got, out) != got) {
      reason = error_text(errno);
      return false;
    }
  }
  // fread returns 0 both at the end and on an error; only ferror tells a cut copy from a full one.
  if (std::ferror(base_file) != 0) {
    reason = "cannot read cairo's PDF again: " + error_text(errno);
    return false;
  }
  // Offsets go on from the base's length, which is right only if out was empty at its start when
  // the copy began.
  Update u(out, static_cast<uint64_t>(base.size_));
  std::vector<XrefEntry> xref;
  uint64_t first = base.size_objects_;
  // Rounded up: 512 links need one stream, 513 need two. It must agree with the numbers
  // write_annotations hands out, as the cross-reference stream takes the next one.
  uint64_t streams = (links.size() + kPerStream - 1) / kPerStream;
  bool ok = u.put("\n") && write_annotations(u, base, links, left, first, xref) &&
            write_pages(u, base, links, first, xref, reason) &&
            write_xref(u, base, first + links.size() + streams, xref);
  // write_pages names its own structural faults; a failed write leaves reason empty, and errno
  // fills it.
  if (!ok && reason.empty()) reason = error_text(errno);
  return ok;
}

}  // namespace qz
