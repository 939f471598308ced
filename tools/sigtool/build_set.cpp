#include "tools/sigtool/build_set.h"

#include <array>
#include <exception>
#include <future>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "common/codec.h"
#include "common/text_file.h"
#include "platform/file_io.h"
#include "platform/private_folder.h"

namespace pexa::sigtool {
namespace {

namespace fs = std::filesystem;

// Writes the files of the set into a staging folder and keeps their names for the move into place.
class SetWriter {
 public:
  SetWriter(fs::path stagingDir, const BuildKeys& keys) : dir_(std::move(stagingDir)), keys_(keys) {
    fs::create_directory(dir_ / "data");
    fs::create_directory(dir_ / "deep");
    fs::create_directory(dir_ / "lib");
  }

  void Plain(const fs::path& relative, const SourceLines& lines) {
    common::WriteTextLines(dir_ / relative, lines);
    written_.push_back(relative);
  }

  void Encoded(const fs::path& relative, const SourceLines& lines, std::uint16_t startKey) {
    Plain(relative, Encode(lines, startKey));
  }

  void Packed(const fs::path& relative, const SourceLines& lines) {
    std::string text;
    for (const std::string& line : lines) {
      text += line;
      text += "\r\n";
    }
    PackedText(relative, std::move(text));
  }

  // Packs a list text on a thread of its own: the key and name lists of a large set each take seconds
  // to deflate, so they are packed side by side. Wait() collects them.
  void PackedText(const fs::path& relative, std::string text) {
    packing_.push_back(std::async(std::launch::async, [this, relative, text = std::move(text)] {
      const std::string member = relative.stem().string() + ".txt";
      common::WriteWholeFile(dir_ / relative, PackText(text, member, keys_.password, keys_.encryption));
    }));
    written_.push_back(relative);
  }

  // Waits for every list being packed; throws what the first failed packing threw.
  void Wait() {
    std::exception_ptr failure;
    for (std::future<void>& packing : packing_) {
      try {
        packing.get();
      } catch (...) {
        failure = failure ? failure : std::current_exception();
      }
    }
    packing_.clear();
    if (failure) {
      std::rethrow_exception(failure);
    }
  }

  [[nodiscard]] SourceLines Encode(const SourceLines& lines, std::uint16_t startKey) const {
    SourceLines encoded;
    encoded.reserve(lines.size());
    for (const std::string& line : lines) {
      encoded.push_back(common::EncodeLine(line, startKey, keys_.codec.stream));
    }
    return encoded;
  }

  [[nodiscard]] const common::CodecKeys& Codec() const { return keys_.codec; }

  // Renames every written file over its place in `programDir`. Every place is checked first, so that
  // the set is left as it was when one of them cannot take a file; each rename then replaces one file
  // whole.
  void MoveInto(const fs::path& programDir) const {
    for (const fs::path& relative : written_) {
      std::error_code ec;
      if (fs::is_directory(programDir / relative, ec)) {
        throw std::runtime_error((programDir / relative).string() +
                                 " is a folder; the database set was left as it was");
      }
    }
    fs::create_directories(programDir / "data");
    fs::create_directories(programDir / "deep");
    fs::create_directories(programDir / "lib");
    for (const fs::path& relative : written_) {
      fs::rename(dir_ / relative, programDir / relative);
    }
  }

