// A file system inside an image as Windows shows it: listings (names, folders, sizes, streams,
// attributes, nothing of the file system's own), lookups that ignore case as Windows does, reads at
// any offset, where a file's data lies on the disk, and reads from several threads at once.

#include "common/disk_image/image_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "common/disk_image/disk_image.h"
#include "tests/disk_image/disk_images.h"
#include "tests/support/temp_dir.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;
namespace attribute = disk_image::windows_attribute;
using disk_image::DiskImage;
using disk_image::FileSystemKind;
using disk_image::ImageEntry;
using disk_image::ImageFileSystem;

// Sorted, so the comparisons don't depend on the order in which a file system stores its entries.
std::vector<std::string> Names(const std::vector<ImageEntry>& entries) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const ImageEntry& entry : entries) {
    names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Matches the exact case, unlike Find. The pointer leads into entries and is good only while that
// vector lives unchanged; it is null if no name matches.
const ImageEntry* Named(const std::vector<ImageEntry>& entries, std::string_view name) {
  const auto at =
      std::find_if(entries.begin(), entries.end(), [&](const ImageEntry& e) { return e.name == name; });
  return at == entries.end() ? nullptr : &*at;
}

// Reads the unnamed stream. The result is cut to the bytes the read reported, so a read across the
// end gives a shorter string. A failure is recorded without ending the test, and the result is
// then empty.
std::string Read(const ImageFileSystem& fs, disk_image::FileId id, std::uint64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  auto read = fs.Read(id, {}, offset, std::as_writable_bytes(std::span(bytes)));
  EXPECT_TRUE(read.Ok()) << (read.Ok() ? "" : read.Failure().text);
  bytes.resize(read.Ok() ? *read : 0);
  return bytes;
}

// Goes to the file directly, past the image layer, which makes it an independent check of an
// offset that layer reports. gcount() trims the result if the file ends early.
std::string FileBytes(const fs::path& file, std::uint64_t offset, std::size_t count) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Opens the raw form of the shared disk afresh for each test. A skip or a failed ASSERT in SetUp
// keeps the test body from running, so the tests can use c_ without a null check.
class NtfsImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    raw_ = test::WindowsDisk().Image(test::ImageFormat::kRaw);
    auto opened = DiskImage::Open(raw_);
    ASSERT_TRUE(opened.Ok()) << opened.Failure().text;
    image_ = std::make_unique<DiskImage>(std::move(*opened));
    c_ = image_->FileSystem('C');
    ASSERT_NE(c_, nullptr);
  }

  fs::path raw_;
  std::unique_ptr<DiskImage> image_;
  // Declared after image_, so it is released before the image is destroyed.
  std::shared_ptr<const ImageFileSystem> c_;
};

TEST_F(NtfsImageTest, ListsAFolderAsWindowsDoes) {
  // The root: the folders made, none of NTFS's own files ($MFT, $Extend, ...), no "." or "..".
  const auto root = c_->List("\\");
  ASSERT_TRUE(root.Ok()) << root.Failure().text;
  for (const std::string& name : Names(*root)) {
    EXPECT_FALSE(name.starts_with("$")) << name;
    EXPECT_NE(name, ".");
  }
  // These must be ASSERTs: the lines below dereference the same lookups, which give null for a
  // missing name.
  ASSERT_NE(Named(*root, "Windows"), nullptr);
  ASSERT_NE(Named(*root, "Users"), nullptr);
  EXPECT_TRUE(Named(*root, "Windows")->isFolder);
  EXPECT_TRUE(Named(*root, "Windows")->Has(attribute::kDirectory));

  const auto documents = c_->List("\\Users\\Alice\\Documents");
  ASSERT_TRUE(documents.Ok()) << documents.Failure().text;
  EXPECT_EQ(Names(*documents), std::vector<std::string>{"Ünïcödé.exe"});  // the long name, not the 8.3 one

  const auto downloads = c_->List("\\Users\\Alice\\Downloads");
  ASSERT_TRUE(downloads.Ok()) << downloads.Failure().text;
  const ImageEntry* report = Named(*downloads, "report.txt");
  ASSERT_NE(report, nullptr);
  EXPECT_FALSE(report->isFolder);
  // Both sizes come from the literals that WindowsPartitionFiles() plants, 17 bytes here and 26
  // for the stream, so they have to change together. The stream is reported beside the file's own
  // size, not added to it.
  EXPECT_EQ(report->size, std::string("quarterly figures").size());
  ASSERT_EQ(report->streams.size(), 1u);
  EXPECT_EQ(report->streams[0].name, "Zone.Identifier");
  EXPECT_EQ(report->streams[0].size, std::string("[ZoneTransfer]\r\nZoneId=3\r\n").size());
  EXPECT_FALSE(report->Has(attribute::kCompressed | attribute::kEncrypted | attribute::kReparsePoint |
                           attribute::kSparse | attribute::kDirectory));

  // A folder listed by its id is the same listing.
  const auto byId = c_->List(c_->Find("\\Users\\Alice\\Downloads")->entry.id);
  ASSERT_TRUE(byId.Ok());
  EXPECT_EQ(Names(*byId), Names(*downloads));

  // Listing a file has to fail rather than give an empty folder.
  const auto file = c_->List("\\Users\\Alice\\Downloads\\report.txt");
  EXPECT_FALSE(file.Ok());
}

