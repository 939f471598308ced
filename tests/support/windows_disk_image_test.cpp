// The disk image builder the image tests stand on: each partition is where the partition table says,
// its file system holds the files asked for (read back with the file systems' own tools), every
// conversion holds the same disk, and a BitLocker volume decrypts (through libbde) back to the NTFS
// that was encrypted into it.

#include "tests/support/windows_disk_image.h"

#include <gtest/gtest.h>
#include <libbde.h>

#include <array>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace pexa::test {
namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;

// Builds disks from one shared set of sample files and reads them back with sgdisk, sfdisk,
// mtools, the ntfs-3g tools, qemu-img, ewfexport and libbde, comparing places, types and bytes
// with what went in. Command output comes through Shell, which also checks the exit status; raw
// sectors come through Bytes; the partition table comes through GptEntry and MbrEntry. The sample
// contents with a NUL inside carry the s suffix, here and where they are compared, since a plain
// literal would end at that NUL. The fixture skips a test before its body when tools are absent,
// and the BitLocker tests inherit that.
std::vector<LayoutFile> WindowsFiles() {
  return {{"Windows\\System32\\NotePad.exe", "MZ\x90\0 a clean program"s},
          {"Users\\Alice\\Desktop\\Invoice.PDF.exe", "MZ\x90\0 a made-up threat"s},
          {"Users\\Alice\\Downloads\\report.txt", "quarterly figures"},
          {"Users\\Alice\\Downloads\\report.txt:Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n"},
          {"Users\\Alice\\Documents\\Ünïcödé.exe", "MZ a folded name"}};
}

// The result has `count` bytes whatever happens: the string starts as zeros, so a read that fails
// or meets the end of the file leaves zeros in the rest.
std::string Bytes(const fs::path& file, std::uint64_t offset, std::size_t count) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  return bytes;
}

// The sbin folders go last in PATH, where sgdisk and sfdisk often live outside a normal user's
// PATH. Since the command follows an assignment, it may begin with assignments of its own, such as
// MTOOLS_SKIP_CHECK=1. In a pipeline, the PATH prefix reaches the first command and 2>&1 the last.
// A non-zero status fails the test but does not stop it; the output is returned all the same.
std::string Shell(const std::string& command) {
  const CommandResult result = RunCommand("PATH=\"$PATH:/usr/sbin:/sbin\" " + command + " 2>&1");
  EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
  return result.output;
}

class DiskImageBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = MissingImageTools(); !missing.empty()) {
      // A skip raised in SetUp keeps the test body from running, so the tests themselves need no
      // check for tools.
      GTEST_SKIP() << missing;
    }
  }
  TempDir temp_;
};

// What the partition table says of partition `number` (from 1), as sgdisk or sfdisk reads it back.
struct TableEntry {
  // Counted in sectors of 512 bytes; the tests multiply by 512 before comparing with
  // BuiltPartition's byte values.
  std::uint64_t firstSector;
  std::uint64_t sectors;
  // Text as the tool prints it: an upper-case GUID from sgdisk, lower-case hex digits without 0x
  // from sfdisk.
  std::string type;
};

// Each field is searched for by its label, so the order of sgdisk's lines does not matter. A label
// not found fails with the whole output shown; a missing number then makes stoull throw on the
// empty match. The matches point into `info`, which must outlive them.
TableEntry GptEntry(const fs::path& disk, std::size_t number) {
  const std::string info = Shell("sgdisk --info=" + std::to_string(number) + " " + ShellQuote(disk.string()));
  std::smatch first;
  std::smatch size;
  std::smatch type;
  EXPECT_TRUE(std::regex_search(info, first, std::regex("First sector: (\\d+)"))) << info;
  EXPECT_TRUE(std::regex_search(info, size, std::regex("Partition size: (\\d+) sectors"))) << info;
  EXPECT_TRUE(std::regex_search(info, type, std::regex("Partition GUID code: ([0-9A-F-]+)"))) << info;
  return {std::stoull(first[1]), std::stoull(size[1]), type[1]};
}

