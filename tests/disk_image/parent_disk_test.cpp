// A VMDK that holds only the changes to a parent disk is refused with what to do, not read with the
// parent's blocks missing: the image names its parent, which is not ours to look for.

#include <gtest/gtest.h>

#include "common/disk_image/disk_image.h"
#include "tests/disk_image/disk_images.h"
#include "tests/support/temp_dir.h"

namespace pexa {
namespace {

TEST(ParentDiskTest, AVmdkOfChangesIsRefusedWithWhatToDo) {
  if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  test::TempDir temp;
  const auto made = test::RunCommand("cd '" + temp.Path().string() + "' && cp '" +
                                     test::WindowsDisk().Image(test::ImageFormat::kVmdk).string() +
                                     "' parent.vmdk && qemu-img create -q -f vmdk -b parent.vmdk -F vmdk "
                                     "changes.vmdk 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  const auto image = disk_image::DiskImage::Open(temp / "changes.vmdk");
  ASSERT_FALSE(image.Ok()) << "a VMDK of changes opens";
  EXPECT_EQ(image.Failure().kind, common::ErrorKind::Unreadable);
  EXPECT_NE(image.Failure().text.find("holds only the changes to a parent disk"), std::string::npos)
      << image.Failure().text;
  EXPECT_NE(image.Failure().text.find("qemu-img convert"), std::string::npos) << image.Failure().text;
}

}  // namespace
}  // namespace pexa
