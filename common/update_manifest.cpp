/*
 * Checks, reads and writes the signed text that describes an update. VerifyManifest splits the
 * bytes into lines, checks the signature over everything before the last line, and only then lets
 * ParseBody interpret the fields and compares the expiry with the caller's clock. SignManifest
 * builds the same layout and signs it. Both sides depend on exact bytes, so a change to a keyword,
 * its order or the time format has to be made in the writer and the parser together.
 */
#include "common/update_manifest.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "common/signature.h"

namespace pexa::common {
namespace {

// Includes the blank, unlike the keywords given to Value, which checks for the blank itself.
constexpr std::string_view kSignatureKeyword = "signature ";

// The views point into the caller's bytes, which must outlive the lines. The offset counts the
// line end that the text leaves out, so the signed part can be cut from the original bytes.
struct Line {
  std::string_view text;  // without its line end
  std::size_t end = 0;    // offset just past its line end
};

// The lines of the text, each ended by LF or CR LF; the last may lack its line end.
std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t feed = bytes.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? bytes.size() : feed + 1;
    std::string_view text =
        bytes.substr(start, (feed == std::string_view::npos ? bytes.size() : feed) - start);
    // A CR is dropped only before an LF. On a last line without an LF it stays in the text, and a
    // signature ending that way has the wrong length for its base64.
    if (feed != std::string_view::npos && text.ends_with('\r')) {
      text.remove_suffix(1);
    }
    lines.push_back({text, end});
    start = end;
  }
  return lines;
}

// Indexes count from 0, the lines in messages from 1.
[[noreturn]] void Invalid(std::size_t lineIndex, const std::string& what) {
  throw ManifestError("The manifest is invalid: line " + std::to_string(lineIndex + 1) + " " + what + ".");
}