TableEntry MbrEntry(const fs::path& disk, std::size_t number) {
  const std::string dump = Shell("sfdisk --dump " + ShellQuote(disk.string()));
  std::istringstream lines(dump);
  // A dump line starts with the image path and the partition number. The " : " behind the number
  // keeps partition 1 from matching partition 10. sfdisk puts a "p" before the number when the
  // path ends in a digit, so this prefix suits names such as disk.raw.
  const std::string device = disk.string() + std::to_string(number) + " : ";
  for (std::string line; std::getline(lines, line);) {
    std::smatch entry;
    // The path is compared as plain text, outside the regex, so dots and other special characters
    // in it need no escaping. sfdisk pads the numbers with spaces, hence the " *".
    if (line.starts_with(device) &&
        std::regex_search(line, entry, std::regex("start= *(\\d+), size= *(\\d+), type=([0-9a-f]+)"))) {
      return {std::stoull(entry[1]), std::stoull(entry[2]), entry[3]};
    }
  }
  ADD_FAILURE() << "no partition " << number << " in\n" << dump;
  // Zeros and an empty type, so the caller goes on and its own comparisons report the mismatch
  // too.
  return {};
}

TEST_F(DiskImageBuilderTest, GptPartitionsLieWhereTheTableSaysAndHoldTheirFiles) {
  const BuiltDisk disk =
      BuildDisk(temp_ / "gpt", WindowsGptLayout(WindowsFiles(), {{"Setup.exe", "MZ data"}}));
  ASSERT_EQ(disk.partitions.size(), 5u);
  // In disk order: EFI system, Microsoft reserved, basic data (Windows), recovery, basic data
  // (Data). The fifth is there only because the layout was given a data file.
  const std::array<std::string, 5> types{
      "C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "E3C9E316-0B5C-4DB8-817D-F92DF00215AE",
      "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "DE94BBA4-06D1-4D40-A16A-BFD50179D6AC",
      "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"};
  for (std::size_t i = 0; i < disk.partitions.size(); ++i) {
    const TableEntry entry = GptEntry(disk.raw, i + 1);
    // Table entries count from 1, the vector from 0. A first sector of 2048, for instance, has to
    // match an offset of 2048 * 512 = 1048576.
    EXPECT_EQ(entry.firstSector * 512, disk.partitions[i].offset) << "partition " << i + 1;
    EXPECT_EQ(entry.sectors * 512, disk.partitions[i].size) << "partition " << i + 1;
    EXPECT_EQ(entry.type, types[i]) << "partition " << i + 1;
  }
  // FAT32 keeps its type name at byte 82 of the boot sector, padded with spaces to eight
  // characters.
  EXPECT_EQ(Bytes(disk.raw, disk.partitions[0].offset + 82, 8), "FAT32   ");
  // The reserved partition holds no file system, so its first sector has to be zeros.
  EXPECT_EQ(Bytes(disk.raw, disk.partitions[1].offset, 512), std::string(512, '\0'));
  // Indexes into the vector, so partitions 3 to 5. An NTFS boot sector has its eight-character
  // name at byte 3, behind the jump instruction.
  for (const std::size_t ntfs : {2, 3, 4}) {
    EXPECT_EQ(Bytes(disk.raw, disk.partitions[ntfs].offset + 3, 8), "NTFS    ") << "partition " << ntfs + 1;
  }

  // The EFI partition through mtools at its offset; C: through ntfs-3g's own reader, names as given.
  const std::string efi = ShellQuote(disk.raw.string() + "@@" + std::to_string(disk.partitions[0].offset));
  EXPECT_EQ(Shell("MTOOLS_SKIP_CHECK=1 mtype -i " + efi + " ::/EFI/Microsoft/Boot/bootmgfw.efi"),
            "MZ the Windows boot manager (a stand-in)");
  const fs::path windows = temp_ / "windows.ntfs";
  // ntfscat and ntfsls expect the file system at the start of the file, so the partition is cut
  // out first. skip_bytes and count_bytes make skip and count plain bytes while bs=1M still sets
  // the copy size; without them both would count in MiB blocks.
  Shell("dd if=" + ShellQuote(disk.raw.string()) + " of=" + ShellQuote(windows.string()) +
        " bs=1M iflag=skip_bytes,count_bytes skip=" + std::to_string(disk.partitions[2].offset) +
        " count=" + std::to_string(disk.partitions[2].size) + " status=none");
  EXPECT_EQ(Shell("ntfscat " + ShellQuote(windows.string()) + " /Windows/System32/NotePad.exe"),
            "MZ\x90\0 a clean program"s);
  // 0x80 is the NTFS data attribute; with -n it reads the named stream. The read after it checks
  // that the unnamed stream of the same file kept its own bytes.
  EXPECT_EQ(Shell("ntfscat -a 0x80 -n Zone.Identifier " + ShellQuote(windows.string()) +
                  " /Users/Alice/Downloads/report.txt"),
            "[ZoneTransfer]\r\nZoneId=3\r\n");
  EXPECT_EQ(Shell("ntfscat " + ShellQuote(windows.string()) + " /Users/Alice/Downloads/report.txt"),
            "quarterly figures");
  const std::string listed = Shell("ntfsls " + ShellQuote(windows.string()) + " -p /Users/Alice/Documents");
  EXPECT_NE(listed.find("Ünïcödé.exe"), std::string::npos) << listed;
}

