// Windows attributes an NTFS image keeps that the builder cannot write without a mount: a file
// compressed by NTFS, a sparse file and a cloud placeholder's reparse point, made through ntfs-3g on
// a mounted image, then read from the image file itself. Needs root and FUSE; skips otherwise.

#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <utility>

#include "common/disk_image/disk_image.h"
#include "tests/support/temp_dir.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;
namespace attribute = disk_image::windows_attribute;

// Passes the value most significant byte first, the order this ntfs-3g attribute takes: 0x00000810
// goes out as 00 00 08 10. A failed ASSERT leaves only this function, so the calling test records
// the failure and runs on.
void SetBigEndianAttributes(const fs::path& path, std::uint32_t attributes) {
  const std::array<unsigned char, 4> value{
      static_cast<unsigned char>(attributes >> 24), static_cast<unsigned char>(attributes >> 16),
      static_cast<unsigned char>(attributes >> 8), static_cast<unsigned char>(attributes)};
  ASSERT_EQ(::setxattr(path.c_str(), "system.ntfs_attrib_be", value.data(), value.size(), 0), 0) << path;
}

// Unmounts the image when the test leaves, however it leaves.
struct Unmount {
  explicit Unmount(fs::path where) : mount(std::move(where)) {}
  // Neither copied nor moved: a second object holding the same folder would unmount it a second
  // time.
  Unmount(const Unmount&) = delete;
  Unmount& operator=(const Unmount&) = delete;
  Unmount(Unmount&&) = delete;
  Unmount& operator=(Unmount&&) = delete;
  ~Unmount() {
    if (!done) {
      (void)test::RunCommand("umount " + test::ShellQuote(mount.string()) + " 2>/dev/null");
    }
  }
  fs::path mount;
  // Set once the test has unmounted the folder itself, which leaves the destructor nothing to do.
  bool done = false;
};

