// The class table against its rule, and the byte searches of the scanner's
// bulk paths against the class table: for every byte value, each search
// stops on it exactly when its class says so, in the sixteen-byte path and
// in the one-byte tail alike.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/byte_search.h"
#include "scan/scanner.h"

namespace {

using qz::Byte;
using qz::kCharClass;

bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

TEST(CharClass, TableFollowsTheRule) {
  for (int c = 0; c < 256; ++c) {
    const bool letter = is_letter(c), digit = c >= '0' && c <= '9';
    const uint8_t k = kCharClass[c];
    EXPECT_EQ(k, qz::char_class(c)) << c;
    EXPECT_EQ((k & qz::kTokenStart) != 0, letter || c == '_' || c == '0' || c == '#') << c;
    EXPECT_EQ((k & qz::kTokenCont) != 0, letter || digit || c == '_') << c;
    EXPECT_EQ((k & qz::kCodeSpecial) != 0, c == '/' || c == '"' || c == '\'' || c == '\\') << c;
    EXPECT_EQ((k & qz::kCommentSpecial) != 0, c == '*' || c == '/' || c == '\\') << c;
  }
}

// Where search stops in a run of filler with b at `at`: at when it stops on
// b, the run's end when not. Runs of 48 bytes take the sixteen-byte path for
// the first places, and the last few bytes take the one-byte tail.
template <typename Search>
void check_stops(Search search, Byte filler, bool (*stops_on)(int)) {
  ASSERT_FALSE(stops_on(filler));
  constexpr std::size_t kRun = 48;
  for (int b = 0; b < 256; ++b) {
    for (std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{15}, std::size_t{16},
                           std::size_t{31}, std::size_t{40}, kRun - 1}) {
      std::vector<Byte> run(kRun, filler);
      run[at] = static_cast<Byte>(b);
      const Byte* got = search(run.data(), run.data() + kRun);
      const Byte* want = stops_on(b) ? run.data() + at : run.data() + kRun;
      ASSERT_EQ(got - run.data(), want - run.data()) << "byte " << b << " at " << at;
    }
  }
}

TEST(ByteSearch, CodeSkipStopsOnTokenStartsAndCodeSpecials) {
  constexpr uint8_t stops = qz::kTokenStart | qz::kCodeSpecial;
  check_stops([](const Byte* p, const Byte* e) { return qz::skip_code(p, e, kCharClass, stops); }, ' ',
              [](int c) { return (kCharClass[c] & stops) != 0; });
}

TEST(ByteSearch, TokenSkipStopsOnEveryByteThatDoesNotContinueAToken) {
  check_stops([](const Byte* p, const Byte* e) { return qz::skip_token(p, e, kCharClass, qz::kTokenCont); },
              'a', [](int c) { return (kCharClass[c] & qz::kTokenCont) == 0; });
}

TEST(ByteSearch, FindAnyStopsOnlyOnTheBytesAsked) {
  check_stops([](const Byte* p, const Byte* e) { return qz::find_any3(p, e, '*', '/', '\\'); }, ' ',
              [](int c) { return (kCharClass[c] & qz::kCommentSpecial) != 0; });
  check_stops([](const Byte* p, const Byte* e) { return qz::find_any2(p, e, '"', '\\'); }, 'x',
              [](int c) { return c == '"' || c == '\\'; });
  check_stops([](const Byte* p, const Byte* e) { return qz::find_any2(p, e, '\xff', '\x80'); }, 'x',
              [](int c) { return c == 0xff || c == 0x80; });
}

// The listing's plain stretches: the count stops at the first tab, newline
// or NUL, or at the limit, whether the bytes after the limit are readable
// (the sixteen-byte steps) or not (the one-byte tail), and every plain byte
// counted is copied.
TEST(ByteSearch, LineStopCopyCountsAndCopiesThePlainBytes) {
  constexpr std::size_t kRun = 48;
  for (int b = 0; b < 256; ++b) {
    const bool stops = b == '\t' || b == '\n' || b == 0;
    for (std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{15}, std::size_t{16}, std::size_t{33}, kRun - 1}) {
      for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{20}, kRun}) {
        for (std::size_t readable : {limit, kRun}) {
          std::vector<Byte> run(kRun, 'x');
          run[at] = static_cast<Byte>(b);
          std::vector<char> d(kRun + 16, '?');
          const std::size_t got = qz::copy_to_line_stop(d.data(), run.data(), limit, run.data() + readable);
          const std::size_t want = stops && at < limit ? at : limit;
          ASSERT_EQ(got, want) << "byte " << b << " at " << at << " limit " << limit << " readable " << readable;
          for (std::size_t i = 0; i < got; ++i) ASSERT_EQ(static_cast<Byte>(d[i]), run[i]) << i;
        }
      }
    }
  }
}

#if defined(QZ_SIMD_SSE2)
// Each byte value at each place of a window, among bytes of every class:
// its bits in both masks say what the class table says.
TEST(ByteSearch, CodeWindowMasksFollowTheClassTable) {
  // Every way this processor runs, and the one the scanner takes.
  std::vector<qz::CodeClassifier> classifiers = {&qz::classify_code_sse2, &qz::classify_code};
  if (qz::has_avx2()) classifiers.push_back(&qz::classify_code_avx2);
  const Byte background[] = {'a', '0', '/', ' ', 0x80, '_', '\n', 0xff};
  for (Byte filler : background) {
    for (int b = 0; b < 256; ++b) {
      for (std::size_t at = 0; at < qz::kCodeWindow; ++at) {
        std::vector<Byte> window(qz::kCodeWindow, filler);
        window[at] = static_cast<Byte>(b);
        for (qz::CodeClassifier classify : classifiers) {
          uint64_t cont = 0, stops = 0;
          classify(window.data(), cont, stops);
          for (std::size_t i = 0; i < qz::kCodeWindow; ++i) {
            const uint8_t k = kCharClass[window[i]];
            ASSERT_EQ((cont >> i) & 1, (k & qz::kTokenCont) != 0 ? 1u : 0u) << "byte " << b << " at " << at;
            ASSERT_EQ((stops >> i) & 1, (k & (qz::kTokenStart | qz::kCodeSpecial)) != 0 ? 1u : 0u)
                << "byte " << b << " at " << at;
          }
        }
      }
    }
  }
}
#endif

}  // namespace
