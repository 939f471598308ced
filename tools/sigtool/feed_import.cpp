/*
 * Reads hash lists in four formats and writes them out as one list of distinct MD5 digests, with
 * names for the threat feeds. Each line goes to the parser of the requested format, which answers
 * with a Parsed; the entries of all files are collected in one list, their names held apart in
 * Names. Once the last file has been read, the list is sorted by digest to drop repeats, checked
 * for shared keys, sorted back into line order and written. DescribeImport turns the counts
 * gathered on the way into text.
 */
#include "tools/sigtool/feed_import.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <limits>
#include <unordered_map>

#include "common/control_character.h"
#include "common/database/database_set.h"
#include "common/hex_digit.h"
#include "common/text_trim.h"
#include "tools/sigtool/csv_fields.h"
#include "tools/sigtool/line_reader.h"
#include "tools/sigtool/source_set.h"

namespace pexa::sigtool {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsHexText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return common::HexDigit(c) >= 0; });
}

// An MD5 digest held as its 128 bits, in the order of its text.
struct Digest {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  auto operator<=>(const Digest&) const = default;  // NOLINT(modernize-use-nullptr): a false finding
};

// Each byte's value as a hexadecimal digit, or 0x80: one look-up a digit for tens of millions of lines.
constexpr std::array<std::uint8_t, 256> kDigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  for (int c = 0; c < 256; ++c) {
    const int value = common::HexDigit(static_cast<char>(c));
    values[static_cast<std::size_t>(c)] = value < 0 ? 0x80 : static_cast<std::uint8_t>(value);
  }
  return values;
}();

std::optional<Digest> ParseDigest(std::string_view text) {
  text = common::Trim(text);
  if (text.size() != 32) {
    return std::nullopt;
  }
  Digest digest;
  unsigned flags = 0;
  // One pass fills both halves: character i goes into the high number and character 16 + i into
  // the low one. A bad character adds only zero bits to the digest, but its 0x80 stays in flags,
  // so a single test after the loop is enough.
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint8_t high = kDigitValues[static_cast<unsigned char>(text[i])];
    const std::uint8_t low = kDigitValues[static_cast<unsigned char>(text[16 + i])];
    flags |= high | low;
    digest.high = digest.high << 4 | (high & 0xF);
    digest.low = digest.low << 4 | (low & 0xF);
  }
  if ((flags & 0x80) != 0) {
    return std::nullopt;
  }
  return digest;
}

// The digest's text as the scanner computes it: 32 upper-case digits.
void AppendDigest(std::string& out, const Digest& digest) {
  for (int shift = 60; shift >= 0; shift -= 4) {
    out += common::kUpperHexDigits[(digest.high >> shift) & 0xF];
  }
  for (int shift = 60; shift >= 0; shift -= 4) {
    out += common::kUpperHexDigits[(digest.low >> shift) & 0xF];
  }
}

// The scanner's 12-character key of a digest, as a number.
std::uint64_t KeyNumber(const Digest& digest) {
  // Goes through the text so that database::DigestKey itself chooses the characters, and the
  // collision count agrees with the scanner's keys. Twelve digits take 48 bits, which fit the
  // number.
  std::string text;
  AppendDigest(text, digest);
  std::uint64_t key = 0;
  for (const char c : database::DigestKey(text)) {
    key = key << 4 | static_cast<std::uint64_t>(common::HexDigit(c));
  }
  return key;
}

