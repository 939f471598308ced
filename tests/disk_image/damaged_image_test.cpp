// Images that are cut short, damaged or no images at all: each ends with a reason that says what is
// wrong — for the whole image, or for the partitions it lost while the others read as ever — and never
// with a crash or a partition that reads as empty.

#include <gtest/gtest.h>

#include "common/disk_image/disk_image.h"
#include "tests/disk_image/disk_images.h"
#include "tests/support/temp_dir.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;
using disk_image::DiskImage;

enum class Harm { TruncatedToHalf, Damaged };

struct DamageCase {
  const char* name;
  test::ImageFormat format;
  Harm harm;
  std::uint64_t offset = 0;  // of the damage
  std::uint64_t bytes = 0;
  // The image does not open and says this; or (when empty) it opens and partition `partition` says
  // `reason`, while partition 1 (EFI) still reads.
  const char* openError = "";
  int partition = 0;
  const char* reason = "";
};

class DamagedImageTest : public ::testing::TestWithParam<DamageCase> {
 protected:
  void SetUp() override {
    if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
  }
  test::TempDir temp_;
};

TEST_P(DamagedImageTest, SaysWhatIsWrong) {
  const DamageCase& c = GetParam();
  const fs::path original = test::WindowsDisk().Image(c.format);
  // Same file name: a VMDK's descriptor names its extent by it.
  const fs::path copy = temp_ / original.filename();
  if (c.harm == Harm::TruncatedToHalf) {
    test::TruncatedCopy(original, copy, fs::file_size(original) / 2);
  } else {
    test::DamagedCopy(original, copy, c.offset, c.bytes);
  }
  const auto image = DiskImage::Open(copy);
  if (*c.openError != '\0') {
    ASSERT_FALSE(image.Ok());
    EXPECT_NE(image.Failure().text.find(c.openError), std::string::npos) << image.Failure().text;
    EXPECT_NE(image.Failure().text.find(copy.string()), std::string::npos) << image.Failure().text;
    return;
  }
  ASSERT_TRUE(image.Ok()) << image.Failure().text;
  ASSERT_GE(image->Partitions().size(), static_cast<std::size_t>(c.partition));
  const auto& harmed = image->Partitions()[static_cast<std::size_t>(c.partition) - 1];
  ASSERT_TRUE(harmed.unreadable.has_value()) << "partition " << c.partition << " reads";
  EXPECT_NE(harmed.unreadable->find(c.reason), std::string::npos) << *harmed.unreadable;
  if (harmed.letter != 0) {
    EXPECT_EQ(image->FileSystem(harmed.letter), nullptr);
  }
  const auto& efi = image->Partitions()[0];
  if (c.partition != 1) {
    ASSERT_NE(image->FileSystem(efi.letter), nullptr) << efi.unreadable.value_or("");
    EXPECT_TRUE(image->FileSystem(efi.letter)->Find("\\EFI\\Microsoft\\Boot\\bootmgfw.efi").Ok());
  }
}

constexpr std::uint64_t kWindowsPartition = 59768832;  // where the layout puts C: (partition 3)

