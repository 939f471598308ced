// BitLocker volumes Windows made, with an NTFS of the test's encrypted into them: unlocked by the
// recovery password, the password or the .BEK startup key, each read from a file; refused with a
// wrong key or none, the partition then named with its reason; asked for when no key was given; and
// a BitLocker partition inside a GPT disk in a qcow2 image read like one in a bare volume file.

#include <gtest/gtest.h>

#include <utility>

#include "common/disk_image/bitlocker_key.h"
#include "common/disk_image/disk_image.h"
#include "tests/disk_image/disk_images.h"
#include "tests/support/temp_dir.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;
using disk_image::BitLockerKey;
using disk_image::DiskImage;
using disk_image::FileSystemKind;
using disk_image::KeyKind;

// The tests look for this wording inside the partition's reason and leave what follows it open, so
// the rest may differ with the key that failed.
constexpr const char* kNotUnlocked = "encrypted by BitLocker: not unlocked";

// The lookups in the tests spell some of these paths in another case, such as PAYLOAD.EXE for
// Payload.exe, so they pass only if names are matched without regard to case.
std::vector<test::LayoutFile> SecretFiles() {
  return {{"Windows\\System32\\Payload.exe", "MZ behind BitLocker"}, {"Docs\\plan.txt", "the plan"}};
}

// A failed lookup or read comes back as its reason in parentheses, so a comparison with the
// expected content fails and prints why. No content used here starts with a parenthesis.
std::string ReadFile(const disk_image::ImageFileSystem& fs, std::string_view path) {
  const auto found = fs.Find(path);
  if (!found) {
    return "(" + found.Failure().text + ")";
  }
  // Sized from the entry, then trimmed to the count the read returns: a short read yields a
  // shorter string, not one padded with zero bytes.
  std::string bytes(found->entry.size, '\0');
  const auto read = fs.Read(found->entry.id, {}, 0, std::as_writable_bytes(std::span(bytes)));
  return read.Ok() ? bytes.substr(0, *read) : "(" + read.Failure().text + ")";
}

// GoogleTest builds a new fixture for each test, so the temporary folder and the key file counter
// start afresh and no test sees another's files.
class BitLockerTest : public ::testing::Test {
 protected:
  // Skipping here, rather than in a helper, keeps the test body from running at all when the image
  // tools are missing.
  void SetUp() override {
    if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
  }

  // Goes through a real file so that the readers' handling of line ends is tested too. Any kind
  // but RecoveryPassword is read as a password; startup keys have their own reader and do not come
  // this way.
  BitLockerKey KeyFile(KeyKind kind, const std::string& text) {
    // The counter gives key0, key1 and so on, so a second key in one test does not overwrite the
    // first.
    const fs::path file = temp_ / ("key" + std::to_string(files_++));
    test::WriteFile(file, text);
    auto key = kind == KeyKind::RecoveryPassword ? disk_image::RecoveryKeyFromFile(file)
                                                 : disk_image::PasswordFromFile(file);
    EXPECT_TRUE(key.Ok()) << key.Failure().text;
    // A function that returns a value cannot use ASSERT, so after a failed read the test goes on
    // with an empty key and is already marked as failed.
    return key.Ok() ? std::move(*key) : BitLockerKey{};
  }

  test::TempDir temp_;
  int files_ = 0;
};

TEST_F(BitLockerTest, OpensWithTheRecoveryPasswordOrThePassword) {
  const test::BitLockerVolume made =
      test::MakeBitLockerVolume(temp_ / "volume", "bitlk-aes-xts-128", SecretFiles());
  std::vector<BitLockerKey> recovery;
  // The line feed here and the CR LF on the password below stand for what an editor leaves at a
  // line's end. The volume opens only if the reader drops them.
  recovery.push_back(KeyFile(KeyKind::RecoveryPassword, made.keys.recoveryPassword + "\n"));
  std::vector<BitLockerKey> password;
  password.push_back(KeyFile(KeyKind::Password, made.keys.password + "\r\n"));
  // Both passes open the same volume file, each with one key alone, so neither can succeed through
  // the other's key.
  for (const auto* keys : {&recovery, &password}) {
    SCOPED_TRACE(keys == &recovery ? "recovery password" : "password");
    const auto image = DiskImage::Open(made.volume, *keys);
    ASSERT_TRUE(image.Ok()) << image.Failure().text;
    ASSERT_EQ(image->Partitions().size(), 1u);
    const auto& volume = image->Partitions()[0];
    EXPECT_TRUE(volume.bitlocker);
    EXPECT_EQ(volume.fileSystem, FileSystemKind::Ntfs);
    EXPECT_EQ(volume.unreadable, std::nullopt);
    EXPECT_EQ(volume.letter, 'C');
    const auto c = image->FileSystem('C');
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ReadFile(*c, "\\windows\\system32\\PAYLOAD.EXE"), "MZ behind BitLocker");
    EXPECT_EQ(ReadFile(*c, "\\Docs\\plan.txt"), "the plan");
  }
}

