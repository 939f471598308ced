#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/file_io.h"
#include "platform/windows_path.h"

namespace pexa::platform {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

constexpr int kFolderOpen = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

// Kinds of file system (statfs) that hold no files of any installation: views of the kernel and of
// its devices. Their folders can hold files that never end or block on read.
constexpr std::array<std::uint32_t, 16> kPseudoKinds{
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x1cd1,      // devpts
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x6165676c,  // pstore
    0xcafe4a11,  // bpf
    0x19800202,  // mqueue
    0x958458f6,  // hugetlbfs
    0x62656570,  // configfs
    0x65735543,  // fusectl
    0x42494e4d,  // binfmt_misc
    0xde5e81e4,  // efivarfs
};
// Memory file systems: pseudo when mounted below one of the pseudo roots (/dev/shm, /run/user/…).
constexpr std::array<std::uint32_t, 2> kMemoryKinds{
    0x01021994,  // tmpfs (and devtmpfs)
    0x858458f6,  // ramfs
};

struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const struct stat& st) {
  return {st.st_dev, st.st_ino};
}

std::optional<Identity> IdentityOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return std::nullopt;
  }
  return IdentityOf(st);
}

template <typename Set, typename Value>
bool Holds(const Set& set, const Value& value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

struct PseudoRoots {
  std::vector<Identity> roots;  // /proc, /sys, /dev, /run
  std::vector<dev_t> devices;   // of those roots that are mounts of their own, so all of it is theirs
};

// The pseudo roots by identity, so that a symbolic link to them is caught too.
const PseudoRoots& Pseudo() {
  static const PseudoRoots pseudo = [] {
    PseudoRoots found;
    struct stat top {};
    const bool haveTop = ::stat("/", &top) == 0;
    for (const char* path : {"/proc", "/sys", "/dev", "/run"}) {
      struct stat st {};
      if (::stat(path, &st) == 0) {
        found.roots.push_back(IdentityOf(st));
        if (haveTop && st.st_dev != top.st_dev) {
          found.devices.push_back(st.st_dev);
        }
      }
    }
    return found;
  }();
  return pseudo;
}

// Whether the folder, or a folder above it, is one of `ancestors`. It climbs by "..", so the length of
// the folder's path does not matter; the climb ends at the root, whose ".." is itself.
bool BelowAny(int dirFd, const std::vector<Identity>& ancestors) {
  UniqueFd current(::openat(dirFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::optional<Identity> id = current.Valid() ? IdentityOf(current.Get()) : std::nullopt;
  while (id) {
    if (Holds(ancestors, *id)) {
      return true;
    }
    UniqueFd parent(::openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::optional<Identity> up = parent.Valid() ? IdentityOf(parent.Get()) : std::nullopt;
    if (!up || *up == *id) {
      return false;
    }
    current = std::move(parent);
    id = up;
  }
  return false;
}

// The names of a folder's entries (without "." and ".."), in the order the file system returns them,
// with their types where it tells them. False when the folder could not be listed whole.
struct Name {
  std::string native;
  unsigned char type;
};
bool ReadNames(int dirFd, std::vector<Name>& names) {
  // The listing gets a descriptor of its own, which closedir closes; the folder's stays open.
  const int own = ::openat(dirFd, ".", kFolderOpen);
  if (own < 0) {
    return false;
  }
  const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(own));
  if (!dir) {
    ::close(own);
    return false;
  }
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      return errno == 0;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back({std::string(name), entry->d_type});
    }
  }
}

}  // namespace

bool ListDirectory(const std::filesystem::path& nativeDir,
                   const std::function<bool(const DirEntry&)>& visit) {
  const int fd = ::open(nativeDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return false;
  }
  // FindFirstFile reports the folder itself and its parent first; callers skip them.
  for (const char* dots : {".", ".."}) {
    if (!visit(DirEntry{dots, dots, true, 0})) {
      return true;
    }
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view nativeName = entry->d_name;
    if (nativeName == "." || nativeName == "..") {
      continue;
    }
    DirEntry item{NativeNameToWindows(nativeName), std::string(nativeName), false, 0};
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, 0) == 0) {
      item.isDirectory = S_ISDIR(st.st_mode);
      item.size = item.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
    } else {
      item.isDirectory = entry->d_type == DT_DIR;
    }
    if (!visit(item)) {
      break;
    }
  }
  return true;
}

