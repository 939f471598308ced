// pexa-sigtool import on feeds written here in the forms their publishers use (byte order marks, CR LF,
// "*" sizes and malformed lines included), and the scanner finding files by the names imported.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "common/file_digest.h"
#include "tests/tools/scan_cli_fixture.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;

// Runs `pexa-sigtool import` in the test's temporary folder and inherits from the scanner's
// fixture the means to build a database and scan with it. Import() is the step before those: what
// it returns in `out` is already text in the form of a database source file, so a test can hand it
// to Source() unchanged.
class SigtoolImportTest : public test::ScanCliTest {
 protected:
  // The two streams are kept apart because they carry different things: `out` holds the source
  // lines alone, ready for a database, while `err` holds the counts of what was skipped and any
  // error. Merged, the counts would end up among the digests.
  struct Imported {
    int status;
    std::string out;
    std::string err;
  };
  // pexa-sigtool import with these arguments (feed files are named relative to the test's folder).
  Imported Import(const std::string& args) {
    // The file is truncated by each run's redirection, so a test that imports several times reads
    // back the messages of the latest run only.
    const auto err = dir_ / "import-stderr.txt";
    // The change of folder lets a case name its feed as plain `a.hdb`, and the messages then start
    // with that same short name. The arguments go to the shell unquoted on purpose: one string can
    // hold several of them, or a quoted blank such as `' '`.
    const auto result =
        test::RunCommand("cd " + Quote(dir_.Path()) + " && " + Quote(kBuildProgramDir / "pexa-sigtool") +
                         " import " + args + " 2>" + Quote(err));
    return {result.status, result.output, test::ReadFile(err)};
  }
};

// The UTF-8 byte order mark. Feeds put it right before their first line, where it would spoil that
// line's digest or its `#` if the import did not take it off.
const std::string kBom = "\xEF\xBB\xBF";

// Two digests that differ only where the 12-character key does not look (the second digit), and so
// share a key.
const std::string kSharedA = "A0000000000000000000000000000001";
const std::string kSharedB = "A1000000000000000000000000000001";

