// The floor under a scan's file pass: only the work no scanner of this kind can skip. One thread walks
// the tree (d_type trusted, every folder opened once, files named by their folder's descriptor); N
// workers (cores + 1) read the start of each regular file and MD5 the whole of every "MZ" file below
// 20,000,000 bytes. Nothing is looked up, recorded or shown. Prints the counts and a checksum of the
// digests so that the work cannot be optimised away.
// Usage: pexa-bench-scan-reference FOLDER

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t kHashLimit = 20'000'000;

// Owns one descriptor and closes it exactly once; copying is deleted because two owners would
// close the same number twice. A negative value from a failed open may be stored, and the
// destructor then skips the close.
struct Fd {
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  int fd;
};

struct Item {
  std::shared_ptr<Fd> folder;  // held open until its last file is done
  std::string name;
};

// Hands files from the one walking thread to the workers. It has no upper bound, so the walk never
// waits for the hashing.
class Queue {
 public:
  void Push(Item item) {
    {
      const std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
  }
  void Close() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    // Every worker may be asleep here, so all are woken to see the flag; waking one would leave
    // the rest waiting and the join would never return.
    ready_.notify_all();
  }
  // Blocks until there is an item or the queue is closed. Items still queued at closing are handed
  // out first, so false means closed and drained.
  bool Pop(Item& item) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !items_.empty(); });
    if (items_.empty()) {
      return false;
    }
    item = std::move(items_.front());
    items_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> items_;
  bool closed_ = false;
};

void Walk(const std::shared_ptr<Fd>& folder, Queue& queue) {
  // The folder is opened a second time because fdopendir takes over its descriptor and closedir
  // closes it, while the workers still need folder->fd to open the files by name.
  const int listing = ::openat(folder->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
  if (dir == nullptr) {
    if (listing >= 0) {
      ::close(listing);
    }
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    unsigned char type = entry->d_type;
    // A link is looked up without being followed, so it matches neither S_ISDIR nor S_ISREG,
    // becomes DT_UNKNOWN and is passed over.
    if (type == DT_UNKNOWN || type == DT_LNK) {
      struct stat st {};
      if (::fstatat(folder->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        continue;
      }
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      const int child = ::openat(folder->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) {
        // Recursion goes depth first with this listing still open, so each level of depth holds
        // its own descriptors.
        Walk(std::make_shared<Fd>(child), queue);
      }
    } else if (type == DT_REG) {
      queue.Push({folder, name});
    }
  }
  ::closedir(dir);
}

struct Totals {
  std::atomic<std::uint64_t> files{0};
  std::atomic<std::uint64_t> hashed{0};
  std::atomic<std::uint64_t> checksum{0};
};

void Examine(const Item& item, std::vector<unsigned char>& buffer, EVP_MD_CTX* context, Totals& totals) {
  const Fd file(::openat(item.folder->fd, item.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) {
    return;
  }
  // Counted once opened, before the content is known, so files that are not "MZ" or are too large
  // are in this figure too.
  totals.files.fetch_add(1, std::memory_order_relaxed);
  struct stat st {};
  ssize_t n = ::read(file.fd, buffer.data(), 4096);
  if (n < 2 || buffer[0] != 'M' || buffer[1] != 'Z' || ::fstat(file.fd, &st) != 0 ||
      static_cast<std::uint64_t>(st.st_size) >= kHashLimit) {
    return;
  }
  // The bytes already read are hashed first and the reading goes on from the file's position, so
  // nothing is read twice. With full reads, a 300,000 byte file comes as 4,096, then 262,144, then
  // 33,760 bytes, and a read of 0 ends the loop.
  EVP_DigestInit_ex(context, EVP_md5(), nullptr);
  while (n > 0) {
    EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(n));
    n = ::read(file.fd, buffer.data(), buffer.size());
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest.data(), &length);
  // The first eight digest bytes become one number, first byte highest: 01 02 03 and so on gives
  // 0x010203...
  std::uint64_t word = 0;
  for (unsigned int i = 0; i < 8 && i < length; ++i) {
    word = word << 8 | digest[i];
  }
  totals.hashed.fetch_add(1, std::memory_order_relaxed);
  // XOR gives the same result in any order, so the checksum does not depend on which worker
  // finishes first. Relaxed order is enough because the totals are read only after the join.
  totals.checksum.fetch_xor(word, std::memory_order_relaxed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const int root = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::perror(argv[1]);
    return 1;
  }
  Queue queue;
  Totals totals;
  // hardware_concurrency may return 0 when the count is unknown: 8 gives 9 workers, 0 gives 2.
  const unsigned workers = std::max(1U, std::thread::hardware_concurrency()) + 1;
  std::vector<std::jthread> pool;
  for (unsigned i = 0; i < workers; ++i) {
    pool.emplace_back([&queue, &totals] {
      std::vector<unsigned char> buffer(256 * 1024);
      const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                            EVP_MD_CTX_free);
      Item item;
      while (queue.Pop(item)) {
        Examine(item, buffer, context.get(), totals);
        // Drops the folder reference before Pop can block; otherwise an idle worker would keep a
        // finished folder open.
        item = {};
      }
    });
  }
  Walk(std::make_shared<Fd>(root), queue);
  // Closing must follow the walk, since a worker leaves once the queue is closed and empty.
  // Clearing the pool then joins the threads, which makes the totals final before they are
  // printed.
  queue.Close();
  pool.clear();
  std::printf("%llu files, %llu hashed, checksum %016llx\n",
              static_cast<unsigned long long>(totals.files.load()),
              static_cast<unsigned long long>(totals.hashed.load()),
              static_cast<unsigned long long>(totals.checksum.load()));
  return 0;
}