TEST_F(NtfsImageTest, LooksPathsUpIgnoringCaseAsWindowsDoes) {
  const struct {
    const char* asked;
    const char* found;  // null: not there
  } cases[] = {
      {"\\Windows\\System32\\NotePad.exe", "\\Windows\\System32\\NotePad.exe"},
      {"\\WINDOWS\\system32\\notepad.EXE", "\\Windows\\System32\\NotePad.exe"},
      {"windows/System32/DRIVERS/etc/HOSTS", "\\Windows\\System32\\drivers\\etc\\hosts"},
      {"\\\\Users\\\\alice\\", "\\Users\\Alice"},
      {"\\users\\alice\\documents\\ÜNÏCÖDÉ.EXE", "\\Users\\Alice\\Documents\\Ünïcödé.exe"},
      {"\\", "\\"},
      {"", "\\"},
      {"\\Windows\\System32\\NotePad.exe\\inside", nullptr},  // a file is no folder
      {"\\Windows\\System33", nullptr},
      {"\\Users\\Alice\\Documents\\Unicode.exe", nullptr},  // folding is not stripping accents
      {"\\$MFT", nullptr},                                  // NTFS's own files are not Windows' files
      {"\\Users\\Alice\\Downloads\\report.txt:Zone.Identifier", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    const auto found = c_->Find(c.asked);
    if (c.found == nullptr) {
      // The message reads found->path only when the assertion fails, which is when a path was
      // found after all.
      ASSERT_FALSE(found.Ok()) << found->path;
      // The kind matters as well: a lookup that broke on a read error must not pass for a name
      // that isn't there.
      EXPECT_EQ(found.Failure().kind, common::ErrorKind::NotFound);
    } else {
      ASSERT_TRUE(found.Ok()) << found.Failure().text;
      EXPECT_EQ(found->path, c.found);
    }
  }
  EXPECT_EQ(c_->Find("\\")->entry.id, c_->RootId());
}

TEST_F(NtfsImageTest, ReadsAtAnyOffsetAndStopsAtTheEnd) {
  const auto big = c_->Find("\\Windows\\System32\\Big.dll");
  ASSERT_TRUE(big.Ok()) << big.Failure().text;
  const std::string expected = test::BigFileBytes();
  ASSERT_EQ(big->entry.size, expected.size());
  // The file is 307204 bytes long. The second read crosses a 4096-byte boundary, the third spans
  // many blocks, the fourth asks for 100 bytes where 10 are left, and the last two start at the
  // end and past it, where the result must be empty and not an error.
  const struct {
    std::uint64_t offset;
    std::size_t count;
  } reads[] = {{0, 2},
               {4095, 3},
               {70000, 100000},
               {expected.size() - 10, 100},
               {expected.size(), 10},
               {expected.size() + 4096, 10}};
  for (const auto& r : reads) {
    SCOPED_TRACE(std::to_string(r.offset) + "+" + std::to_string(r.count));
    // substr clips a count that runs over the end but throws for an offset beyond it, hence the
    // test on the offset first.
    const std::string want = r.offset < expected.size() ? expected.substr(r.offset, r.count) : "";
    EXPECT_EQ(Read(*c_, big->entry.id, r.offset, r.count), want);
  }
  // With an empty buffer there is nothing to read, yet an unknown stream must still be reported as
  // NotFound.
  std::string none;
  EXPECT_EQ(
      c_->Read(big->entry.id, "no such stream", 0, std::as_writable_bytes(std::span(none))).Failure().kind,
      common::ErrorKind::NotFound);
  const auto folder = c_->Find("\\Windows");
  std::string buffer(16, '\0');
  // A folder has no unnamed data to give, so this read must fail and not return zero bytes.
  EXPECT_FALSE(c_->Read(folder->entry.id, {}, 0, std::as_writable_bytes(std::span(buffer))).Ok());
}

TEST_F(NtfsImageTest, TellsWhereAFilesDataLiesOnTheDisk) {
  const auto big = c_->Find("\\Windows\\System32\\Big.dll");
  ASSERT_TRUE(big.Ok());
  const auto offset = c_->DataOffset(big->entry.id);
  ASSERT_TRUE(offset.has_value());
  // The offset counts from the start of the whole image, not of the partition, since it is used on
  // the raw file as it stands. Only the first 4096 bytes are compared, because a file's later
  // parts may lie elsewhere on the disk.
  EXPECT_EQ(FileBytes(raw_, *offset, 4096), test::BigFileBytes().substr(0, 4096));

  // A few bytes live inside the file's own record: no place of their own on the disk.
  const auto small = c_->Find("\\Users\\Alice\\Downloads\\report.txt");
  EXPECT_FALSE(c_->DataOffset(small->entry.id).has_value());
}

// Eight threads share one ImageFileSystem and mix reads with listings. Each notes its last failure
// as text, and the main thread checks the notes once all have ended.
TEST_F(NtfsImageTest, ReadsFromSeveralThreadsAtOnce) {
  const auto big = c_->Find("\\Windows\\System32\\Big.dll");
  const auto threat = c_->Find("\\Users\\Alice\\Desktop\\Invoice.PDF.exe");
  ASSERT_TRUE(big.Ok() && threat.Ok());
  const std::string bigBytes = test::BigFileBytes();
  // Each thread writes only its own element and the vector never changes size, so no lock is
  // needed.
  std::vector<std::string> failures(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < failures.size(); ++t) {
    // t is copied because the loop goes on changing it. The rest is taken by reference, which
    // holds because the threads are joined before those locals go away.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const std::uint64_t at =
            (t * 7919 + static_cast<std::uint64_t>(round) * 104729) % (bigBytes.size() - 5000);
        std::string got(5000, '\0');
        const auto read = c_->Read(big->entry.id, {}, at, std::as_writable_bytes(std::span(got)));
        if (!read.Ok() || got != bigBytes.substr(at, 5000)) {
          failures[t] = "Big.dll at " + std::to_string(at);
        }
        const auto listed = c_->List("\\Users\\Alice\\Desktop");
        if (!listed.Ok() || Names(*listed) != std::vector<std::string>{"Invoice.PDF.exe"}) {
          failures[t] = "the Desktop listing";
        }
      }
    });
  }
  // The joins must come before failures is read; they also make the threads' writes visible here.
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (std::size_t t = 0; t < failures.size(); ++t) {
    EXPECT_EQ(failures[t], "") << "thread " << t;
  }
}

