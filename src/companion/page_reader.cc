#include "companion/page_reader.h"

namespace qz {

namespace {

// The width of a report line's name and colon ("%-33.32s: "), and so of the
// indent of its continuations.
constexpr std::size_t kReportIndent = 35;
// A continuation of a listing line stands beneath the numbered line's text.
constexpr std::size_t kListingIndent = 11;
constexpr std::string_view kUniqueSymbols = "Unique    Symbols: ";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a number printed with "%4d" from raw at i: right-aligned in four
// columns, wider only when it has more digits. False when raw does not hold one.
bool read_field(std::string_view raw, std::size_t& i, LineNumber& value) {
  std::size_t start = i;
  while (i < raw.size() && raw[i] == ' ') ++i;
  std::size_t digits_at = i;
  value = 0;
  while (i < raw.size() && is_digit(raw[i]) && i - digits_at < 18) value = value * 10 + (raw[i++] - '0');
  std::size_t digits = i - digits_at;
  if (digits == 0) return false;
  std::size_t width = digits < 4 ? 4 : digits;
  return i - start == width;
}

// A numbered listing line: "%4d %4d: " and the text.
bool read_numbered(std::string_view raw, LineNumber& listing, LineNumber& file, std::string_view& text) {
  std::size_t i = 0;
  if (!read_field(raw, i, listing)) return false;
  if (i >= raw.size() || raw[i] != ' ') return false;
  ++i;
  if (!read_field(raw, i, file)) return false;
  if (i + 2 > raw.size() || raw[i] != ':' || raw[i + 1] != ' ') return false;
  text = raw.substr(i + 2);
  return true;
}

}  // namespace

std::vector<ReportNumber> report_numbers(std::string_view raw) {
  std::vector<ReportNumber> numbers;
  for (std::size_t i = kReportIndent; i < raw.size();) {
    if (raw[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t start = i;
    LineNumber value = 0;
    while (i < raw.size() && is_digit(raw[i])) value = value * 10 + (raw[i++] - '0');
    if (i == start) break;  // not a report line
    numbers.push_back({start, i - start, value});
  }
  return numbers;
}

std::string_view report_name(std::string_view raw) {
  if (raw.size() < kReportIndent || raw[0] == ' ' || raw.substr(kReportIndent - 2, 2) != ": ") return {};
  std::string_view name = raw.substr(0, kReportIndent - 2);
  return name.substr(0, name.find(' '));
}

bool PageReader::write_block(const char* buf, std::size_t n) {
  std::string_view data(buf, n);
  while (ok_ && !data.empty()) {
    std::size_t end = data.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(data);
      break;
    }
    if (partial_.empty()) {
      ok_ = take_line(data.substr(0, end));
    } else {
      partial_.append(data.substr(0, end));
      ok_ = take_line(partial_);
      partial_.clear();
    }
    data.remove_prefix(end + 1);
  }
  return ok_;
}

bool PageReader::finish() {
  if (ok_ && !partial_.empty()) {
    std::string last;
    last.swap(partial_);
    ok_ = take_line(last);
  }
  return ok_;
}

bool PageReader::take_line(std::string_view raw) {
  PageLine line{};
  line.raw = raw;
  line.text = raw;
  if (!raw.empty() && raw[0] == '\f') {
    // Every header adds one to the page number, from 0 before the first.
    ++page_;
    row_ = 0;
    after_title_ = true;
    line.kind = PageLineKind::kTitle;
    line.raw = line.text = raw.substr(1);
  } else if (raw.empty()) {
    if (after_title_) {
      line.kind = PageLineKind::kTitleGap;
      after_title_ = false;
    } else {
      // A listing line is never empty: the first empty line below a title
      // is the report's.
      if (phase_ == PagePhase::kListing) phase_ = PagePhase::kReport;
      line.kind = PageLineKind::kGap;
    }
  } else if (phase_ == PagePhase::kListing) {
    after_title_ = false;
    LineNumber listing = 0;
    LineNumber file = 0;
    std::string_view text;
    if (read_numbered(raw, listing, file, text)) {
      listing_line_ = listing;
      file_line_ = file;
      segment_ = 0;
      line.kind = PageLineKind::kNumbered;
      line.text = text;
    } else {
      line.kind = PageLineKind::kContinuation;
      line.text = raw.substr(raw.size() < kListingIndent ? raw.size() : kListingIndent);
      line.segment = ++segment_;
    }
    line.listing_line = listing_line_;
    line.file_line = file_line_;
  } else {
    after_title_ = false;
    if (raw.substr(0, kUniqueSymbols.size()) == kUniqueSymbols) {
      line.kind = PageLineKind::kUniqueSymbols;
    } else if (raw.size() > 4 && raw[0] == ' ' && is_digit(raw[4])) {
      // "%5d %04X %5d %s": the running number ends in the fifth column,
      // where a continuation of an entry still has its indent.
      phase_ = PagePhase::kStatistics;
      line.kind = PageLineKind::kStatistics;
    } else {
      line.kind = raw[0] == ' ' ? PageLineKind::kReportContinuation : PageLineKind::kReportEntry;
    }
  }
  line.phase = phase_;
  line.page = page_;
  line.row = ++row_;
  return handler_.line(line);
}

}  // namespace qz
