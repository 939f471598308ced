#include "platform/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stop_token>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace pexa::platform {
namespace {

namespace fs = std::filesystem;

// What each reader makes of a file: the error of the read, 0 when it was read.
struct Reads {
  int first;
  int whole;
  int blocks;
};
Reads ReadEachWay(const FileAt& file) {
  std::string bytes;
  std::string content;
  return {ReadFirstBytes(file, 2, bytes), ReadWholeFile(file, content),
          ReadBlocks(file, [](const unsigned char*, std::size_t) { return true; })};
}

TEST(FileIo, OnlyRegularFilesAreReadAndNothingWaits) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo-with-writer").c_str(), 0644), 0);
  // A writer that holds the FIFO open and never writes (O_RDWR does not wait for a reader).
  const UniqueFd writer(::open((dir / "fifo-with-writer").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(writer.Valid());
  test::MakeFolders(dir.Path(), {"folder"});
  test::WriteFile(dir / "plain.exe", "MZ plain");
  const struct {
    fs::path target;  // what a link in the folder points to
    int error;
  } cases[] = {
      {dir / "fifo", kNotRegularFile},
      {dir / "fifo-with-writer", kNotRegularFile},
      {"/dev/zero", kNotRegularFile},
      {"/dev/ptmx", kNotRegularFile},
      {"/dev/pts/ptmx", kNotRegularFile},
      {"/dev/ttyS0", kNotRegularFile},
      {dir / "folder", EISDIR},
      {dir / "missing", ENOENT},
      {dir / "plain.exe", 0},
  };
  const UniqueFd folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int links = 0;
  for (const auto& c : cases) {
    if (c.error != ENOENT && !fs::exists(c.target)) {
      continue;  // no such device on this machine
    }
    const fs::path link = dir / ("link" + std::to_string(++links));
    fs::create_symlink(c.target, link);
    // A walk's listing that called the entry a regular file spares the check before the open; a link
    // swapped in for the file since then is not followed, so whatever it points to is never opened.
    FileAt listedRegular(folder.Get(), link.filename());
    listedRegular.listedRegular = true;
    int stale = 0;
    EXPECT_FALSE(OpenSharedRead(listedRegular, stale).Valid()) << c.target;
    EXPECT_EQ(stale, ELOOP) << c.target;
    for (const FileAt& file : {FileAt(link), FileAt(folder.Get(), link.filename())}) {
      const Reads reads = ReadEachWay(file);
      EXPECT_EQ(reads.first, c.error) << c.target;
      EXPECT_EQ(reads.whole, c.error) << c.target;
      EXPECT_EQ(reads.blocks, c.error) << c.target;
      int error = 0;
      EXPECT_EQ(OpenSharedRead(file, error).Valid(), c.error == 0) << c.target;
      EXPECT_EQ(error, c.error) << c.target;
    }
  }
  // Entries themselves listed as regular files: a plain file is read, a FIFO or folder swapped in since
  // the listing is caught on what was opened, and the open of the FIFO does not wait.
  const struct {
    const char* name;
    int error;
  } listed[] = {{"plain.exe", 0},
                {"fifo", kNotRegularFile},
                {"fifo-with-writer", kNotRegularFile},
                {"folder", EISDIR},
                {"missing", ENOENT}};
  for (const auto& c : listed) {
    FileAt file(folder.Get(), c.name);
    file.listedRegular = true;
    const Reads reads = ReadEachWay(file);
    EXPECT_EQ(reads.first, c.error) << c.name;
    EXPECT_EQ(reads.whole, c.error) << c.name;
    EXPECT_EQ(reads.blocks, c.error) << c.name;
  }
  EXPECT_EQ(SystemErrorText(kNotRegularFile).rfind("Not a regular file", 0), 0U);
}

// A link flipped between a regular file and a FIFO (standing in for a device, whose mere opening can
// act) while it is being opened: what was checked is what is opened, so the FIFO is never opened, as
// its watch of opens shows. The flips race the opens; enough opens meet both targets.
TEST(FileIo, ALinkFlippedWhileItIsOpenedNeverOpensWhatItWasFlippedTo) {
  test::TempDir dir;
  test::WriteFile(dir / "plain", "MZ plain");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  const UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch.Valid());
  ASSERT_GE(::inotify_add_watch(watch.Get(), (dir / "fifo").c_str(), IN_OPEN), 0);
  const fs::path entry = dir / "entry";
  fs::create_symlink(dir / "plain", entry);
  std::jthread flipper([&dir, &entry](const std::stop_token& stop) {
    for (bool toFifo = true; !stop.stop_requested(); toFifo = !toFifo) {
      const fs::path next = dir / "next";
      ::symlink((dir / (toFifo ? "fifo" : "plain")).c_str(), next.c_str());
      ::rename(next.c_str(), entry.c_str());
    }
  });
  int readable = 0;
  int refused = 0;
  for (int i = 0; i < 20000 || readable == 0 || refused == 0; ++i) {
    int error = 0;
    const UniqueFd fd = OpenSharedRead(entry, error);
    readable += fd.Valid() ? 1 : 0;
    refused += error == kNotRegularFile ? 1 : 0;
  }
  flipper.request_stop();
  flipper.join();
  int opens = 0;
  std::array<char, 4096> events{};
  for (ssize_t n = 0; (n = ::read(watch.Get(), events.data(), events.size())) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
      opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  EXPECT_EQ(opens, 0) << "the FIFO was opened; the plain file was read " << readable
                      << " times, the FIFO refused " << refused << " times";
}

TEST(FileIo, WholeFilesOverTheLimitAreRefusedUnread) {
  test::TempDir dir;
  test::WriteFile(dir / "ten", "0123456789");
  // A sparse file just over the default limit: refused by its size, without reading a byte.
  {
    const UniqueFd big(::open((dir / "big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_EQ(::ftruncate(big.Get(), static_cast<off_t>(kWholeFileLimit + 1)), 0);
  }
  const struct {
    fs::path file;
    std::uint64_t limit;
    int error;
  } cases[] = {
      {dir / "ten", 10, 0},
      {dir / "ten", 9, EFBIG},
      {dir / "big", kWholeFileLimit, EFBIG},
      {"/proc/self/status", 1 << 20, 0},  // says 0 bytes and is read whole
      {"/proc/self/status", 10, EFBIG},   // grows past the limit while read
  };
  for (const auto& c : cases) {
    std::string content = "old";
    EXPECT_EQ(ReadWholeFile(c.file, content, c.limit), c.error) << c.file << " " << c.limit;
    EXPECT_EQ(content.empty(), c.error != 0) << c.file << " " << c.limit;
    // The block filled by the read alone gives the same (a file of /proc may change between reads
    // further on than its first line).
    FileBytes bytes;
    bytes.Resize(3);
    EXPECT_EQ(ReadWholeFile(c.file, bytes, c.limit), c.error) << c.file << " " << c.limit;
    EXPECT_EQ(bytes.View().substr(0, 10), std::string_view(content).substr(0, 10))
        << c.file << " " << c.limit;
  }
}

}  // namespace
}  // namespace pexa::platform
