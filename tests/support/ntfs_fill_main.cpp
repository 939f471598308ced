// Copies a folder tree into the root of an NTFS file system in a plain file, through libntfs-3g: no
// mount, no FUSE, no root. Names keep their case. A file named "NAME:STREAM" becomes the named stream
// STREAM of the file NAME beside it (Windows names cannot hold a colon, so nothing else is meant).
//
//   pexa_test_ntfs_fill [--scatter] PARTITION_FILE FOLDER [ATTRIBUTES]
//
// --scatter writes the files' data in a shuffled order once every name is made, so that, as on a disk
// Windows has used for a while, the order of the data on the disk is not the order of the names.
//
// ATTRIBUTES lists what Windows would have set on some of them, a line each:
// "HEX_ATTRIBUTES<tab>HEX_REPARSE_BUFFER<tab>PATH" (PATH relative to FOLDER, '/' between names). The
// attributes are FILE_ATTRIBUTE_* bits: read-only, hidden, system and archive as they are; compressed
// stores the data compressed; sparse leaves each zero 4 KiB block of the data as a hole; encrypted
// marks the file as EFS marks it (the bytes stay plain). The reparse buffer (tag, length, data) is
// set as the file's or folder's reparse point.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/reparse.h>
#include <ntfs-3g/security.h>
#include <ntfs-3g/types.h>
#include <ntfs-3g/unistr.h>
#include <ntfs-3g/volume.h>
}

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "ntfs fill: %s: %s\n", what.c_str(), std::strerror(errno));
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
    // The library allocates the name with malloc; this deleter is the RAII that gives it back.
    void operator()(ntfschar* name) const { std::free(name); }  // NOLINT(cppcoreguidelines-no-malloc)
  };
  std::unique_ptr<ntfschar, Free> name_;
  int length_ = 0;
};

// What the ATTRIBUTES list asks for one path.
struct Wanted {
  u32 attributes = 0;
  std::string reparse;
};

// With --scatter: the files whose data is written after the walk, by their path in the file system.
struct Deferred {
  std::string path;
  fs::path source;
};

// What the command line asks of the copy, and the files it leaves for later.
struct Fill {
  std::map<std::string, Wanted> wanted;  // by path relative to FOLDER
  bool scatter = false;
  std::vector<Deferred> deferred;
};

constexpr u32 kReadOnly = 0x1;
constexpr u32 kHidden = 0x2;
constexpr u32 kSystem = 0x4;
constexpr u32 kArchive = 0x20;
constexpr u32 kSparse = 0x200;
constexpr u32 kCompressed = 0x800;
constexpr u32 kEncrypted = 0x4000;
constexpr std::size_t kBlock = 4096;

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::map<std::string, Wanted> ReadWanted(const char* list) {
  std::map<std::string, Wanted> wanted;
  std::ifstream in(list);
  if (!in) {
    Fail(std::string("cannot read ") + list);
  }
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
      errno = EINVAL;
      Fail("a line of " + std::string(list) + " without its three fields");
    }
    wanted[line.substr(second + 1)] = {static_cast<u32>(std::stoul(line.substr(0, first), nullptr, 16)),
                                       FromHex(line.substr(first + 1, second - first - 1))};
  }
  return wanted;
}

// Attributes set through the library as a mount would set them ("system.ntfs_attrib").
void SetAttributes(ntfs_inode* inode, u32 attributes, const std::string& name) {
  const le32 value = cpu_to_le32(le32_to_cpu(inode->flags) | attributes);
  if (ntfs_set_ntfs_attrib(inode, reinterpret_cast<const char*>(&value), sizeof value, 0) != 0) {
    Fail("cannot set the attributes of " + name);
  }
}

// As EFS leaves a file: the encrypted attribute, and the encrypted flag on its unnamed data.
void MarkEncrypted(ntfs_inode* inode, const std::string& name) {
  ntfs_attr_search_ctx* search = ntfs_attr_get_search_ctx(inode, nullptr);
  if (search == nullptr ||
      ntfs_attr_lookup(AT_DATA, AT_UNNAMED, 0, CASE_SENSITIVE, 0, nullptr, 0, search) != 0) {
    Fail("cannot find the data of " + name);
  }
  search->attr->flags = static_cast<ATTR_FLAGS>(search->attr->flags | ATTR_IS_ENCRYPTED);
  ntfs_inode_mark_dirty(search->ntfs_ino);
  ntfs_attr_put_search_ctx(search);
  inode->flags = static_cast<FILE_ATTR_FLAGS>(inode->flags | FILE_ATTR_ENCRYPTED);
  NInoSetDirty(inode);
  NInoFileNameSetDirty(inode);
}

void ApplyAfterData(ntfs_inode* inode, const Wanted& asked, const std::string& name) {
  if (const u32 plain = asked.attributes & (kReadOnly | kHidden | kSystem | kArchive); plain != 0) {
    SetAttributes(inode, plain, name);
  }
  if (!asked.reparse.empty() &&
      ntfs_set_ntfs_reparse_data(inode, asked.reparse.data(), asked.reparse.size(), 0) != 0) {
    Fail("cannot set the reparse point of " + name);
  }
  if ((asked.attributes & kEncrypted) != 0) {
    MarkEncrypted(inode, name);
  }
}

Inode Create(ntfs_inode* folder, const std::string& name, mode_t type) {
  const Utf16Name wide(name);
  Inode made(ntfs_create(folder, const_cpu_to_le32(0), wide.Data(), static_cast<u8>(wide.Length()), type));
  if (!made) {
    Fail("cannot create " + name);
  }
  return made;
}

