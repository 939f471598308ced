#pragma once
// The signature database set: the list files of the program directory and its data and deep
// folders, read once in a fixed order when the scanner starts and only read afterwards.

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/database/lookup_list.h"
#include "common/vendor_config.h"

namespace pexa::database {

// The lines of a file in file order, reached by position; duplicates kept.
using OrderedList = std::vector<std::string>;

inline constexpr std::size_t kLibListCount = 62;        // data\lib1.dat … data\lib62.dat
inline constexpr std::size_t kDeepExtCount = 17;        // deep\DeepExt0.db … deep\DeepExt16.db
inline constexpr std::size_t kKnownFileListCount = 11;  // data\lib0.dat, then lib10.dat … lib19.dat

struct DatabaseSet {
  OrderedList searchLines;  // data\lib70.dat, decoded: caption and address lines, in pairs
  // data\lib1.dat … data\lib62.dat, decoded; no rule consults them
  std::array<OrderedList, kLibListCount> unusedDecodedLists;
  // Locations never reported as threats, decoded: data\lib64.dat, then lib64.dat
  OrderedList threatExclusions;
  std::array<LookupList, 2> unusedDigestLists;            // data\lib68.dat, lib69.dat; no rule consults them
  std::array<LookupList, kDeepExtCount> unusedDeepLists;  // deep\DeepExt0.db …; no rule consults them
  LookupList threatKeys;                                  // data\lib71.dat
  LookupList threatNames;         // data\lib72.dat: scrambled, line for line beside threatKeys
  LookupList neverThreatKeys;     // data\lib73.dat: keys never reported as threats
  LookupList deepThreatKeys;      // deep\DeepExt17.db: second threat keys
  LookupList deepThreatNames;     // deep\DeepExt18.db: scrambled, line for line beside deepThreatKeys
  LookupList cleanKeys;           // data\lib74.dat: never suspicious
  LookupList suspiciousKeys;      // data\lib75.dat
  LookupList deepSuspiciousKeys;  // deep\DeepExt19.db: second suspicious keys
  std::array<OrderedList, kKnownFileListCount> knownFileLists;  // scrambled token entries
  // Locations never reported as suspicious, scrambled: data\lib65.dat, then lib65.dat
  OrderedList suspiciousExclusions;
  OrderedList knownFolders;  // data\lib63.dat: scrambled folder entries

  // The line counts of the known-file lists added up.
  [[nodiscard]] int KnownTotal() const;
};

// Where the set lies and how to read it.
struct DatabaseSource {
  std::filesystem::path programDir;
  common::CodecKeys keys;
  std::string password;  // of the packed lists
  // Files read in place of others: a live list's path (as programDir and the list's folder and name
  // form it, lexically normal) -> the file to read instead. An update checks its new lists this way
  // before they replace the live ones.
  std::map<std::filesystem::path, std::filesystem::path> substitutes{};
};

// The password and keys of the installation's vendor.ini in `programDir`; throws ConfigError.
DatabaseSource ReadDatabaseSource(const std::filesystem::path& programDir);

// The 12-character key of a file digest text: its characters 1, 3, 5, 6, 7, 8, 9, 11, 14, 20, 21 and
// 23 (counting from 1). Positions beyond the end give nothing, so the failure digest "123" gives "13",
// which no list line matches.
std::string DigestKey(std::string_view digest);

// Each step of the loading, in the order the set is read. The steps of plain files throw
// FileOpenError for a missing or unreadable file; the lists after it then stay empty.
void LoadSearchList(DatabaseSet& set, const DatabaseSource& source);  // a missing file leaves it empty
void LoadLibLists(DatabaseSet& set, const DatabaseSource& source);
// A packed list that cannot be unpacked does not stop the loading: it stays empty, the other lists
// still load, and the error text of the first such list (in load order) is returned.
std::optional<std::string> LoadDigestLists(DatabaseSet& set, const DatabaseSource& source);
void LoadKnownLists(DatabaseSet& set, const DatabaseSource& source);

// The most a packed list may unpack to: some 38 million scrambled names of 20 characters beside as many
// keys (more than the public MD5 collections hold), and small enough that a tiny archive inflating to
// many gigabytes is refused while it inflates.
inline constexpr std::size_t kPackedListLimit = std::size_t{3} << 29;  // 1.5 GiB

// The content of a password-packed list file: its members' data, in archive order. Throws FileOpenError
// ("Cannot open file "…". <reason>") when the file is missing or unreadable, is no zip archive, does not
// open with the password, is damaged anywhere (the whole archive is read, so a bad checksum at its end
// counts), or unpacks to more than `limit` bytes.
std::string UnpackList(const std::filesystem::path& file, const std::string& password,
                       std::size_t limit = kPackedListLimit);

// Empties the set, then loads it in order. Returns the error text of the first file that could not be
// read ("Cannot open file "…". …"), or nothing when every file was read. A missing or unreadable plain
// file stops the loading there (the lists after it stay empty); a packed list that cannot be unpacked
// only leaves its own list empty. Either way the set is incomplete and must not be taken for a clean
// result.
std::optional<std::string> LoadDatabaseSet(DatabaseSet& set, const DatabaseSource& source);

}  // namespace pexa::database