// The state of one walk: the folders from the root to the current one, each with the names it holds
// and how far the walk has come through them. Only the root and the deepest folders hold a descriptor;
// a folder whose descriptor was given up is opened again when the walk climbs back to it.
class FolderWalk::Tree {
 public:
  Tree(FolderWalk& owner, const Visitor& visitor) : owner_(owner), visitor_(visitor) {}

  void Run(const std::string& windowsDir, const std::filesystem::path& nativeDir) {
    UniqueFd root(::open(nativeDir.c_str(), kFolderOpen));
    if (!root.Valid()) {
      // A target that is missing or no folder is the caller's to report; anything else is a failure.
      if (errno != ENOENT && errno != ENOTDIR) {
        Unlisted(windowsDir);
      }
      return;
    }
    path_ = windowsDir;
    if (!Enter(std::move(root), {})) {
      return;
    }
    while (!levels_.empty()) {
      if (levels_.back().next == levels_.back().names.size()) {
        Leave();
        continue;
      }
      if (visitor_.step && !visitor_.step()) {
        return;
      }
      Level& folder = levels_.back();
      const Name name = folder.names[folder.next++];
      path_.resize(folder.pathLength);
      path_ += '\\';
      path_ += NativeNameToWindows(name.native);
      const EntryKind kind = KindOf(folder.fd.Get(), name);
      if (kind == EntryKind::LinkedFolder) {
        continue;  // reached by its own path, if it lies in what is walked
      }
      if (kind == EntryKind::File) {
        if (visitor_.file) {
          FileAt file(folder.fd.Get(), name.native);
          file.listedRegular = name.type == DT_REG;
          visitor_.file(path_, file);
        }
        continue;
      }
      // O_NOFOLLOW: a folder swapped for a link since it was listed is not entered either.
      UniqueFd child(::openat(folder.fd.Get(), name.native.c_str(), kFolderOpen | O_NOFOLLOW));
      if (!child.Valid()) {
        if (errno != ELOOP && errno != ENOTDIR) {
          Unlisted(path_);
        }
        continue;
      }
      Enter(std::move(child), name.native);
    }
  }

 private:
  struct Level {
    std::size_t pathLength;  // of its Windows-form path, which path_ begins with while it is walked
    std::string nativeName;  // in its parent folder
    Identity id;
    UniqueFd fd;  // invalid while the walk is deeper than the folders it keeps open
    std::vector<Name> names;
    std::size_t next = 0;
  };

  enum class EntryKind { File, Folder, LinkedFolder };

