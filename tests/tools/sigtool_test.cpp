/*
 * Runs pexa-sigtool through the shell and checks its exit status, its output and the files it
 * leaves, using the program's own codec and manifest code as the measure. The transcoding tests
 * pipe text through `encode` and feed the result to `decode`; the update tests work in a temporary
 * folder, where a key must be generated before a site can be signed with it. The public key that
 * `keygen` prints is what the signed manifest is then verified with. Throughout, status 1 stands
 * for work that was refused or failed and status 2 for a malformed command.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "common/codec.h"
#include "common/signature.h"
#include "common/update_manifest.h"
#include "common/vendor_config.h"
#include "tests/support/temp_dir.h"

namespace pexa {
namespace {

const std::string kSigtool = std::string(PEXA_PROGRAM_DIR) + "/pexa-sigtool";

// `printf '%s'` hands the input over byte for byte: backslashes stay as they are and no line end
// is added, which the tests of unfinished lines need. The arguments are not quoted, so a caller
// can put `2>&1` among them to see the errors as well. The status is that of the tool, the last
// command of the pipe.
test::CommandResult Sigtool(const std::string& args, const std::string& input) {
  return test::RunCommand("printf '%s' " + test::ShellQuote(input) + " | " + test::ShellQuote(kSigtool) +
                          " " + args);
}

TEST(SigtoolTranscode, RoundTripsEveryFamilyWithTheInstallationsKeys) {
  // The tool is run below without `--program-dir`, so it has to find this same vendor.ini by
  // itself for the encoded lines to agree.
  const common::CodecKeys keys = common::VendorConfig::Load(PEXA_PROGRAM_DIR).Codec();
  const struct {
    const char* family;
    std::uint16_t key;
  } families[] = {{"entry", keys.entryKey},
                  {"liblist", keys.libListKey},
                  {"threatname", keys.threatNameKey},
                  {"threatnet", keys.threatNetKey}};
  // Four lines that end in LF, in CR LF, in LF right away (an empty line) and in nothing.
  const std::string plain = "W,system32\\evil.exe\nPexa.TestFile.Demo\r\n\nlast without end";
  for (const auto& f : families) {
    const auto encoded = Sigtool(std::string("encode ") + f.family, plain);
    ASSERT_EQ(encoded.status, 0) << f.family;
    // Every line comes out with CR LF whatever it ended in, and the empty line stays empty. So the
    // round trip restores the text of the lines but not their original ends.
    EXPECT_EQ(encoded.output, common::EncodeLine("W,system32\\evil.exe", f.key, keys.stream) + "\r\n" +
                                  EncodeLine("Pexa.TestFile.Demo", f.key, keys.stream) + "\r\n\r\n" +
                                  EncodeLine("last without end", f.key, keys.stream) + "\r\n");
    const auto decoded = Sigtool(std::string("decode ") + f.family, encoded.output);
    ASSERT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.output, "W,system32\\evil.exe\r\nPexa.TestFile.Demo\r\n\r\nlast without end\r\n");
  }
}

TEST(SigtoolTranscode, DecodeRefusesWhatEncodeCannotHaveWritten) {
  const struct {
    const char* input;
    const char* line;
  } cases[] = {
      {"ABC", "line 1:"},           // an odd number of digits
      {"4G41", "line 1:"},          // not a digit
      {"41\r\n4a\r\n", "line 2:"},  // lower case: the decoder reads it as another digit
      {"41\n\n 41\n", "line 3:"},   // a blank
  };
  for (const auto& c : cases) {
    const auto decoded = Sigtool("decode entry 2>&1", c.input);
    EXPECT_EQ(decoded.status, 1) << c.input;
    // rfind with position 0 matches at the start only: the error must be the first thing printed,
    // even where a valid line came before the bad one.
    EXPECT_EQ(decoded.output.rfind(
                  std::string("pexa-sigtool: ") + c.line + " expected pairs of hexadecimal digits", 0),
              0u)
        << decoded.output;
  }
}

TEST(SigtoolTranscode, RefusesWithoutVendorIniOrWithAnUnknownFamily) {
  test::TempDir empty;
  const auto noConfig =
      Sigtool("--program-dir " + test::ShellQuote(empty.Path().string()) + " encode entry 2>&1", "x");
  EXPECT_EQ(noConfig.status, 1);
  EXPECT_NE(noConfig.output.find("vendor.ini is missing"), std::string::npos) << noConfig.output;

  // With the file present but incomplete, the complaint moves from the missing file to the first
  // key that is not in it.
  test::WriteFile(empty / "vendor.ini", "[Codec]\nKeyMultiplier=1\n");
  const auto noKey =
      Sigtool("--program-dir " + test::ShellQuote(empty.Path().string()) + " encode entry 2>&1", "x");
  EXPECT_EQ(noKey.status, 1);
  EXPECT_NE(noKey.output.find("[Codec] KeyAddend"), std::string::npos) << noKey.output;

  EXPECT_EQ(Sigtool("encode nothing 2>/dev/null", "x").status, 2);
  EXPECT_EQ(Sigtool("2>/dev/null", "").status, 2);
}

}  // namespace
}  // namespace pexa

namespace pexa {
namespace {

namespace fs = std::filesystem;

// Relative paths in the arguments mean the test's folder, and standard error is merged into the
// output, so one string serves for both results and messages. The folder is changed in the child
// shell only.
test::CommandResult SigtoolIn(const test::TempDir& dir, const std::string& args) {
  return test::RunCommand("cd " + test::ShellQuote(dir.Path().string()) + " && " +
                          test::ShellQuote(kSigtool) + " " + args + " 2>&1");
}

// Whole seconds since the Unix epoch, the unit of a manifest's expiry time and of a serial taken
// from the clock.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(SigtoolUpdates, KeygenWritesAnOwnerOnlyKeyOnceAndSignsAManifestThatVerifies) {
  test::TempDir dir;
  const auto made = SigtoolIn(dir, "keygen publisher.key");
  ASSERT_EQ(made.status, 0) << made.output;
  // The public key is the first line, and the next check makes it the only one. As standard error
  // is merged in, that also rules out any message.
  const std::string publicKey = made.output.substr(0, made.output.find('\n'));
  EXPECT_EQ(made.output, publicKey + "\n");
  EXPECT_TRUE(common::IsUsablePublicKey(publicKey));
  // Compared for equality, so any right for group or others fails the test.
  EXPECT_EQ(fs::status(dir / "publisher.key").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  const std::string privateKey = test::ReadFile(dir / "publisher.key");

  // A second run must not replace the key: installations that hold the old public key could not
  // verify anything signed with a new one.
  const auto again = SigtoolIn(dir, "keygen publisher.key");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.output.find("File exists"), std::string::npos) << again.output;
  EXPECT_EQ(test::ReadFile(dir / "publisher.key"), privateKey);

  // The explicit length keeps the NUL inside the string: 7 + 1 + 5 = 13 bytes. Built from the
  // literal alone it would end after `package`, and the size and digest checks would no longer
  // cover binary content.
  const std::string package("package\0bytes", 13);
  test::WriteFile(dir / "site/data/data.7z", package);
  test::WriteFile(dir / "site/upsoft/pexasetup.exe", "installer");
  const struct {
    const char* options;
    std::uint64_t serial;  // 0: the time of signing
    std::int64_t days;
  } cases[] = {
      {"--serial 42 --valid-days 10", 42, 10},
      {"", 0, 30},
      {"--valid-days 31", 0, 31},  // the longest an installation accepts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // The tool reads the clock somewhere between the two readings, so a serial or an expiry time
    // taken from it can only be checked to lie between them. For 30 days the expiry is from
    // `before` + 2592000 to `after` + 2592000.
    const std::int64_t before = Now();
    const auto signedSite = SigtoolIn(
        dir, std::string("sign-manifest publisher.key site ") + c.options + " --versions 1.0.7,1.0,4.0,1,0");
    const std::int64_t after = Now();
    ASSERT_EQ(signedSite.status, 0) << signedSite.output;
    const std::string text = test::ReadFile(dir / "site/ver/up.txt");
    EXPECT_EQ(text.substr(0, text.find("serial ")), "1.0.7\r\n1.0\r\n4.0\r\n1\r\n0\r\n");
    // Verified as of `after`, which matters for the 31 days: seen from `before`, the expiry could
    // be a second or more beyond the longest term accepted.
    const common::UpdateManifest manifest = common::VerifyManifest(text, publicKey, after);
    EXPECT_EQ(manifest.versions, (std::array<std::string, 5>{"1.0.7", "1.0", "4.0", "1", "0"}));
    if (c.serial != 0) {
      EXPECT_EQ(manifest.serial, c.serial);
    } else {
      EXPECT_GE(manifest.serial, static_cast<std::uint64_t>(before));
      EXPECT_LE(manifest.serial, static_cast<std::uint64_t>(after));
    }
    EXPECT_GE(manifest.expires, before + c.days * 86400);
    EXPECT_LE(manifest.expires, after + c.days * 86400);
    // Must hold before the entries are indexed. From the second round on the site also contains
    // the ver/up.txt of the round before, and the manifest must not list itself.
    ASSERT_EQ(manifest.files.size(), 2U);
    EXPECT_EQ(manifest.files[0].path, "data/data.7z");
    EXPECT_EQ(manifest.files[0].size, package.size());
    EXPECT_EQ(manifest.files[0].sha256, common::Sha256Hex(package));
    EXPECT_EQ(manifest.files[1].path, "upsoft/pexasetup.exe");
    EXPECT_EQ(manifest.files[1].sha256, common::Sha256Hex("installer"));
  }

  // A file the manifest could not name is refused, and the manifest stays as it was.
  const std::string manifest = test::ReadFile(dir / "site/ver/up.txt");
  test::WriteFile(dir / "site/data/extra.7z", "x");
  const auto extra = SigtoolIn(dir, "sign-manifest publisher.key site --versions 1,1,1,1,1");
  EXPECT_EQ(extra.status, 1);
  EXPECT_NE(extra.output.find("extra.7z\" is no file an update server offers"), std::string::npos)
      << extra.output;
  EXPECT_EQ(test::ReadFile(dir / "site/ver/up.txt"), manifest);
}

TEST(SigtoolUpdates, PackUpdateStoresItemsUnderTheNamesGiven) {
  test::TempDir dir;
  test::WriteFile(dir / "in" / "list.dat", "list\r\n");
  // A file is stored under its last path component unless `--as` names it. The name with a
  // backslash and `..` is quoted for the shell and must arrive in the archive as given, not
  // normalised.
  const auto packed = SigtoolIn(dir,
                                "pack-update p.7z in/list.dat --as 'a\\b/../c.dat' in/list.dat "
                                "--symlink link.dat /etc/passwd --folder sub");
  ASSERT_EQ(packed.status, 0) << packed.output;
  // Needs 7zz on the path. The first grep keeps three properties of each item, the second drops
  // the line that names the archive itself. The link's size of 11 is the length of its target,
  // `/etc/passwd`, which is stored as text and not followed.
  const auto listed = test::RunCommand("7zz l -slt " + test::ShellQuote((dir / "p.7z").string()) +
                                       " | grep -E '^(Path|Size|Attributes) = ' | grep -v 'p.7z'");
  EXPECT_EQ(listed.output,
            "Path = list.dat\nSize = 6\nAttributes = A -rw-r--r--\n"
            "Path = a\\b/../c.dat\nSize = 6\nAttributes = A -rw-r--r--\n"
            "Path = link.dat\nSize = 11\nAttributes = A lrwxrwxrwx\n"
            "Path = sub\nSize = 0\nAttributes = D drwxr-xr-x\n");
}

TEST(SigtoolUpdates, RefusesMalformedCommands) {
  test::TempDir dir;
  test::WriteFile(dir / "bad.key", "not a key\n");
  // A valid key, so that the commands using it are not refused on its account. For the same reason
  // `f` exists: `--bogus f` and `--level 10` have to fail by their options.
  ASSERT_EQ(SigtoolIn(dir, "keygen good.key").status, 0);
  test::WriteFile(dir / "f", "x");
  // Malformed commands give 2, such as four or six versions instead of five, or 32 valid days
  // where the test above signs with 31. Well-formed ones that cannot be carried out give 1, such
  // as a key in a folder that does not exist or a package of a missing file.
  const struct {
    const char* args;
    int status;
  } cases[] = {
      {"keygen", 2},
      {"keygen a b", 2},
      {"keygen missing/dir/k.key", 1},
      {"sign-manifest bad.key", 2},
      {"sign-manifest bad.key site --versions 1,2,3,4,5", 1},
      {"sign-manifest good.key site", 2},
      {"sign-manifest good.key site --versions 1,2,3,4", 2},
      {"sign-manifest good.key site --versions 1,2,3,4,5,6", 2},
      {"sign-manifest good.key site --versions 1,2,x,4,5", 1},
      {"sign-manifest good.key site --versions 1,2,3,4,5 --serial -1", 2},
      {"sign-manifest good.key site --versions 1,2,3,4,5 --valid-days 1x", 2},
      {"sign-manifest good.key site --versions 1,2,3,4,5 --valid-days", 2},
      {"sign-manifest good.key site --versions 1,2,3,4,5 --valid-days 32", 2},  // no installation takes it
      {"sign-manifest good.key site --versions 1,2,3,4,5 --bogus 1", 2},
      {"pack-update p.7z", 2},
      {"pack-update p.7z --as name", 2},
      {"pack-update p.7z --symlink name", 2},
      {"pack-update p.7z --bogus f", 2},
      {"pack-update --level 10 p.7z f", 2},
      {"pack-update p.7z missing.dat", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SigtoolIn(dir, c.args).status, c.status) << c.args;
  }
  // All cases ran in this one folder, so these two checks cover every one of them: no refused
  // command left a package or created the site folder, not even the one that failed on
  // missing.dat.
  EXPECT_FALSE(fs::exists(dir / "p.7z"));
  EXPECT_FALSE(fs::exists(dir / "site"));
}

}  // namespace
}  // namespace pexa
