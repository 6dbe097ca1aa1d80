// Searches over runs of bytes for the scanner's and the listing's bulk paths:
// sixteen bytes at a time where SSE2 is there, one at a time otherwise.
// QZ_NO_SIMD (the CMake option QZ_SCALAR) forces the one-at-a-time path.
#pragma once

#include <cstdint>

// The one switch between the two paths.
#if defined(__SSE2__) && !defined(QZ_NO_SIMD)
#define QZ_SIMD_SSE2 1
#include <emmintrin.h>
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
    __m128i m = _mm_or_si128(simd::letter(v), simd::eq(v, '_'));
    m = _mm_or_si128(m, _mm_or_si128(simd::eq(v, '0'), simd::eq(v, '#')));
    m = _mm_or_si128(m, _mm_or_si128(simd::eq(v, '/'), simd::eq(v, '"')));
    m = _mm_or_si128(m, _mm_or_si128(simd::eq(v, '\''), simd::eq(v, '\\')));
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
    __m128i m = _mm_or_si128(simd::letter(v), simd::eq(v, '_'));
    m = _mm_or_si128(m, simd::in_range(v, '0', '9'));
    int in_token = _mm_movemask_epi8(m);
    if (in_token != 0xFFFF) return p + __builtin_ctz(static_cast<unsigned>(~in_token));
    p += 16;
  }
#endif
  while (p != e && (cls[*p] & cont) != 0) ++p;
  return p;
}

}  // namespace qz
