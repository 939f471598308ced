// Every image format holds the same Windows disk: told by its content, its partitions where the table
// puts them with the letters Windows would give them, and its files found by their Windows paths and
// read back byte for byte.

#include <gtest/gtest.h>

#include <string>

#include "common/disk_image/disk_image.h"
#include "tests/disk_image/disk_images.h"

namespace pexa {
namespace {

using namespace std::string_literals;
using disk_image::DiskImage;
using disk_image::FileSystemKind;

// Pairs the format the test tools are asked to build with the one DiskImage must recognise; they
// are separate enums.
struct FormatCase {
  test::ImageFormat built;
  disk_image::ImageFormat told;
};

// Asks for 16 bytes more than size, so a read that runs past the end makes the result too long and
// fails the comparison. For a 26-byte stream it asks for 42 and must get 26.
std::string ReadAll(const disk_image::ImageFileSystem& fs, disk_image::FileId id, std::string_view stream,
                    std::size_t size) {
  std::string bytes(size + 16, '\0');
  auto read = fs.Read(id, stream, 0, std::as_writable_bytes(std::span(bytes)));
  EXPECT_TRUE(read.Ok()) << (read.Ok() ? "" : read.Failure().text);
  bytes.resize(read.Ok() ? *read : 0);
  return bytes;
}

// Each format is a parameter of the same test, so all are held to the same expectations.
class ImageFormatTest : public ::testing::TestWithParam<FormatCase> {
 protected:
  void SetUp() override {
    if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
  }
};

TEST_P(ImageFormatTest, FindsThePartitionsWithTheirLettersAndTheFilesByTheirWindowsPaths) {
  const auto image = DiskImage::Open(test::WindowsDisk().Image(GetParam().built));
  ASSERT_TRUE(image.Ok()) << image.Failure().text;
  EXPECT_EQ(image->Format(), GetParam().told);

  // EFI (FAT32), MSR (no file system, no letter), Windows, recovery, data.
  const auto planned = test::WindowsDisk().Partitions();
  const auto& partitions = image->Partitions();
  // Guards the loop below, which uses one index for partitions, planned and expected. A partition
  // added to the layout also needs a row in expected.
  ASSERT_EQ(partitions.size(), planned.size());
  // Letters follow disk order except for Windows: EFI takes D, MSR none, and recovery and data go
  // on with E and F after C.
  const struct {
    char letter;
    FileSystemKind kind;
  } expected[] = {{'D', FileSystemKind::Fat32},
                  {0, FileSystemKind::None},
                  {'C', FileSystemKind::Ntfs},
                  {'E', FileSystemKind::Ntfs},
                  {'F', FileSystemKind::Ntfs}};
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    SCOPED_TRACE("partition " + std::to_string(i + 1));
    EXPECT_EQ(partitions[i].index, static_cast<int>(i) + 1);
    EXPECT_EQ(partitions[i].offset, planned[i].offset);
    EXPECT_EQ(partitions[i].size, planned[i].size);
    EXPECT_EQ(partitions[i].letter, expected[i].letter);
    EXPECT_EQ(partitions[i].fileSystem, expected[i].kind);
    // A reason for being unreadable must be there exactly when no file system was recognised, here
    // for the MSR partition alone.
    EXPECT_EQ(partitions[i].unreadable.has_value(), expected[i].kind == FileSystemKind::None);
    EXPECT_FALSE(partitions[i].bitlocker);
  }

  // The letter is asked for in lower case, which must work as C does.
  const auto c = image->FileSystem('c');
  ASSERT_NE(c, nullptr);
  const auto threat = c->Find("\\users\\ALICE\\desktop\\invoice.pdf.EXE");
  ASSERT_TRUE(threat.Ok()) << threat.Failure().text;
  EXPECT_EQ(threat->path, "\\Users\\Alice\\Desktop\\Invoice.PDF.exe");
  // The content holds a zero byte, so the literal needs its s suffix for the comparison to cover
  // what follows.
  EXPECT_EQ(ReadAll(*c, threat->entry.id, {}, threat->entry.size), "MZ\x90\0 a made-up threat"s);