TEST_F(BitLockerTest, OpensWithTheStartupKey) {
  const test::BitLockerVolume made =
      test::MakeBitLockerVolume(temp_ / "volume", "bitlk-aes-xts-128-startup-key", SecretFiles());
  // Checked first because the path is used twice: to load the key, and to find the other .BEK in
  // the same folder.
  ASSERT_FALSE(made.keys.startupKey.empty());
  auto key = disk_image::StartupKeyFromFile(made.keys.startupKey);
  ASSERT_TRUE(key.Ok()) << key.Failure().text;
  std::vector<BitLockerKey> keys;
  keys.push_back(std::move(*key));
  const auto image = DiskImage::Open(made.volume, keys);
  ASSERT_TRUE(image.Ok()) << image.Failure().text;
  ASSERT_NE(image->FileSystem('C'), nullptr) << image->Partitions()[0].unreadable.value_or("");
  EXPECT_EQ(ReadFile(*image->FileSystem('C'), "\\Docs\\PLAN.TXT"), "the plan");

  // The other volume's .BEK does not open it.
  const fs::path other = made.keys.startupKey.parent_path() / "AA80A52B-9B66-47AE-B097-33F536FFBB07.BEK";
  std::vector<BitLockerKey> wrong;
  auto otherKey = disk_image::StartupKeyFromFile(other);
  // The other key must load properly, or the refusal below would show only a bad key file and not
  // a key that does not fit.
  ASSERT_TRUE(otherKey.Ok()) << otherKey.Failure().text;
  wrong.push_back(std::move(*otherKey));
  const auto refused = DiskImage::Open(made.volume, wrong);
  // A key that does not fit is no failure of the image: Open succeeds and the partition carries
  // the reason.
  ASSERT_TRUE(refused.Ok()) << refused.Failure().text;
  EXPECT_NE(refused->Partitions()[0].unreadable.value_or("").find(kNotUnlocked), std::string::npos)
      << refused->Partitions()[0].unreadable.value_or("");
}

TEST_F(BitLockerTest, WithoutTheRightKeyThePartitionStaysNotUnlocked) {
  const test::BitLockerVolume made =
      test::MakeBitLockerVolume(temp_ / "volume", "bitlk-aes-xts-128", SecretFiles());
  // Another volume's recovery password: well formed, but not this volume's.
  const std::string otherRecovery =
      test::BitLockerArchiveKeys(temp_ / "volume", "bitlk-aes-xts-256").recoveryPassword;
  // Differs from the right password whatever that is, and contains it, so the one search for the
  // password in the reason below would also catch the wrong one being quoted.
  const std::string wrongPassword = "not-" + made.keys.password;
  std::vector<BitLockerKey> wrongRecovery;
  wrongRecovery.push_back(KeyFile(KeyKind::RecoveryPassword, otherRecovery));
  std::vector<BitLockerKey> wrong;
  wrong.push_back(KeyFile(KeyKind::Password, wrongPassword));
  const std::vector<BitLockerKey> none;
  // The braced list needs a single element type; as_const makes the first two pointers match that
  // of the const empty vector.
  for (const std::vector<BitLockerKey>* keys :
       {&std::as_const(wrongRecovery), &std::as_const(wrong), &none}) {
    SCOPED_TRACE(keys == &none ? "no key" : keys == &wrong ? "wrong password" : "wrong recovery password");
    const auto image = DiskImage::Open(made.volume, *keys);
    ASSERT_TRUE(image.Ok()) << image.Failure().text;
    const auto& volume = image->Partitions()[0];
    EXPECT_TRUE(volume.bitlocker);
    ASSERT_TRUE(volume.unreadable.has_value());
    EXPECT_TRUE(volume.unreadable->starts_with(kNotUnlocked)) << *volume.unreadable;
    // The reason names which key failed, never what it holds.
    EXPECT_EQ(volume.unreadable->find(made.keys.password), std::string::npos);
    // The first six digits are a recovery password's first group, so even a partly quoted key is
    // caught.
    EXPECT_EQ(volume.unreadable->find(otherRecovery.substr(0, 6)), std::string::npos);
    EXPECT_EQ(volume.fileSystem, FileSystemKind::None);
    EXPECT_EQ(volume.letter, 'D');  // named and lettered still, so a scan can say what it left out
    EXPECT_EQ(image->FileSystem('D'), nullptr);
  }
}

