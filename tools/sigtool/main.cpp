// pexa-sigtool: the vendor's tool for the database set. It encodes and decodes scrambled list lines
// with the start keys of this installation's vendor.ini.

#include <cstdint>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/codec.h"
#include "common/text_file.h"
#include "common/vendor_config.h"
#include "platform/process.h"

namespace {

constexpr std::string_view kUsage =
    "usage: pexa-sigtool [--program-dir DIR] COMMAND ...\n"
    "commands:\n"
    "  encode FAMILY    scramble the lines of standard input (FAMILY: entry, liblist, threatname, threatnet)\n"
    "  decode FAMILY    unscramble the lines of standard input\n";

std::optional<std::uint16_t> StartKey(const pexa::CodecKeys& keys, std::string_view family) {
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

int Transcode(const std::filesystem::path& programDir, std::string_view verb, std::string_view family) {
  const pexa::CodecKeys keys = pexa::VendorConfig::Load(programDir).Codec();
  const std::optional<std::uint16_t> key = StartKey(keys, family);
  if (!key) {
    std::cerr << "pexa-sigtool: unknown list family \"" << family << "\"\n" << kUsage;
    return 2;
  }
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  for (const std::string& line : pexa::SplitTextLines(input)) {
    std::cout << (verb == "encode" ? pexa::EncodeLine(line, *key, keys.stream)
                                   : pexa::DecodeLine(line, *key, keys.stream))
              << "\r\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::filesystem::path programDir = pexa::platform::ProgramDirectory();
  if (args.size() >= 2 && args[0] == "--program-dir") {
    programDir = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  try {
    if (args.size() == 2 && (args[0] == "encode" || args[0] == "decode")) {
      return Transcode(programDir, args[0], args[1]);
    }
    std::cerr << kUsage;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "pexa-sigtool: " << error.what() << "\n";
    return 1;
  }
}
