// Images and key files from someone who means harm: names a crafted file system stores that no Windows
// would (a separator inside a name), an image or a key that is a FIFO or a device. Each ends in a
// listing whose paths mean what they say, or in a clear refusal, never in a wait without end.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "common/disk_image/bitlocker_key.h"
#include "common/disk_image/disk_image.h"
#include "tests/disk_image/crafted_ntfs.h"
#include "tests/disk_image/disk_images.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_disk_image.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;
using disk_image::DiskImage;
using disk_image::ImageEntry;

const ImageEntry* Named(const std::vector<ImageEntry>& entries, std::string_view name) {
  for (const ImageEntry& entry : entries) {
    if (entry.name == name) {
      return &entry;
    }
  }
  return nullptr;
}

class HostileNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
  }
  test::TempDir temp_;
};

// A name holding "\" or "/" would read as folders: "Windows\System32\evil.exe" in the root would be
// reported, and looked up again, as the real C:\Windows\System32\evil.exe. It is listed in the form a
// drive's Linux names with a backslash take (U+F05C; U+F02F for "/"), and that form finds it again.
TEST_F(HostileNamesTest, ASeparatorInANameNamesNoOtherFile) {
  const fs::path ntfs = temp_ / "ntfs.img";
  test::MakeNtfsFile(ntfs, 16, "Names",
                     {{"Windows\\System32\\evil.exe", "MZ real"},
                      {"WindowsBSystem32Bevil.exe", "MZ forged by backslashes"},
                      {"WindowsSSystem32Sevil.exe", "MZ forged by slashes"},
                      {"Windows\\System32\\evil.exe:s", "MZ real stream"},
                      {"Windows\\System32\\evil.exe:aBb", "MZ forged stream"}});
  ASSERT_EQ(test::RenameInPlace(ntfs, u"WindowsBSystem32Bevil.exe", u"Windows\\System32\\evil.exe"), 2);
  ASSERT_EQ(test::RenameInPlace(ntfs, u"WindowsSSystem32Sevil.exe", u"Windows/System32/evil.exe"), 2);
  ASSERT_GE(test::RenameInPlace(ntfs, u"aBb", u"a\\b"), 1);

  const auto image = DiskImage::Open(ntfs);
  ASSERT_TRUE(image.Ok()) << image.Failure().text;
  ASSERT_EQ(image->Partitions().size(), 1U);
  const auto volume = image->FileSystem(image->Partitions()[0].letter);
  ASSERT_TRUE(volume);
  const auto real = volume->Find("\\Windows\\System32\\evil.exe");
  ASSERT_TRUE(real.Ok()) << real.Failure().text;
  const auto root = volume->List(volume->RootId());
  ASSERT_TRUE(root.Ok()) << root.Failure().text;

  const struct {
    const char* listed;
  } cases[] = {
      {"Windows\xEF\x81\x9CSystem32\xEF\x81\x9C"
       "evil.exe"},
      {"Windows\xEF\x80\xAFSystem32\xEF\x80\xAF"
       "evil.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed);
    const ImageEntry* forged = Named(*root, c.listed);
    ASSERT_NE(forged, nullptr);
    EXPECT_NE(forged->id, real->entry.id);
    const auto again = volume->Find(std::string("\\") + c.listed);
    ASSERT_TRUE(again.Ok()) << again.Failure().text;
    EXPECT_EQ(again->entry.id, forged->id);
    EXPECT_EQ(again->path, std::string("\\") + c.listed);
  }
  for (const ImageEntry& entry : *root) {
    EXPECT_EQ(entry.name.find_first_of("\\/"), std::string::npos) << entry.name;
  }

  // A stream's name is shown the same way and read by it.
  const auto real2 = volume->Find("\\Windows\\System32\\evil.exe");
  ASSERT_TRUE(real2.Ok());
  std::vector<std::string> streams;
  for (const auto& stream : real2->entry.streams) {
    streams.push_back(stream.name);
  }
  EXPECT_EQ(streams, (std::vector<std::string>{"a\xEF\x81\x9C"
                                               "b",
                                               "s"}));
  std::string bytes(64, '\0');
  const auto read = volume->Read(real2->entry.id,
                                 "a\xEF\x81\x9C"
                                 "b",
                                 0, std::as_writable_bytes(std::span(bytes)));
  ASSERT_TRUE(read.Ok()) << read.Failure().text;
  EXPECT_EQ(bytes.substr(0, *read), "MZ forged stream");
}

// Files that are no images and no key files in the usual sense: each is refused with a reason, without
// waiting on a writer that never comes or reading without end.
class SpecialFileTest : public ::testing::Test {
 protected:
  fs::path Fifo() {
    fs::path fifo = temp_ / "fifo";
    if (!fs::exists(fifo) && ::mkfifo(fifo.c_str(), 0600) != 0) {
      ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
    }
    return fifo;
  }
  test::TempDir temp_;
};

TEST_F(SpecialFileTest, AnImageThatIsNoRegularFileIsRefused) {
  const fs::path files[] = {Fifo(), "/dev/zero", temp_.Path()};
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const auto image = DiskImage::Open(file);
    ASSERT_FALSE(image.Ok());
    EXPECT_NE(image.Failure().text.find("not a disk image file"), std::string::npos) << image.Failure().text;
  }
}

