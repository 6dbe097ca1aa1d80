// Searches over runs of bytes for the scanner's and the listing's bulk paths:
// sixteen bytes at a time where SSE2 is there, one at a time otherwise, and
// the scanner's classes of 64 bytes of code at once (with AVX2 where the
// processor has it, chosen once at run time). QZ_NO_SIMD (the CMake option
// QZ_SCALAR) forces the one-at-a-time path. Header only; any thread. Easy to
// break: each SIMD set must equal its class in scan/scanner.h's table (the
// scanner's unit tests check every byte, in every path this processor has).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The one switch between the two paths.
#if defined(__SSE2__) && !defined(QZ_NO_SIMD)
#define QZ_SIMD_SSE2 1
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace qz {

/// A byte as the searches read it, unsigned.
using Byte = unsigned char;

#if defined(QZ_SIMD_SSE2)
namespace simd {

/// Index of the first set byte of mask, which must have one.
inline int first_set(__m128i mask) { return __builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(mask))); }
/// True when any byte of mask is set.
inline bool any(__m128i mask) { return _mm_movemask_epi8(mask) != 0; }
/// Mask of the bytes of v equal to c.
inline __m128i eq(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
// Bytes in [lo, hi], for lo >= 1 and hi <= 126: bytes from 128 up count as
// negative in the signed compares and never match.
/// Mask of the bytes of v in [lo, hi].
inline __m128i in_range(__m128i v, char lo, char hi) {
  return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                       _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(hi + 1)), v));
}
/// Mask of the ASCII letters of v, either case (bit 0x20 set folds them).
inline __m128i letter(__m128i v) { return in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z'); }
/// Sixteen bytes from p, unaligned.
inline __m128i load(const Byte* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
/// Mask of the bytes of v that are a letter or '_'.
inline __m128i word(__m128i v) { return _mm_or_si128(letter(v), eq(v, '_')); }
/// Mask of the bytes of v that continue a token (kTokenCont: letters, digits,
/// '_'), given word(v).
inline __m128i token_cont(__m128i v, __m128i word_v) { return _mm_or_si128(word_v, in_range(v, '0', '9')); }
/// Mask of the bytes of v that start a token or act on the scan in code
/// (kTokenStart | kCodeSpecial: letters, '_', '0', '#', '/', '"', '\'',
/// '\\'), given word(v). '"' and '#', '/' and '0' are neighbours.
inline __m128i code_stops(__m128i v, __m128i word_v) {
  __m128i m = _mm_or_si128(word_v, in_range(v, '"', '#'));
  m = _mm_or_si128(m, _mm_or_si128(in_range(v, '/', '0'), eq(v, '\'')));
  return _mm_or_si128(m, eq(v, '\\'));
}

}  // namespace simd
#endif

/// The first byte in [p, e) that is a, b or c; e if there is none.
inline const Byte* find_any3(const Byte* p, const Byte* e, char a, char b, char c) {
#if defined(QZ_SIMD_SSE2)
  while (e - p >= 16) {
    __m128i v = simd::load(p);
    __m128i m = _mm_or_si128(_mm_or_si128(simd::eq(v, a), simd::eq(v, b)), simd::eq(v, c));
    if (simd::any(m)) return p + simd::first_set(m);
    p += 16;
  }
#endif
  while (p != e && *p != static_cast<Byte>(a) && *p != static_cast<Byte>(b) && *p != static_cast<Byte>(c)) ++p;
  return p;
}

/// Copies the bytes of [p, p + limit) before the first tab, newline or NUL
/// to d and returns how many they are: limit when none of the three is
/// there. It may write up to 15 bytes more at d; it reads nothing at or
/// past e, the end of the readable bytes (p + limit <= e).
inline std::size_t copy_to_line_stop(char* d, const Byte* p, std::size_t limit, const Byte* e) {
  std::size_t i = 0;
#if defined(QZ_SIMD_SSE2)
  // Sixteen bytes at a time are copied whole, before it is known how many
  // of them are plain: one step for most lines' stretches.
  while (i < limit && e - (p + i) >= 16) {
    __m128i v = simd::load(p + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
    __m128i m = _mm_or_si128(_mm_or_si128(simd::eq(v, '\t'), simd::eq(v, '\n')), simd::eq(v, '\0'));
    if (simd::any(m)) {
      std::size_t k = i + static_cast<std::size_t>(simd::first_set(m));
      return k < limit ? k : limit;
    }
    i += 16;
  }
  while (i < limit && p[i] != '\t' && p[i] != '\n' && p[i] != '\0') {
    d[i] = static_cast<char>(p[i]);
    ++i;
  }
  return i < limit ? i : limit;
#else
  (void)e;
  i = static_cast<std::size_t>(find_any3(p, p + limit, '\t', '\n', '\0') - p);
  std::memcpy(d, p, i);
  return i;
#endif
}

/// The first byte in [p, e) that is a or b; e if there is none.
inline const Byte* find_any2(const Byte* p, const Byte* e, char a, char b) {
#if defined(QZ_SIMD_SSE2)
  while (e - p >= 16) {
    __m128i v = simd::load(p);
    __m128i m = _mm_or_si128(simd::eq(v, a), simd::eq(v, b));
    if (simd::any(m)) return p + simd::first_set(m);
    p += 16;
  }
#endif
  while (p != e && *p != static_cast<Byte>(a) && *p != static_cast<Byte>(b)) ++p;
  return p;
}

/// The first byte in [p, e) that starts a token or acts on the scan in code
/// (its class in cls has kTokenStart or kCodeSpecial); e if there is none.
// The SIMD set below must equal the class table's kTokenStart | kCodeSpecial
// bytes; the scanner's unit tests check every byte.
inline const Byte* skip_code(const Byte* p, const Byte* e, const uint8_t* cls, uint8_t stops) {
#if defined(QZ_SIMD_SSE2)
  while (e - p >= 16) {
    __m128i v = simd::load(p);
    __m128i m = simd::code_stops(v, simd::word(v));
    if (simd::any(m)) return p + simd::first_set(m);
    p += 16;
  }
#endif
  while (p != e && (cls[*p] & stops) == 0) ++p;
  return p;
}

/// The first byte in [p, e) that does not continue a token (its class in cls
/// lacks kTokenCont: not a letter, digit or '_'); e if there is none.
// The SIMD set below must equal the class table's kTokenCont bytes; the
// scanner's unit tests check every byte.
inline const Byte* skip_token(const Byte* p, const Byte* e, const uint8_t* cls, uint8_t cont) {
#if defined(QZ_SIMD_SSE2)
  while (e - p >= 16) {
    __m128i v = simd::load(p);
    int in_token = _mm_movemask_epi8(simd::token_cont(v, simd::word(v)));
    if (in_token != 0xFFFF) return p + __builtin_ctz(static_cast<unsigned>(~in_token));
    p += 16;
  }
#endif
  while (p != e && (cls[*p] & cont) != 0) ++p;
  return p;
}

#if defined(QZ_SIMD_SSE2)
/// Bytes of code classified at once by classify_code.
inline constexpr std::size_t kCodeWindow = 64;

/// The classes of the kCodeWindow bytes at p in two masks, bit i for p[i]:
/// cont has the bytes skip_token runs over (kTokenCont), stops the bytes
/// skip_code stops on (kTokenStart | kCodeSpecial). SSE2 only.
inline void classify_code_sse2(const Byte* p, uint64_t& cont, uint64_t& stops) {
  uint64_t c = 0;
  uint64_t s = 0;
  for (unsigned i = 0; i < kCodeWindow; i += 16) {
    __m128i v = simd::load(p + i);
    __m128i w = simd::word(v);
    c |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(simd::token_cont(v, w)))} << i;
    s |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(simd::code_stops(v, w)))} << i;
  }
  cont = c;
  stops = s;
}