 private:
  fs::path dir_;
  const BuildKeys& keys_;
  std::vector<fs::path> written_;
  std::vector<std::future<void>> packing_;
};

// The texts of the key list and, line for line beside it, the scrambled names; with `blankFirst` an empty
// line stands first in both.
struct ThreatTexts {
  std::string keys;
  std::string names;
};

ThreatTexts ThreatListTexts(const std::vector<ThreatSource>& threats, const SetWriter& writer,
                            bool blankFirst) {
  ThreatTexts texts;
  if (blankFirst) {
    texts.keys = "\r\n";
    texts.names = "\r\n";
  }
  texts.keys.reserve(texts.keys.size() + threats.size() * 14);
  // A feed names thousands of threats alike, one after another: each run of a name is scrambled once.
  std::string name;
  std::string scrambled;
  for (const ThreatSource& threat : threats) {
    texts.keys += threat.key;
    texts.keys += "\r\n";
    if (threat.name != name || scrambled.empty()) {
      name = threat.name;
      scrambled = common::EncodeLine(name, writer.Codec().threatNameKey, writer.Codec().stream);
    }
    texts.names += scrambled;
    texts.names += "\r\n";
  }
  return texts;
}

// The Threat Net's digests, one list per first character: "0"-"9" and "A"-"Z" (36 lists, of which a
// digest only ever reaches the first 16).
std::array<SourceLines, 36> Bucketed(const SourceLines& digests) {
  std::array<SourceLines, 36> buckets;
  for (const std::string& digest : digests) {
    const char first = digest.front();
    buckets
        .at(first <= '9' ? static_cast<std::size_t>(first - '0') : static_cast<std::size_t>(first - 'A') + 10)
        .push_back(digest);
  }
  return buckets;
}

}  // namespace

void BuildDatabaseSet(const SourceSet& sources, const fs::path& programDir, const BuildKeys& keys) {
  // Nothing of the old set is replaced until every file of the new one is written: first into a folder
  // of its own in the program directory, so on the file system of the set, that goes with whatever is
  // left in it.
  fs::create_directories(programDir);
  int stagingError = 0;
  const platform::PrivateFolder staging =
      platform::PrivateFolder::Create(programDir, ".sigtool-build-", stagingError);
  if (!staging.Valid()) {
    throw std::runtime_error("Cannot create a staging folder in " + programDir.string() + ": " +
                             platform::SystemErrorText(stagingError));
  }
  SetWriter writer(staging.Path(), keys);
  const common::CodecKeys& codec = keys.codec;

  writer.Encoded("data/lib70.dat", sources.search, codec.entryKey);
  for (std::size_t i = 0; i < sources.unusedDecodedLists.size(); ++i) {
    writer.Encoded("data/lib" + std::to_string(i + 1) + ".dat", sources.unusedDecodedLists[i],
                   codec.libListKey);
  }
  writer.Encoded("data/lib64.dat", sources.threatExclusions, codec.entryKey);
  writer.Encoded("lib64.dat", sources.threatExclusionsLocal, codec.entryKey);

  writer.Plain("data/lib68.dat", sources.unusedDigestLists[0]);
  writer.Plain("data/lib69.dat", sources.unusedDigestLists[1]);
  for (std::size_t i = 0; i < sources.unusedDeepLists.size(); ++i) {
    writer.Plain("deep/DeepExt" + std::to_string(i) + ".db", sources.unusedDeepLists[i]);
  }

  ThreatTexts threats = ThreatListTexts(sources.threats, writer, false);
  writer.PackedText("data/lib71.dat", std::move(threats.keys));
  writer.PackedText("data/lib72.dat", std::move(threats.names));
  writer.Packed("data/lib73.dat", sources.neverThreats);
  // The scanner never matches the first line of the second threat list, so an empty line stands there
  // (and beside it in the name list) to keep every real key findable.
  ThreatTexts deepThreats = ThreatListTexts(sources.deepThreats, writer, true);
  writer.PackedText("deep/DeepExt17.db", std::move(deepThreats.keys));
  writer.PackedText("deep/DeepExt18.db", std::move(deepThreats.names));
  writer.Packed("data/lib74.dat", sources.clean);
  writer.Packed("data/lib75.dat", sources.suspicious);
  writer.Packed("deep/DeepExt19.db", sources.deepSuspicious);

  // Known-file, folder and suspicious-exclusion entries are decoded one by one when used, so they are
  // stored scrambled.
  writer.Encoded("data/lib0.dat", sources.knownFiles[0], codec.entryKey);
  for (std::size_t i = 1; i < sources.knownFiles.size(); ++i) {
    writer.Encoded("lib" + std::to_string(9 + i) + ".dat", sources.knownFiles[i], codec.entryKey);
  }
  writer.Encoded("data/lib65.dat", sources.suspiciousExclusions, codec.entryKey);
  writer.Encoded("data/lib63.dat", sources.knownFolders, codec.entryKey);
  writer.Encoded("lib65.dat", sources.suspiciousExclusionsLocal, codec.entryKey);

  // The Threat Net's known digests and paths, all scrambled with its own start key.
  const std::array<SourceLines, 36> buckets = Bucketed(sources.threatNetDigests);
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    writer.Encoded("lib/LibExt" + std::to_string(i) + ".db", buckets.at(i), codec.threatNetKey);
  }
  writer.Encoded("data/lib66.dat", sources.threatNetDigests66, codec.threatNetKey);
  writer.Encoded("data/lib67.dat", sources.threatNetPaths, codec.threatNetKey);
  writer.Encoded("lib/LibExt37.db", sources.threatNetPaths37, codec.threatNetKey);

  writer.Wait();
  writer.MoveInto(programDir);
}

}  // namespace pexa::sigtool
