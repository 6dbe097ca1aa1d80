#include "scan/reserved.h"

#include <cstring>

namespace qz {

namespace {

struct Word {
  const char* text;
  std::size_t length;
};

// The words of each first letter, A to W, in the order they are compared.
const Word* words_of(char first) {
  static const Word kA[] = {{"ASM", 3}, {"AUTO", 4}, {nullptr, 0}};
  static const Word kB[] = {{"BREAK", 5}, {nullptr, 0}};
  static const Word kC[] = {{"CHAR", 4}, {"CDECL", 5}, {"CONST", 5}, {"CONTINUE", 8}, {"CASE", 4}, {nullptr, 0}};
  static const Word kD[] = {{"DOUBLE", 6}, {"DO", 2}, {"DEFAULT", 7}, {nullptr, 0}};
  static const Word kE[] = {{"EXTERN", 6}, {"ELSE", 4}, {"ENUM", 4}, {nullptr, 0}};
  static const Word kF[] = {{"FLOAT", 5}, {"FOR", 3}, {"FAR", 3}, {nullptr, 0}};
  static const Word kG[] = {{"GOTO", 4}, {nullptr, 0}};
  static const Word kI[] = {{"INT", 3}, {"IF", 2}, {"INTERRUPT", 9}, {nullptr, 0}};
  static const Word kL[] = {{"LONG", 4}, {nullptr, 0}};
  static const Word kN[] = {{"NEAR", 4}, {nullptr, 0}};
  static const Word kP[] = {{"PASCAL", 6}, {nullptr, 0}};
  static const Word kR[] = {{"RETURN", 6}, {"REGISTER", 8}, {nullptr, 0}};
  static const Word kS[] = {{"STRUCT", 6}, {"SHORT", 5}, {"STATIC", 6}, {"SIZEOF", 6}, {"SWITCH", 6}, {"SIGNED", 6}, {nullptr, 0}};
  static const Word kT[] = {{"TYPEDEF", 7}, {nullptr, 0}};
  static const Word kU[] = {{"UNION", 5}, {"UNSIGNED", 8}, {nullptr, 0}};
  static const Word kV[] = {{"VOID", 4}, {"VOLATILE", 8}, {nullptr, 0}};
  static const Word kW[] = {{"WHILE", 5}, {nullptr, 0}};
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
constexpr std::size_t kShortestWord = 2;  // "DO", "IF"

}  // namespace

const uint16_t kReservedLengths[26] = {
    // A      B       C                D                E       F       G       H  I
    0x0018, 0x0020, 0x0130, 0x00C4, 0x0050, 0x0028, 0x0010, 0, 0x020C,
    // J K  L       M  N       O  P       Q  R       S       T       U       V       W
    0, 0, 0x0010, 0, 0x0010, 0, 0x0040, 0, 0x0140, 0x0060, 0x0080, 0x0120, 0x0110, 0x0020,
    // X Y Z
    0, 0, 0};

int compare_reserved_words(const char* token, std::size_t length) {
  if (length > kLongestWord || length < kShortestWord) return 1;
  char upper[kLongestWord + 1];
  for (std::size_t i = 0; i < length; ++i) {
    char c = token[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  upper[length] = '\0';
  const Word* words = words_of(upper[0]);
  if (words == nullptr) return 1;
  for (; words->text != nullptr; ++words) {
    if (words->length == length && std::memcmp(upper, words->text, length) == 0) return 0;
  }
  return 1;
}

int is_cross_referenced(const char* token, const Settings& settings) {
  if (settings.xref_reserved) return 1;
  return compare_reserved_words(token, std::strlen(token));
}

}  // namespace qz