INSTANTIATE_TEST_SUITE_P(
    Images, DamagedImageTest,
    ::testing::Values(
        DamageCase{"RawCutInsideWindows", test::ImageFormat::kRaw, Harm::TruncatedToHalf, 0, 0, "", 3,
                   "the image ends before this partition does"},
        DamageCase{"RawCutBeforeData", test::ImageFormat::kRaw, Harm::TruncatedToHalf, 0, 0, "", 5,
                   "the image ends before this partition does"},
        // libqcow would copy past its buffer reading a cluster the cut leaves short: refused whole.
        DamageCase{"Qcow2Cut", test::ImageFormat::kQcow2, Harm::TruncatedToHalf, 0, 0,
                   "lies past the file's end (a truncated image)"},
        DamageCase{"VhdxCut", test::ImageFormat::kVhdx, Harm::TruncatedToHalf, 0, 0, "", 5,
                   "a truncated or damaged image"},
        DamageCase{"VmdkCut", test::ImageFormat::kVmdk, Harm::TruncatedToHalf, 0, 0, "", 5,
                   "a truncated or damaged image"},
        DamageCase{"E01Cut", test::ImageFormat::kE01, Harm::TruncatedToHalf, 0, 0,
                   "a truncated or damaged E01 image"},
        DamageCase{"VhdCut", test::ImageFormat::kVhd, Harm::TruncatedToHalf, 0, 0,
                   "a truncated or damaged VHD image"},
        DamageCase{"Qcow2Header", test::ImageFormat::kQcow2, Harm::Damaged, 8, 100, "a damaged qcow2 image"},
        DamageCase{"VhdxHeaders", test::ImageFormat::kVhdx, Harm::Damaged, 65536, std::uint64_t{3} * 65536,
                   "a damaged VHDX image"},
        DamageCase{"NtfsBootSector", test::ImageFormat::kRaw, Harm::Damaged, kWindowsPartition, 512, "", 3,
                   "no file system it can read"}),
    [](const ::testing::TestParamInfo<DamageCase>& damage) { return std::string(damage.param.name); });

// GPT keeps a second header at the disk's end: with the first damaged the partitions are read from it;
// with both damaged, only the protective MBR is left, and the partition it names says so.
TEST(DamagedGptTest, TheBackupHeaderStandsInForTheFirst) {
  if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  test::TempDir temp;
  const fs::path raw = test::WindowsDisk().Image(test::ImageFormat::kRaw);
  const fs::path first = test::DamagedCopy(raw, temp / "first.raw", 512, 512);
  const auto recovered = DiskImage::Open(first);
  ASSERT_TRUE(recovered.Ok()) << recovered.Failure().text;
  ASSERT_EQ(recovered->Partitions().size(), 5u);
  ASSERT_NE(recovered->FileSystem('C'), nullptr);
  EXPECT_TRUE(recovered->FileSystem('C')->Find("\\Windows\\System32\\NotePad.exe").Ok());

  const fs::path both = test::DamagedCopy(first, temp / "both.raw", fs::file_size(first) - 512, 512);
  const auto lost = DiskImage::Open(both);
  ASSERT_TRUE(lost.Ok()) << lost.Failure().text;
  ASSERT_EQ(lost->Partitions().size(), 1u);
  EXPECT_NE(lost->Partitions()[0].unreadable.value_or("").find("GPT partition table is damaged"),
            std::string::npos)
      << lost->Partitions()[0].unreadable.value_or("(readable)");
}

TEST(NotAnImageTest, SaysWhyForEachKind) {
  test::TempDir temp;
  test::WriteFile(temp / "empty.img", "");
  test::WriteFile(temp / "short.img", std::string(100, 'x'));
  std::string junk;
  for (int i = 0; junk.size() < std::size_t{256} * 1024; ++i) {
    junk += std::to_string(i * 2654435761U);
  }
  test::WriteFile(temp / "junk.img", junk);
  fs::create_directories(temp / "folder.img");
  const struct {
    const char* file;
    common::ErrorKind kind;
    const char* says;
  } cases[] = {
      {"missing.img", common::ErrorKind::NotFound, "No such file"},
      {"folder.img", common::ErrorKind::Unreadable, "not a disk image file"},
      {"empty.img", common::ErrorKind::Damaged, "too short to be a disk image"},
      {"short.img", common::ErrorKind::Damaged, "too short to be a disk image"},
      {"junk.img", common::ErrorKind::Damaged, "no partition table, no NTFS, FAT or exFAT file system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto image = DiskImage::Open(temp / c.file);
    ASSERT_FALSE(image.Ok());
    EXPECT_EQ(image.Failure().kind, c.kind);
    EXPECT_NE(image.Failure().text.find(c.says), std::string::npos) << image.Failure().text;
  }
}

}  // namespace
}  // namespace pexa
