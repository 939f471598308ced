// Copies a folder tree into the root of an NTFS file system in a plain file, through libntfs-3g: no
// mount, no FUSE, no root. Names keep their case. A file named "NAME:STREAM" becomes the named stream
// STREAM of the file NAME beside it (Windows names cannot hold a colon, so nothing else is meant).
//
//   pexa_test_ntfs_fill PARTITION_FILE FOLDER

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/types.h>
#include <ntfs-3g/unistr.h>
#include <ntfs-3g/volume.h>
}

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "pexa_test_ntfs_fill: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

struct InodeCloser {
  void operator()(ntfs_inode* inode) const { ntfs_inode_close(inode); }
};
using Inode = std::unique_ptr<ntfs_inode, InodeCloser>;

struct AttributeCloser {
  void operator()(ntfs_attr* attribute) const { ntfs_attr_close(attribute); }
};
using Attribute = std::unique_ptr<ntfs_attr, AttributeCloser>;

// A name in NTFS's UTF-16.
class Utf16Name {
 public:
  explicit Utf16Name(const std::string& utf8) {
    ntfschar* converted = nullptr;
    length_ = ntfs_mbstoucs(utf8.c_str(), &converted);
    if (length_ < 0) {
      Fail("cannot convert the name " + utf8);
    }
    name_.reset(converted);
  }
  [[nodiscard]] ntfschar* Data() const { return name_.get(); }
  [[nodiscard]] int Length() const { return length_; }

 private:
  struct Free {
    void operator()(ntfschar* name) const { std::free(name); }
  };
  std::unique_ptr<ntfschar, Free> name_;
  int length_ = 0;
};

Inode Create(ntfs_inode* folder, const std::string& name, mode_t type) {
  const Utf16Name wide(name);
  Inode made(ntfs_create(folder, const_cpu_to_le32(0), wide.Data(), static_cast<u8>(wide.Length()), type));
  if (!made) {
    Fail("cannot create " + name);
  }
  return made;
}

// Writes the host file's bytes into the inode's unnamed data, or into the named stream.
void CopyData(ntfs_inode* inode, const std::string& stream, const fs::path& source) {
  const Utf16Name wide(stream);
  ntfschar* name = stream.empty() ? AT_UNNAMED : wide.Data();
  const u32 length = stream.empty() ? 0 : static_cast<u32>(wide.Length());
  if (!stream.empty() && ntfs_attr_add(inode, AT_DATA, name, length, nullptr, 0) != 0) {
    Fail("cannot add the stream " + stream + " of " + source.string());
  }
  const Attribute data(ntfs_attr_open(inode, AT_DATA, name, length));
  if (!data) {
    Fail("cannot open the data of " + source.string());
  }
  const int file = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    Fail("cannot read " + source.string());
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  s64 offset = 0;
  for (;;) {
    const ssize_t got = ::read(file, buffer.data(), buffer.size());
    if (got < 0) {
      Fail("cannot read " + source.string());
    }
    if (got == 0) {
      break;
    }
    if (ntfs_attr_pwrite(data.get(), offset, got, buffer.data()) != got) {
      Fail("cannot write " + source.string() + " into the file system");
    }
    offset += got;
  }
  ::close(file);
}

void CopyTree(ntfs_inode* folder, const fs::path& source) {
  std::vector<fs::directory_entry> entries(fs::directory_iterator(source), fs::directory_iterator{});
  // "NAME" sorts before "NAME:STREAM": a file is there before its streams are added.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  Inode last;
  std::string lastName;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory()) {
      const Inode child = Create(folder, name, S_IFDIR);
      CopyTree(child.get(), entry.path());
      continue;
    }
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos) {
      last = Create(folder, name, S_IFREG);
      lastName = name;
      CopyData(last.get(), "", entry.path());
      continue;
    }
    const std::string base = name.substr(0, colon);
    if (!last || lastName != base) {
      // A stream on a file with no data of its own.
      last = Create(folder, base, S_IFREG);
      lastName = base;
    }
    CopyData(last.get(), name.substr(colon + 1), entry.path());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pexa_test_ntfs_fill PARTITION_FILE FOLDER\n");
    return 2;
  }
  ntfs_volume* volume = ntfs_mount(argv[1], NTFS_MNT_NONE);
  if (volume == nullptr) {
    Fail(std::string("cannot open the NTFS file system in ") + argv[1]);
  }
  {
    const Inode root(ntfs_inode_open(volume, FILE_root));
    if (!root) {
      Fail("cannot open the root folder");
    }
    CopyTree(root.get(), argv[2]);
  }
  if (ntfs_umount(volume, FALSE) != 0) {
    Fail("cannot close the file system");
  }
  return 0;
}
