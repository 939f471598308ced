#pragma once
// Public hash feeds turned into the lines of the database's sources: `digest,name` lines for
// threats.txt from the threat feeds, digest lines for threatnet-digests.txt from the known-good one.
//
// Every file is read and judged before a line is written, so a feed that cannot be read leaves nothing
// behind. A line that does not have the feed's form is skipped and counted; a digest listed more than
// once keeps the name of its last line, and the lines come out in the order of each digest's last
// line, so that where two digests share a 12-character key the later one is found, as the lookup list
// finds the last of equal lines.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pexa::sigtool {

enum class FeedFormat {
  ClamavHdb,         // "MD5:size:name" (size may be "*"); SHA-1 and SHA-256 lines are skipped
  VirusShare,        // one MD5 a line, "#" comments; one name for the whole file
  MalwareBazaarCsv,  // the full CSV export: md5_hash, and signature, else file_name, as the name
  Nsrl,              // the legacy NSRLFile.txt: its MD5 column, for the known-good digests
};

std::optional<FeedFormat> ParseFeedFormat(std::string_view name);

// Whether the feed names threats (threats.txt lines) or lists known-good files (digests alone).
bool NamesThreats(FeedFormat format);

struct FeedFileReport {
  std::filesystem::path file;
  std::uint64_t lines = 0;                    // physical lines read
  std::uint64_t digests = 0;                  // lines that gave a digest
  std::uint64_t malformed = 0;                // lines skipped for their form
  std::vector<std::uint64_t> firstMalformed;  // the numbers of the first few of them
  std::uint64_t otherHashes = 0;              // SHA lines of a ClamAV file, which give no MD5 key
};

struct ImportReport {
  std::vector<FeedFileReport> files;
  std::uint64_t written = 0;     // lines written: one per distinct digest
  std::uint64_t repeated = 0;    // lines whose digest an earlier line had listed already
  bool keyed = false;            // the lines are threats', looked up by their 12-character keys
  std::uint64_t sharedKeys = 0;  // keys that two or more of the written digests share
};

// How many malformed line numbers a report keeps for each file.
inline constexpr std::size_t kMalformedShown = 5;

struct ImportRequest {
  FeedFormat format = FeedFormat::ClamavHdb;
  std::vector<std::filesystem::path> files;
  // The name of every threat of a VirusShare file; by default "VirusShare." and the number in the file's
  // name ("VirusShare_00123.md5" gives "VirusShare.00123").
  std::optional<std::string> name;
};

// Reads every file of the request and then writes the source lines to `out`. Throws, before anything is
// written, common::FileOpenError when a file cannot be read and SourceError when a VirusShare file's
// name holds no number and no usable name was given; std::ios_base::failure when `out` fails.
ImportReport ImportFeeds(const ImportRequest& request, std::ostream& out);

// The lines a report gives on standard error: each file's skipped lines, then the totals.
std::vector<std::string> DescribeImport(const ImportReport& report);

}  // namespace pexa::sigtool
