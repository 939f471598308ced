// A tighter floor under a scan's file pass than scan_reference: every thread walks, taking folders from
// one shared stack and listing them with raw getdents64; each regular file is opened once, its head is
// read once, it is stated only when that read fills the buffer (a file that ends inside the head needs
// no size), and the rest of an "MZ" file below 20,000,000 bytes is read to its known size, never past
// it. Nothing is handed between threads but folders. Prints the counts and a checksum of the digests so
// that the work cannot be optimised away.
// Usage: pexa-bench-scan-floor FOLDER [THREADS]   (default: 16, so that cold reads overlap)

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t kHashLimit = 20'000'000;
constexpr std::size_t kHeadSize = 4096;
constexpr std::size_t kBodyBlock = 1 << 20;

// The kernel's directory entry as getdents64 returns it.
struct LinuxDirent64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// Folders still to list, and how many are listed or being listed: the walk is over when both are none.
class FolderStack {
 public:
  void Push(int fd) {
    {
      const std::lock_guard lock(mutex_);
      folders_.push_back(fd);
      ++pending_;
    }
    ready_.notify_one();
  }
  // The next folder, or -1 once every folder is done.
  int Pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !folders_.empty() || pending_ == 0; });
    if (folders_.empty()) {
      return -1;
    }
    const int fd = folders_.back();
    folders_.pop_back();
    return fd;
  }
  void Done() {
    bool last = false;
    {
      const std::lock_guard lock(mutex_);
      last = --pending_ == 0;
    }
    if (last) {
      ready_.notify_all();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<int> folders_;
  std::size_t pending_ = 0;
};

struct Totals {
  std::atomic<std::uint64_t> files{0};
  std::atomic<std::uint64_t> hashed{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> checksum{0};
};

class Worker {
 public:
  Worker(FolderStack& folders, Totals& totals)
      : folders_(folders), totals_(totals), md5_(EVP_MD_CTX_new()), body_(kBodyBlock) {}
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() { EVP_MD_CTX_free(md5_); }

  void Run() {
    for (int folder = folders_.Pop(); folder >= 0; folder = folders_.Pop()) {
      List(folder);
      ::close(folder);
      folders_.Done();
    }
  }

 private:
  void List(int folder) {
    alignas(8) std::array<char, 65536> buffer{};
    while (true) {
      const long n = ::syscall(SYS_getdents64, folder, buffer.data(), buffer.size());
      if (n <= 0) {
        return;
      }
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer.data() + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
          continue;
        }
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
          struct stat st {};
          if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
          }
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
          const int child = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (child >= 0) {
            folders_.Push(child);
          }
        } else if (type == DT_REG) {
          Examine(folder, name);
        }
      }
    }
  }

  void Examine(int folder, const char* name) {
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      return;
    }
    ++totals_.files;
    const ssize_t got = ::read(fd, head_.data(), head_.size());
    if (got >= 2 && head_[0] == 'M' && head_[1] == 'Z') {
      Hash(fd, static_cast<std::size_t>(got));
    }
    ::close(fd);
  }

  void Hash(int fd, std::size_t got) {
    std::uint64_t size = got;
    if (got == head_.size()) {
      struct stat st {};
      if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) >= kHashLimit) {
        return;
      }
      size = static_cast<std::uint64_t>(st.st_size);
    }
    EVP_DigestInit_ex(md5_, EVP_md5(), nullptr);
    EVP_DigestUpdate(md5_, head_.data(), got);
    for (std::uint64_t done = got; done < size;) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kBodyBlock, size - done));
      const ssize_t n = ::read(fd, body_.data(), want);
      if (n <= 0) {
        break;
      }
      EVP_DigestUpdate(md5_, body_.data(), static_cast<std::size_t>(n));
      done += static_cast<std::uint64_t>(n);
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(md5_, digest.data(), &length);
    std::uint64_t word = 0;  // as the reference folds it, so that equal work prints an equal checksum
    for (unsigned int i = 0; i < 8 && i < length; ++i) {
      word = word << 8 | digest[i];
    }
    totals_.checksum ^= word;
    ++totals_.hashed;
    totals_.bytes += size;
  }

  FolderStack& folders_;
  Totals& totals_;
  EVP_MD_CTX* md5_;
  std::array<unsigned char, kHeadSize> head_{};
  std::vector<unsigned char> body_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: pexa-bench-scan-floor FOLDER [THREADS]\n");
    return 2;
  }
  const int threads = argc == 3 ? std::atoi(argv[2]) : 16;
  const int root = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0 || threads < 1) {
    std::perror(argv[1]);
    return 2;
  }
  // Folders wait on the stack open, so a wide tree holds many descriptors at once.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  FolderStack folders;
  Totals totals;
  folders.Push(root);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&folders, &totals] { Worker(folders, totals).Run(); });
  }
  for (std::thread& thread : pool) {
    thread.join();
  }
  std::printf("%llu files, %llu hashed, checksum %016llx (%llu bytes hashed)\n",
              static_cast<unsigned long long>(totals.files.load()),
              static_cast<unsigned long long>(totals.hashed.load()),
              static_cast<unsigned long long>(totals.checksum.load()),
              static_cast<unsigned long long>(totals.bytes.load()));
  return 0;
}