// AVX2 looks a byte's classes up by its two halves: each half's table
// gives the sets its value may belong to, and a byte belongs to those both
// give. The sets, by bit: 1 the letters A-O and a-o (high half 4 or 6,
// low 1 to 15), 2 the letters P-Z and p-z (5 or 7, low 0 to 10), 4 '_',
// 8 the digits, 16 '0', 32 '"' '#' '\'' '/' (high half 2), 64 '\\'. A
// byte from 128 up has a high half of 8 or more, whose entries are empty.
namespace simd {
inline constexpr char kLowHalfSets[16] = {26, 11, 43, 43, 11, 11, 11, 43, 11, 11, 3, 1, 65, 1, 1, 37};
inline constexpr char kHighHalfSets[16] = {0, 0, 32, 24, 1, 70, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr char kContSets = 1 | 2 | 4 | 8;
inline constexpr char kStopSets = 1 | 2 | 4 | 16 | 32 | 64;
}  // namespace simd

/// classify_code_sse2 with AVX2, for a processor that has it.
[[gnu::target("avx2")]] inline void classify_code_avx2(const Byte* p, uint64_t& cont, uint64_t& stops) {
  const __m256i low_sets = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(simd::kLowHalfSets)));
  const __m256i high_sets = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(simd::kHighHalfSets)));
  const __m256i half = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  uint64_t c = 0;
  uint64_t s = 0;
  for (unsigned i = 0; i < kCodeWindow; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i low = _mm256_shuffle_epi8(low_sets, _mm256_and_si256(v, half));
    __m256i high = _mm256_shuffle_epi8(high_sets, _mm256_and_si256(_mm256_srli_epi16(v, 4), half));
    __m256i sets = _mm256_and_si256(low, high);
    auto not_cont = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(sets, _mm256_set1_epi8(simd::kContSets)), zero)));
    auto not_stop = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(sets, _mm256_set1_epi8(simd::kStopSets)), zero)));
    c |= uint64_t{~not_cont} << i;
    s |= uint64_t{~not_stop} << i;
  }
  cont = c;
  stops = s;
}

/// A classify_code: the classes of kCodeWindow bytes of code.
using CodeClassifier = void (*)(const Byte* p, uint64_t& cont, uint64_t& stops);

/// True when the processor runs classify_code_avx2.
inline bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

/// The classes of the kCodeWindow bytes at p, as classify_code_sse2 gives
/// them, by the fastest way the processor has (chosen once).
inline void classify_code(const Byte* p, uint64_t& cont, uint64_t& stops) {
  static const CodeClassifier best = has_avx2() ? &classify_code_avx2 : &classify_code_sse2;
  best(p, cont, stops);
}
#endif

}  // namespace qz
