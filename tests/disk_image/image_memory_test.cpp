// A damaged image costs no memory that stays: opening one that does not open, or reading what a cut
// image lost, again and again, leaves the memory in use where it was. A scan of a long damaged image
// fails thousands of reads; each one kept would grow the process without bound.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEXA_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PEXA_TEST_ADDRESS_SANITIZER 1
#endif
#if defined(PEXA_TEST_ADDRESS_SANITIZER)
// The sanitizer runtime's own count (declared here: GCC installs no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "common/disk_image/disk_image.h"
#include "tests/disk_image/disk_images.h"
#include "tests/support/temp_dir.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;
using disk_image::DiskImage;

// Bytes the program holds from malloc right now, and how many of them an open may seem to keep. The
// sanitizer's allocator counts exactly what is held. glibc's count also holds the freed blocks each
// thread caches for reuse (up to some hundred KiB, filled slowly over the first opens), so there the
// bound is looser, yet far below the error a failed read kept (some KiB per open).
#if defined(PEXA_TEST_ADDRESS_SANITIZER)
std::size_t MemoryInUse() {
  return __sanitizer_get_current_allocated_bytes();
}
constexpr int kOpens = 10;
constexpr std::size_t kSlackPerOpen = 16;
#else
std::size_t MemoryInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}
constexpr int kOpens = 100;
constexpr std::size_t kSlackPerOpen = 2048;
#endif

// A dynamic VHD cut in half with its footer put back at the new end: it opens, and the blocks its
// table places past the cut cannot be read.
fs::path VhdCutWithItsFooter(const fs::path& original, const fs::path& to) {
  std::string footer(512, '\0');
  std::ifstream in(original, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(fs::file_size(original) - footer.size()));
  in.read(footer.data(), static_cast<std::streamsize>(footer.size()));
  test::TruncatedCopy(original, to, fs::file_size(original) / 2);
  std::ofstream(to, std::ios::binary | std::ios::app)
      .write(footer.data(), static_cast<std::streamsize>(footer.size()));
  return to;
}

struct HarmCase {
  const char* name;
  test::ImageFormat format;
  // Makes the damaged copy in `folder` from the built image; `opens` says whether it still opens
  // (with partitions that lost their data) or is refused.
  fs::path (*harm)(const fs::path& original, const fs::path& folder);
  bool opens;
};

void PrintTo(const HarmCase& harm, std::ostream* out) {
  *out << harm.name;
}

class ImageMemoryTest : public ::testing::TestWithParam<HarmCase> {
 protected:
  void SetUp() override {
    if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
  }
  test::TempDir temp_;
};

TEST_P(ImageMemoryTest, OpeningADamagedImageAgainAndAgainKeepsNoMemory) {
  const HarmCase& c = GetParam();
  const fs::path damaged = c.harm(test::WindowsDisk().Image(c.format), temp_.Path());
  const auto openOnce = [&] {
    const auto image = DiskImage::Open(damaged);
    ASSERT_EQ(image.Ok(), c.opens) << (image.Ok() ? "it opens" : image.Failure().text);
    if (image.Ok()) {
      // The cut took the data partition's data: reading it is what fails.
      const auto& lost = image->Partitions().back();
      ASSERT_TRUE(lost.unreadable.has_value()) << "partition " << lost.index << " reads";
    }
  };
  // The first opens fill what the libraries keep once (tables, caches of the C library).
  for (int i = 0; i < 3; ++i) {
    openOnce();
  }
  const std::size_t before = MemoryInUse();
  for (int i = 0; i < kOpens; ++i) {
    openOnce();
    if (HasFatalFailure()) {
      return;
    }
  }
  const std::size_t after = MemoryInUse();
  EXPECT_LT(after, before + kOpens * kSlackPerOpen) << (after - before) / kOpens << " bytes kept per open";
}

INSTANTIATE_TEST_SUITE_P(Images, ImageMemoryTest,
                         ::testing::Values(
                             // A VMDK's descriptor names its extent file by the image's own name: under
                             // another name the extent is not there and the image does not open.
                             HarmCase{"VmdkWithoutItsExtent", test::ImageFormat::kVmdk,
                                      [](const fs::path& original, const fs::path& folder) {
                                        fs::path copy = folder / "renamed.vmdk";
                                        fs::copy_file(original, copy);
                                        return copy;
                                      },
                                      false},
                             HarmCase{"VmdkCut", test::ImageFormat::kVmdk,
                                      [](const fs::path& original, const fs::path& folder) {
                                        return test::TruncatedCopy(original, folder / original.filename(),
                                                                   fs::file_size(original) / 2);
                                      },
                                      true},
                             // A dynamic VHD keeps its header after the footer's copy in its first sector.
                             HarmCase{"VhdHeaderDamaged", test::ImageFormat::kVhd,
                                      [](const fs::path& original, const fs::path& folder) {
                                        return test::DamagedCopy(original, folder / original.filename(), 512,
                                                                 1024);
                                      },
                                      false},
                             HarmCase{"VhdCut", test::ImageFormat::kVhd,
                                      [](const fs::path& original, const fs::path& folder) {
                                        return VhdCutWithItsFooter(original, folder / original.filename());
                                      },
                                      true},
                             HarmCase{"VhdxCut", test::ImageFormat::kVhdx,
                                      [](const fs::path& original, const fs::path& folder) {
                                        return test::TruncatedCopy(original, folder / original.filename(),
                                                                   fs::file_size(original) / 2);
                                      },
                                      true}),
                         [](const ::testing::TestParamInfo<HarmCase>& harm) {
                           return std::string(harm.param.name);
                         });

}  // namespace
}  // namespace pexa