TEST_F(SigtoolImportTest, EachFeedGivesItsSourceLinesAndCountsWhatItSkipped) {
  const struct {
    // More than a label for the trace: the last check of the loop compares it with "nsrl", the one
    // case whose report must not mention shared keys. The others must mention them even when the
    // count is 0.
    const char* title;
    const char* args;
    // The name matters for VirusShare feeds, whose threat name is made from the number in it:
    // `VirusShare_00417.md5` gives `VirusShare.00417`, unless `--name` says otherwise.
    const char* file;
    std::string feed;
    std::string lines;                // standard output
    std::vector<std::string> report;  // each on standard error
  } cases[] = {
      {"clamav-hdb",
       "clamav-hdb a.hdb",
       "a.hdb",
       kBom + "44d88612fea8a8f36de82e1278abb3c0:68:Eicar-Test-Signature\r\n"
              "0123456789abcdef0123456789abcdef:*:Win.Trojan.Star-1\r\n"
              "\r\n"
              "da39a3ee5e6b4b0d3255bfef95601890afd80709:0:Sha1.Line\r\n"
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855:0:Sha256.Line\r\n"
              "not-a-digest:5:Bad.Digest\r\n"
              "0123456789abcdef0123456789abcdef:x5:Bad.Size\r\n"
              "0123456789abcdef0123456789abcde:5:Short\r\n"
              "fedcba9876543210fedcba9876543210:10:\r\n"
              "fedcba9876543210fedcba9876543210:10:Win.Adware.Levels:51:255\r\n"
              "fedcba9876543210fedcba9876543210:10:Too:many:fields:here\r\n"
              "0123456789ABCDEF0123456789ABCDEF:99:Win.Trojan.Later,with comma",
       "44D88612FEA8A8F36DE82E1278ABB3C0,Eicar-Test-Signature\n"
       "FEDCBA9876543210FEDCBA9876543210,Win.Adware.Levels\n"
       "0123456789ABCDEF0123456789ABCDEF,Win.Trojan.Later_with comma\n",
       {"a.hdb: 5 malformed line(s) skipped (line 6, 7, 8, 9, 11)",
        "a.hdb: 2 SHA line(s) skipped: only MD5 digests give keys",
        "3 digest(s) written from 1 file(s); 1 line(s) repeated a digest listed before (the last name kept)",
        "0 key(s) shared by two or more digests at 12 characters"}},
      {"virusshare",
       "virusshare VirusShare_00417.md5",
       "VirusShare_00417.md5",
       kBom +
           "#################################################\r\n# VirusShare.com - Hash 00417\r\n"
           "\r\n44d88612fea8a8f36de82e1278abb3c0\r\n" +
           kSharedA + "\r\n" + kSharedB + "\r\nxyz\r\n" + "44d88612fea8a8f36de82e1278abb3c00\r\n",
       "44D88612FEA8A8F36DE82E1278ABB3C0,VirusShare.00417\n" + kSharedA + ",VirusShare.00417\n" + kSharedB +
           ",VirusShare.00417\n",
       {"VirusShare_00417.md5: 2 malformed line(s) skipped (line 7, 8)", "3 digest(s) written from 1 file(s)",
        "1 key(s) shared by two or more digests at 12 characters"}},
      {"virusshare --name",
       "virusshare --name Feed.Bad VirusShare_00417.md5",
       "VirusShare_00417.md5",
       "44d88612fea8a8f36de82e1278abb3c0\n",
       "44D88612FEA8A8F36DE82E1278ABB3C0,Feed.Bad\n",
       {"1 digest(s) written from 1 file(s)"}},
      {"malwarebazaar-csv",
       "malwarebazaar-csv full.csv",
       "full.csv",
       kBom +
           "################################################################\r\n"
           "# MalwareBazaar full malware samples dump (CSV)                #\r\n"
           "# \"first_seen_utc\",\"sha256_hash\",\"md5_hash\",\"sha1_hash\",\"reporter\",\"file_name\","
           "\"file_type_guess\",\"mime_type\",\"signature\",\"clamav\",\"vtpercent\",\"imphash\",\"ssdeep\","
           "\"tlsh\"\r\n"
           "\"2024-01-02 10:00:00\", \"aa\", \"44d88612fea8a8f36de82e1278abb3c0\", \"bb\", \"abuse_ch\", "
           "\"invoice.exe\", \"exe\", \"application/x-dosexec\", \"AgentTesla\", \"n/a\", \"n/a\", \"\", "
           "\"\", \"\"\r\n"
           "\"2024-01-02 11:00:00\", \"aa\", \"0123456789abcdef0123456789abcdef\", \"bb\", \"abuse_ch\", "
           "\"pay, \"\"now\"\".exe\", \"exe\", \"application/x-dosexec\", \"n/a\", \"n/a\", \"n/a\", \"\", "
           "\"\", \"\"\r\n"
           "\"2024-01-02 12:00:00\", \"aa\", \"fedcba9876543210fedcba9876543210\", \"bb\r\n"
           "\"2024-01-02 13:00:00\", \"aa\", \"nothex\", \"bb\", \"x\", \"y.exe\", \"exe\", \"m\", "
           "\"Sig\"\r\n"
           "\"2024-01-02 14:00:00\", \"aa\"\r\n"
           "\"2024-01-02 15:00:00\", \"aa\", \"44D88612FEA8A8F36DE82E1278ABB3C0\", \"bb\", \"x\", "
           "\"z.exe\", \"exe\", \"m\", \"Formbook\"\r\n",
       "0123456789ABCDEF0123456789ABCDEF,pay_ \"now\".exe\n44D88612FEA8A8F36DE82E1278ABB3C0,Formbook\n",
       {"full.csv: 3 malformed line(s) skipped (line 6, 7, 8)",
        "2 digest(s) written from 1 file(s); 1 line(s) repeated a digest listed before (the last name "
        "kept)"}},
      {"nsrl",
       "nsrl NSRLFile.txt",
       "NSRLFile.txt",
       kBom + "\"SHA-1\",\"MD5\",\"CRC32\",\"FileName\",\"FileSize\",\"ProductCode\",\"OpSystemCode\","
              "\"SpecialCode\"\r\n"
              "\"000000206738748EDD92C4E3D2E823896700F849\",\"392126E756571EBF112CB1C1CDEDF926\","
              "\"EBD105A0\",\"I05002T2.PFB\",98865,3095,\"WIN\",\"\"\r\n"
              "\"0000004DA6391F7F5D2F7FCCF36CEBDA60C6EA02\",\"0e53c14a3e48d94ff596a2824307b492\","
              "\"AA6A7B16\",\"00br2026.gif\",2226,228,\"WIN\",\"\"\r\n"
              "\"0000004DA6391F7F5D2F7FCCF36CEBDA60C6EA02\",\"short\",\"AA6A7B16\",\"x.gif\",1,2,\"WIN\","
              "\"\"\r\n"
              "\"000000206738748EDD92C4E3D2E823896700F849\",\"392126E756571EBF112CB1C1CDEDF926\","
              "\"EBD105A0\",\"again.PFB\",98865,3096,\"WIN\",\"\"\r\n",
       "0E53C14A3E48D94FF596A2824307B492\n392126E756571EBF112CB1C1CDEDF926\n",
       {"NSRLFile.txt: 1 malformed line(s) skipped (line 4)",
        "2 digest(s) written from 1 file(s); 1 line(s) repeated a digest listed before"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The cases share one folder, and both VirusShare cases use the same file name, so the second
    // feed overwrites the first. Feeds left by earlier cases do no harm, since an import reads
    // only the files its arguments name.
    test::WriteFile(dir_ / c.file, c.feed);
    const Imported imported = Import(c.args);
    // Malformed lines are reported but do not fail the import.
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, c.lines);
    // Each report is searched for on its own, so the order of the messages is left open.
    for (const std::string& line : c.report) {
      EXPECT_NE(imported.err.find("pexa-sigtool: " + line), std::string::npos) << line << "\n"
                                                                               << imported.err;
    }
    // The known-good digests are whole digests; no key of theirs is ever looked up.
    EXPECT_EQ(imported.err.find("key(s) shared") == std::string::npos, std::string(c.title) == "nsrl")
        << imported.err;
  }
}

TEST_F(SigtoolImportTest, OnlyTheFirstFewMalformedLineNumbersAreListed) {
  // Eight bad lines are more than the five numbers a report lists, so the count goes on to 8 while
  // the list stops at 5 and ends in `...`. The hdb feed in the test above has exactly five and
  // gets no dots.
  std::string feed;
  for (int i = 0; i < 8; ++i) {
    feed += "bad line\n";
  }
  test::WriteFile(dir_ / "many.hdb", feed);
  const Imported imported = Import("clamav-hdb many.hdb");
  // A feed that can be read but yields no digest is no error: the status stays 0 and the output is
  // empty.
  EXPECT_EQ(imported.status, 0);
  EXPECT_EQ(imported.out, "");
  EXPECT_NE(imported.err.find("many.hdb: 8 malformed line(s) skipped (line 1, 2, 3, 4, 5, ...)"),
            std::string::npos)
      << imported.err;
}

// Across files too the last line of a digest gives its name, and where two digests share a key the one
// written later is the one the scanner finds: the lines keep the order of each digest's last line.
TEST_F(SigtoolImportTest, TheLastNameOfADigestStandsAcrossFiles) {
  // B stands first here and again in second.hdb, so its last line comes after A's. Ordered by
  // first appearance the output would be B, A; ordered by last appearance it is A, B, with New.B
  // in place of Old.B.
  test::WriteFile(dir_ / "first.hdb", kSharedB + ":1:Old.B\n" + kSharedA + ":1:Only.A\n");
  test::WriteFile(dir_ / "second.hdb", kSharedB + ":1:New.B\n");
  const Imported imported = Import("clamav-hdb first.hdb second.hdb");
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, kSharedA + ",Only.A\n" + kSharedB + ",New.B\n");
  // Two different digests share the key. B's second line adds nothing to the count, which is taken
  // over digests and not over lines.
  EXPECT_NE(imported.err.find("1 key(s) shared by two or more digests"), std::string::npos) << imported.err;
}