// A name holding a backslash (ntfs-3g writes one where Linux asked for it) stays one component of a
// path: the backslash shows as U+F05C, as Wine shows it, and the file is found by that name.
TEST(NtfsNameTest, ABackslashInANameShowsAsWinesCharacter) {
  if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  test::TempDir temp;
  // To Linux the backslash is an ordinary character, so this makes one file named back\slash.exe
  // directly in tree, not a folder with a file in it.
  test::WriteFile(temp / "tree" / "back\\slash.exe", "MZ behind a backslash");
  const fs::path image = temp / "ntfs.img";
  // Three steps joined by &&: an empty 8 MiB file, an NTFS file system in it, then the tree's
  // contents. The first step that fails ends the chain and gives the status. mkntfs needs -F
  // because its target is a plain file and not a block device.
  const auto made = test::RunCommand(
      "export PATH=$PATH:/usr/sbin:/sbin && truncate -s 8M " + test::ShellQuote(image.string()) +
      " && mkntfs -F -Q -q " + test::ShellQuote(image.string()) + " >/dev/null 2>&1 && " +
      test::ShellQuote(PEXA_TEST_NTFS_FILL) + " " + test::ShellQuote(image.string()) + " " +
      test::ShellQuote((temp / "tree").string()) + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  const auto opened = DiskImage::Open(image);
  ASSERT_TRUE(opened.Ok()) << opened.Failure().text;
  // The volume holds no Windows folder, so its letter is D and not C.
  const auto ntfs = opened->FileSystem('D');
  ASSERT_NE(ntfs, nullptr);
  // The three escaped bytes are U+F05C in UTF-8. The \x9C escape ends there because s is no hex
  // digit; a name going on with a letter from a to f would need the literal split in two.
  const std::string shown = "back\xEF\x81\x9Cslash.exe";
  const auto root = ntfs->List("\\");
  ASSERT_TRUE(root.Ok()) << root.Failure().text;
  EXPECT_EQ(Names(*root), std::vector<std::string>{shown});
  const auto found = ntfs->Find("\\BACK\xEF\x81\x9CSLASH.EXE");
  ASSERT_TRUE(found.Ok()) << found.Failure().text;
  EXPECT_EQ(found->path, "\\" + shown);
  EXPECT_EQ(Read(*ntfs, found->entry.id, 0, 100), "MZ behind a backslash");
  EXPECT_FALSE(ntfs->Find("\\back\\slash.exe").Ok());  // no folder "back"
}

// FAT12, FAT16 and FAT32 volumes (mkfs.vfat, filled by mtools) and an exFAT one (mkfs.exfat), each a
// bare file system without a partition table.
class FatImageTest : public ::testing::Test {
 protected:
  // The first tool that can't be found skips the test. The sbin folders are added because a normal
  // user's PATH often lacks them.
  void SetUp() override {
    for (const char* tool : {"mkfs.vfat", "mcopy", "mmd", "mattrib"}) {
      if (test::RunCommand(std::string("PATH=$PATH:/usr/sbin:/sbin command -v ") + tool + " >/dev/null")
              .status != 0) {
        GTEST_SKIP() << tool << " is not installed";
      }
    }
  }

  // Makes an image of kib KiB, so MakeFat(12, 2048) gives a 2 MiB fat12.img. If a step fails, that
  // is recorded but the path is still returned, and the caller then fails at opening or reading
  // it.
  fs::path MakeFat(int bits, int kib) {
    fs::path image = temp_ / ("fat" + std::to_string(bits) + ".img");
    // mtools work on the image file named by -i, so nothing has to be mounted. The spaces at both
    // ends let the option be spliced between a command and its arguments.
    const std::string i = " -i " + test::ShellQuote(image.string()) + " ";
    test::WriteFile(temp_ / "kernel32.dll", "MZ on FAT");
    test::WriteFile(temp_ / "long.txt", "a long name");
    // The order counts: the folders must exist before mcopy fills them, and the files before
    // mattrib marks them. The copy also renames kernel32.dll to Kernel32.DLL, a mixed case that
    // the test expects back.
    const std::string script =
        "export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1 && mkfs.vfat -C -F " + std::to_string(bits) +
        " " + test::ShellQuote(image.string()) + " " + std::to_string(kib) + " >/dev/null && mmd" + i +
        "::/Windows ::/Windows/System32 && mcopy" + i + test::ShellQuote((temp_ / "kernel32.dll").string()) +
        " ::/Windows/System32/Kernel32.DLL && mcopy" + i + test::ShellQuote((temp_ / "long.txt").string()) +
        " '::/Windows/A Long Name, Données.txt' && mattrib" + i +
        "+h +s ::/Windows/System32/Kernel32.DLL && mattrib" + i + "+r '::/Windows/A Long Name, Données.txt'";
    const auto made = test::RunCommand(script + " 2>&1");
    EXPECT_EQ(made.status, 0) << made.output;
    return image;
  }

  test::TempDir temp_;
};

TEST_F(FatImageTest, ReadsEachFatWithItsNamesAndAttributes) {
  // The number of clusters decides the FAT type, so the sizes are not free. FAT32 starts at 65525
  // clusters: 40000 KiB is 80000 sectors of 512 bytes, enough with one sector to a cluster.
  const struct {
    int bits;
    int kib;
    FileSystemKind kind;
  } cases[] = {{12, 2048, FileSystemKind::Fat12},
               {16, 16384, FileSystemKind::Fat16},
               {32, 40000, FileSystemKind::Fat32}};
  for (const auto& c : cases) {
    SCOPED_TRACE("FAT" + std::to_string(c.bits));
    const auto image = DiskImage::Open(MakeFat(c.bits, c.kib));
    ASSERT_TRUE(image.Ok()) << image.Failure().text;
    // A file system without a partition table still shows up as one partition.
    ASSERT_EQ(image->Partitions().size(), 1u);
    EXPECT_EQ(image->Partitions()[0].fileSystem, c.kind);
    EXPECT_EQ(image->Partitions()[0].letter, 'C');  // it holds a Windows folder
    const auto fat = image->FileSystem('C');
    ASSERT_NE(fat, nullptr);
    const auto windows = fat->List("\\windows");
    ASSERT_TRUE(windows.Ok()) << windows.Failure().text;
    EXPECT_EQ(Names(*windows), (std::vector<std::string>{"A Long Name, Données.txt", "System32"}));
    const ImageEntry* longName = Named(*windows, "A Long Name, Données.txt");
    ASSERT_NE(longName, nullptr);
    EXPECT_TRUE(longName->Has(attribute::kReadOnly));
    EXPECT_FALSE(longName->Has(attribute::kHidden));
    EXPECT_EQ(longName->size, 11u);

    const auto kernel = fat->Find("\\WINDOWS\\SYSTEM32\\kernel32.dll");
    ASSERT_TRUE(kernel.Ok()) << kernel.Failure().text;
    EXPECT_EQ(kernel->path, "\\Windows\\System32\\Kernel32.DLL");
    EXPECT_TRUE(kernel->entry.Has(attribute::kHidden));
    EXPECT_TRUE(kernel->entry.Has(attribute::kSystem));
    // FAT has no named streams, so the list is empty and not an error.
    EXPECT_TRUE(kernel->entry.streams.empty());
    // Asks for 100 bytes of a 9-byte file and gets the 9; the next read starts at offset 3, just
    // after "MZ ".
    EXPECT_EQ(Read(*fat, kernel->entry.id, 0, 100), "MZ on FAT");
    EXPECT_EQ(Read(*fat, kernel->entry.id, 3, 2), "on");

    // The FAT's own entries (The Sleuth Kit's $MBR, $FAT1, $OrphanFiles) are not files.
    const auto root = fat->List("\\");
    ASSERT_TRUE(root.Ok());
    EXPECT_EQ(Names(*root), std::vector<std::string>{"Windows"});
  }
}

TEST_F(FatImageTest, ExFatShowsNoneOfItsOwnEntries) {
  if (test::RunCommand("PATH=$PATH:/usr/sbin:/sbin command -v mkfs.exfat >/dev/null").status != 0) {
    GTEST_SKIP() << "mkfs.exfat is not installed";
  }
  const fs::path file = temp_ / "exfat.img";
  // The label is set on purpose: exFAT keeps it as an entry in the root folder, which the listing
  // below must leave out.
  const auto made = test::RunCommand("export PATH=$PATH:/usr/sbin:/sbin && truncate -s 8M " +
                                     test::ShellQuote(file.string()) + " && mkfs.exfat -L USB " +
                                     test::ShellQuote(file.string()) + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  const auto image = DiskImage::Open(file);
  ASSERT_TRUE(image.Ok()) << image.Failure().text;
  ASSERT_EQ(image->Partitions().size(), 1u);
  EXPECT_EQ(image->Partitions()[0].fileSystem, FileSystemKind::ExFat);
  EXPECT_EQ(image->Partitions()[0].letter, 'D');  // no Windows on it: no C:
  const auto root = image->FileSystem('D')->List("\\");
  ASSERT_TRUE(root.Ok()) << root.Failure().text;
  EXPECT_EQ(Names(*root), std::vector<std::string>{});  // no $ALLOC_BITMAP, no $UPCASE_TABLE, no label
  // What a listing hides must not be reachable by name either.
  EXPECT_FALSE(image->FileSystem('D')->Find("\\$UPCASE_TABLE").Ok());
}

}  // namespace
}  // namespace pexa
