/*
 * Turns lines of hexadecimal digits into text and back with a 16-bit running key. Both directions
 * combine each byte with the key's high byte, then step the key using the scrambled byte, which
 * both sides know, so they stay in step. LoadScrambledList decodes a whole file, restarting the
 * key on each line.
 */
#include "common/codec.h"

#include <stdexcept>

#include "common/hex_digit.h"
#include "common/text_file.h"

namespace pexa::common {

int HexDigitValue(char c) {
  const int code = static_cast<unsigned char>(c);
  return (c >= '0' && c <= '9') ? code - '0' : code - 55;
}

std::string HexToText(std::string_view line) {
  std::string text(line.size() / 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int value = HexDigitValue(line[2 * i]) * 16 + HexDigitValue(line[2 * i + 1]);
    // A stray digit can push the value past one byte: "GG" gives 16 * 16 + 16 = 272, kept as 0x10.
    text[i] = static_cast<char>(value & 0xFF);
  }
  return text;
}

std::string DecodeLine(std::string_view line, std::uint16_t startKey, const KeyStream& stream) {
  std::string text = HexToText(line);
  std::uint16_t key = startKey;
  for (char& c : text) {
    const auto scrambled = static_cast<std::uint8_t>(c);
    const auto high = static_cast<std::uint8_t>(key >> 8);
    // A byte equal to the high byte stands for itself, as XOR would give 0. With key 0x4100, 0x41
    // stays "A", while 0x03 becomes 0x42, "B", and the next key is made from 0x4103.
    if (scrambled == high) {
      key = stream.Next(key);
    } else {
      c = static_cast<char>(scrambled ^ high);
      key = stream.Next(static_cast<std::uint16_t>(key + scrambled));
    }
  }
  return text;
}

std::string EncodeLine(std::string_view plain, std::uint16_t startKey, const KeyStream& stream) {
  std::string line;
  line.reserve(plain.size() * 2);
  std::uint16_t key = startKey;
  for (const char c : plain) {
    const auto byte = static_cast<std::uint8_t>(c);
    const auto high = static_cast<std::uint8_t>(key >> 8);
    std::uint8_t scrambled = high;
    // Must come before the NUL test: a zero byte under a zero high byte is encoded here.
    if (byte == high) {
      key = stream.Next(key);
    } else if (byte == 0) {
      throw std::invalid_argument("a NUL byte at position " + std::to_string(line.size() / 2) +
                                  " cannot be scrambled with this key");
    } else {
      scrambled = static_cast<std::uint8_t>(byte ^ high);
      key = stream.Next(static_cast<std::uint16_t>(key + scrambled));
    }
    line += kUpperHexDigits[scrambled >> 4];
    line += kUpperHexDigits[scrambled & 0x0F];
  }
  return line;
}

void LoadScrambledList(const std::filesystem::path& file, std::uint16_t startKey, const KeyStream& stream,
                       std::vector<std::string>& target) {
  const std::vector<std::string> lines = ReadTextLines(file);
  target.reserve(target.size() + lines.size());
  for (const std::string& line : lines) {
    target.push_back(DecodeLine(line, startKey, stream));
  }
}

}  // namespace pexa::common