TEST_F(DiskImageBuilderTest, MbrAndBareDisksLieWhereTheirTablesSay) {
  const BuiltDisk mbr = BuildDisk(temp_ / "mbr", WindowsMbrLayout(WindowsFiles()));
  ASSERT_EQ(mbr.partitions.size(), 3u);
  // Hexadecimal partition types as sfdisk prints them: 7 for NTFS, 27 for the hidden recovery
  // partition.
  const std::array<std::string, 3> types{"7", "7", "27"};
  for (std::size_t i = 0; i < mbr.partitions.size(); ++i) {
    const TableEntry entry = MbrEntry(mbr.raw, i + 1);
    EXPECT_EQ(entry.firstSector * 512, mbr.partitions[i].offset) << "partition " << i + 1;
    EXPECT_EQ(entry.sectors * 512, mbr.partitions[i].size) << "partition " << i + 1;
    EXPECT_EQ(entry.type, types[i]) << "partition " << i + 1;
    EXPECT_EQ(Bytes(mbr.raw, mbr.partitions[i].offset + 3, 8), "NTFS    ") << "partition " << i + 1;
  }
  // The MBR signature fills the last two bytes of the first sector, 510 and 511.
  EXPECT_EQ(Bytes(mbr.raw, 510, 2), "\x55\xAA");

  const BuiltDisk bare = BuildDisk(temp_ / "bare", BareNtfsLayout(WindowsFiles()));
  ASSERT_EQ(bare.partitions.size(), 1u);
  // With no table the file system is the whole file, so the sizes agree, the NTFS name sits at
  // byte 3 of the file and ntfscat can open the image directly.
  EXPECT_EQ(fs::file_size(bare.raw), bare.partitions[0].size);
  EXPECT_EQ(Bytes(bare.raw, 3, 8), "NTFS    ");
  EXPECT_EQ(Shell("ntfscat " + ShellQuote(bare.raw.string()) + " /Users/Alice/Desktop/Invoice.PDF.exe"),
            "MZ\x90\0 a made-up threat"s);
}