TEST(NtfsAttributesTest, CompressedSparseAndCloudPlaceholderFilesSayWhatTheyAre) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "mounting an NTFS image through ntfs-3g needs root";
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    GTEST_SKIP() << "no FUSE device here (/dev/fuse), so ntfs-3g cannot mount";
  }
  // mkntfs often lives in an sbin folder that an ordinary PATH leaves out, so those folders are
  // added for the search.
  if (test::RunCommand(
          "PATH=$PATH:/usr/sbin:/sbin command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null")
          .status != 0) {
    GTEST_SKIP() << "the ntfs-3g tools (mkntfs, ntfs-3g) are not installed";
  }
  test::TempDir temp;
  const fs::path image = temp / "ntfs.img";
  const fs::path mount = temp / "mount";
  fs::create_directories(mount);
  // The steps are joined by &&, so the first failure ends the chain and gives the status. -F lets
  // mkntfs format a plain file, and the compression option makes ntfs-3g compress new files in a
  // folder marked for it.
  const auto made =
      test::RunCommand("export PATH=$PATH:/usr/sbin:/sbin && truncate -s 16M " +
                       test::ShellQuote(image.string()) + " && mkntfs -F -Q -q " +
                       test::ShellQuote(image.string()) + " >/dev/null 2>&1 && ntfs-3g -o compression " +
                       test::ShellQuote(image.string()) + " " + test::ShellQuote(mount.string()) + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  // Built only once the mount has succeeded, and declared after temp: destruction runs in reverse
  // order, so the image is unmounted before the temporary folder's own destructor runs.
  Unmount unmount{mount};
  std::string packed;
  // Fifty different lines repeated 400 times compress well. One round is 10 lines of 7 bytes and
  // 40 of 8, 390 bytes, which makes 156000 in all.
  for (int i = 0; i < 20000; ++i) {
    packed += "line " + std::to_string(i % 50) + "\n";
  }
  {
    // A folder marked compressed: ntfs-3g compresses what is written into it.
    fs::create_directories(mount / "Comp");
    // The mark has to be on the folder before the file is created in it, because the new file
    // takes its compression from the folder.
    SetBigEndianAttributes(mount / "Comp", attribute::kCompressed | attribute::kDirectory);
    test::WriteFile(mount / "Comp" / "packed.log", packed);
    std::ofstream(mount / "sparse.bin").close();
    // Growing the empty file writes no data, so its 8 MiB are a hole.
    fs::resize_file(mount / "sparse.bin", std::uintmax_t{8} * 1024 * 1024);
    // A cloud placeholder: IO_REPARSE_TAG_CLOUD_6, four bytes of data.
    test::WriteFile(mount / "Cloud.docx", "");
    // The tag is stored little-endian, so 6A 00 00 90 is the 0x9000006A expected below. The data
    // length 4 follows in two bytes, then two reserved bytes, then the data.
    const std::array<unsigned char, 12> reparse{0x6A, 0x00, 0x00, 0x90, 4, 0, 0, 0, 'd', 'a', 't', 'a'};
    ASSERT_EQ(::setxattr((mount / "Cloud.docx").c_str(), "system.ntfs_reparse_data", reparse.data(),
                         reparse.size(), 0),
              0);
  }
  // Unmounting comes before the open, so that ntfs-3g has written everything out to the image
  // file. If it fails, done stays false and the guard tries once more.
  ASSERT_EQ(test::RunCommand("umount " + test::ShellQuote(mount.string())).status, 0);
  unmount.done = true;

  const auto opened = disk_image::DiskImage::Open(image);
  ASSERT_TRUE(opened.Ok()) << opened.Failure().text;
  // The image is a bare volume without a partition table, and its file system is asked for under
  // the letter D.
  const auto ntfs = opened->FileSystem('D');
  ASSERT_NE(ntfs, nullptr);

  // The case differs on purpose from Comp and packed.log as created: names are found whatever
  // their case.
  const auto compressed = ntfs->Find("\\comp\\PACKED.LOG");
  ASSERT_TRUE(compressed.Ok()) << compressed.Failure().text;
  EXPECT_TRUE(compressed->entry.Has(attribute::kCompressed));
  // The size is the length of the content, 156000 bytes, not the smaller space it takes when
  // compressed.
  EXPECT_EQ(compressed->entry.size, packed.size());
  std::string read(packed.size(), '\0');
  const auto got = ntfs->Read(compressed->entry.id, {}, 0, std::as_writable_bytes(std::span(read)));
  ASSERT_TRUE(got.Ok()) << got.Failure().text;
  EXPECT_EQ(*got, packed.size());
  // Compared inside EXPECT_TRUE so that a mismatch prints this short message and not two strings
  // of 156000 bytes.
  EXPECT_TRUE(read == packed) << "the decompressed bytes differ";

  const auto sparse = ntfs->Find("\\sparse.bin");
  ASSERT_TRUE(sparse.Ok());
  EXPECT_TRUE(sparse->entry.Has(attribute::kSparse));
  EXPECT_EQ(sparse->entry.size, 8u * 1024 * 1024);
  // Filled with 'x' first, so the zeros expected below can only come from the read, which starts
  // in the middle of the hole.
  std::string zeros(4096, 'x');
  ASSERT_TRUE(ntfs->Read(sparse->entry.id, {}, std::uint64_t{4} * 1024 * 1024,
                         std::as_writable_bytes(std::span(zeros)))
                  .Ok());
  EXPECT_EQ(zeros, std::string(4096, '\0'));
  EXPECT_FALSE(ntfs->DataOffset(sparse->entry.id).has_value());  // no byte of it is on the disk

  const auto cloud = ntfs->Find("\\cloud.DOCX");
  ASSERT_TRUE(cloud.Ok());
  EXPECT_TRUE(cloud->entry.Has(attribute::kReparsePoint));
  EXPECT_EQ(cloud->entry.reparseTag, 0x9000006Au);
  EXPECT_FALSE(compressed->entry.Has(attribute::kReparsePoint | attribute::kSparse | attribute::kEncrypted));
}

}  // namespace
}  // namespace pexa
