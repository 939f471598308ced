#include "common/database/winzip_aes.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  // Counter blocks are 16 bytes, decrypted in pieces of 64 KiB of reads of 512 KiB; any bytes stay
  // about their size when deflated, so these put the encrypted data itself on and beside those edges.
  const struct {
    std::size_t size;
    bool anyBytes;
  } cases[] = {{1, false},       {15, true},     {16, true},     {17, true},     {65519, true},
               {65531, true},    {65536, true},  {65541, true},  {131072, true}, {200003, false},
               {1 << 20, false}, {524200, true}, {524288, true}, {524360, true}, {(1 << 21) + 5, true}};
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

// An archive whose file is cut at `cut` once `readsBeforeCut` reads have been served: the reader has
// taken its size, end record and directory by then, and meets the cut while it reads the data.
class CutWhileRead final : public database::ArchiveBytes {
 public:
  CutWhileRead(std::string_view zip, std::size_t cut, int readsBeforeCut)
      : zip_(zip), cut_(cut), readsBeforeCut_(readsBeforeCut) {}
  [[nodiscard]] std::uint64_t Size() const override { return zip_.size(); }
  std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t size) override {
    const std::size_t end = readsBeforeCut_-- > 0 ? zip_.size() : cut_;
    if (offset >= end) {
      return 0;
    }
    return zip_.copy(into, std::min<std::size_t>(size, end - offset), static_cast<std::size_t>(offset));
  }

 private:
  std::string_view zip_;
  std::size_t cut_;
  int readsBeforeCut_;
};

std::uint32_t Read32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}
void Write32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<char>(value >> (8 * i));
  }
}

TEST_F(WinZipAes, AFileCutShortWhileItIsReadIsAnError) {
  const std::string text = Text(1 << 21, true);
  const std::string zip = Pack(text);
  const std::size_t descriptor = zip.rfind("PK\x07\x08");
  ASSERT_NE(descriptor, std::string::npos);
  const auto byte = [&zip](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[at]));
  };
  const std::size_t stored = 30 + (byte(26) | byte(27) << 8) + (byte(28) | byte(29) << 8);
  // The reader takes the end record, the directory and the member's local header before its data.
  constexpr int kDirectoryReads = 3;
  const std::size_t cuts[] = {
      stored + 5,                                  // in the salt
      stored + 18 + (std::size_t{512} << 10) - 1,  // one byte short of the first read's end
      stored + 18 + (std::size_t{512} << 10),      // at a read's end
      stored + 18 + (std::size_t{700} << 10),      // in the middle of a read
      descriptor - 10,                             // before the authentication code
      descriptor - 1,                              // in the authentication code
  };
  for (const std::size_t cut : cuts) {
    CutWhileRead bytes(zip, cut, kDirectoryReads);
    Collected data;
    try {
      database::ReadWinZipAes(bytes, password_, data);
      ADD_FAILURE() << "read whole though cut at " << cut;
    } catch (const database::WinZipAesError& error) {
      EXPECT_STREQ(error.what(), "the archive was cut short while it was read") << cut;
    }
  }
  CutWhileRead whole(zip, zip.size(), kDirectoryReads);
  Collected data;
  EXPECT_TRUE(database::ReadWinZipAes(whole, password_, data));
  EXPECT_TRUE(data.text == text);
}

TEST_F(WinZipAes, DataAfterTheEndOfTheCompressedStreamIsAnError) {
  // Bytes put between the deflated data and the authentication code, the archive's sizes and offsets
  // moved to match: they decrypt to bytes after the end of the stream, which is an error before the
  // authentication code is checked. The inflater reads a few bytes ahead, so the shortest count most.
  const std::string zip = Pack(Text(100000, false));
  const std::size_t descriptor = zip.rfind("PK\x07\x08");
  const std::size_t directory = zip.rfind("PK\x01\x02");
  const std::size_t end = zip.rfind("PK\x05\x06");
  ASSERT_NE(descriptor, std::string::npos);
  ASSERT_NE(directory, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  ASSERT_EQ(Read32(zip, end + 16), directory);
  for (const std::size_t extra : {1, 3, 7, 8, 9, 20}) {
    std::string longer = zip;
    longer.insert(descriptor - 10, std::string(extra, '\x5a'));
    Write32(longer, directory + extra + 20, Read32(zip, directory + 20) + static_cast<std::uint32_t>(extra));
    Write32(longer, end + extra + 16, static_cast<std::uint32_t>(directory + extra));
    ASSERT_TRUE(database::IsWinZipAesArchive(longer)) << extra;
    EXPECT_EQ(Read(longer, password_), "error: data after the end of the compressed stream") << extra;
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