// Windows' attributes come out as asked, on the file system itself (as ntfs-3g's ntfsinfo reads its
// standard information), with the file's bytes unchanged behind compression and holes.
TEST_F(DiskImageBuilderTest, NtfsFilesCarryTheAttributesAskedFor) {
  const std::string compressible(120000, 'c');
  // 2 + 1048576 + 4 bytes. The "MZ" keeps block 0 and the tail, at byte 1048578, keeps block 256,
  // so blocks 1 to 255 of 4 KiB are all zeros and can be holes.
  const std::string holed = "MZ" + std::string(1 << 20, '\0') + "tail";
  const fs::path ntfs = temp_ / "attributes.ntfs";
  // The order matters for Windows\Logs\: the folder is made compressed first, and setup.log, which
  // asks for no attributes, must then take compression from it.
  MakeNtfsFile(ntfs, 16, "Attributes",
               {{"Windows\\System32\\hidden.exe", "MZ", kHidden | kSystem},
                {"Windows\\System32\\compact.exe", compressible, kCompressed},
                {"Windows\\Logs\\", "", kCompressed},
                {"Windows\\Logs\\setup.log", compressible},
                {"Users\\Alice\\sparse.vhd", holed, kSparse},
                {"Users\\Alice\\private.doc", std::string(12000, 's'), kEncrypted},
                {"Documents and Settings\\", "", kHidden | kSystem, JunctionReparse("C:\\Users")}});
  struct Expected {
    std::string path;
    std::string attributes;  // ntfsinfo's names
    std::string bytes;       // empty: not read back (ntfs-3g reads no EFS data)
  };
  // The attribute text is compared whole, in ntfsinfo's order. ARCHIVE is expected on each entry
  // though none of the files asks for it.
  for (const Expected& file :
       {Expected{"/Windows/System32/hidden.exe", "HIDDEN SYSTEM ARCHIVE", "MZ"},
        Expected{"/Windows/System32/compact.exe", "ARCHIVE COMPRESSED", compressible},
        Expected{"/Windows/Logs/setup.log", "ARCHIVE COMPRESSED", compressible},
        Expected{"/Users/Alice/sparse.vhd", "ARCHIVE SPARSE_FILE", holed},
        Expected{"/Users/Alice/private.doc", "ARCHIVE ENCRYPTED", ""},
        Expected{"/Documents and Settings", "HIDDEN SYSTEM ARCHIVE REPARSE_POINT", ""}}) {
    const std::string info = Shell("ntfsinfo -F " + ShellQuote(file.path) + " " + ShellQuote(ntfs.string()));
    // The first "File attributes" line is the standard information's (the file name's copy follows).
    std::smatch attributes;
    // Captures the names between the label and the hex value in brackets. An ASSERT, because the
    // checks below need the match.
    ASSERT_TRUE(std::regex_search(info, attributes, std::regex("File attributes:\\s+([A-Z_ ]+) \\(0x")))
        << info;
    EXPECT_EQ(attributes[1], file.attributes) << file.path;
    // The attribute is only a flag; a compressed size in the listing shows that the data itself is
    // stored compressed.
    if (file.attributes.find("COMPRESSED") != std::string::npos) {
      EXPECT_NE(info.find("Compressed size:"), std::string::npos) << file.path << " has no compressed data";
    }
    if (!file.bytes.empty()) {
      // Compared as a bool, so a mismatch reports the path instead of printing up to a MiB of
      // content.
      EXPECT_TRUE(Shell("ntfscat " + ShellQuote(ntfs.string()) + " " + ShellQuote(file.path)) == file.bytes)
          << file.path;
    }
  }
  // 0xa0000003 is the reparse tag of a mount point, the kind a junction uses.
  EXPECT_NE(Shell("ntfsinfo -F '/Documents and Settings' " + ShellQuote(ntfs.string()))
                .find("Reparse tag:\t\t 0xa0000003"),
            std::string::npos);
}

// Each format holds the very disk: read back by its own tools, byte for byte.
TEST_F(DiskImageBuilderTest, EveryConversionHoldsTheSameDisk) {
  const BuiltDisk disk = BuildDisk(temp_ / "disk", BareNtfsLayout(WindowsFiles()));
  const std::string raw = ShellQuote(disk.raw.string());
  for (const ImageFormat format :
       {ImageFormat::kVmdk, ImageFormat::kVhd, ImageFormat::kVhdx, ImageFormat::kQcow2}) {
    const fs::path image = ConvertDisk(disk.raw, format, temp_ / "converted");
    // -f names the format of the first image only; qemu-img detects the second. Without strict
    // mode it also accepts a longer image whose extra part is zeros, and it may print a size
    // warning first, so the verdict is searched for in the output.
    EXPECT_NE(Shell("qemu-img compare -f raw " + raw + " " + ShellQuote(image.string()))
                  .find("Images are identical"),
              std::string::npos)
        << FormatName(format);
  }
  const fs::path first = ConvertDisk(disk.raw, ImageFormat::kSplitRaw, temp_ / "split");
  EXPECT_EQ(first.filename(), "disk.001");
  // The default is four pieces, so the last one must be .004.
  EXPECT_TRUE(fs::exists(temp_ / "split" / "disk.004"));
  // The folder is quoted but the pattern is not, so the shell expands it in sorted order, which
  // puts the pieces back in sequence. cmp prints nothing when bytes and length agree, and its
  // complaints would land in the output compared with "".
  EXPECT_EQ(Shell("cat " + ShellQuote((temp_ / "split").string()) + "/disk.0* | cmp - " + raw), "");

  const fs::path e01 = ConvertDisk(disk.raw, ImageFormat::kE01, temp_ / "e01");
  EXPECT_EQ(e01.filename(), "disk.E01");
  // -u asks no questions. The target is given without an extension; ewfexport adds .raw itself,
  // hence exported.raw below.
  Shell("ewfexport -u -q -f raw -t " + ShellQuote((temp_ / "exported").string()) + " " +
        ShellQuote(e01.string()));
  EXPECT_EQ(Shell("cmp " + ShellQuote((temp_ / "exported.raw").string()) + " " + raw), "");
}