TEST_F(BitLockerTest, AsksForAKeyOnlyWhenNoneWasGiven) {
  const test::BitLockerVolume made =
      test::MakeBitLockerVolume(temp_ / "volume", "bitlk-aes-xts-128", SecretFiles());
  std::vector<std::string> asked;
  // Records each question before answering, so the test can check both how often it was asked and
  // for which partition.
  const disk_image::KeyPrompt prompt = [&](const std::string& partition) -> std::optional<BitLockerKey> {
    asked.push_back(partition);
    return BitLockerKey{KeyKind::Password, disk_image::Secret(made.keys.password), {}};
  };
  const auto image = DiskImage::Open(made.volume, {}, prompt);
  ASSERT_TRUE(image.Ok()) << image.Failure().text;
  // Exactly one question, and the name counts from 1 although Partitions() is indexed from 0.
  EXPECT_EQ(asked, std::vector<std::string>{"partition 1"});
  EXPECT_NE(image->FileSystem('C'), nullptr);

  // The list is shared by all three opens, so it is emptied before the one that must ask nothing.
  asked.clear();
  std::vector<BitLockerKey> given;
  given.push_back(KeyFile(KeyKind::RecoveryPassword, made.keys.recoveryPassword));
  EXPECT_TRUE(DiskImage::Open(made.volume, given, prompt).Ok());
  EXPECT_TRUE(asked.empty());

  // An empty answer means no key: the image still opens and the partition stays locked.
  const disk_image::KeyPrompt declined = [&](const std::string& partition) -> std::optional<BitLockerKey> {
    asked.push_back(partition);
    return std::nullopt;
  };
  const auto without = DiskImage::Open(made.volume, {}, declined);
  ASSERT_TRUE(without.Ok());
  EXPECT_EQ(asked, std::vector<std::string>{"partition 1"});
  EXPECT_TRUE(without->Partitions()[0].unreadable.value_or("").starts_with(kNotUnlocked));
}

TEST_F(BitLockerTest, APartitionOfAGptDiskInAQcow2Image) {
  test::DiskLayout layout = test::WindowsGptLayout(test::WindowsPartitionFiles());
  // Added last, so it is the fifth partition, index 4 below. The final field names the BitLocker
  // archive its files are encrypted with.
  layout.partitions.push_back({test::PartitionRole::kBasicData,
                               test::FileSystemKind::kNtfs,
                               100,
                               "Locked",
                               {{"Secret\\Payload.exe", "MZ behind BitLocker"}},
                               "bitlk-aes-xts-128"});
  // Being static, the disk is built from the layout the first time this line runs, so the layout
  // must be complete by then.
  static const test::CachedDisk disk("disk-image-tests-bitlocker", layout);
  const fs::path qcow2 = disk.Image(test::ImageFormat::kQcow2);
  const auto keys = test::BitLockerArchiveKeys(disk.Folder(), "bitlk-aes-xts-128");
  std::vector<BitLockerKey> given;
  given.push_back(KeyFile(KeyKind::RecoveryPassword, keys.recoveryPassword));
  const auto image = DiskImage::Open(qcow2, given);
  ASSERT_TRUE(image.Ok()) << image.Failure().text;
  ASSERT_EQ(image->Partitions().size(), 5u);
  const auto& locked = image->Partitions()[4];
  EXPECT_TRUE(locked.bitlocker);
  EXPECT_EQ(locked.unreadable, std::nullopt);
  EXPECT_EQ(locked.letter, 'F');  // after EFI (D:) and recovery (E:); C: is Windows
  ASSERT_NE(image->FileSystem('F'), nullptr);
  EXPECT_EQ(ReadFile(*image->FileSystem('F'), "\\secret\\payload.exe"), "MZ behind BitLocker");
  EXPECT_EQ(ReadFile(*image->FileSystem('C'), "\\Users\\Alice\\Downloads\\report.txt"), "quarterly figures");
  // Its data's place is on the disk, past the partition's start.
  const auto payload = image->FileSystem('F')->Find("\\Secret\\Payload.exe");
  ASSERT_TRUE(payload.Ok());
  const auto offset = image->FileSystem('F')->DataOffset(payload->entry.id);
  // The offset is optional, and the place is checked only when one is given. It must count from
  // the disk's start: one counted from the partition's start could fall below locked.offset.
  if (offset) {
    EXPECT_GE(*offset, locked.offset);
  }

  // Neither keys nor a prompt this time, so nothing can unlock the fifth partition.
  const auto unopened = DiskImage::Open(qcow2);
  ASSERT_TRUE(unopened.Ok());
  EXPECT_TRUE(unopened->Partitions()[4].unreadable.value_or("").starts_with(kNotUnlocked));
  EXPECT_NE(unopened->FileSystem('C'), nullptr);  // the other partitions read as ever
}

}  // namespace
}  // namespace pexa