std::optional<std::uint64_t> DecimalNumber(std::string_view text) {
  std::uint64_t value = 0;
  // The largest 64-bit value, 18446744073709551615, has 20 digits. A larger number of 20 digits
  // passes this test and is refused by from_chars as out of range. Signs and blanks are refused
  // here; leading zeros are accepted.
  if (text.empty() || text.size() > 20 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

bool IsVersion(std::string_view text) {
  // The first test refuses an empty text and one of dots alone, both of which the second would let
  // through.
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool IsDigest(std::string_view text) {
  // Upper case is refused, so a digest has one spelling, the one Sha256Hex produces, and can be
  // compared as plain text.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The value after "keyword " on the line, or the line's refusal.
std::string_view Value(const Line& line, std::size_t index, std::string_view keyword) {
  // The size is tested before the character after the keyword is read. "serials 5" fails for
  // "serial", having an 's' where the blank belongs; "serial " passes with an empty value, which
  // DecimalNumber then refuses.
  if (!line.text.starts_with(keyword) || line.text.size() <= keyword.size() ||
      line.text[keyword.size()] != ' ') {
    Invalid(index, "should begin with \"" + std::string(keyword) + " \"");
  }
  return line.text.substr(keyword.size() + 1);
}

ManifestFile ParseFileLine(std::string_view fields, std::size_t index) {
  const std::size_t first = fields.find(' ');
  // When there is no first blank the search is skipped, because npos + 1 wraps to 0 and would
  // start again at the front. In "data/data.7z 1048576 9f86..." the blanks are at 12 and 20, so
  // the size is the 7 characters from 13.
  const std::size_t second = first == std::string_view::npos ? first : fields.find(' ', first + 1);
  if (second == std::string_view::npos || fields.find(' ', second + 1) != std::string_view::npos) {
    Invalid(index, "should read \"file PATH SIZE SHA256\"");
  }
  const std::string_view path = fields.substr(0, first);
  const std::optional<std::uint64_t> size = DecimalNumber(fields.substr(first + 1, second - first - 1));
  const std::string_view digest = fields.substr(second + 1);
  // The path must equal a listed one exactly, so no other path gets into the manifest's files.
  if (std::find(kUpdateFiles.begin(), kUpdateFiles.end(), path) == kUpdateFiles.end()) {
    Invalid(index, "names \"" + std::string(path) + "\", which is no file of an update server");
  }
  if (!size) {
    Invalid(index, "has no size in bytes");
  }
  if (!IsDigest(digest)) {
    Invalid(index, "has no SHA-256 in lower-case hexadecimal");
  }
  return {std::string(path), *size, std::string(digest)};
}

// The manifest's fields, from the lines before its signature line.
UpdateManifest ParseBody(const std::vector<Line>& lines) {
  constexpr std::size_t kVersions = std::tuple_size_v<decltype(UpdateManifest::versions)>;
  // With five versions at least seven lines are needed, which makes the fixed indexes below valid.
  // A manifest without file lines is accepted.
  if (lines.size() < kVersions + 2) {
    throw ManifestError("The manifest is invalid: it has " + std::to_string(lines.size()) +
                        " lines before its signature, fewer than the versions, serial and expiry.");
  }
  UpdateManifest manifest;
  for (std::size_t index = 0; index < kVersions; ++index) {
    if (!IsVersion(lines[index].text)) {
      Invalid(index, "is no version (digits and dots)");
    }
    manifest.versions[index] = std::string(lines[index].text);
  }
  const std::optional<std::uint64_t> serial = DecimalNumber(Value(lines[kVersions], kVersions, "serial"));
  if (!serial) {
    Invalid(kVersions, "has no serial number");
  }
  manifest.serial = *serial;
  const std::optional<std::int64_t> expires =
      ParseUtcTime(Value(lines[kVersions + 1], kVersions + 1, "expires"));
  if (!expires) {
    Invalid(kVersions + 1, "has no time of the form 2027-01-13T00:00:00Z");
  }
  manifest.expires = *expires;
  for (std::size_t index = kVersions + 2; index < lines.size(); ++index) {
    ManifestFile file = ParseFileLine(Value(lines[index], index, "file"), index);
    // Refusing a repeated path leaves Find one possible answer for each file.
    if (manifest.Find(file.path) != nullptr) {
      Invalid(index, "names \"" + file.path + "\" a second time");
    }
    manifest.files.push_back(std::move(file));
  }
  return manifest;
}

}  // namespace

const ManifestFile* UpdateManifest::Find(std::string_view path) const {
  const auto found = std::find_if(files.begin(), files.end(),
                                  [path](const ManifestFile& file) { return file.path == path; });
  // The pointer leads into `files` and is lost when that vector reallocates or the manifest goes
  // away.
  return found == files.end() ? nullptr : &*found;
}

UpdateManifest VerifyManifest(std::string_view bytes, std::string_view publicKeyBase64, std::int64_t now) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    throw ManifestError("The manifest begins with a byte-order mark.");
  }
  std::vector<Line> lines = SplitLines(bytes);
  // The signature line comes last; a manifest cut short has lost it (or part of it).
  if (lines.empty() || !lines.back().text.starts_with(kSignatureKeyword)) {
    throw ManifestError("The manifest has no signature as its last line: it is unsigned or cut short.");
  }
  // The signed part ends just past the line end of the last line but one, so that CR LF or LF is
  // signed too. When the signature line stands alone the signed part is empty, and ParseBody later
  // refuses the manifest for its missing lines.
  const std::size_t signedLength = lines.size() >= 2 ? lines[lines.size() - 2].end : 0;
  const std::string_view signature = lines.back().text.substr(kSignatureKeyword.size());
  // This comes before ParseBody so that no field is taken from bytes the key has not vouched for.
  if (!VerifySignature(bytes.substr(0, signedLength), signature, publicKeyBase64)) {
    throw ManifestError("The manifest's signature does not verify with [Update] PublisherKey.");
  }
  // ParseBody treats each line after the expiry as a file line and would refuse the signature
  // line.
  lines.pop_back();
  UpdateManifest manifest = ParseBody(lines);
  // The expiry second itself already counts as expired.
  if (now >= manifest.expires) {
    throw ManifestError("The manifest expired at " + UtcTimeText(manifest.expires) + ".");
  }
  // The limit is 31 * 86400 = 2678400 seconds: an expiry exactly that far ahead passes, one second
  // more does not.
  if (manifest.expires - now > kLongestManifestValidity) {
    throw ManifestError("The manifest claims to be valid until " + UtcTimeText(manifest.expires) +
                        ", more than " + std::to_string(kLongestManifestValidityDays) + " days after now (" +
                        UtcTimeText(now) +
                        "); a publisher signs for no longer. If this computer's clock is behind, set it "
                        "right and check again.");
  }
  return manifest;
}

std::string SignManifest(const UpdateManifest& manifest, std::string_view privateKeyBase64) {
  std::string text;
  for (const std::string& version : manifest.versions) {
    // Each version takes a line of its own, so a line break inside one would shift all the fields
    // after it.
    if (!IsVersion(version)) {
      throw std::runtime_error("\"" + version + "\" is no version (digits and dots)");
    }
    text += version + "\r\n";
  }
  text += "serial " + std::to_string(manifest.serial) + "\r\n";
  text += "expires " + UtcTimeText(manifest.expires) + "\r\n";
  for (const ManifestFile& file : manifest.files) {
    text += "file " + file.path + " " + std::to_string(file.size) + " " + file.sha256 + "\r\n";
  }
  // The text signed here ends with the CR LF of its last line, matching the part VerifyManifest
  // cuts out.
  const std::string signature = Sign(text, privateKeyBase64);
  return text + std::string(kSignatureKeyword) + signature + "\r\n";
}

std::string UtcTimeText(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  // strftime returns the length without the closing NUL, 20 for a year of four digits, so the
  // string is built without it.
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return {text, length};
}

std::optional<std::int64_t> ParseUtcTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ, every digit in place.
  constexpr std::string_view kForm = "0000-00-00T00:00:00Z";
  if (text.size() != kForm.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kForm[i] == '0' ? !digit : text[i] != kForm[i]) {
      return std::nullopt;
    }
  }
  // The result of from_chars needs no check, since the loop above has found digits at these
  // places.
  const auto number = [text](std::size_t at, std::size_t length) {
    int value = 0;
    std::from_chars(text.data() + at, text.data() + at + length, value);
    return value;
  };
  std::tm parts{};
  // std::tm counts years from 1900 and months from 0, so 2027-01-13 is stored as 127, 0 and 13.
  parts.tm_year = number(0, 4) - 1900;
  parts.tm_mon = number(5, 2) - 1;
  parts.tm_mday = number(8, 2);
  parts.tm_hour = number(11, 2);
  parts.tm_min = number(14, 2);
  parts.tm_sec = number(17, 2);
  // The copy has to be taken first because timegm corrects its argument in place: 2027-02-30 comes
  // back as March 2nd, and the difference shows only against the copy.
  const std::tm asked = parts;
  const std::time_t seconds = timegm(&parts);
  // timegm carries an impossible date or time over (February 30th into March): such a text is refused.
  if (parts.tm_year != asked.tm_year || parts.tm_mon != asked.tm_mon || parts.tm_mday != asked.tm_mday ||
      parts.tm_hour != asked.tm_hour || parts.tm_min != asked.tm_min || parts.tm_sec != asked.tm_sec) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(seconds);
}

}  // namespace pexa::common