// A disk asked for twice (as by two test processes) is built once and found again, conversions too;
// a BitLocker partition is the archive's volume, its BitLocker boot sector at the partition's start.
TEST_F(DiskImageBuilderTest, CachedDiskIsBuiltOnceAndHoldsABitLockerPartition) {
  DiskLayout layout = WindowsGptLayout(WindowsFiles());
  // Without data files the GPT layout has four partitions, so this one is the fifth and last:
  // back() and GptEntry(raw, 5) below both mean it. Its 100 MiB must hold the archive's volume,
  // not just the NTFS inside.
  layout.partitions.push_back({PartitionRole::kBasicData,
                               FileSystemKind::kNtfs,
                               100,
                               "Locked",
                               {{"Secret\\Payload.exe", "MZ behind BitLocker"}},
                               "bitlk-aes-xts-128"});
  const CachedDisk first("builder-test", layout);
  const fs::path raw = first.Image(ImageFormat::kRaw);
  const fs::path qcow2 = first.Image(ImageFormat::kQcow2);
  // The cache lives in the build tree, so an earlier run may have made the disk. The test
  // therefore asks only that a second CachedDisk of the same name and layout leaves this time
  // unchanged.
  const auto built = fs::last_write_time(raw);
  const CachedDisk second("builder-test", layout);
  EXPECT_EQ(second.Image(ImageFormat::kRaw), raw);
  EXPECT_EQ(second.Image(ImageFormat::kQcow2), qcow2);
  EXPECT_EQ(fs::last_write_time(raw), built);

  // Partitions() computes the places from the layout without reading the disk, so the checks below
  // hold that plan against the real bytes and the real table.
  const BuiltPartition locked = second.Partitions().back();
  EXPECT_EQ(Bytes(raw, locked.offset + 3, 8), "-FVE-FS-");
  EXPECT_EQ(GptEntry(raw, 5).firstSector * 512, locked.offset);
  EXPECT_NE(Shell("qemu-img compare -f raw " + ShellQuote(raw.string()) + " " + ShellQuote(qcow2.string()))
                .find("Images are identical"),
            std::string::npos);
}

// libbde, opening the volume with one of its keys, reads back the NTFS that went in.
class BitLockerVolumeTest : public DiskImageBuilderTest {
 protected:
  struct Opened {
    // 1 is libbde's success. Both start at -1, so `locked` stays -1 when the volume did not open.
    int opened = -1;
    int locked = -1;
    std::string bytes;  // empty: not read back (ntfs-3g reads no EFS data)
  };
  // The key has to be set before the open, which uses it to unlock the volume. Returns up to
  // `count` bytes from the start of the unlocked volume, fewer when reading stops early. The
  // handle is freed whether or not the open succeeded, and closed only if it did.
  static Opened OpenWith(const fs::path& volume, const std::function<int(libbde_volume_t*)>& setKey,
                         std::size_t count) {
    // libbde_volume_initialize wants a null pointer to fill in.
    libbde_volume_t* handle = nullptr;
    Opened result;
    EXPECT_EQ(libbde_volume_initialize(&handle, nullptr), 1);
    EXPECT_EQ(setKey(handle), 1);
    result.opened = libbde_volume_open(handle, volume.c_str(), LIBBDE_OPEN_READ, nullptr);
    if (result.opened == 1) {
      result.locked = libbde_volume_is_locked(handle, nullptr);
      // libbde may read less than asked in one call (it stops at the end of its buffered range).
      result.bytes.resize(count);
      std::size_t got = 0;
      while (got < count) {
        const ssize_t n = libbde_volume_read_buffer_at_offset(handle, result.bytes.data() + got, count - got,
                                                              static_cast<off64_t>(got), nullptr);
        // 0 is the end of the volume and a negative value an error. Either ends the loop, and the
        // resize below leaves only what was read, so the caller sees the shortfall in the size.
        if (n <= 0) {
          break;
        }
        got += static_cast<std::size_t>(n);
      }
      result.bytes.resize(got);
      libbde_volume_close(handle, nullptr);
    }
    libbde_volume_free(&handle, nullptr);
    return result;
  }
};