TEST_F(SpecialFileTest, AKeyFileThatIsAFifoOrADeviceIsRefused) {
  const fs::path files[] = {Fifo(), "/dev/zero"};
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const auto recovery = disk_image::RecoveryKeyFromFile(file);
    EXPECT_FALSE(recovery.Ok());
    const auto password = disk_image::PasswordFromFile(file);
    EXPECT_FALSE(password.Ok());
    const auto startup = disk_image::StartupKeyFromFile(file);
    ASSERT_FALSE(startup.Ok());
    EXPECT_NE(startup.Failure().text.find("not a regular file"), std::string::npos) << startup.Failure().text;
  }
}

// The other files an image is made of, found beside it (an E01's next segments, the extents a VMDK
// descriptor names): a FIFO or a device among them is refused before any library waits on it.
TEST_F(SpecialFileTest, APartOfTheImageThatIsAFifoIsRefused) {
  if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const fs::path e01 = temp_ / "case.E01";
  fs::copy_file(test::WindowsDisk().Image(test::ImageFormat::kE01), e01);
  ASSERT_EQ(::mkfifo((temp_ / "case.E02").c_str(), 0600), 0);

  std::string descriptor =
      "# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\ncreateType=\"monolithicFlat\"\n\n"
      "# Extent description\nRW 131072 FLAT \"disk-flat.vmdk\" 0\nRW 131072 FLAT "
      "\"../elsewhere/disk-s002.vmdk\" 0\n\n"
      "ddb.virtualHWVersion = \"4\"\n";
  descriptor += "#" + std::string(600, ' ') + "\n";  // a descriptor shorter than a sector is no image
  const fs::path vmdk = temp_ / "disk.vmdk";
  std::ofstream(vmdk) << descriptor;
  std::ofstream(temp_ / "disk-flat.vmdk") << "";  // a regular extent: only the FIFO is refused
  ASSERT_EQ(::mkfifo((temp_ / "disk-s002.vmdk").c_str(), 0600), 0);

  const struct {
    fs::path image;
    fs::path part;
  } cases[] = {{e01, temp_ / "case.E02"}, {vmdk, temp_ / "disk-s002.vmdk"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image.string());
    const auto image = DiskImage::Open(c.image);
    ASSERT_FALSE(image.Ok());
    EXPECT_NE(image.Failure().text.find(c.part.string() + ", is not a regular file"), std::string::npos)
        << image.Failure().text;
  }
}

// A pipe that is written to, as `--password-file <(...)` gives one, is read as a file is.
TEST_F(SpecialFileTest, APasswordFromAPipeIsRead) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  constexpr std::string_view kLine = "pass word\nsecond line\n";
  ASSERT_EQ(::write(ends[1], kLine.data(), kLine.size()), static_cast<ssize_t>(kLine.size()));
  ::close(ends[1]);
  const auto password = disk_image::PasswordFromFile("/proc/self/fd/" + std::to_string(ends[0]));
  ::close(ends[0]);
  ASSERT_TRUE(password.Ok()) << password.Failure().text;
  EXPECT_EQ(password->secret.View(), "pass word");
}

}  // namespace
}  // namespace pexa
