// BitLocker keys as users hold them: a recovery password in the file Windows saves (UTF-16, words
// around it) or typed by hand, a password file's first line, and errors that never quote a secret.

#include "common/disk_image/bitlocker_key.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace pexa {
namespace {

using disk_image::CanonicalRecoveryPassword;
using disk_image::KeyKind;

// Eight blocks of six digits, each a multiple of 11 and at most 65535 x 11 = 720885; the first is
// 21438 x 11 = 235818. The refused rows below each break one of these rules, so a replacement key
// has to keep them all.
constexpr const char* kRecovery = "235818-357951-253979-013365-241120-245575-342914-591910";

// Writes a little-endian byte order mark, then each character as its byte followed by a zero byte.
// That is right for ASCII only: a byte of a multi-byte UTF-8 character would become a code unit of
// its own. The result holds NUL bytes, so it must travel as a std::string, not as a C string.
std::string Utf16(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (const char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(RecoveryPasswordTest, TakesTheFormsUsersHold) {
  // The identifier comes before the key and has digits and dashes too, so the search has to pass
  // over it to reach the eight blocks.
  const std::string windowsFile = Utf16(
      "BitLocker Drive Encryption recovery key\r\n\r\nTo verify that this is the correct recovery key, "
      "compare the "
      "start of the following identifier with the identifier value displayed on your "
      "PC.\r\n\r\nIdentifier:\r\n\r\n"
      "\t8F595209-F5B9-49A0-85D4-CB8F80258C27\r\n\r\nRecovery Key:\r\n\r\n\t" +
      std::string(kRecovery) + "\r\n");
  // Each refusal is meant to have one cause. 999999 is 90909 x 11, so it passes the divisibility
  // rule and fails on range alone, while 591911 is in range but leaves 1 when divided by 11.
  const struct {
    std::string text;
    const char* canonical;  // null: refused
  } cases[] = {
      {kRecovery, kRecovery},
      {std::string(kRecovery) + "\n", kRecovery},
      {"235818357951253979013365241120245575342914591910", kRecovery},
      {windowsFile, kRecovery},
      {"Recovery Key: 235818-357951-253979-013365-241120-245575-342914-591910 (drive C:)", kRecovery},
      {"235818-357951-253979-013365-241120-245575-342914", nullptr},          // seven blocks
      {"235818-357951-253979-013365-241120-245575-342914-5919101", nullptr},  // a digit too many
      {"235818-357951-253979-013365-241120-245575-342914-591911", nullptr},   // not a multiple of 11
      {"999999-357951-253979-013365-241120-245575-342914-591910", nullptr},   // over 65535 x 11
      {"8F595209-F5B9-49A0-85D4-CB8F80258C27", nullptr},                      // the identifier, not the key
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto canonical = CanonicalRecoveryPassword(c.text);
    if (c.canonical == nullptr) {
      // ASSERT, because the lines below read the failure, which exists only when the call was
      // refused.
      ASSERT_FALSE(canonical.Ok());
      EXPECT_EQ(canonical.Failure().kind, common::ErrorKind::Refused);
      // The error names what is wrong, never the digits.
      EXPECT_EQ(canonical.Failure().text.find("357951"), std::string::npos) << canonical.Failure().text;
    } else {
      ASSERT_TRUE(canonical.Ok()) << canonical.Failure().text;
      EXPECT_EQ(canonical->View(), c.canonical);
    }
  }
  // Blocks are counted from 1 in the message: 591911 is the last of the eight.
  EXPECT_NE(CanonicalRecoveryPassword("235818-357951-253979-013365-241120-245575-342914-591911")
                .Failure()
                .text.find("block 8"),
            std::string::npos);
}

TEST(KeyFileTest, ReadsEachKindAndNamesOnlyTheFile) {
  test::TempDir temp;
  // The mark at the start is the UTF-8 one. The space after \xBF also ends the hex escape; a
  // password starting with a letter such as c would be read as part of it.
  test::WriteFile(temp / "password.txt", "\xEF\xBB\xBF  correct horse  \r\nsecond line\n");
  test::WriteFile(temp / "empty.txt", "\n\n");
  test::WriteFile(temp / "recovery.txt", Utf16(kRecovery));
  test::WriteFile(temp / "wrong.txt", "hunter2-is-not-a-recovery-password");
  test::WriteFile(temp / "huge.txt", std::string(std::size_t{70} * 1024, '1'));
  // Not the content of a real startup key, and still accepted below: reading one yields the file's
  // path and leaves the secret empty.
  test::WriteFile(temp / "startup.BEK", "a startup key");

  const auto password = disk_image::PasswordFromFile(temp / "password.txt");
  ASSERT_TRUE(password.Ok()) << password.Failure().text;
  EXPECT_EQ(password->kind, KeyKind::Password);
  // The byte order mark, the CR LF and the second line are gone; only the spaces around the words
  // stay.
  EXPECT_EQ(password->secret.View(), "  correct horse  ");  // spaces are part of a password

  const auto recovery = disk_image::RecoveryKeyFromFile(temp / "recovery.txt");
  ASSERT_TRUE(recovery.Ok()) << recovery.Failure().text;
  EXPECT_EQ(recovery->kind, KeyKind::RecoveryPassword);
  EXPECT_EQ(recovery->secret.View(), kRecovery);

  const auto startup = disk_image::StartupKeyFromFile(temp / "startup.BEK");
  ASSERT_TRUE(startup.Ok()) << startup.Failure().text;
  EXPECT_EQ(startup->kind, KeyKind::StartupKey);
  EXPECT_EQ(startup->startupKeyFile, temp / "startup.BEK");
  EXPECT_TRUE(startup->secret.Empty());

  // The reads run while the table is built, so each row already holds its result when the loop
  // starts.
  const struct {
    common::Result<disk_image::BitLockerKey> read;
    const char* file;
    const char* secret;  // must not appear in the error
  } failures[] = {
      {disk_image::PasswordFromFile(temp / "empty.txt"), "empty.txt", ""},
      {disk_image::RecoveryKeyFromFile(temp / "wrong.txt"), "wrong.txt", "hunter2"},
      {disk_image::RecoveryKeyFromFile(temp / "huge.txt"), "huge.txt", "1111"},
      {disk_image::PasswordFromFile(temp / "missing.txt"), "missing.txt", ""},
      {disk_image::StartupKeyFromFile(temp / "missing.BEK"), "missing.BEK", ""},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.file);
    ASSERT_FALSE(f.read.Ok());
    EXPECT_NE(f.read.Failure().text.find(f.file), std::string::npos) << f.read.Failure().text;
    // An empty string is found at position 0 of every text, so rows without a secret would fail
    // the search below.
    if (*f.secret != '\0') {
      EXPECT_EQ(f.read.Failure().text.find(f.secret), std::string::npos) << f.read.Failure().text;
    }
  }
}

TEST(SecretTest, MovesWithoutCopiesAndLosesOnlyItsLineEnd) {
  disk_image::Secret secret(" pass phrase \r\n");
  // Takes off the CR LF but not the space before it.
  secret.TrimLine();
  EXPECT_EQ(secret.View(), " pass phrase ");
  disk_image::Secret moved(std::move(secret));
  EXPECT_EQ(moved.View(), " pass phrase ");
  EXPECT_TRUE(secret.Empty());  // NOLINT(bugprone-use-after-move): a moved-from secret holds nothing
  disk_image::Secret grown;
  // Appending one character at a time makes the secret outgrow its storage; the checks on both
  // ends show that earlier characters survive and later ones land in order.
  for (int i = 0; i < 10000; ++i) {
    grown.Append(static_cast<char>('a' + i % 26));
  }
  EXPECT_EQ(grown.View().size(), 10000u);
  EXPECT_EQ(grown.View().substr(0, 3), "abc");
  EXPECT_EQ(grown.View().substr(9990), "ghijklmnop");  // 9990 = 384 x 26 + 6
}

}  // namespace
}  // namespace pexa
