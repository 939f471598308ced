#include "common/database/packed_zip_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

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

// The archive with the bits of one byte changed.
std::string Flipped(const std::string& zip, std::size_t at, char bits) {
  std::string damaged = zip;
  damaged[at] = static_cast<char>(damaged[at] ^ bits);
  return damaged;
}

// An archive read with a password, and the start of the error it must give.
struct DamageCase {
  const char* how;
  std::string zip;
  std::string password;
  const char* error;
};

// Packs texts the way the database set's lists are packed: pexa-sigtool with the installation's vendor.ini.
class PackedZipReader : public testing::Test {
 protected:
  PackedZipReader() {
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
  static std::string Read(const std::string& zip, const std::string& password) {
    Collected data;
    try {
      database::ReadPackedZip(zip, password, data);
    } catch (const database::PackedZipError& error) {
      return std::string("error: ") + error.what();
    }
    EXPECT_EQ(data.expected, data.text.size());
    return data.text;
  }

  // Each case read gives the error it names.
  static void ExpectErrors(std::span<const DamageCase> cases) {
    for (const DamageCase& c : cases) {
      const std::string read = Read(c.zip, c.password);
      EXPECT_EQ(read.rfind(c.error, 0), 0u) << c.how << ": " << read;
    }
  }

  test::TempDir dir_;
  std::string password_;
};

// Where a packed member's parts lie for each encryption: WinZip AES-256 puts a 16-byte salt and a
// two-byte password check before the encrypted data and a ten-byte authentication code after it; the
// traditional encryption puts a 12-byte header before it and nothing after.
struct Layout {
  const char* encryption;
  std::size_t head;
  std::size_t tail;
};
constexpr Layout kLayouts[] = {{"aes256", 16 + 2, 10}, {"zipcrypt", 12, 0}};

// Where the first member's stored data (its encryption's header first) begins: behind its local
// header, name and extra fields.
std::size_t StoredDataOf(const std::string& zip) {
  const auto byte = [&zip](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[at]));
  };
  return 30 + (byte(26) | byte(27) << 8) + (byte(28) | byte(29) << 8);
}

// A zip of `members` (name, text) written by libarchive, the writer pexa-sigtool uses, with `options`:
// for the forms pexa-sigtool does not write, several members or stored ones.
std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& members, const char* options,
                  const std::string& password) {
  struct WriterDeleter {
    void operator()(archive* writer) const { archive_write_free(writer); }
  };
  struct EntryDeleter {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
  };
  std::string zip;
  const std::unique_ptr<archive, WriterDeleter> writer(archive_write_new());
  const auto append = [](archive*, void* into, const void* bytes, size_t size) -> la_ssize_t {
    static_cast<std::string*>(into)->append(static_cast<const char*>(bytes), size);
    return static_cast<la_ssize_t>(size);
  };
  EXPECT_EQ(archive_write_set_format_zip(writer.get()), ARCHIVE_OK);
  EXPECT_EQ(archive_write_set_options(writer.get(), options), ARCHIVE_OK) << options;
  EXPECT_EQ(archive_write_set_passphrase(writer.get(), password.c_str()), ARCHIVE_OK);
  EXPECT_EQ(archive_write_set_bytes_in_last_block(writer.get(), 1), ARCHIVE_OK);
  EXPECT_EQ(archive_write_open(writer.get(), &zip, nullptr, append, nullptr), ARCHIVE_OK);
  for (const auto& [name, text] : members) {
    const std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(text.size()));
    EXPECT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK);
    EXPECT_EQ(archive_write_data(writer.get(), text.data(), text.size()),
              static_cast<la_ssize_t>(text.size()));
  }
  EXPECT_EQ(archive_write_close(writer.get()), ARCHIVE_OK);
  return zip;
}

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

TEST_F(PackedZipReader, ReadsBackEveryTextAroundBlockAndRunEdges) {
  // Counter blocks are 16 bytes, decrypted in pieces of 64 KiB of reads of 512 KiB; any bytes stay
  // about their size when deflated, so these put the encrypted data itself on and beside those edges,
  // for each encryption.
  const struct {
    std::size_t size;
    bool anyBytes;
  } cases[] = {{1, false},       {15, true},     {16, true},     {17, true},     {65519, true},
               {65531, true},    {65536, true},  {65541, true},  {131072, true}, {200003, false},
               {1 << 20, false}, {524200, true}, {524288, true}, {524360, true}, {(1 << 21) + 5, true}};
  for (const Layout& layout : kLayouts) {
    for (const auto& [size, anyBytes] : cases) {
      const std::string text = Text(size, anyBytes);
      const std::string zip = Pack(text, layout.encryption);
      EXPECT_TRUE(database::IsPackedZip(zip)) << layout.encryption << " " << size;
      EXPECT_TRUE(Read(zip, password_) == text)
          << layout.encryption << " " << size << (anyBytes ? " bytes" : " hexadecimal");
    }
  }
}