// A threat name as a source line may hold it: a comma would split the reported "name,path" record and a
// control character would reach a window, so each becomes '_'.
std::string UsableName(std::string_view name) {
  // "Win.A,B" becomes "Win.A_B". A blank name comes back empty, which the callers that need a name
  // must test for.
  std::string usable(common::Trim(name));
  for (char& c : usable) {
    if (c == ',' || common::IsControlCharacter(c)) {
      c = '_';
    }
  }
  return usable;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The form of std::equal with both ends also compares the lengths, so a prefix is no match. The
  // casts matter because std::tolower is undefined for a negative char.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// What one line of a feed gave.
struct Parsed {
  // Ignored is the default, so a parser's "return {}" means a line that is passed over without
  // being counted as malformed.
  enum class Kind { Entry, Ignored, Malformed, OtherHash } kind = Kind::Ignored;
  Digest digest;
  std::string owned;          // a name made from the line
  std::string_view borrowed;  // or one that outlives the line (a VirusShare file's)

  // Tests the pointer, not the length: a default string_view has a null pointer, which means that
  // no name was borrowed. The view of the owned name is made at each call, as one stored beside it
  // could be left dangling when the Parsed is moved. The result is good only while this object, or
  // the borrowed text, lives.
  [[nodiscard]] std::string_view Name() const {
    return borrowed.data() != nullptr ? borrowed : std::string_view(owned);
  }
};

Parsed Malformed() {
  return {Parsed::Kind::Malformed, {}, {}, {}};
}

Parsed EntryOf(std::string_view digestText, std::string name) {
  const std::optional<Digest> digest = ParseDigest(digestText);
  if (!digest) {
    return Malformed();
  }
  return {Parsed::Kind::Entry, *digest, std::move(name), {}};
}

// As EntryOf, but the name is only pointed to, which saves a string copy for each line. The caller
// must keep the name alive until it has been interned.
Parsed BorrowedEntryOf(std::string_view digestText, std::string_view name) {
  const std::optional<Digest> digest = ParseDigest(digestText);
  if (!digest) {
    return Malformed();
  }
  return {Parsed::Kind::Entry, *digest, {}, name};
}

// "MD5:size:name", optionally followed by the engine levels ClamAV reads (":min[:max]").
Parsed ParseHdbLine(std::string_view line) {
  if (common::Trim(line).empty()) {
    return {};
  }
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t colon = line.find(':', start);
    // At the last field colon is npos and the length comes out huge; substr cuts it to what is
    // left of the line.
    fields.push_back(line.substr(start, colon - start));
    if (colon == std::string_view::npos) {
      break;
    }
    start = colon + 1;
  }
  // Three fields are the bare form; a fourth and a fifth are the engine levels, which are accepted
  // but not read.
  if (fields.size() < 3 || fields.size() > 5) {
    return Malformed();
  }
  const std::string_view hash = common::Trim(fields[0]);
  const std::string_view size = common::Trim(fields[1]);
  const bool sizeUsable =
      size == "*" ||
      (!size.empty() && std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; }));
  const std::string name = UsableName(fields[2]);
  if (!sizeUsable || name.empty()) {
    return Malformed();
  }
  // 40 digits are a SHA-1 and 64 a SHA-256. This comes after the checks of size and name, so a SHA
  // line that fails those counts as malformed and not as another hash.
  if ((hash.size() == 40 || hash.size() == 64) && IsHexText(hash)) {
    return {Parsed::Kind::OtherHash, {}, {}, {}};
  }
  return EntryOf(hash, name);
}

// The name is taken by reference and the result points into it, so it must be a string that
// outlives the call, as the elements of fileNames in ImportFeeds do.
Parsed ParseVirusShareLine(std::string_view line, const std::string& name) {
  line = common::Trim(line);
  if (line.empty() || line.front() == '#') {
    return {};
  }
  return BorrowedEntryOf(line, name);
}

// The columns a CSV feed is read by, from its header line.
struct Columns {
  // Indexes count from 0. The digest column is required; the other two may be absent from a
  // header.
  std::size_t digest;
  std::optional<std::size_t> name;      // signature (MalwareBazaar)
  std::optional<std::size_t> fallback;  // file_name (MalwareBazaar)
};

std::optional<std::size_t> ColumnOf(const std::vector<std::string>& header, std::string_view title) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (EqualsIgnoringCase(header[i], title)) {
      return i;
    }
  }
  return std::nullopt;
}

