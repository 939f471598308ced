// pexa-sigtool: the vendor's tool for the database set and its updates. Every verb that writes lists
// uses the keys and the database password of the vendor.ini in the program directory (the tool's own
// folder, or --program-dir), so the tool holds no secret of its own; the update verbs need no vendor.ini
// and take the publisher's private key from a file named on the command line.

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/product_version.h"
#include "common/update_manifest.h"
#include "common/vendor_config.h"
#include "platform/program_directory.h"
#include "tools/sigtool/build_set.h"
#include "tools/sigtool/feed_import.h"
#include "tools/sigtool/pack.h"
#include "tools/sigtool/source_set.h"
#include "tools/sigtool/transcode.h"
#include "tools/sigtool/update_package.h"
#include "tools/sigtool/update_signing.h"
#include "tools/sigtool/usage.h"

namespace {

namespace fs = std::filesystem;
using pexa::sigtool::Encryption;
using Args = std::vector<std::string_view>;

// Status 2 stands for a command line that cannot be used; a verb that fails while running ends
// with 1 through the handler in main.
int UsageError() {
  std::cerr << pexa::sigtool::kUsage;
  return 2;
}

// Takes "--encryption NAME" from the front of the verb's arguments.
std::optional<Encryption> TakeEncryption(Args& args) {
  // Without the option the default is AES-256; an unknown name gives nothing, which callers treat
  // as a usage error. The pair is removed from the caller's list, so the count of arguments tested
  // afterwards covers only the rest.
  if (args.size() >= 2 && args[0] == "--encryption") {
    const std::optional<Encryption> encryption = pexa::sigtool::ParseEncryption(args[1]);
    args.erase(args.begin(), args.begin() + 2);
    return encryption;
  }
  return Encryption::Aes256;
}

int Pack(const fs::path& programDir, Args args) {
  const std::optional<Encryption> encryption = TakeEncryption(args);
  if (!encryption || args.size() != 2) {
    return UsageError();
  }
  // Loaded only once the arguments have been accepted, so a usage error shows even where there is
  // no vendor.ini.
  const std::string password = pexa::common::VendorConfig::Load(programDir).DatabasePassword();
  pexa::sigtool::PackFile(args[0], args[1], password, *encryption);
  return 0;
}

int Build(const fs::path& programDir, Args args) {
  const std::optional<Encryption> encryption = TakeEncryption(args);
  if (!encryption || args.size() != 2) {
    return UsageError();
  }
  const pexa::common::VendorConfig config = pexa::common::VendorConfig::Load(programDir);
  // The keys come from the vendor.ini of programDir, while the set is written into the directory
  // given as the second argument; the two may differ.
  const pexa::sigtool::BuildKeys keys{config.Codec(), config.DatabasePassword(), *encryption};
  // The sources are read in full before the build is called, so an error in reading them leaves
  // the target directory untouched.
  pexa::sigtool::BuildDatabaseSet(pexa::sigtool::ReadSourceSet(args[0]), args[1], keys);
  return 0;
}

int AddFile(const Args& args) {
  if (args.size() != 2) {
    return UsageError();
  }
  std::cout << pexa::sigtool::ThreatSourceLine(args[0], args[1]) << "\n";
  return 0;
}

int Keygen(const Args& args) {
  if (args.size() != 1) {
    return UsageError();
  }
  std::cout << pexa::sigtool::MakeSigningKey(args[0]) << "\n";
  return 0;
}

// import FORMAT [--name NAME] FILE...
int Import(Args args) {
  if (args.empty()) {
    return UsageError();
  }
  pexa::sigtool::ImportRequest request;
  const auto format = pexa::sigtool::ParseFeedFormat(args[0]);
  if (!format) {
    return UsageError();
  }
  request.format = *format;
  args.erase(args.begin());
  if (args.size() >= 2 && args[0] == "--name") {
    // Only VirusShare lists lack names of their own; for the other formats the option would have
    // no effect on the output, so it is refused.
    if (request.format != pexa::sigtool::FeedFormat::VirusShare) {
      return UsageError();
    }
    request.name = std::string(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  // Tested again because the format and the name have been taken off: what remains must be at
  // least one file.
  if (args.empty()) {
    return UsageError();
  }
  request.files.assign(args.begin(), args.end());
  // Without this a full disk or a closed pipe would only set a flag, and a cut-off list would end
  // with status 0. Now the failed write throws and main returns 1.
  std::cout.exceptions(std::ios_base::badbit | std::ios_base::failbit);
  const pexa::sigtool::ImportReport report = pexa::sigtool::ImportFeeds(request, std::cout);
  for (const std::string& line : pexa::sigtool::DescribeImport(report)) {
    // The report goes to standard error because standard output carries the source lines and may
    // be redirected into a file.
    std::cerr << "pexa-sigtool: " << line << "\n";
  }
  return 0;
}

// Splits "1.0.7,1.0,4.0,1.0,1.0" into the five versions; nothing for any other count.
std::optional<std::array<std::string, 5>> Versions(std::string_view text) {
  std::array<std::string, 5> versions;
  std::size_t index = 0;
  // The test is <= so that the piece after the last comma is read as well. When no comma is left,
  // start becomes size + 1 and the loop ends.
  for (std::size_t start = 0; start <= text.size(); ++index) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    // A sixth piece is refused before the store below could write past the array. Too few pieces
    // are caught by the count after the loop. The text of a version is not checked here.
    if (index == versions.size()) {
      return std::nullopt;
    }
    versions[index] = std::string(text.substr(start, comma - start));
    start = comma + 1;
  }
  return index == versions.size() ? std::optional(versions) : std::nullopt;
}

// A decimal number of digits alone, at most `most`.
std::optional<std::uint64_t> Number(std::string_view text, std::uint64_t most) {
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars stops at the first character that is no digit, so the end must be reached as well:
  // "30d" is refused. A number too large for 64 bits comes back as an error, not as a wrapped
  // value.
  if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size() ||
      number > most) {
    return std::nullopt;
  }
  return number;
}

// sign-manifest PRIVATE_KEY SITE_DIR [--valid-days N] [--serial N] --versions V1,V2,V3,V4,V5
int SignManifest(const Args& args) {
  if (args.size() < 2) {
    return UsageError();
  }
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  pexa::sigtool::ManifestRequest request;
  // The default serial is the time in seconds, so a later signing gets a higher serial as long as
  // the clock moves forward.
  request.serial = static_cast<std::uint64_t>(now);
  std::uint64_t validDays = 30;
  bool versionsGiven = false;
  // Options come in pairs after the two fixed arguments, in any order; if one is repeated, the
  // last value stands. An option left without a value is a usage error.
  for (std::size_t at = 2; at < args.size(); at += 2) {
    if (at + 1 >= args.size()) {
      return UsageError();
    }
    const std::string_view value = args[at + 1];
    std::optional<std::uint64_t> number;
    if (args[at] == "--versions") {
      const auto versions = Versions(value);
      if (!versions) {
        return UsageError();
      }
      request.versions = *versions;
      versionsGiven = true;
    } else if (args[at] == "--serial" &&
               (number = Number(value, std::numeric_limits<std::uint64_t>::max()))) {
      request.serial = *number;
    } else if (args[at] == "--valid-days" &&
               (number =
                    Number(value, static_cast<std::uint64_t>(pexa::common::kLongestManifestValidityDays)))) {
      validDays = *number;
    } else {
      return UsageError();
    }
  }
  // The serial and the validity have defaults, but the versions have none and must be given.
  if (!versionsGiven) {
    return UsageError();
  }
  // A day is 86400 seconds, so the default of 30 days puts the expiry 2592000 seconds after now.
  // Serial and expiry start from the same reading of the clock.
  request.expires = now + static_cast<std::int64_t>(validDays) * 86400;
  pexa::sigtool::SignSite(args[0], args[1], request);
  return 0;
}

// pack-update [--level 0-9] ARCHIVE.7z ITEM...
int PackUpdate(Args args) {
  int level = pexa::sigtool::kDefaultPackageLevel;
  if (args.size() >= 2 && args[0] == "--level") {
    // Exactly one digit is taken, so "10" or an empty text is refused and the subtraction below
    // gives 0 to 9.
    if (args[1].size() != 1 || args[1][0] < '0' || args[1][0] > '9') {
      return UsageError();
    }
    level = args[1][0] - '0';
    args.erase(args.begin(), args.begin() + 2);
  }
  std::vector<pexa::sigtool::PackageItem> items;
  // The count is tested first, as begin() + 1 needs at least one argument. The first is the
  // archive and all others are items.
  if (args.size() < 2 || !pexa::sigtool::ParsePackageItems(Args(args.begin() + 1, args.end()), items)) {
    return UsageError();
  }
  pexa::sigtool::WriteUpdatePackage(args[0], items, level);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments are views into argv, which lives until main ends, so the verbs can pass them on
  // without copying.
  Args args(argv + 1, argv + argc);
  if (args.size() == 1 && args.front() == "--version") {
    std::cout << "pexa-sigtool " << pexa::kProductVersion << "\n";
    return 0;
  }
  if (args.size() == 1 && args.front() == "--help") {
    std::cout << pexa::sigtool::kUsage;
    return 0;
  }
  fs::path programDir = pexa::platform::ProgramDirectory();
  // Recognised only before the verb; later in the line it would be taken as an argument of the
  // verb.
  if (args.size() >= 2 && args[0] == "--program-dir") {
    programDir = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) {
    return UsageError();
  }
  // A message from this check stops the tool before any verb runs, including the verbs that read
  // nothing from the program directory.
  if (const auto unsafe = pexa::platform::UnsafeForRoot(programDir)) {
    std::cerr << "pexa-sigtool: " << *unsafe << "\n";
    return 2;
  }
  const std::string_view verb = args[0];
  const Args rest(args.begin() + 1, args.end());
  try {
    // With a wrong count of arguments these two verbs match nothing below either, and end at the
    // usage error.
    if ((verb == "encode" || verb == "decode") && rest.size() == 1) {
      return pexa::sigtool::Transcode(programDir, verb, rest[0]);
    }
    if (verb == "pack") {
      return Pack(programDir, rest);
    }
    if (verb == "build") {
      return Build(programDir, rest);
    }
    if (verb == "import") {
      return Import(rest);
    }
    if (verb == "add-file") {
      return AddFile(rest);
    }
    if (verb == "keygen") {
      return Keygen(rest);
    }
    if (verb == "sign-manifest") {
      return SignManifest(rest);
    }
    if (verb == "pack-update") {
      return PackUpdate(rest);
    }
    return UsageError();
  } catch (const std::exception& error) {
    std::cerr << "pexa-sigtool: " << error.what() << "\n";
    return 1;
  }
}
