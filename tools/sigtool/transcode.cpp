#include "tools/sigtool/transcode.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/codec.h"
#include "common/text_file.h"
#include "common/vendor_config.h"
#include "tools/sigtool/usage.h"

namespace pexa::sigtool {
namespace {

std::optional<std::uint16_t> StartKey(const common::CodecKeys& keys, std::string_view family) {
  if (family == "entry") {
    return keys.entryKey;
  }
  if (family == "liblist") {
    return keys.libListKey;
  }
  if (family == "threatname") {
    return keys.threatNameKey;
  }
  if (family == "threatnet") {
    return keys.threatNetKey;
  }
  return std::nullopt;
}

// What EncodeLine writes: pairs of digits 0-9 and A-F. The decoder takes any other character for some
// digit and an odd last digit for nothing, so anything else would decode to plausible-looking garbage.
bool IsEncodedLine(std::string_view line) {
  return line.size() % 2 == 0 && std::all_of(line.begin(), line.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

int Transcode(const std::filesystem::path& programDir, std::string_view verb, std::string_view family) {
  const common::CodecKeys keys = common::VendorConfig::Load(programDir).Codec();
  const std::optional<std::uint16_t> key = StartKey(keys, family);
  if (!key) {
    std::cerr << "pexa-sigtool: unknown list family \"" << family << "\"\n" << kUsage;
    return 2;
  }
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  const std::vector<std::string> lines = common::SplitTextLines(input);
  if (verb == "decode") {
    // Checked before anything is written, so a refused input gives no output at all.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!IsEncodedLine(lines[i])) {
        std::cerr << "pexa-sigtool: line " << i + 1
                  << ": expected pairs of hexadecimal digits (0-9, A-F), as encode writes them\n";
        return 1;
      }
    }
  }
  for (const std::string& line : lines) {
    std::cout << (verb == "encode" ? common::EncodeLine(line, *key, keys.stream)
                                   : common::DecodeLine(line, *key, keys.stream))
              << "\r\n";
  }
  return 0;
}

}  // namespace pexa::sigtool