// The export's comment lines start with "#"; the last of them names the columns. Without one, the
// columns are those of the export as published: md5_hash third, file_name sixth, signature ninth.
class MalwareBazaarReader {
 public:
  Parsed Line(std::string_view line) {
    if (common::Trim(line).empty()) {
      return {};
    }
    if (common::Trim(line).front() == '#') {
      // Each comment line is tried as a header, but only one with an md5_hash title changes the
      // columns, so plain remarks leave them alone. A header without signature or file_name clears
      // that column rather than keeping its old index.
      line = common::Trim(line).substr(1);
      if (const auto header = SplitCsvLine(line); header) {
        if (const auto digest = ColumnOf(*header, "md5_hash")) {
          columns_ = {*digest, ColumnOf(*header, "signature"), ColumnOf(*header, "file_name")};
        }
      }
      return {};
    }
    const auto fields = SplitCsvLine(line);
    // A short row is refused before the digest is indexed. The name columns are checked one by one
    // below, as a row may end before them and still have a usable name.
    if (!fields || fields->size() <= columns_.digest) {
      return Malformed();
    }
    std::string name;
    if (columns_.name && *columns_.name < fields->size()) {
      name = UsableName((*fields)[*columns_.name]);
      // These words stand for a missing signature; clearing the name lets the file name take its
      // place.
      if (EqualsIgnoringCase(name, "n/a") || EqualsIgnoringCase(name, "null")) {
        name.clear();
      }
    }
    if (name.empty() && columns_.fallback && *columns_.fallback < fields->size()) {
      name = UsableName((*fields)[*columns_.fallback]);
    }
    // A threat line needs a name, so a row with neither signature nor file name is counted as
    // malformed.
    if (name.empty()) {
      return Malformed();
    }
    return EntryOf((*fields)[columns_.digest], std::move(name));
  }

 private:
  // In the order of the members: digest, name, fallback.
  Columns columns_{2, 8, 5};
};

// The legacy NSRL file: a header line of quoted titles ("SHA-1","MD5",...), then one file a line.
class NsrlReader {
 public:
  Parsed Line(std::string_view line) {
    if (common::Trim(line).empty()) {
      return {};
    }
    const auto fields = SplitCsvLine(line);
    // Only the first line that is not blank can be the header. If it has no MD5 title, it falls
    // through and is read as data, with the digest in the second column.
    if (!headerSeen_) {
      headerSeen_ = true;
      if (fields) {
        if (const auto digest = ColumnOf(*fields, "MD5")) {
          digest_ = *digest;
          return {};
        }
      }
    }
    if (!fields || fields->size() <= digest_) {
      return Malformed();
    }
    // The name stays empty, as lines of this feed are written as digests alone.
    return EntryOf((*fields)[digest_], {});
  }

 private:
  bool headerSeen_ = false;
  std::size_t digest_ = 1;
};

// "VirusShare." and the last run of digits in the file's name.
std::optional<std::string> VirusShareName(const fs::path& file) {
  const std::string stem = file.stem().string();
  const auto last = std::find_if(stem.rbegin(), stem.rend(), [](char c) { return c >= '0' && c <= '9'; });
  if (last == stem.rend()) {
    return std::nullopt;
  }
  // The base of a reverse iterator points one past the element it stands for, so end lies just
  // behind the last digit. For "VirusShare_00123" begin then walks back over five digits, and the
  // text "00123" keeps its leading zeros.
  const auto end = last.base();
  auto begin = end;
  while (begin != stem.begin() && *(begin - 1) >= '0' && *(begin - 1) <= '9') {
    --begin;
  }
  return "VirusShare." + std::string(begin, end);
}

// Every digest read, with the order of its line and its name, interned.
struct Listing {
  Digest digest;
  // The entry's position over all files of the request, not a line number within its file. It
  // decides which of several equal digests stands and in which order the lines are written.
  std::uint32_t order = 0;
  std::uint32_t name = 0;
};

class Names {
 public:
  // A feed lists its threats of one name one after another: the last name is looked at first.
  std::uint32_t Intern(std::string_view name) {
    if (!names_.empty() && name == *names_[last_]) {
      return last_;
    }
    // The size is taken before the name is added, so a new name gets the next free index in
    // names_. A name already known keeps its first id.
    const auto [at, added] = index_.try_emplace(std::string(name), static_cast<std::uint32_t>(names_.size()));
    if (added) {
      // Points at the map's own key, so each name is stored once. Elements of an unordered_map
      // stay where they are when it rehashes, so the pointers hold as long as nothing is erased.
      names_.push_back(&at->first);
    }
    last_ = at->second;
    return last_;
  }
  [[nodiscard]] const std::string& operator[](std::uint32_t id) const { return *names_[id]; }

