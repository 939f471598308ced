#include "tools/sigtool/transcode.h"

#include <cstdint>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "common/codec.h"
#include "common/text_file.h"
#include "common/vendor_config.h"
#include "tools/sigtool/usage.h"

namespace pexa::sigtool {
namespace {

std::optional<std::uint16_t> StartKey(const CodecKeys& keys, std::string_view family) {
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

}  // namespace

int Transcode(const std::filesystem::path& programDir, std::string_view verb, std::string_view family) {
  const CodecKeys keys = VendorConfig::Load(programDir).Codec();
  const std::optional<std::uint16_t> key = StartKey(keys, family);
  if (!key) {
    std::cerr << "pexa-sigtool: unknown list family \"" << family << "\"\n" << kUsage;
    return 2;
  }
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  for (const std::string& line : SplitTextLines(input)) {
    std::cout << (verb == "encode" ? EncodeLine(line, *key, keys.stream)
                                   : DecodeLine(line, *key, keys.stream))
              << "\r\n";
  }
  return 0;
}

}  // namespace pexa::sigtool