  // The listing's type is taken as it is given; only a link, or an entry of a file system that gives no
  // types, is asked about. A link to a file counts as the file, a dangling one as a file that cannot be
  // read, and a link to a folder (a junction, as ntfs-3g shows them) as a folder that is not walked.
  static EntryKind KindOf(int dirFd, const Name& name) {
    if (name.type == DT_DIR) {
      return EntryKind::Folder;
    }
    if (name.type != DT_UNKNOWN && name.type != DT_LNK) {
      return EntryKind::File;
    }
    struct stat st {};
    if (name.type == DT_UNKNOWN) {
      if (::fstatat(dirFd, name.native.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return EntryKind::File;  // gone since the listing: the visitor finds it cannot be read
      }
      if (S_ISDIR(st.st_mode)) {
        return EntryKind::Folder;
      }
      if (!S_ISLNK(st.st_mode)) {
        return EntryKind::File;
      }
    }
    return ::fstatat(dirFd, name.native.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode) ? EntryKind::LinkedFolder
                                                                                     : EntryKind::File;
  }

  void Moved() {
    if (visitor_.moved) {
      visitor_.moved();
    }
  }

  // Reports the folder with the error in errno.
  void Unlisted(const std::string& path) {
    const int error = errno;
    if (visitor_.unlisted) {
      visitor_.unlisted(path, error);
    }
  }

  bool IsPseudoFileSystem(int dirFd, const struct stat& st) {
    const PseudoRoots& pseudo = Pseudo();
    if (Holds(pseudo.roots, IdentityOf(st)) || Holds(pseudo.devices, st.st_dev)) {
      return true;
    }
    // The kind of file system belongs to the device, so it is asked once per device: most folders of a
    // walk lie on the device of the folder before.
    if (const auto known = pseudoDevices_.find(st.st_dev); known != pseudoDevices_.end()) {
      return known->second;
    }
    const std::optional<bool> pseudoDevice = IsPseudoDevice(dirFd, pseudo);
    if (pseudoDevice) {
      pseudoDevices_.emplace(st.st_dev, *pseudoDevice);
    }
    return pseudoDevice.value_or(false);
  }

  // Whether the file system holding `dirFd` is of a pseudo kind, or a memory one mounted below a pseudo
  // root (decided once per device: climbing to the root for every folder would cost a deep tree dearly);
  // nothing when the file system cannot be asked.
  static std::optional<bool> IsPseudoDevice(int dirFd, const PseudoRoots& pseudo) {
    struct statfs fs {};
    if (::fstatfs(dirFd, &fs) != 0) {
      return std::nullopt;
    }
    const auto kind = static_cast<std::uint32_t>(fs.f_type);
    return Holds(kPseudoKinds, kind) || (Holds(kMemoryKinds, kind) && BelowAny(dirFd, pseudo.roots));
  }

  // Enters a folder the walk has opened (its Windows-form path in path_), unless it must be left out;
  // true when it was entered.
  bool Enter(UniqueFd fd, std::string nativeName) {
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
      Unlisted(path_);
      return false;
    }
    const Identity id = IdentityOf(st);
    if (owner_.entered_.contains({id.device, id.inode}) || IsPseudoFileSystem(fd.Get(), st)) {
      return false;
    }
    owner_.entered_.insert({id.device, id.inode});
    Level level{path_.size(), std::move(nativeName), id, std::move(fd), {}, 0};
    if (!ReadNames(level.fd.Get(), level.names)) {
      Unlisted(path_);  // what was read is still walked
    }
    levels_.push_back(std::move(level));
    Moved();
    // Keep the root and the deepest folders open; give up the shallowest of the others.
    if (levels_.size() - firstOpen_ > kOpenFolders) {
      levels_[firstOpen_].fd = UniqueFd();
      ++firstOpen_;
    }
    return true;
  }

  // Ends the deepest folder; its parent is opened again when it gave up its descriptor.
  void Leave() {
    const Level done = std::move(levels_.back());
    levels_.pop_back();
    Moved();
    if (levels_.empty()) {
      return;
    }
    const std::size_t parent = levels_.size() - 1;
    if (parent >= firstOpen_ || parent == 0) {
      firstOpen_ = std::max<std::size_t>(1, std::min(firstOpen_, levels_.size()));
      return;
    }
    Level& folder = levels_[parent];
    UniqueFd fd(::openat(done.fd.Get(), "..", kFolderOpen));
    if (!fd.Valid() || IdentityOf(fd.Get()) != folder.id) {
      // Moved or renamed since it was entered: it is found again by its names, or not at all.
      fd = OpenByNames(parent);
    }
    if (fd.Valid()) {
      folder.fd = std::move(fd);
    } else {
      folder.next = folder.names.size();  // it is gone: the rest of it cannot be walked
    }
    firstOpen_ = parent;
  }

  // Opens the folder at `depth` again from the root, one name at a time (so no path grows too long),
  // and only when it is still the folder the walk entered.
  UniqueFd OpenByNames(std::size_t depth) const {
    UniqueFd fd(::openat(levels_[0].fd.Get(), ".", kFolderOpen));
    for (std::size_t i = 1; i <= depth && fd.Valid(); ++i) {
      fd = UniqueFd(::openat(fd.Get(), levels_[i].nativeName.c_str(), kFolderOpen));
    }
    if (fd.Valid() && IdentityOf(fd.Get()) != levels_[depth].id) {
      return {};
    }
    return fd;
  }

  FolderWalk& owner_;
  const Visitor& visitor_;
  std::unordered_map<dev_t, bool> pseudoDevices_;  // whether each device met is a pseudo file system
  std::vector<Level> levels_;
  std::string path_;           // the Windows-form path of the entry being walked
  std::size_t firstOpen_ = 1;  // levels_[firstOpen_..] hold their descriptors, and levels_[0] always does
};

void FolderWalk::Walk(const std::string& windowsDir, const std::filesystem::path& nativeDir,
                      const Visitor& visitor) {
  Tree(*this, visitor).Run(windowsDir, nativeDir);
}

}  // namespace pexa::platform