 private:
  std::unordered_map<std::string, std::uint32_t> index_;
  std::vector<const std::string*> names_;
  std::uint32_t last_ = 0;
};

}  // namespace

std::optional<FeedFormat> ParseFeedFormat(std::string_view name) {
  // The match is exact, with case; these are the words the import verb takes on the command line.
  static constexpr std::array<std::pair<std::string_view, FeedFormat>, 4> kFormats = {{
      {"clamav-hdb", FeedFormat::ClamavHdb},
      {"virusshare", FeedFormat::VirusShare},
      {"malwarebazaar-csv", FeedFormat::MalwareBazaarCsv},
      {"nsrl", FeedFormat::Nsrl},
  }};
  for (const auto& [text, format] : kFormats) {
    if (name == text) {
      return format;
    }
  }
  return std::nullopt;
}

bool NamesThreats(FeedFormat format) {
  return format != FeedFormat::Nsrl;
}

ImportReport ImportFeeds(const ImportRequest& request, std::ostream& out) {
  // A file the name cannot come from is refused before any file is read.
  std::vector<std::string> fileNames(request.files.size());
  // A given name that UsableName would change is refused rather than altered: "Win,A" would become
  // "Win_A", so it is an error. Blanks around it are allowed and trimmed.
  if (request.name &&
      (common::Trim(*request.name).empty() || UsableName(*request.name) != common::Trim(*request.name))) {
    throw SourceError("--name \"" + *request.name +
                      "\": a threat name must be non-empty and hold no comma or control character");
  }
  if (request.format == FeedFormat::VirusShare) {
    for (std::size_t i = 0; i < request.files.size(); ++i) {
      const std::optional<std::string> name = request.name ? request.name : VirusShareName(request.files[i]);
      if (!name) {
        throw SourceError(request.files[i].string() +
                          ": no number in the file's name to name its threats by; give --name NAME");
      }
      fileNames[i] = UsableName(*name);
    }
  }

  ImportReport report;
  std::vector<Listing> listings;
  Names names;
  for (std::size_t i = 0; i < request.files.size(); ++i) {
    // The reference stays good for this turn of the loop, as the next element is added only in the
    // next turn.
    FeedFileReport& file = report.files.emplace_back();
    file.file = request.files[i];
    // New readers for each file, so the columns found in one file's header do not carry over to
    // the next.
    MalwareBazaarReader bazaar;
    NsrlReader nsrl;
    ForEachLine(file.file, [&](std::string_view text, std::uint64_t number) {
      // Numbers rise by one from 1, so the last one stored is the count of lines.
      file.lines = number;
      // Left in place, the mark would make a digest 35 characters long, or hide the "#" or title
      // that the first line begins with.
      if (number == 1 && text.starts_with(kBom)) {
        text.remove_prefix(kBom.size());
      }
      Parsed parsed;
      switch (request.format) {
        case FeedFormat::ClamavHdb:
          parsed = ParseHdbLine(text);
          break;
        case FeedFormat::VirusShare:
          parsed = ParseVirusShareLine(text, fileNames[i]);
          break;
        case FeedFormat::MalwareBazaarCsv:
          parsed = bazaar.Line(text);
          break;
        case FeedFormat::Nsrl:
          parsed = nsrl.Line(text);
          break;
      }
      switch (parsed.kind) {
        case Parsed::Kind::Ignored:
          return;
        case Parsed::Kind::OtherHash:
          ++file.otherHashes;
          return;
        case Parsed::Kind::Malformed:
          if (file.firstMalformed.size() < kMalformedShown) {
            file.firstMalformed.push_back(number);
          }
          ++file.malformed;
          return;
        case Parsed::Kind::Entry:
          break;
      }
      // Order and name ids are 32 bits wide; the limit is tested before the entry is added, so
      // neither can wrap.
      if (listings.size() == std::numeric_limits<std::uint32_t>::max()) {
        throw SourceError("more than 4294967295 digests: import the feeds in parts");
      }
      ++file.digests;
      // The order is the list's size before the push. Intern copies a new name, so the view into
      // parsed need not outlive this call.
      listings.push_back(
          {parsed.digest, static_cast<std::uint32_t>(listings.size()), names.Intern(parsed.Name())});
    });
  }

  // Of the lines of one digest, the last stands.
  std::sort(listings.begin(), listings.end(), [](const Listing& a, const Listing& b) {
    // Equal digests end up side by side with the latest line last. No two entries share an order,
    // so the result is fully determined even though std::sort is not stable.
    return a.digest != b.digest ? a.digest < b.digest : a.order < b.order;
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < listings.size(); ++i) {
    // Skips an entry when the next has the same digest, so the last of each run is kept. Sorted
    // entries A0, A1, B2 leave A1 and B2, and one line counts as repeated. Writing in place works
    // because kept is never ahead of i.
    if (i + 1 < listings.size() && listings[i + 1].digest == listings[i].digest) {
      continue;
    }
    listings[kept++] = listings[i];
  }
  report.repeated = listings.size() - kept;
  listings.resize(kept);
  // Gives the memory of the dropped entries back before the key list is built.
  listings.shrink_to_fit();

  report.keyed = NamesThreats(request.format);
  if (report.keyed) {
    std::vector<std::uint64_t> keys;
    keys.reserve(listings.size());
    for (const Listing& listing : listings) {
      keys.push_back(KeyNumber(listing.digest));
    }
    std::sort(keys.begin(), keys.end());
    // Counts keys, not digests: the sorted keys 5, 7, 7, 7, 9 add one, for the run of three.
    for (std::size_t i = 0; i < keys.size();) {
      std::size_t end = i + 1;
      while (end < keys.size() && keys[end] == keys[i]) {
        ++end;
      }
      report.sharedKeys += end - i > 1 ? 1 : 0;
      i = end;
    }
  }

  // Back to the order of the lines. With A, B, A read, the first A is gone and the output is B,
  // then A.
  std::sort(listings.begin(), listings.end(),
            [](const Listing& a, const Listing& b) { return a.order < b.order; });
  std::string buffer;
  constexpr std::size_t kFlushAt = std::size_t{1} << 20;
  for (const Listing& listing : listings) {
    AppendDigest(buffer, listing.digest);
    if (NamesThreats(request.format)) {
      buffer += ',';
      buffer += names[listing.name];
    }
    buffer += '\n';
    // Lines are gathered to about 1 MiB for each write; clear keeps the buffer's capacity for the
    // next round.
    if (buffer.size() >= kFlushAt) {
      out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      buffer.clear();
    }
  }
  out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  // Pushes the last bytes out here, so that a stream set to throw reports a failed write before
  // the report is returned.
  out.flush();
  report.written = listings.size();
  return report;
}

std::vector<std::string> DescribeImport(const ImportReport& report) {
  std::vector<std::string> lines;
  for (const FeedFileReport& file : report.files) {
    if (file.malformed > 0) {
      std::string numbers;
      for (const std::uint64_t number : file.firstMalformed) {
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(number);
      }
      // Only the first kMalformedShown numbers were kept: with 7 malformed lines, five numbers are
      // listed and then "...".
      if (file.malformed > file.firstMalformed.size()) {
        numbers += ", ...";
      }
      lines.push_back(file.file.string() + ": " + std::to_string(file.malformed) +
                      " malformed line(s) skipped (line " + numbers + ")");
    }
    if (file.otherHashes > 0) {
      lines.push_back(file.file.string() + ": " + std::to_string(file.otherHashes) +
                      " SHA line(s) skipped: only MD5 digests give keys");
    }
  }
  std::string total = std::to_string(report.written) + " digest(s) written from " +
                      std::to_string(report.files.size()) + " file(s)";
  if (report.repeated > 0) {
    total += "; " + std::to_string(report.repeated) +
             " line(s) repeated a digest listed before (the last name kept)";
  }
  lines.push_back(total);
  if (report.keyed) {
    lines.push_back(std::to_string(report.sharedKeys) +
                    " key(s) shared by two or more digests at 12 characters (the last written is found)");
  }
  return lines;
}

}  // namespace pexa::sigtool