// (Debian 12's libbde opens no AES-XTS volume with 256-bit keys: "invalid tweak key value too small".)
TEST_F(BitLockerVolumeTest, DecryptsBackToTheNtfsWithEachKey) {
  const fs::path ntfs = temp_ / "plain.ntfs";
  MakeNtfsFile(ntfs, 24, "Encrypted", WindowsFiles());
  const std::string plain = ReadFile(ntfs);
  struct Case {
    std::string volume;
    std::string key;
  };
  // The first two cases open the same kind of volume with different keys; the startup key needs a
  // volume of its own.
  for (const Case& c : {Case{"bitlk-aes-xts-128", "recovery password"}, Case{"bitlk-aes-xts-128", "password"},
                        Case{"bitlk-aes-xts-128-startup-key", "startup key"}}) {
    SCOPED_TRACE(c.volume + " with its " + c.key);
    const fs::path folder = temp_ / (c.volume + "-" + c.key);
    const BitLockerKeys keys = BitLockerArchiveKeys(folder, c.volume);
    const fs::path volume = folder / "volume.img";
    // The encryption overwrites part of the volume, so it works on a copy and the unpacked archive
    // file stays as it was.
    fs::copy_file(BitLockerArchiveVolume(folder, c.volume), volume);
    // copy_file carries the permissions over, so a copy of a read-only file would be read-only too
    // and could not be written into.
    fs::permissions(volume, fs::perms::owner_write, fs::perm_options::add);
    EncryptIntoBitLocker(volume, keys, ntfs);
    // Unlocked, the image's own first sector is still BitLocker's, not the NTFS's.
    EXPECT_EQ(Bytes(volume, 3, 8), "-FVE-FS-");
    const Opened opened = OpenWith(
        volume,
        [&](libbde_volume_t* handle) {
          if (c.key == "password") {
            return libbde_volume_set_utf8_password(handle,
                                                   reinterpret_cast<const uint8_t*>(keys.password.data()),
                                                   keys.password.size(), nullptr);
          }
          if (c.key == "startup key") {
            return libbde_volume_read_startup_key(handle, keys.startupKey.c_str(), nullptr);
          }
          return libbde_volume_set_utf8_recovery_password(
              handle, reinterpret_cast<const uint8_t*>(keys.recoveryPassword.data()),
              keys.recoveryPassword.size(), nullptr);
        },
        plain.size());
    EXPECT_EQ(opened.opened, 1);
    EXPECT_EQ(opened.locked, 0);
    // libbde takes the volume's size from the NTFS boot sector, whose sector count leaves out the
    // backup boot sector at the very end.
    EXPECT_EQ(opened.bytes.size(), plain.size() - 512);
    EXPECT_TRUE(opened.bytes == plain.substr(0, opened.bytes.size()))
        << "the unlocked volume differs from the NTFS encrypted into it";
  }
}

TEST_F(BitLockerVolumeTest, AWrongRecoveryPasswordDoesNotUnlock) {
  const BitLockerVolume made = MakeBitLockerVolume(temp_ / "volume", "bitlk-aes-xts-128", WindowsFiles());
  // A valid recovery password (each group a multiple of 11), of another volume.
  const std::string wrong = BitLockerArchiveKeys(temp_ / "volume", "bitlk-aes-xts-256").recoveryPassword;
  const Opened opened = OpenWith(
      made.volume,
      [&](libbde_volume_t* handle) {
        return libbde_volume_set_utf8_recovery_password(
            handle, reinterpret_cast<const uint8_t*>(wrong.data()), wrong.size(), nullptr);
      },
      4096);
  // Either outcome counts as refused: the open fails, or it succeeds and the volume reports itself
  // still locked.
  EXPECT_TRUE(opened.opened != 1 || opened.locked == 1)
      << "opened " << opened.opened << ", locked " << opened.locked;
}

}  // namespace
}  // namespace pexa::test
