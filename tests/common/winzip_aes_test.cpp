#include "common/database/winzip_aes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/vendor_config.h"
#include "tests/support/temp_dir.h"

namespace pexa::common {
namespace {

namespace fs = std::filesystem;

class Collected final : public database::MemberData {
 public:
  void Expect(std::size_t bytes) override { expected += bytes; }
  void Append(std::string_view block) override { text.append(block); }
  std::string text;
  std::size_t expected = 0;
};

// Packs texts the way the database set's lists are packed: pexa-sigtool with the installation's vendor.ini.
class WinZipAes : public testing::Test {
 protected:
  WinZipAes() {
    fs::copy_file(fs::path(PEXA_PROGRAM_DIR) / "vendor.ini", dir_ / "vendor.ini");
    password_ = VendorConfig::Load(dir_.Path()).DatabasePassword();
  }

  std::string Pack(const std::string& text, const std::string& encryption = "aes256") {
    test::WriteFile(dir_ / "in.txt", text);
    const auto packed =
        test::RunCommand(test::ShellQuote(std::string(PEXA_PROGRAM_DIR) + "/pexa-sigtool") +
                         " --program-dir " + test::ShellQuote(dir_.Path().string()) + " pack --encryption " +
                         encryption + " " + test::ShellQuote((dir_ / "in.txt").string()) + " " +
                         test::ShellQuote((dir_ / "out.dat").string()) + " 2>&1");
    EXPECT_EQ(packed.status, 0) << packed.output;
    return test::ReadFile(dir_ / "out.dat");
  }

  // The text read back, or the error's text behind "error: ".
  std::string Read(const std::string& zip, const std::string& password) {
    Collected data;
    try {
      database::ReadWinZipAes(zip, password, data);
    } catch (const database::WinZipAesError& error) {
      return std::string("error: ") + error.what();
    }
    EXPECT_EQ(data.expected, data.text.size());
    return data.text;
  }

  test::TempDir dir_;
  std::string password_;
};

// A fixed pseudo-random text of hexadecimal lines, which deflate shrinks by half, or of any bytes,
// which it leaves as large as they were.
std::string Text(std::size_t size, bool anyBytes) {
  std::string text(size, '\0');
  std::uint64_t state = 88172645463325252ULL;
  for (std::size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    text[i] = anyBytes ? static_cast<char>(state) : (i % 13 == 12 ? '\n' : "0123456789ABCDEF"[state & 15]);
  }
  return text;
}

TEST_F(WinZipAes, ReadsBackEveryTextAroundBlockAndRunEdges) {
  // Counter blocks are 16 bytes and are decrypted in runs of 64 KiB; any bytes stay about their size
  // when deflated, so these put the encrypted data itself on and beside those edges.
  const struct {
    std::size_t size;
    bool anyBytes;
  } cases[] = {{1, false},    {15, true},    {16, true},     {17, true},      {65519, true},   {65531, true},
               {65536, true}, {65541, true}, {131072, true}, {200003, false}, {1 << 20, false}};
  for (const auto& [size, anyBytes] : cases) {
    const std::string text = Text(size, anyBytes);
    const std::string zip = Pack(text);
    EXPECT_TRUE(database::IsWinZipAesArchive(zip)) << size;
    EXPECT_TRUE(Read(zip, password_) == text) << size << (anyBytes ? " bytes" : " hexadecimal");
  }
}

TEST_F(WinZipAes, WrongPasswordAndDamageAreErrors) {
  const std::string text = Text(300000, false);
  const std::string zip = Pack(text);
  ASSERT_EQ(Read(zip, password_), text);
  // libarchive ends a member written as a stream with a data descriptor; the authentication code is the
  // last ten bytes before it.
  const std::size_t descriptor = zip.rfind("PK\x07\x08");
  ASSERT_NE(descriptor, std::string::npos);
  // The first member's data: its local header, name and extra fields, a 16-byte salt and the password
  // check, then the encrypted data.
  const auto byte = [&zip](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[at]));
  };
  const std::size_t firstEncrypted = 30 + (byte(26) | byte(27) << 8) + (byte(28) | byte(29) << 8) + 16 + 2;
  const auto flipped = [&zip](std::size_t at, char bits) {
    std::string damaged = zip;
    damaged[at] = static_cast<char>(damaged[at] ^ bits);
    return damaged;
  };
  const struct {
    const char* how;
    std::string zip;
    std::string password;
    const char* error;
  } cases[] = {
      {"salt changed", flipped(firstEncrypted - 3, 0x01), password_, "error: Incorrect passphrase"},
      {"another password", zip, password_ + "x", "error: Incorrect passphrase"},
      {"an empty password", zip, "", "error: Incorrect passphrase"},
      {"authentication code changed", flipped(descriptor - 1, 0x01), password_, "error: authentication code"},
      {"first encrypted byte changed", flipped(firstEncrypted, 0x40), password_, "error: "},
      {"encrypted byte in the middle changed", flipped(descriptor / 2, 0x01), password_, "error: "},
      {"last encrypted byte changed", flipped(descriptor - 11, 0x10), password_, "error: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read(c.zip, c.password).rfind(c.error, 0), 0u) << c.how << ": " << Read(c.zip, c.password);
  }
}

TEST_F(WinZipAes, OtherArchivesAreLeftToLibarchive) {
  const std::string zip = Pack("0123456789AB\r\n");
  const std::size_t directory = zip.rfind("PK\x01\x02");
  ASSERT_NE(directory, std::string::npos);
  const std::string cases[] = {
      Pack("0123456789AB\r\n", "zipcrypt"),
      Pack(""),                       // an empty list, which libarchive packs without encryption
      zip.substr(0, zip.size() - 1),  // the end record cut short
      zip.substr(0, directory),       // no central directory
      zip.substr(0, zip.size() / 2),  // cut in half
      std::string("PK\x05\x06", 4) + std::string(18, '\0'),  // no member
      "",
  };
  for (const std::string& other : cases) {
    EXPECT_FALSE(database::IsWinZipAesArchive(other)) << other.size();
    EXPECT_EQ(Read(other, password_).rfind("error: ", 0), 0u) << other.size();
  }
}

}  // namespace
}  // namespace pexa::common
