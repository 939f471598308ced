/*
 * Builds disk images that look like Windows disks by running command-line tools on plain files,
 * with nothing mounted, and converts them to other image formats. BuildDisk plans the offsets,
 * writes the partition table, makes each file system in a file of its own and copies that into
 * place. A BitLocker partition starts as a volume from an archive, into which a new NTFS file
 * system is encrypted with the volume's own key. CachedDisk keeps finished disks in folders named
 * by a digest of their layout, under a file lock that lets one process build at a time.
 */
#include "tests/support/windows_disk_image.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace pexa::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = std::uint64_t{1024} * 1024;
// The unit of the sector numbers in the partition tables, in the file systems' start fields and in
// the AES-XTS tweak.
constexpr std::uint64_t kSector = 512;
// The first partition starts at 1 MiB, as Windows aligns them; GPT keeps its backup in the last MiB.
constexpr std::uint64_t kFirstOffset = kMiB;
constexpr std::uint64_t kTailBytes = kMiB;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what);
}

// A tool by name: from the search path, or from the system folders an ordinary user's path leaves out
// (mkntfs, sgdisk and sfdisk live there). Empty when it is nowhere.
std::optional<fs::path> FindTool(const std::string& name) {
  // A name with a slash is handed back unchecked; if nothing is there, starting it fails.
  if (name.find('/') != std::string::npos) {
    return fs::path(name);
  }
  const char* path = std::getenv("PATH");
  // An unset PATH leaves an empty first field. The test for a leading slash below drops it,
  // together with relative folders, so the result does not depend on the current folder.
  std::istringstream folders(std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.starts_with('/')) {
      const fs::path candidate = fs::path(folder) / name;
      if (::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
  }
  return std::nullopt;
}

// Runs a program (found in the search path, no shell) with `input` on its standard input; its
// standard output and error together. Throws, with that output, when it fails.
std::string Run(const std::vector<std::string>& command, std::string_view input = {},
                const std::vector<std::string>& environment = {}) {
  std::array<int, 2> in{};
  std::array<int, 2> out{};
  // Close-on-exec keeps the pipes' original descriptors out of the child: if it held in[1] itself,
  // it would not see its input end. The copies that dup2 makes as 0, 1 and 2 do not carry the
  // flag.
  if (::pipe2(in.data(), O_CLOEXEC) != 0 || ::pipe2(out.data(), O_CLOEXEC) != 0) {
    Fail("cannot make a pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // Ours, then every other of the environment (a program reads the first of a name).
  std::vector<std::string> variables = environment;
  for (char** variable = ::environ; *variable != nullptr; ++variable) {
    variables.emplace_back(*variable);
  }
  std::vector<char*> envp;
  envp.reserve(variables.size() + 1);
  for (std::string& variable : variables) {
    // envp points into the strings of `variables`, which must stay alive and unchanged until the
    // spawn. args and argv below are tied in the same way.
    envp.push_back(variable.data());
  }
  envp.push_back(nullptr);
  std::vector<std::string> args = command;
  // posix_spawn does not search the path, so the full path is found first and put in place of the
  // name.
  const std::optional<fs::path> program = FindTool(command.front());
  if (!program) {
    Fail(command.front() + " is not installed");
  }
  args.front() = program->string();
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  // The parent gives up the ends that the child uses. If it kept out[1] open, the read loop below
  // would not reach end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // posix_spawn returns its error number, so the message is made from `spawned` and not from
  // errno.
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    Fail("cannot start " + command.front() + ": " + std::strerror(spawned));
  }
  // Small inputs only (a password, a partition script): they fit the pipe, so no reader thread.
  std::size_t written = 0;
  while (written < input.size()) {
    const ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
    if (n <= 0) {
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(in[1]);
  // The output is read to its end before the wait. A child that filled the pipe would otherwise
  // block on its write while the parent blocked in waitpid.
  std::string output;
  std::array<char, 4096> buffer{};
  for (ssize_t n = 0; (n = ::read(out[0], buffer.data(), buffer.size())) > 0;) {
    output.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit status and counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string shown;
    for (const std::string& arg : command) {
      shown += (shown.empty() ? "" : " ") + arg;
    }
    Fail(shown + " failed:\n" + output);
  }
  return output;
}

std::string Decimal(std::uint64_t value) {
  return std::to_string(value);
}

// The path below the partition's root in host form, each name as given.
fs::path HostPath(std::string_view windowsPath) {
  std::string path(windowsPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  // Leading slashes have to go: joining the staging folder with an absolute path would give that
  // path alone and drop the folder.
  while (!path.empty() && path.front() == '/') {
    path.erase(path.begin());
  }
  return path;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    // Without the cast a byte from 0x80 up could be a negative char and index before the table.
    // The byte 0xA0 gives "a0".
    hex += kDigits[static_cast<unsigned char>(c) >> 4U];
    hex += kDigits[static_cast<unsigned char>(c) & 0xFU];
  }
  return hex;
}

// The layout's files as a host folder tree (streams as "NAME:STREAM" files beside their file), and
// the attributes and reparse points asked for, a line each for pexa_test_ntfs_fill.
struct Staged {
  // Three fields split by tabs: attributes in hex, reparse data in hex, path below the staging
  // folder. Attributes 0x22 without reparse data give "22", an empty field and the path.
  std::string attributeLines;
  std::vector<std::pair<fs::path, std::uint32_t>> attributes;  // by path below the staging folder
};

Staged Stage(const fs::path& staging, const std::vector<LayoutFile>& files, bool ntfs) {
  fs::create_directories(staging);
  Staged staged;
  for (const LayoutFile& file : files) {
    const fs::path relative = HostPath(file.windowsPath);
    const bool folder = file.windowsPath.ends_with('\\') || file.windowsPath.ends_with('/');
    // A trailing slash marks a folder. "Windows\System32\" becomes Windows/System32/, whose
    // parent_path is Windows/System32, so this drops the slash and not the folder's name.
    const fs::path named = folder ? relative.parent_path() : relative;
    if (!ntfs && relative.filename().string().find(':') != std::string::npos) {
      Fail("a named stream needs NTFS: " + file.windowsPath);
    }
    // MakeFat32 sets only the read-only, hidden and system bits. Anything more is refused here, so
    // that a test does not go on with an attribute quietly lost.
    if (!ntfs && ((file.attributes & ~(kReadOnly | kHidden | kSystem)) != 0 || !file.reparse.empty())) {
      Fail("these attributes need NTFS: " + file.windowsPath);
    }
    if (folder) {
      fs::create_directories(staging / relative);
    } else {
      WriteFile(staging / relative, file.bytes);
    }
    if (file.attributes != 0 || !file.reparse.empty()) {
      std::ostringstream line;
      line << std::hex << file.attributes << '\t' << Hex(file.reparse) << '\t' << named.string() << '\n';
      staged.attributeLines += line.str();
      staged.attributes.emplace_back(named, file.attributes);
    }
  }
  return staged;
}

fs::path NtfsFillTool() {
#ifdef PEXA_TEST_NTFS_FILL
  return PEXA_TEST_NTFS_FILL;
#else
  // Without a path from the build, the bare name is left for Run to look up.
  return "pexa_test_ntfs_fill";
#endif
}

// The inner braces close the stream, which has created or emptied the file, before the resize.
// Growing it from zero gives a file that reads as zeros and takes little space where the file
// system supports holes.
void MakeSparseFile(const fs::path& file, std::uint64_t bytes) {
  { std::ofstream made(file, std::ios::binary | std::ios::trunc); }
  fs::resize_file(file, bytes);
}

// Formats a plain file and leaves it to the fill tool to write the staged files, streams and
// attributes into it. The staging folder and the attribute list lie beside the image under its
// name plus a suffix, and both go once the tool has succeeded.
void MakeNtfs(const fs::path& file, std::uint64_t bytes, std::uint64_t firstSector, const std::string& label,
              const std::vector<LayoutFile>& files) {
  MakeSparseFile(file, bytes);
  // --force lets mkntfs format a file that is not a block device. --partition-start records where
  // the partition begins on its disk: 2048 for an offset of 1 MiB, 0 for a file system that stands
  // alone.
  Run({"mkntfs", "--force", "--quiet", "--fast", "--sector-size", "512", "--partition-start",
       Decimal(firstSector), "--label", label, file.string()});
  const fs::path staging = file.string() + ".files";
  const Staged staged = Stage(staging, files, true);
  const fs::path attributes = file.string() + ".attributes";
  WriteFile(attributes, staged.attributeLines);
  Run({NtfsFillTool().string(), file.string(), staging.string(), attributes.string()});
  fs::remove_all(staging);
  fs::remove(attributes);
}

// Formats a plain file with FAT32 and fills it through mtools. The files are copied first and the
// attributes set afterwards, since mattrib needs the entries to be there.
void MakeFat32(const fs::path& file, std::uint64_t bytes, std::uint64_t firstSector, const std::string& label,
               const std::vector<LayoutFile>& files) {
  MakeSparseFile(file, bytes);
  // One sector a cluster, so that a small partition still has the clusters FAT32 needs.
  Run({"mkfs.vfat", "-F", "32", "-s", "1", "-S", "512", "-h", Decimal(firstSector), "-n", label,
       file.string()});
  const fs::path staging = file.string() + ".files";
  const Staged staged = Stage(staging, files, false);
  for (const fs::directory_entry& entry : fs::directory_iterator(staging)) {
    // Copying the top entries one by one keeps the staging folder's own name out of the image; -s
    // brings along what lies below them. MTOOLS_SKIP_CHECK turns off mtools' checks of the file
    // system's geometry.
    Run({"mcopy", "-s", "-i", file.string(), entry.path().string(), "::/"}, {}, {"MTOOLS_SKIP_CHECK=1"});
  }
  for (const auto& [path, bits] : staged.attributes) {
    std::vector<std::string> command{"mattrib", "-i", file.string()};
    for (const auto& [bit, flag] :
         {std::pair{kReadOnly, "+r"}, std::pair{kHidden, "+h"}, std::pair{kSystem, "+s"}}) {
      // Stage has refused other bits and lists only entries with some bit set, so the command gets
      // at least one flag. Read-only and hidden together give one call with +r +h.
      if ((bits & bit) != 0) {
        command.emplace_back(flag);
      }
    }
    command.push_back("::/" + path.string());
    Run(command, {}, {"MTOOLS_SKIP_CHECK=1"});
  }
  fs::remove_all(staging);
}

// seek_bytes makes `seek` count bytes; otherwise it would count blocks of 1 MiB. notrunc keeps
// what the disk holds after the partition. With conv=sparse dd skips blocks of zeros and does not
// write them, so the target range must already read as zeros, as it does in a disk fresh from
// MakeSparseFile.
void WriteInto(const fs::path& disk, const fs::path& part, std::uint64_t offset) {
  Run({"dd", "if=" + part.string(), "of=" + disk.string(), "bs=1M", "seek=" + Decimal(offset),
       "oflag=seek_bytes", "conv=notrunc,sparse", "status=none"});
}

// sgdisk's own four-digit codes, which it turns into the partition type GUIDs.
std::string GptType(PartitionRole role) {
  switch (role) {
    case PartitionRole::kEfiSystem:
      return "EF00";
    case PartitionRole::kMicrosoftReserved:
      return "0C01";
    case PartitionRole::kRecovery:
      return "2700";
    case PartitionRole::kBasicData:
      break;
  }
  return "0700";
}

std::string GptName(const PartitionLayout& partition) {
  switch (partition.role) {
    case PartitionRole::kEfiSystem:
      return "EFI system partition";
    case PartitionRole::kMicrosoftReserved:
      return "Microsoft reserved partition";
    case PartitionRole::kRecovery:
      return "Windows RE tools";
    case PartitionRole::kBasicData:
      break;
  }
  return "Basic data partition";
}

// The role is looked at before the file system, so a recovery partition is marked 27 although it
// holds NTFS. Of the rest, FAT32 gets c (with LBA addressing) and others get 7.
std::string MbrType(const PartitionLayout& partition) {
  if (partition.role == PartitionRole::kRecovery) {
    return "27";
  }
  if (partition.role == PartitionRole::kEfiSystem) {
    return "ef";
  }
  return partition.fileSystem == FileSystemKind::kFat32 ? "c" : "7";
}

void WriteGpt(const fs::path& disk, const DiskLayout& layout, const std::vector<BuiltPartition>& places) {
  // --clear writes a new, empty table with its backup at the end of the disk, so the file must
  // have its full size before this runs.
  std::vector<std::string> command{"sgdisk", "--clear"};
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::string number = Decimal(i + 1);
    const std::uint64_t first = places[i].offset / kSector;
    // sgdisk takes an inclusive last sector. A 40 MiB partition at 1 MiB starts at sector 2048 and
    // has 81920 sectors, so it ends at 83967 and the next one can start at 83968.
    const std::uint64_t last = first + places[i].size / kSector - 1;
    command.insert(command.end(), {"--new=" + number + ":" + Decimal(first) + ":" + Decimal(last),
                                   "--typecode=" + number + ":" + GptType(layout.partitions[i].role),
                                   "--change-name=" + number + ":" + GptName(layout.partitions[i])});
  }
  command.push_back(disk.string());
  Run(command);
}

void WriteMbr(const fs::path& disk, const DiskLayout& layout, const std::vector<BuiltPartition>& places) {
  if (places.size() > 4) {
    Fail("an MBR disk of this builder holds at most four (primary) partitions");
  }
  std::string script = "label: dos\nunit: sectors\n";
  for (std::size_t i = 0; i < places.size(); ++i) {
    // sfdisk wants a start and a length, where sgdisk took a start and an end. A 16 MiB NTFS
    // partition in first place gives "start=2048, size=32768, type=7, bootable".
    script += "start=" + Decimal(places[i].offset / kSector) + ", size=" + Decimal(places[i].size / kSector) +
              ", type=" + MbrType(layout.partitions[i]) + (i == 0 ? ", bootable" : "") + "\n";
  }
  // The target is a plain file, so sfdisk is told to skip the check whether the disk is in use and
  // not to have the kernel read the table again.
  Run({"sfdisk", "--quiet", "--no-reread", "--no-tell-kernel", disk.string()}, script);
}

std::string LabelFor(const PartitionLayout& partition) {
  if (partition.fileSystem == FileSystemKind::kFat32) {
    // A FAT volume label holds 11 characters and is kept in upper case: "Windows Data" becomes
    // "WINDOWS DAT". NTFS labels go through as given.
    std::string label = partition.label.empty() ? "SYSTEM" : partition.label;
    std::transform(label.begin(), label.end(), label.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return label.substr(0, 11);
  }
  return partition.label;
}

std::vector<LayoutFile> EfiFiles() {
  return {{"EFI\\Microsoft\\Boot\\bootmgfw.efi", "MZ the Windows boot manager (a stand-in)"},
          {"EFI\\Microsoft\\Boot\\BCD", "regf a boot configuration store (a stand-in)"},
          {"EFI\\Boot\\bootx64.efi", "MZ the fallback boot loader (a stand-in)"}};
}

std::vector<LayoutFile> WindowsFolders(std::vector<LayoutFile> files) {
  // These come before the caller's files, and Stage writes in order, so a hosts file given by the
  // caller replaces this one.
  files.insert(files.begin(), {{"Windows\\System32\\", ""},
                               {"Windows\\System32\\drivers\\etc\\hosts", "127.0.0.1 localhost\r\n"},
                               {"Users\\Public\\", ""},
                               {"Program Files\\", ""}});
  return files;
}

std::vector<LayoutFile> RecoveryFiles() {
  return {{"Recovery\\WindowsRE\\winre.wim", "MSWIM a recovery image (a stand-in)"},
          {"Recovery\\WindowsRE\\ReAgent.xml", "<?xml version='1.0'?><WindowsRE/>"}};
}

// The builder's own digest of what it is asked for (FNV-1a), naming a cached disk.
class LayoutKey {
 public:
  void Add(std::string_view text) {
    // The length goes in first, so that neighbouring texts cannot run together: "ab" then "c"
    // gives other input than "a" then "bc".
    Add(text.size());
    for (const char c : text) {
      Byte(static_cast<unsigned char>(c));
    }
  }
  // Takes the value as eight bytes, lowest first, whatever the byte order of the host.
  void Add(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      Byte(static_cast<unsigned char>(value >> (8 * i)));
    }
  }
  [[nodiscard]] std::string Hex() const {
    std::ostringstream out;
    // Lower-case hex without leading zeros. CachedDisk::Image relies on these digits to tell this
    // disk's folders from those of others, so a change of form must be made there as well.
    out << std::hex << hash_;
    return out.str();
  }

 private:
  void Byte(unsigned char byte) {
    hash_ ^= byte;
    hash_ *= 0x100000001b3ULL;
  }
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

std::string KeyOf(const DiskLayout& layout) {
  LayoutKey key;
  key.Add(static_cast<std::uint64_t>(layout.table));
  for (const PartitionLayout& partition : layout.partitions) {
    key.Add(static_cast<std::uint64_t>(partition.role));
    key.Add(static_cast<std::uint64_t>(partition.fileSystem));
    key.Add(partition.sizeMiB);
    key.Add(partition.label);
    key.Add(partition.bitLocker);
    // The count marks where this partition's files end, so the fields of a file cannot pass for
    // those of the next partition.
    key.Add(partition.files.size());
    for (const LayoutFile& file : partition.files) {
      key.Add(file.windowsPath);
      key.Add(file.bytes);
      key.Add(file.attributes);
      key.Add(file.reparse);
    }
  }
  // A rebuilt test program (perhaps with a changed builder, which it links) builds afresh.
  struct stat program {};
  // If the program cannot be examined, the key rests on the layout alone.
  if (::stat("/proc/self/exe", &program) == 0) {
    key.Add(static_cast<std::uint64_t>(program.st_mtim.tv_sec));
    key.Add(static_cast<std::uint64_t>(program.st_mtim.tv_nsec));
    key.Add(static_cast<std::uint64_t>(program.st_size));
  }
  return key.Hex();
}

// A folder for each test program: one program's newer build never takes away another's disks.
fs::path CacheRoot() {
  // The link's target is the running program's path. If it cannot be read, the name is empty and
  // the disks lie directly in the folder above.
  std::error_code error;
  const std::string program = fs::read_symlink("/proc/self/exe", error).filename().string();
#ifdef PEXA_TEST_IMAGE_CACHE
  return fs::path(PEXA_TEST_IMAGE_CACHE) / program;
#else
  return fs::temp_directory_path() / "pexa-test-disk-images" / program;
#endif
}

// An exclusive lock on a file, held for the object's life: one process builds, the others wait.
class FileLock {
 public:
  explicit FileLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    // The call waits until another holder lets go. The lock belongs to the open file, so closing
    // the descriptor releases it, and so does the end of the process. O_CLOEXEC keeps the tools
    // started meanwhile from inheriting it and holding it longer.
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
      Fail("cannot lock " + file.string() + ": " + std::strerror(errno));
    }
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { ::close(fd_); }

 private:
  int fd_;
};

fs::path ArchiveFile() {
  return fs::path(PEXA_SOURCE_DIR) / "tests" / "data" / "bitlk-images.tar.xz";
}

// images.conf: [name] sections of KEY=VALUE lines.
std::map<std::string, std::string> ArchiveEntry(const fs::path& folder, std::string_view name) {
  std::ifstream conf(folder / "images.conf");
  std::map<std::string, std::string> entry;
  bool inside = false;
  for (std::string line; std::getline(conf, line);) {
    if (line.starts_with('[')) {
      // A header turns `inside` on for the wanted name and off for another, so only lines between
      // [name] and the next header count.
      inside = line == "[" + std::string(name) + "]";
    } else if (const std::size_t equals = line.find('='); inside && equals != std::string::npos) {
      // The first equals sign splits the line, so a value may contain more of them.
      entry[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  // A missing section, a section without keys and a file that does not open all end here.
  if (entry.empty()) {
    Fail("the BitLocker archive has no volume " + std::string(name));
  }
  return entry;
}

fs::path UnpackedArchive(const fs::path& folder) {
  fs::path unpacked = folder / "bitlk-images";
  // images.conf is the mark that the archive was unpacked in this folder; with it there, tar is
  // not run again.
  if (!fs::exists(unpacked / "images.conf")) {
    fs::create_directories(folder);
    Run({"tar", "--no-same-owner", "-xJf", ArchiveFile().string(), "-C", folder.string()});
  }
  return unpacked;
}

// What `cryptsetup bitlkDump` says of a volume's layout.
struct BitLockerLayout {
  // Where the volume keeps the sectors that belong at its start, and how many bytes of them, both
  // as byte counts.
  std::uint64_t headerOffset = 0;
  std::uint64_t headerSize = 0;
  // The lowest offset of the metadata areas. It starts at the largest value so that min() can
  // lower it, and an unchanged value shows that none was found.
  std::uint64_t firstMetadata = UINT64_MAX;
};

BitLockerLayout ReadBitLockerLayout(const fs::path& volume) {
  std::istringstream dump(Run({"cryptsetup", "bitlkDump", volume.string()}));
  BitLockerLayout layout;
  std::string section;
  for (std::string line; std::getline(dump, line);) {
    // Reads the number after the colon. stoull skips leading blanks and stops at the first
    // character that is not a digit, so "Offset: 1024 [bytes]" gives 1024.
    const auto value = [&line] { return std::uint64_t{std::stoull(line.substr(line.find(':') + 1))}; };
    if (line.find("FVE metadata area") != std::string::npos ||
        line.find("Volume header") != std::string::npos) {
      // Offset and Size lines look alike in the different parts of the dump, so the last heading
      // is remembered and decides what the lines below it mean.
      section = line;
    } else if (line.find("Offset:") != std::string::npos) {
      if (section.find("Volume header") != std::string::npos) {
        layout.headerOffset = value();
      } else if (section.find("FVE metadata area") != std::string::npos) {
        layout.firstMetadata = std::min(layout.firstMetadata, value());
      }
    } else if (line.find("Size:") != std::string::npos &&
               section.find("Volume header") != std::string::npos) {
      layout.headerSize = value();
    }
  }
  if (layout.headerSize == 0 || layout.firstMetadata == UINT64_MAX) {
    Fail("cryptsetup bitlkDump named no volume header or metadata area for " + volume.string());
  }
  return layout;
}

// The full-volume encryption key, through the recovery password (given on standard input).
std::string VolumeKey(const fs::path& volume, const std::string& recoveryPassword) {
  // The key is written to a folder of its own, whose destructor removes it even when cryptsetup
  // fails and Run throws.
  const TempDir folder;
  const fs::path keyFile = folder / "volume.key";
  // With "-" as key file, cryptsetup reads standard input to its end, so the password is passed
  // without a line break. --batch-mode suppresses the question whether to show the key.
  Run({"cryptsetup", "bitlkDump", "--batch-mode", "--dump-volume-key", "--volume-key-file", keyFile.string(),
       "--key-file", "-", volume.string()},
      recoveryPassword);
  std::string key = ReadFile(keyFile);
  fs::remove(keyFile);
  return key;
}

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// One 512-byte sector encrypted with AES-XTS, its number (little-endian, 16 bytes) as the tweak.
void EncryptSector(EVP_CIPHER_CTX* context, const EVP_CIPHER* cipher, const std::string& key,
                   std::uint64_t sector, const unsigned char* plain, unsigned char* encrypted) {
  std::array<unsigned char, 16> tweak{};
  for (int i = 0; i < 8; ++i) {
    // Sector 258 (0x0102) gives the bytes 02 01 and then zeros; the upper eight bytes stay zero.
    tweak[static_cast<std::size_t>(i)] = static_cast<unsigned char>(sector >> (8 * i));
  }
  int length = 0;
  // Initialising again for each sector sets its own tweak. XTS gives out as many bytes as it takes
  // in, so one update yields the whole sector and no final call is needed.
  if (EVP_EncryptInit_ex(context, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                         tweak.data()) != 1 ||
      EVP_EncryptUpdate(context, encrypted, &length, plain, static_cast<int>(kSector)) != 1 ||
      length != static_cast<int>(kSector)) {
    Fail("AES-XTS refused a sector");
  }
}

}  // namespace

// Lays out a reparse point as NTFS stores it: the tag in four bytes, the data's length in two, two
// reserved zero bytes, then the data. Numbers are little-endian, so the tag 0xA0000003 begins 03
// 00 00 A0. The length field limits the data to 65535 bytes.
std::string ReparseBuffer(std::uint32_t tag, std::string_view data) {
  std::string buffer;
  for (int i = 0; i < 4; ++i) {
    buffer += static_cast<char>(tag >> (8 * i));
  }
  buffer += static_cast<char>(data.size() & 0xFFU);
  buffer += static_cast<char>(data.size() >> 8U);
  buffer += std::string(2, '\0');
  return buffer + std::string(data);
}

std::string JunctionReparse(std::string_view windowsTarget) {
  // Widens each character with a zero high byte, which is right for ASCII only.
  const auto utf16 = [](std::string_view ascii) {
    std::string wide;
    for (const char c : ascii) {
      wide += c;
      wide += '\0';
    }
    return wide;
  };
  const auto twoBytes = [](std::size_t value) {
    return std::string{static_cast<char>(value & 0xFFU), static_cast<char>(value >> 8U)};
  };
  const std::string substitute = utf16("\\??\\" + std::string(windowsTarget));
  const std::string print = utf16(windowsTarget);
  const std::string data = twoBytes(0) + twoBytes(substitute.size()) + twoBytes(substitute.size() + 2) +
                           twoBytes(print.size()) + substitute + std::string(2, '\0') + print +
                           std::string(2, '\0');
  return ReparseBuffer(0xA0000003, data);
}

// CachedDisk::Image also uses these texts as folder names, so they must differ between formats and
// contain no slash.
std::string_view FormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::kRaw:
      return "raw";
    case ImageFormat::kSplitRaw:
      return "split raw";
    case ImageFormat::kE01:
      return "E01";
    case ImageFormat::kVmdk:
      return "VMDK";
    case ImageFormat::kVhd:
      return "VHD";
    case ImageFormat::kVhdx:
      return "VHDX";
    case ImageFormat::kQcow2:
      return "qcow2";
  }
  return "?";
}

namespace {

PartitionLayout Ntfs(PartitionRole role, std::uint64_t mib, std::string label,
                     std::vector<LayoutFile> files) {
  // The empty last member is the BitLocker volume's name: this partition is not encrypted.
  return {role, FileSystemKind::kNtfs, mib, std::move(label), std::move(files), {}};
}

// What both Windows disks have after their boot partitions: Windows, recovery, and Data when asked for.
void AddWindowsPartitions(DiskLayout& layout, std::vector<LayoutFile> windowsFiles,
                          std::vector<LayoutFile> dataFiles) {
  layout.partitions.push_back(
      Ntfs(PartitionRole::kBasicData, 32, "Windows", WindowsFolders(std::move(windowsFiles))));
  layout.partitions.push_back(Ntfs(PartitionRole::kRecovery, 16, "Recovery", RecoveryFiles()));
  // With Data an MBR disk reaches four partitions, the most that WriteMbr accepts.
  if (!dataFiles.empty()) {
    layout.partitions.push_back(Ntfs(PartitionRole::kBasicData, 16, "Data", std::move(dataFiles)));
  }
}

}  // namespace

// From the 1 MiB start the sizes put Windows at 57 MiB, recovery at 89 and Data, if present, at
// 105. The partitions then end at 121 and the disk at 122.
DiskLayout WindowsGptLayout(std::vector<LayoutFile> windowsFiles, std::vector<LayoutFile> dataFiles) {
  DiskLayout layout;
  layout.table = PartitionTable::kGpt;
  // The 40 MiB are needed for FAT32: with clusters of 512 bytes they give about 80000, above the
  // minimum of 65525, which 32 MiB would miss.
  layout.partitions.push_back(
      {PartitionRole::kEfiSystem, FileSystemKind::kFat32, 40, "SYSTEM", EfiFiles(), {}});
  layout.partitions.push_back({PartitionRole::kMicrosoftReserved, FileSystemKind::kNone, 16, {}, {}, {}});
  AddWindowsPartitions(layout, std::move(windowsFiles), std::move(dataFiles));
  return layout;
}

DiskLayout WindowsMbrLayout(std::vector<LayoutFile> windowsFiles, std::vector<LayoutFile> dataFiles) {
  DiskLayout layout;
  layout.table = PartitionTable::kMbr;
  layout.partitions.push_back(Ntfs(PartitionRole::kBasicData, 16, "System Reserved",
                                   {{"Boot\\BCD", "regf a boot configuration store (a stand-in)"},
                                    {"bootmgr", "the boot manager (a stand-in)"}}));
  AddWindowsPartitions(layout, std::move(windowsFiles), std::move(dataFiles));
  return layout;
}

DiskLayout BareNtfsLayout(std::vector<LayoutFile> files) {
  DiskLayout layout;
  layout.table = PartitionTable::kNone;
  layout.partitions.push_back(Ntfs(PartitionRole::kBasicData, 24, "Data", std::move(files)));
  return layout;
}

// Lays the partitions end to end in the layout's order. Entry i of the result belongs to partition
// i of the layout, and the table writers and BuildDisk index both with the same number. Sizes in
// whole MiB keep the offsets and lengths divisible by the sector size.
std::vector<BuiltPartition> PlanPartitions(const DiskLayout& layout) {
  if (layout.partitions.empty()) {
    Fail("a disk layout without partitions");
  }
  std::vector<BuiltPartition> places;
  std::uint64_t offset = layout.table == PartitionTable::kNone ? 0 : kFirstOffset;
  for (const PartitionLayout& partition : layout.partitions) {
    places.push_back({offset, partition.sizeMiB * kMiB, partition.role, partition.fileSystem, partition.label,
                      partition.bitLocker});
    offset += partition.sizeMiB * kMiB;
  }
  if (layout.table == PartitionTable::kNone && places.size() != 1) {
    Fail("a disk without a partition table holds one file system");
  }
  return places;
}

BuiltDisk BuildDisk(const fs::path& folder, const DiskLayout& layout) {
  fs::create_directories(folder);
  BuiltDisk disk{folder / "disk.raw", PlanPartitions(layout)};
  const BuiltPartition& last = disk.partitions.back();
  // Without a table the image is exactly as long as its file system. With one, room is added after
  // the last partition, so that the backup GPT does not overlap it.
  const std::uint64_t total =
      last.offset + last.size + (layout.table == PartitionTable::kNone ? 0 : kTailBytes);
  MakeSparseFile(disk.raw, total);
  if (layout.table == PartitionTable::kGpt) {
    WriteGpt(disk.raw, layout, disk.partitions);
  } else if (layout.table == PartitionTable::kMbr) {
    WriteMbr(disk.raw, layout, disk.partitions);
  }
  for (std::size_t i = 0; i < disk.partitions.size(); ++i) {
    const PartitionLayout& partition = layout.partitions[i];
    const BuiltPartition& place = disk.partitions[i];
    if (partition.fileSystem == FileSystemKind::kNone) {
      continue;  // the reserved partition: zeros, as Windows leaves it
    }
    const fs::path part = folder / ("partition" + Decimal(i + 1));
    if (!partition.bitLocker.empty()) {
      if (partition.fileSystem != FileSystemKind::kNtfs) {
        Fail("the BitLocker volumes are filled with NTFS");
      }
      const BitLockerVolume volume = MakeBitLockerVolume(folder, partition.bitLocker, partition.files);
      // A smaller volume is fine, as the rest of the partition stays zeros; a larger one would run
      // into what follows on the disk.
      if (fs::file_size(volume.volume) > place.size) {
        Fail("the BitLocker volume " + partition.bitLocker + " is larger than its partition");
      }
      // From here the encrypted volume is handled like the other file systems: copied into the
      // disk and then removed.
      fs::rename(volume.volume, part);
    } else if (partition.fileSystem == FileSystemKind::kNtfs) {
      MakeNtfs(part, place.size, place.offset / kSector, LabelFor(partition), partition.files);
    } else {
      MakeFat32(part, place.size, place.offset / kSector, LabelFor(partition), partition.files);
    }
    WriteInto(disk.raw, part, place.offset);
    fs::remove(part);
  }
  return disk;
}

// Returns the file that a reader should open, which for an image in several pieces is the first.
// Names come from the raw file's stem: disk.raw becomes disk.001, disk.E01 and so on in `folder`.
fs::path ConvertDisk(const fs::path& raw, ImageFormat format, const fs::path& folder,
                     std::uint64_t pieceBytes) {
  fs::create_directories(folder);
  const std::string stem = (folder / raw.stem()).string();
  switch (format) {
    case ImageFormat::kRaw: {
      fs::path copy = stem + ".raw";
      // cp refuses to copy a file onto itself, so an image already in the right place is returned
      // as it is.
      if (fs::weakly_canonical(copy) != fs::weakly_canonical(raw)) {
        Run({"cp", "--sparse=always", raw.string(), copy.string()});
      }
      return copy;
    }
    case ImageFormat::kSplitRaw: {
      if (pieceBytes == 0) {
        // A quarter of the image, rounded up to whole MiB, so that there are at most four pieces.
        // A disk of 122 MiB gives 31 MiB a piece: three of 31 and a last one of 29.
        pieceBytes = (fs::file_size(raw) / 4 + kMiB - 1) / kMiB * kMiB;
      }
      Run({"split", "--bytes=" + Decimal(pieceBytes), "--numeric-suffixes=1", "--suffix-length=3",
           raw.string(), stem + "."});
      return stem + ".001";
    }
    case ImageFormat::kE01: {
      // Unattended, compressed, every other answer the tool's default; an existing target is refused.
      fs::remove(stem + ".E01");
      // ewfacquire takes the target without its extension and adds .E01 itself, which is why
      // `stem` is passed here and the full name returned.
      Run({"ewfacquire", "-u", "-q", "-c", "fast", "-f", "encase6", "-t", stem, raw.string()});
      return stem + ".E01";
    }
    case ImageFormat::kVmdk:
      Run({"qemu-img", "convert", "-q", "-f", "raw", "-O", "vmdk", raw.string(), stem + ".vmdk"});
      return stem + ".vmdk";
    // qemu-img knows the VHD format by the name vpc.
    case ImageFormat::kVhd:
      // force_size keeps the disk's size exact instead of rounding it to a CHS geometry.
      Run({"qemu-img", "convert", "-q", "-f", "raw", "-O", "vpc", "-o", "subformat=dynamic,force_size=on",
           raw.string(), stem + ".vhd"});
      return stem + ".vhd";
    case ImageFormat::kVhdx:
      Run({"qemu-img", "convert", "-q", "-f", "raw", "-O", "vhdx", raw.string(), stem + ".vhdx"});
      return stem + ".vhdx";
    case ImageFormat::kQcow2:
      Run({"qemu-img", "convert", "-q", "-f", "raw", "-O", "qcow2", raw.string(), stem + ".qcow2"});
      return stem + ".qcow2";
  }
  Fail("unknown image format");
}

fs::path TruncatedCopy(const fs::path& image, const fs::path& to, std::uint64_t keepBytes) {
  fs::create_directories(to.parent_path());
  Run({"cp", "--sparse=always", image.string(), to.string()});
  // Keeping the full length is refused as well, since resize_file would then leave the copy whole
  // or make it longer.
  if (keepBytes >= fs::file_size(to)) {
    Fail("a truncated copy must be shorter than " + image.string());
  }
  fs::resize_file(to, keepBytes);
  return to;
}

fs::path DamagedCopy(const fs::path& image, const fs::path& to, std::uint64_t offset, std::uint64_t count) {
  fs::create_directories(to.parent_path());
  Run({"cp", "--sparse=always", image.string(), to.string()});
  if (offset + count > fs::file_size(to)) {
    Fail("the damage lies past the end of " + image.string());
  }
  std::string pattern(count, '\0');
  for (std::uint64_t i = 0; i < count; ++i) {
    // The high bit is set in each byte, so none is zero or ASCII, and the pattern is the same on
    // each run: it begins 80, 9F, BE in hex and repeats after 128 bytes.
    pattern[i] = static_cast<char>(0x80U | ((i * 31) & 0x7FU));
  }
  // Opening for both input and output keeps the existing contents; output alone would empty the
  // file.
  std::fstream file(to, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(pattern.data(), static_cast<std::streamsize>(pattern.size()));
  if (!file) {
    Fail("cannot damage " + to.string());
  }
  return to;
}

void MakeNtfsFile(const fs::path& file, std::uint64_t mib, const std::string& label,
                  const std::vector<LayoutFile>& files) {
  MakeNtfs(file, mib * kMiB, 0, label, files);
}

fs::path BitLockerArchiveVolume(const fs::path& folder, std::string_view name) {
  // This is the unpacked file itself and not a copy. MakeBitLockerVolume copies it before writing,
  // so that the archive's contents stay as they were for later calls.
  fs::path volume = UnpackedArchive(folder) / (std::string(name) + ".img");
  if (!fs::exists(volume)) {
    Fail("the BitLocker archive has no volume " + std::string(name));
  }
  return volume;
}

BitLockerKeys BitLockerArchiveKeys(const fs::path& folder, std::string_view name) {
  const fs::path unpacked = UnpackedArchive(folder);
  const std::map<std::string, std::string> entry = ArchiveEntry(unpacked, name);
  BitLockerKeys keys;
  // A secret that the section does not name is left empty. EncryptIntoBitLocker needs the recovery
  // password; the other two are there for the caller.
  keys.recoveryPassword = entry.contains("RP") ? entry.at("RP") : "";
  keys.password = entry.contains("PW") ? entry.at("PW") : "";
  if (entry.contains("SK_VMK_GUID") && !entry.at("SK_VMK_GUID").empty()) {
    std::string guid = entry.at("SK_VMK_GUID");
    // The key file is looked for under the GUID in capitals, and host file names are
    // case-sensitive: ab12 in the configuration means AB12.BEK.
    std::transform(guid.begin(), guid.end(), guid.begin(), [](unsigned char c) { return std::toupper(c); });
    keys.startupKey = unpacked / (guid + ".BEK");
  }
  return keys;
}

// Replaces the volume's contents sector by sector and leaves its metadata areas alone, so the
// password and keys it came with still open it. The file system may be smaller than the volume;
// sectors past its end keep what they held.
void EncryptIntoBitLocker(const fs::path& volume, const BitLockerKeys& keys, const fs::path& ntfs) {
  const BitLockerLayout layout = ReadBitLockerLayout(volume);
  const std::uint64_t size = fs::file_size(ntfs);
  // The file system is written from the volume's start upwards, and one that reached the first
  // metadata area would overwrite what is needed to unlock the volume.
  if (size % kSector != 0 || size > layout.firstMetadata) {
    Fail("the file system must be whole sectors ending before the first metadata area at " +
         Decimal(layout.firstMetadata));
  }
  const std::string key = VolumeKey(volume, keys.recoveryPassword);
  // XTS uses two AES keys of equal length, stored one after the other: 32 bytes mean AES-128 and
  // 64 bytes AES-256.
  const EVP_CIPHER* cipher = key.size() == 32   ? EVP_aes_128_xts()
                             : key.size() == 64 ? EVP_aes_256_xts()
                                                : nullptr;
  if (cipher == nullptr) {
    Fail("not an AES-XTS volume key (" + Decimal(key.size()) + " bytes)");
  }
  const std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
  std::ifstream plain(ntfs, std::ios::binary);
  std::fstream out(volume, std::ios::in | std::ios::out | std::ios::binary);
  std::array<unsigned char, kSector> sector{};
  std::array<unsigned char, kSector> encrypted{};
  for (std::uint64_t number = 0; number < size / kSector; ++number) {
    plain.read(reinterpret_cast<char*>(sector.data()), sector.size());
    // The volume's first sectors live at the volume header's place; the image's own first sectors
    // keep BitLocker's boot sector. Each is encrypted for the place it is stored at.
    const std::uint64_t at =
        number * kSector < layout.headerSize ? layout.headerOffset + number * kSector : number * kSector;
    // The tweak comes from the place of storage, at / kSector, and not from `number`. With a
    // header of 8192 bytes kept at 1 MiB, sectors 0 to 15 are stored and encrypted as 2048 to
    // 2063, while sector 16 stays 16.
    EncryptSector(context.get(), cipher, key, at / kSector, sector.data(), encrypted.data());
    out.seekp(static_cast<std::streamoff>(at));
    out.write(reinterpret_cast<const char*>(encrypted.data()), encrypted.size());
  }
  // A failed read or write leaves its stream in a failed state, so one test after the loop covers
  // the sectors before it. Exactly `size` bytes are asked for, so a full read does not run into
  // the end of the file.
  if (!plain || !out) {
    Fail("cannot encrypt " + ntfs.string() + " into " + volume.string());
  }
}

BitLockerVolume MakeBitLockerVolume(const fs::path& folder, std::string_view name,
                                    const std::vector<LayoutFile>& files, std::uint64_t ntfsMiB) {
  fs::create_directories(folder);
  BitLockerVolume made;
  made.keys = BitLockerArchiveKeys(folder, name);
  made.volume = folder / (std::string(name) + ".img");
  Run({"cp", "--sparse=always", BitLockerArchiveVolume(folder, name).string(), made.volume.string()});
  // cp takes over the mode of the archive's file, which may be read-only, and the encryption has
  // to write to the copy.
  fs::permissions(made.volume, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  const fs::path ntfs = folder / (std::string(name) + ".ntfs");
  // The file system is first made in the clear beside the volume and removed once it is encrypted.
  // Its partition start is 0, whatever place the volume later gets on a disk.
  MakeNtfs(ntfs, ntfsMiB * kMiB, 0, "Encrypted", files);
  EncryptIntoBitLocker(made.volume, made.keys, ntfs);
  fs::remove(ntfs);
  return made;
}

// Only works out the folder; nothing is built before Image is called. folder_ is computed from
// name_ and layout_, so the class must declare those two ahead of it.
CachedDisk::CachedDisk(std::string name, DiskLayout layout)
    : name_(std::move(name)),
      layout_(std::move(layout)),
      folder_(CacheRoot() / (name_ + "-" + KeyOf(layout_))) {}

fs::path CachedDisk::Image(ImageFormat format) const {
  fs::create_directories(CacheRoot());
  // The lock is held until the image's path is returned, so a conversion is covered as well as a
  // build. Its file is named without the key, because a build removes the folders of other keys
  // and must also shut out processes that use those.
  const FileLock lock(CacheRoot() / (name_ + ".lock"));
  fs::path raw = folder_ / "disk.raw";
  if (!fs::exists(raw)) {
    // Built aside and moved into place whole: a build cut short leaves nothing that looks done.
    const fs::path partial = folder_.string() + ".partial";
    fs::remove_all(partial);
    BuildDisk(partial, layout_);
    // Older builds of this disk go (NAME-KEY, the key in hex: "windows-mbr-..." is another disk's).
    for (const fs::directory_entry& entry : fs::directory_iterator(CacheRoot())) {
      const std::string other = entry.path().filename().string();
      // For the name "windows", the entry "windows-1f3a.partial" leaves "1f3a", which is hex and
      // marks an older build, while "windows-mbr-1f3a" leaves "mbr-1f3a", which is not. min()
      // keeps substr from throwing on names shorter than this one.
      std::string key = other.substr(std::min(other.size(), name_.size() + 1));
      if (key.ends_with(".partial")) {
        key.resize(key.size() - std::string_view(".partial").size());  // a build cut short
      }
      const bool olderBuild = other.starts_with(name_ + "-") && !key.empty() &&
                              key.find_first_not_of("0123456789abcdef") == std::string::npos;
      if (entry.is_directory() && olderBuild && entry.path() != partial) {
        fs::remove_all(entry.path());
      }
    }
    fs::remove_all(folder_);  // what a key look-up unpacked there before the disk was built
    // rename cannot replace a folder that has something in it, so folder_ must be gone first. As
    // the move is a single step, a disk.raw in folder_ is a finished one.
    fs::rename(partial, folder_);
  }
  if (format == ImageFormat::kRaw) {
    return raw;
  }
  const fs::path converted = folder_ / std::string(FormatName(format));
  // This file is written last, so a folder without it holds a conversion that was cut short and is
  // made again. It contains the name of the file to open, such as disk.001, which a later call
  // reads instead of converting.
  const fs::path done = converted / "done";
  if (!fs::exists(done)) {
    fs::remove_all(converted);
    const fs::path image = ConvertDisk(raw, format, converted);
    WriteFile(done, image.filename().string());
  }
  return converted / ReadFile(done);
}

std::string MissingImageTools() {
  std::string missing;
  // The list is gone through to its end, so that one message names what is missing together. xz is
  // in it because tar calls it to unpack the BitLocker archive.
  for (const char* tool : {"sgdisk", "sfdisk", "mkntfs", "mkfs.vfat", "mcopy", "mattrib", "qemu-img",
                           "ewfacquire", "cryptsetup", "split", "dd", "tar", "xz"}) {
    if (!FindTool(tool)) {
      missing += (missing.empty() ? "" : ", ") + std::string(tool);
    }
  }
  if (!fs::exists(NtfsFillTool())) {
    missing += (missing.empty() ? "" : ", ") + NtfsFillTool().string();
  }
  // An empty result means that the tools looked for were found.
  return missing.empty() ? "" : "the disk image tools are missing: " + missing;
}

}  // namespace pexa::test
