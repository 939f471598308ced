#include <gtest/gtest.h>

#include "common/codec.h"
#include "common/vendor_config.h"
#include "tests/support/temp_dir.h"

namespace pexa {
namespace {

const std::string kSigtool = std::string(PEXA_PROGRAM_DIR) + "/pexa-sigtool";

test::CommandResult Sigtool(const std::string& args, const std::string& input) {
  return test::RunCommand("printf '%s' " + test::ShellQuote(input) + " | " + test::ShellQuote(kSigtool) +
                          " " + args);
}

TEST(SigtoolTranscode, RoundTripsEveryFamilyWithTheInstallationsKeys) {
  const CodecKeys keys = VendorConfig::Load(PEXA_PROGRAM_DIR).Codec();
  const struct {
    const char* family;
    std::uint16_t key;
  } families[] = {{"entry", keys.entryKey},
                  {"liblist", keys.libListKey},
                  {"threatname", keys.threatNameKey},
                  {"threatnet", keys.threatNetKey}};
  const std::string plain = "W,system32\\evil.exe\nPexa.TestFile.Demo\r\n\nlast without end";
  for (const auto& f : families) {
    const auto encoded = Sigtool(std::string("encode ") + f.family, plain);
    ASSERT_EQ(encoded.status, 0) << f.family;
    EXPECT_EQ(encoded.output, EncodeLine("W,system32\\evil.exe", f.key, keys.stream) + "\r\n" +
                                  EncodeLine("Pexa.TestFile.Demo", f.key, keys.stream) + "\r\n\r\n" +
                                  EncodeLine("last without end", f.key, keys.stream) + "\r\n");
    const auto decoded = Sigtool(std::string("decode ") + f.family, encoded.output);
    ASSERT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.output, "W,system32\\evil.exe\r\nPexa.TestFile.Demo\r\n\r\nlast without end\r\n");
  }
}

TEST(SigtoolTranscode, DecodeRefusesWhatEncodeCannotHaveWritten) {
  const struct {
    const char* input;
    const char* line;
  } cases[] = {
      {"ABC", "line 1:"},           // an odd number of digits
      {"4G41", "line 1:"},          // not a digit
      {"41\r\n4a\r\n", "line 2:"},  // lower case: the decoder reads it as another digit
      {"41\n\n 41\n", "line 3:"},   // a blank
  };
  for (const auto& c : cases) {
    const auto decoded = Sigtool("decode entry 2>&1", c.input);
    EXPECT_EQ(decoded.status, 1) << c.input;
    EXPECT_EQ(decoded.output.rfind(
                  std::string("pexa-sigtool: ") + c.line + " expected pairs of hexadecimal digits", 0),
              0u)
        << decoded.output;
  }
}

TEST(SigtoolTranscode, RefusesWithoutVendorIniOrWithAnUnknownFamily) {
  test::TempDir empty;
  const auto noConfig =
      Sigtool("--program-dir " + test::ShellQuote(empty.Path().string()) + " encode entry 2>&1", "x");
  EXPECT_EQ(noConfig.status, 1);
  EXPECT_NE(noConfig.output.find("vendor.ini is missing"), std::string::npos) << noConfig.output;

  test::WriteFile(empty / "vendor.ini", "[Codec]\nKeyMultiplier=1\n");
  const auto noKey =
      Sigtool("--program-dir " + test::ShellQuote(empty.Path().string()) + " encode entry 2>&1", "x");
  EXPECT_EQ(noKey.status, 1);
  EXPECT_NE(noKey.output.find("[Codec] KeyAddend"), std::string::npos) << noKey.output;

  EXPECT_EQ(Sigtool("encode nothing 2>/dev/null", "x").status, 2);
  EXPECT_EQ(Sigtool("2>/dev/null", "").status, 2);
}

}  // namespace
}  // namespace pexa
