#pragma once
// The signature list codec: every line of a scrambled list is hexadecimal digits spelling the bytes
// of the real text run through a 16-bit running-key stream. Each line starts again from the start key
// of its list family.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pexa::common {

// The two constants of the key stream; the same for every list and every program.
struct KeyStream {
  std::uint16_t multiplier = 0;
  std::uint16_t addend = 0;

  // Modulo 65536. The product of two 16-bit values needs 32 bits unsigned: promoted to int, as the
  // operands would be, it overflows for large keys.
  [[nodiscard]] std::uint16_t Next(std::uint16_t key) const {
    return static_cast<std::uint16_t>(std::uint32_t{key} * multiplier + addend);
  }
};

// "0"–"9" give 0–9; any other character gives its code minus 55 ("A"–"F" give 10–15). Nothing is
// rejected: a malformed digit simply yields a wrong byte.
int HexDigitValue(char c);

// One byte per pair of characters, high digit first, kept to its low 8 bits; an odd last digit is ignored.
std::string HexToText(std::string_view line);

std::string DecodeLine(std::string_view line, std::uint16_t startKey, const KeyStream& stream);

// The exact inverse of DecodeLine: upper-case hexadecimal digits, two per byte. A NUL byte has no
// encoding unless the key's high byte is 0 at that point (its only digit pair decodes to that high
// byte), so such a text throws std::invalid_argument rather than giving a line that decodes to another.
std::string EncodeLine(std::string_view plain, std::uint16_t startKey, const KeyStream& stream);

// Appends the decoded lines of a scrambled list file to `target`, in file order (an empty line gives
// an empty entry). Throws FileOpenError naming the file when it cannot be read; `target` then keeps
// what it held.
void LoadScrambledList(const std::filesystem::path& file, std::uint16_t startKey, const KeyStream& stream,
                       std::vector<std::string>& target);

}  // namespace pexa::common