// A file whose data is stored compressed: libntfs-3g compresses what is made in a compressed folder,
// so the folder looks compressed while the file is made (its own flags are written when it closes).
Inode CreateCompressed(ntfs_inode* folder, const std::string& name) {
  const FILE_ATTR_FLAGS own = folder->flags;
  folder->flags = static_cast<FILE_ATTR_FLAGS>(own | FILE_ATTR_COMPRESSED);
  Inode made = Create(folder, name, S_IFREG);
  folder->flags = own;
  return made;
}

// Writes the host file's bytes into the inode's unnamed data, or into the named stream.
void CopyData(ntfs_inode* inode, const std::string& stream, const fs::path& source, bool sparse) {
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
  if (sparse && ntfs_attr_truncate(data.get(), static_cast<s64>(fs::file_size(source))) != 0) {
    Fail("cannot make the sparse data of " + source.string());
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  const std::vector<char> zeros(kBlock, '\0');
  s64 offset = 0;
  for (;;) {
    const ssize_t got = ::read(file, buffer.data(), buffer.size());
    if (got < 0) {
      Fail("cannot read " + source.string());
    }
    if (got == 0) {
      break;
    }
    for (ssize_t at = 0; at < got; at += static_cast<ssize_t>(kBlock)) {
      const ssize_t piece = std::min<ssize_t>(static_cast<ssize_t>(kBlock), got - at);
      const bool hole =
          sparse && std::memcmp(buffer.data() + at, zeros.data(), static_cast<std::size_t>(piece)) == 0;
      if (!hole && ntfs_attr_pwrite(data.get(), offset + at, piece, buffer.data() + at) != piece) {
        Fail("cannot write " + source.string() + " into the file system");
      }
    }
    offset += got;
  }
  ::close(file);
}

void CopyTree(Fill& fill, ntfs_inode* folder, const fs::path& source, const fs::path& relative) {
  std::vector<fs::directory_entry> entries(fs::directory_iterator(source), fs::directory_iterator{});
  // "NAME" sorts before "NAME:STREAM": a file is there before its streams are added.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  Inode last;
  std::string lastName;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    const auto asked = fill.wanted.find((relative / name).string());
    const Wanted none;
    const Wanted& attributes = asked == fill.wanted.end() ? none : asked->second;
    if (entry.is_directory()) {
      const Inode child = Create(folder, name, S_IFDIR);
      if ((attributes.attributes & kCompressed) != 0) {
        SetAttributes(child.get(), FILE_ATTR_COMPRESSED, name);  // what is made in it is compressed
      }
      CopyTree(fill, child.get(), entry.path(), relative / name);
      ApplyAfterData(child.get(), attributes, name);
      continue;
    }
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos) {
      last = (attributes.attributes & kCompressed) != 0 ? CreateCompressed(folder, name)
                                                        : Create(folder, name, S_IFREG);
      lastName = name;
      if (fill.scatter && attributes.attributes == 0 && attributes.reparse.empty()) {
        // Appended piece by piece: GCC at -O3 takes a literal added before a temporary for an
        // overlapping copy.
        std::string inside(1, '/');
        inside += (relative / name).string();
        fill.deferred.push_back({std::move(inside), entry.path()});
        continue;
      }
      CopyData(last.get(), "", entry.path(), (attributes.attributes & kSparse) != 0);
      ApplyAfterData(last.get(), attributes, name);
      continue;
    }
    const std::string base = name.substr(0, colon);
    if (!last || lastName != base) {
      // A stream on a file with no data of its own.
      last = Create(folder, base, S_IFREG);
      lastName = base;
    }
    CopyData(last.get(), name.substr(colon + 1), entry.path(), false);
  }
}

void WriteDeferred(ntfs_volume* volume, std::vector<Deferred>& deferred) {
  std::mt19937 shuffle(11);  // the same disk every time
  std::shuffle(deferred.begin(), deferred.end(), shuffle);
  for (const Deferred& file : deferred) {
    const Inode inode(ntfs_pathname_to_inode(volume, nullptr, file.path.c_str()));
    if (!inode) {
      Fail("cannot open " + file.path + " again");
    }
    CopyData(inode.get(), "", file.source, false);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> args(argv + 1, argv + argc);
  Fill fill;
  if (!args.empty() && std::string_view(args.front()) == "--scatter") {
    fill.scatter = true;
    args.erase(args.begin());
  }
  if (args.size() != 2 && args.size() != 3) {
    std::fprintf(stderr, "usage: %s [--scatter] PARTITION_FILE FOLDER [ATTRIBUTES]\n", argv[0]);
    return 2;
  }
  if (args.size() == 3) {
    fill.wanted = ReadWanted(args[2]);
  }
  ntfs_volume* volume = ntfs_mount(args[0], NTFS_MNT_NONE);
  if (volume == nullptr) {
    Fail(std::string("cannot open the NTFS file system in ") + args[0]);
  }
  NVolSetCompression(volume);  // files made in a compressed folder are compressed, as on Windows
  {
    const Inode root(ntfs_inode_open(volume, FILE_root));
    if (!root) {
      Fail("cannot open the root folder");
    }
    CopyTree(fill, root.get(), args[1], "");
  }
  WriteDeferred(volume, fill.deferred);
  if (ntfs_umount(volume, FALSE) != 0) {
    Fail("cannot close the file system");
  }
  return 0;
}