TEST_F(PackedZipReader, WrongPasswordAndDamageAreAesErrors) {
  const std::string text = Text(300000, false);
  const std::string zip = Pack(text);
  ASSERT_EQ(Read(zip, password_), text);
  // libarchive ends a member written as a stream with a data descriptor; the authentication code is the
  // last ten bytes before it.
  const std::size_t descriptor = zip.rfind("PK\x07\x08");
  ASSERT_NE(descriptor, std::string::npos);
  // The first member's data: its local header, name and extra fields, a 16-byte salt and the password
  // check, then the encrypted data.
  const std::size_t firstEncrypted = StoredDataOf(zip) + 16 + 2;
  const auto flipped = [&zip](std::size_t at, char bits) { return Flipped(zip, at, bits); };
  const DamageCase cases[] = {
      {"salt changed", flipped(firstEncrypted - 3, 0x01), password_, "error: Incorrect passphrase"},
      {"another password", zip, password_ + "x", "error: Incorrect passphrase"},
      {"an empty password", zip, "", "error: Incorrect passphrase"},
      {"authentication code changed", flipped(descriptor - 1, 0x01), password_, "error: authentication code"},
      {"first encrypted byte changed", flipped(firstEncrypted, 0x40), password_, "error: "},
      {"encrypted byte in the middle changed", flipped(descriptor / 2, 0x01), password_, "error: "},
      {"last encrypted byte changed", flipped(descriptor - 11, 0x10), password_, "error: "},
  };
  ExpectErrors(cases);
}

TEST_F(PackedZipReader, WrongPasswordAndDamageAreTraditionalErrors) {
  const std::string text = Text(300000, false);
  const std::string zip = Pack(text, "zipcrypt");
  ASSERT_EQ(Read(zip, password_), text);
  const std::size_t descriptor = zip.rfind("PK\x07\x08");
  const std::size_t directory = zip.rfind("PK\x01\x02");
  ASSERT_NE(descriptor, std::string::npos);
  ASSERT_NE(directory, std::string::npos);
  const std::size_t header = StoredDataOf(zip);
  const auto flipped = [&zip](std::size_t at, char bits) { return Flipped(zip, at, bits); };
  const DamageCase cases[] = {
      // The header's last byte decrypts to the password check: changed, it can never match.
      {"password check changed", flipped(header + 11, 0x01), password_, "error: Incorrect passphrase"},
      // The data's checksum as the directory gives it, the only guard of the data: the check byte of a
      // member written as a stream is the file time's, so the changed checksum is all that is wrong.
      {"checksum changed", flipped(directory + 16, 0x01), password_, "error: CRC mismatch"},
      {"first encrypted byte changed", flipped(header + 12, 0x40), password_, "error: "},
      {"encrypted byte in the middle changed", flipped(descriptor / 2, 0x01), password_, "error: "},
      // Its low bit is data: the last byte's padding lies in its high bits.
      {"last encrypted byte changed", flipped(descriptor - 1, 0x01), password_, "error: "},
  };
  ExpectErrors(cases);
  // The password is checked with one byte, so one wrong password in 256 passes the check and is refused
  // only by the data that follows: whichever way, no wrong password reads.
  int refusedAtTheCheck = 0;
  for (int i = 0; i < 64; ++i) {
    const std::string error = Read(zip, password_ + std::to_string(i));
    EXPECT_EQ(error.rfind("error: ", 0), 0u) << i;
    refusedAtTheCheck += error == "error: Incorrect passphrase" ? 1 : 0;
  }
  EXPECT_GE(refusedAtTheCheck, 56);
}

