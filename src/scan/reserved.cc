#include "scan/reserved.h"

#include <cstring>

namespace qz {

namespace {

// The words of each first letter, A to W, in the order they are compared.
const char* const* words_of(char first) {
  static const char* const kA[] = {"ASM", "AUTO", nullptr};
  static const char* const kB[] = {"BREAK", nullptr};
  static const char* const kC[] = {"CHAR", "CDECL", "CONST", "CONTINUE", "CASE", nullptr};
  static const char* const kD[] = {"DOUBLE", "DO", "DEFAULT", nullptr};
  static const char* const kE[] = {"EXTERN", "ELSE", "ENUM", nullptr};
  static const char* const kF[] = {"FLOAT", "FOR", "FAR", nullptr};
  static const char* const kG[] = {"GOTO", nullptr};
  static const char* const kI[] = {"INT", "IF", "INTERRUPT", nullptr};
  static const char* const kL[] = {"LONG", nullptr};
  static const char* const kN[] = {"NEAR", nullptr};
  static const char* const kP[] = {"PASCAL", nullptr};
  static const char* const kR[] = {"RETURN", "REGISTER", nullptr};
  static const char* const kS[] = {"STRUCT", "SHORT", "STATIC", "SIZEOF", "SWITCH", "SIGNED", nullptr};
  static const char* const kT[] = {"TYPEDEF", nullptr};
  static const char* const kU[] = {"UNION", "UNSIGNED", nullptr};
  static const char* const kV[] = {"VOID", "VOLATILE", nullptr};
  static const char* const kW[] = {"WHILE", nullptr};
  switch (first) {
    case 'A': return kA;
    case 'B': return kB;
    case 'C': return kC;
    case 'D': return kD;
    case 'E': return kE;
    case 'F': return kF;
    case 'G': return kG;
    case 'I': return kI;
    case 'L': return kL;
    case 'N': return kN;
    case 'P': return kP;
    case 'R': return kR;
    case 'S': return kS;
    case 'T': return kT;
    case 'U': return kU;
    case 'V': return kV;
    case 'W': return kW;
    default: return nullptr;
  }
}

constexpr std::size_t kLongestWord = 9;  // "INTERRUPT"

}  // namespace

int is_cross_referenced(const char* token, const Settings& settings) {
  if (settings.xref_reserved) return 1;
  std::size_t len = std::strlen(token);
  if (len > kLongestWord) return 1;
  char upper[kLongestWord + 1];
  for (std::size_t i = 0; i <= len; ++i) {
    char c = token[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const char* const* words = words_of(upper[0]);
  if (words == nullptr) return 1;
  for (; *words != nullptr; ++words) {
    if (std::strcmp(upper, *words) == 0) return 0;
  }
  return 1;
}

}  // namespace qz