  const auto big = c->Find("\\Windows\\System32\\big.DLL");
  ASSERT_TRUE(big.Ok()) << big.Failure().text;
  EXPECT_EQ(ReadAll(*c, big->entry.id, {}, big->entry.size), test::BigFileBytes());

  const auto report = c->Find("\\Users\\Alice\\Downloads\\report.txt");
  ASSERT_TRUE(report.Ok()) << report.Failure().text;
  ASSERT_EQ(report->entry.streams.size(), 1u);
  EXPECT_EQ(report->entry.streams[0].name, "Zone.Identifier");
  // Stream names ignore case like file names. The size comes from the stream's own entry, since
  // the file's size covers only its unnamed data.
  EXPECT_EQ(ReadAll(*c, report->entry.id, "zone.identifier", report->entry.streams[0].size),
            "[ZoneTransfer]\r\nZoneId=3\r\n");

  const auto data = image->FileSystem('F');
  ASSERT_NE(data, nullptr);
  const auto setup = data->Find("\\SETUP.EXE");
  ASSERT_TRUE(setup.Ok()) << setup.Failure().text;
  EXPECT_EQ(ReadAll(*data, setup->entry.id, {}, setup->entry.size), "MZ an installer on the data partition");

  const auto efi = image->FileSystem('D');
  ASSERT_NE(efi, nullptr);
  EXPECT_TRUE(efi->Find("\\efi\\microsoft\\boot\\BOOTMGFW.EFI").Ok());
  // The last letter given is F. One that belongs to no partition gives null.
  EXPECT_EQ(image->FileSystem('G'), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ImageFormatTest,
    ::testing::Values(FormatCase{test::ImageFormat::kRaw, disk_image::ImageFormat::Raw},
                      FormatCase{test::ImageFormat::kSplitRaw, disk_image::ImageFormat::SplitRaw},
                      FormatCase{test::ImageFormat::kE01, disk_image::ImageFormat::Ewf},
                      FormatCase{test::ImageFormat::kVmdk, disk_image::ImageFormat::Vmdk},
                      FormatCase{test::ImageFormat::kVhd, disk_image::ImageFormat::Vhd},
                      FormatCase{test::ImageFormat::kVhdx, disk_image::ImageFormat::Vhdx},
                      FormatCase{test::ImageFormat::kQcow2, disk_image::ImageFormat::Qcow2}),
    [](const ::testing::TestParamInfo<FormatCase>& format) {
      // GoogleTest allows only letters, digits and underscores in a parameter's name, so the
      // spaces have to go.
      std::string name(test::FormatName(format.param.built));
      std::erase(name, ' ');
      return name;
    });

// An MBR disk as Windows installs it for BIOS: "System Reserved", Windows, recovery.
TEST(MbrImageTest, LettersFollowTheWindowsPartition) {
  if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  // Static, so the disk object is made once even if the test is repeated in the same run.
  static const test::CachedDisk mbr("disk-image-tests-mbr",
                                    test::WindowsMbrLayout(test::WindowsPartitionFiles()));
  const auto image = DiskImage::Open(mbr.Image(test::ImageFormat::kRaw));
  ASSERT_TRUE(image.Ok()) << image.Failure().text;
  ASSERT_EQ(image->Partitions().size(), 3u);
  // The first partition doesn't get C merely by coming first: the second holds Windows and takes
  // it, and the others follow from D.
  EXPECT_EQ(image->Partitions()[0].letter, 'D');
  EXPECT_EQ(image->Partitions()[1].letter, 'C');
  EXPECT_EQ(image->Partitions()[2].letter, 'E');
  EXPECT_TRUE(image->FileSystem('C')->Find("\\Windows\\System32\\notepad.exe").Ok());
  EXPECT_TRUE(image->FileSystem('D')->Find("\\bootmgr").Ok());
}

}  // namespace
}  // namespace pexa