TEST_F(PackedZipReader, ReadsSeveralAndStoredTraditionalMembers) {
  const std::string first = Text(70000, false);
  const std::string second = Text(600000, true);
  const struct {
    const char* options;
    bool stored;
  } forms[] = {{"zip:encryption=zipcrypt", false}, {"zip:encryption=zipcrypt,zip:compression=store", true}};
  for (const auto& [options, stored] : forms) {
    const std::string zip = ZipOf({{"a.txt", first}, {"b.txt", second}}, options, password_);
    ASSERT_TRUE(database::IsPackedZip(zip)) << options;
    EXPECT_TRUE(Read(zip, password_) == first + second) << options;
    EXPECT_EQ(Read(zip, password_ + "x").rfind("error: ", 0), 0u) << options;
    if (stored) {
      // Nothing but the checksum guards stored data: a changed byte decrypts, with every byte after it,
      // to other bytes of the same count.
      const std::size_t inTheSecond = zip.find("b.txt") + 1000;  // behind its headers, well inside its data
      std::string damaged = zip;
      damaged[inTheSecond] = static_cast<char>(damaged[inTheSecond] ^ 0x01);
      EXPECT_EQ(Read(damaged, password_).substr(0, 64), "error: CRC mismatch");  // not the text, if read
    }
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

TEST_F(PackedZipReader, AFileCutShortWhileItIsReadIsAnError) {
  const std::string text = Text(1 << 21, true);
  for (const Layout& layout : kLayouts) {
    const std::string zip = Pack(text, layout.encryption);
    const std::size_t descriptor = zip.rfind("PK\x07\x08");
    ASSERT_NE(descriptor, std::string::npos);
    const std::size_t stored = StoredDataOf(zip);
    const std::size_t data = stored + layout.head;
    // The reader takes the end record, the directory and the member's local header before its data.
    constexpr int kDirectoryReads = 3;
    std::vector<std::size_t> cuts = {
        stored + 5,                           // in the salt or the header
        data + (std::size_t{512} << 10) - 1,  // one byte short of the first read's end
        data + (std::size_t{512} << 10),      // at a read's end
        data + (std::size_t{700} << 10),      // in the middle of a read
        descriptor - layout.tail - 1,         // without the last encrypted byte
    };
    if (layout.tail > 0) {
      cuts.push_back(descriptor - layout.tail);  // before the authentication code
      cuts.push_back(descriptor - 1);            // in the authentication code
    }
    for (const std::size_t cut : cuts) {
      CutWhileRead bytes(zip, cut, kDirectoryReads);
      Collected collected;
      try {
        database::ReadPackedZip(bytes, password_, collected);
        ADD_FAILURE() << layout.encryption << ": read whole though cut at " << cut;
      } catch (const database::PackedZipError& error) {
        EXPECT_STREQ(error.what(), "the archive was cut short while it was read") << layout.encryption << cut;
      }
    }
    CutWhileRead whole(zip, zip.size(), kDirectoryReads);
    Collected collected;
    EXPECT_TRUE(database::ReadPackedZip(whole, password_, collected)) << layout.encryption;
    EXPECT_TRUE(collected.text == text) << layout.encryption;
  }
}

TEST_F(PackedZipReader, DataAfterTheEndOfTheCompressedStreamIsAnError) {
  // Bytes put between the deflated data and the authentication code, or behind the traditional data,
  // the archive's sizes and offsets moved to match: they decrypt to bytes after the end of the stream,
  // which is an error before the authentication code or the checksum is checked. The inflater reads a
  // few bytes ahead, so the shortest count most.
  for (const Layout& layout : kLayouts) {
    const std::string zip = Pack(Text(100000, false), layout.encryption);
    const std::size_t descriptor = zip.rfind("PK\x07\x08");
    const std::size_t directory = zip.rfind("PK\x01\x02");
    const std::size_t end = zip.rfind("PK\x05\x06");
    ASSERT_NE(descriptor, std::string::npos);
    ASSERT_NE(directory, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    ASSERT_EQ(Read32(zip, end + 16), directory);
    for (const std::size_t extra : {1, 3, 7, 8, 9, 20}) {
      std::string longer = zip;
      longer.insert(descriptor - layout.tail, std::string(extra, '\x5a'));
      Write32(longer, directory + extra + 20,
              Read32(zip, directory + 20) + static_cast<std::uint32_t>(extra));
      Write32(longer, end + extra + 16, static_cast<std::uint32_t>(directory + extra));
      ASSERT_TRUE(database::IsPackedZip(longer)) << layout.encryption << " " << extra;
      EXPECT_EQ(Read(longer, password_), "error: data after the end of the compressed stream")
          << layout.encryption << " " << extra;
    }
  }
}

TEST_F(PackedZipReader, OtherArchivesAreLeftToLibarchive) {
  const std::string zip = Pack("0123456789AB\r\n");
  const std::size_t directory = zip.rfind("PK\x01\x02");
  ASSERT_NE(directory, std::string::npos);
  const std::string cases[] = {
      Pack(""),                       // an empty list, which libarchive packs without encryption
      zip.substr(0, zip.size() - 1),  // the end record cut short
      zip.substr(0, directory),       // no central directory
      zip.substr(0, zip.size() / 2),  // cut in half
      std::string("PK\x05\x06", 4) + std::string(18, '\0'),  // no member
      "",
  };
  for (const std::string& other : cases) {
    EXPECT_FALSE(database::IsPackedZip(other)) << other.size();
    EXPECT_EQ(Read(other, password_).rfind("error: ", 0), 0u) << other.size();
  }
}

}  // namespace
}  // namespace pexa::common