TEST_F(SigtoolImportTest, AFeedThatCannotBeReadOrNamedLeavesNothingWritten) {
  // good.hdb comes first in the cases that name two feeds, so its line would already be on
  // standard output if the import wrote while it read. The empty output checked below shows that
  // writing waits until every feed has been read.
  test::WriteFile(dir_ / "good.hdb", "44d88612fea8a8f36de82e1278abb3c0:68:Eicar\n");
  test::WriteFile(dir_ / "hashes.md5", "44d88612fea8a8f36de82e1278abb3c0\n");
  // Status 1 means the command was well formed but a feed or name was refused, status 2 that the
  // command itself was wrong. `--name` belongs to virusshare, so with clamav-hdb it gives the
  // usage text. The 5 in the extension of `hashes.md5` does not count as the number a VirusShare
  // name needs.
  const struct {
    const char* args;
    int status;
    const char* error;
  } cases[] = {
      {"clamav-hdb good.hdb missing.hdb", 1, "Cannot open file \"missing.hdb\". No such file or directory"},
      {"clamav-hdb good.hdb .", 1, "Cannot open file \".\""},
      {"virusshare hashes.md5", 1, "hashes.md5: no number in the file's name"},
      {"virusshare --name Feed,Bad hashes.md5", 1, "a threat name must be non-empty and hold no comma"},
      {"virusshare --name ' ' hashes.md5", 1, "a threat name must be non-empty"},
      {"clamav-hdb --name X good.hdb", 2, "usage:"},
      {"sophos good.hdb", 2, "usage:"},
      {"nsrl", 2, "usage:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Imported imported = Import(c.args);
    EXPECT_EQ(imported.status, c.status);
    EXPECT_EQ(imported.out, "");
    EXPECT_NE(imported.err.find(c.error), std::string::npos) << imported.err;
  }
}

// Feeds of three publishers become one database set, and the scanner names the files it finds as the
// feeds name them.
TEST_F(SigtoolImportTest, ABuiltSetOfImportedFeedsFindsFilesByTheirImportedNames) {
  test::MakeFolders(drive_, {"Windows/System32"});
  // The digests are taken from the files just written to the test's drive, so the feeds built
  // below list exactly what the scanner will meet.
  const std::string clam = common::FileDigest(Put("Windows/System32/clam.exe", "MZ listed by the hdb feed"));
  const std::string share = common::FileDigest(Put("Windows/share.exe", "MZ listed by the VirusShare feed"));
  const std::string bazaar = common::FileDigest(Put("Windows/bazaar.dll", "MZ listed by the bazaar feed"));
  // This file is listed by two feeds under different names, which shows whose name the finished
  // database gives.
  const std::string renamed = common::FileDigest(Put("Windows/renamed.exe", "MZ named twice"));
  const std::string good = common::FileDigest(Put("Windows/good.exe", "MZ a known-good file"));
  // FileDigest gives upper case, and most feeds below list digests in lower case, so a match
  // depends on the import bringing both to one form. The parameter is unsigned char because
  // tolower is undefined for negative values.
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  // A byte order mark, CR LF ends, a `*` size and a broken last line all go through to the
  // database here, not just to the import's output.
  test::WriteFile(dir_ / "main.hdb", kBom + lower(clam) + ":*:Win.Trojan.Clam-1\r\n" + lower(renamed) +
                                         ":14:Win.Trojan.Early\r\nbroken\r\n");
  test::WriteFile(dir_ / "VirusShare_00001.md5", "# VirusShare\n" + lower(share) + "\n");
  test::WriteFile(
      dir_ / "full.csv",
      "# \"first_seen_utc\",\"sha256_hash\",\"md5_hash\",\"sha1_hash\",\"reporter\",\"file_name\","
      "\"file_type_guess\",\"mime_type\",\"signature\"\n"
      "\"2024-01-01 00:00:00\", \"x\", \"" +
          lower(bazaar) +
          "\", \"y\", \"r\", \"bazaar.dll\", \"dll\", \"m\", \"RedLine\"\n"
          "\"2024-01-01 00:00:00\", \"x\", \"" +
          renamed + "\", \"y\", \"r\", \"renamed.exe\", \"exe\", \"m\", \"n/a\"\n");
  // Fewer columns than in the nsrl case above, with MD5 still the second.
  test::WriteFile(dir_ / "NSRLFile.txt",
                  "\"SHA-1\",\"MD5\",\"FileName\"\n\"00\",\"" + lower(good) + "\",\"good.exe\"\n");

  // The order of the feeds decides the result. Each import sees only its own feed, so `renamed` is
  // in this text twice, first as Win.Trojan.Early and then as renamed.exe, and the later line has
  // to win when the database is built and searched.
  std::string threats;
  for (const char* args :
       {"clamav-hdb main.hdb", "virusshare VirusShare_00001.md5", "malwarebazaar-csv full.csv"}) {
    const Imported imported = Import(args);
    ASSERT_EQ(imported.status, 0) << args << ": " << imported.err;
    threats += imported.out;
  }
  Source("threats.txt", threats);
  // Known-good digests go to a source file of their own, as bare digests without names. Both
  // source files must be in place before BuildDatabase() reads the folder.
  const Imported known = Import("nsrl NSRLFile.txt");
  ASSERT_EQ(known.status, 0) << known.err;
  EXPECT_EQ(known.out, good + "\n");
  Source("threatnet-digests.txt", known.out);
  BuildDatabase();

  const Run run = Scan("A");
  // The scanner ends with 1 here, with four threats found.
  EXPECT_EQ(run.status, 1) << run.err;
  std::vector<std::string> found;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    found.push_back(line);
  }
  // Sorted because the order in which the scanner finds files is not under test. Upper case sorts
  // before lower, which puts renamed.exe last. good.exe must have no line, and each backslash of a
  // path is printed as two.
  std::sort(found.begin(), found.end());
  // The files of two feeds end up with the later feed's name.
  EXPECT_EQ(found, (std::vector<std::string>{
                       "THREAT\tRedLine\tC:\\\\Windows\\\\bazaar.dll",
                       "THREAT\tVirusShare.00001\tC:\\\\Windows\\\\share.exe",
                       "THREAT\tWin.Trojan.Clam-1\tC:\\\\Windows\\\\System32\\\\clam.exe",
                       "THREAT\trenamed.exe\tC:\\\\Windows\\\\renamed.exe",
                   }));
}

}  // namespace
}  // namespace pexa
