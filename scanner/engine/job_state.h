#pragma once
// The state one scan job shares between its owner's thread and the workers: the counters,
// the current path, the result lists, the speed setting, and which results stand and which the owner
// has had reported. The lists and the current path are guarded by one lock, held only for a single
// append, read or copy; each counter has one writing thread and is read without the lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/entry_beneath.h"

namespace pexa::scanner {

enum class ScanSpeed { HighSpeed, Normal, Lower };

// A file or folder the scan could not read, and why ("permission", "I/O error", ...).
struct UnreadableEntry {
  std::string path;
  std::string reason;
  bool folder = false;  // a folder that could not be listed, not a file
  bool operator==(const UnreadableEntry&) const = default;
};

// A threat found by the scan. Name and path are kept apart, so a name holding a comma cannot be
// mistaken for part of the path. The identity is the file's at the time it was found, so that removal
// can make sure it deletes that file and no other that has come to stand at the path.
struct ThreatResult {
  ThreatResult(std::string threatName, std::string threatPath,
               std::optional<platform::FileIdentity> fileIdentity = std::nullopt, std::string fileDigest = {},
               std::optional<std::uint64_t> fileSize = std::nullopt)
      : name(std::move(threatName)),
        path(std::move(threatPath)),
        identity(fileIdentity),
        digest(std::move(fileDigest)),
        size(fileSize) {}

  std::string name;
  std::string path;
  std::optional<platform::FileIdentity> identity;
  std::string digest;  // the content's MD5 that matched, as the scan read it; empty if not known
  std::optional<std::uint64_t> size;  // as it was when it was read
  bool operator==(const ThreatResult&) const = default;
};

class JobState {
 public:
  std::atomic<std::int32_t> totalFiles{0};
  std::atomic<std::int32_t> walkedFiles{0};
  std::atomic<std::int32_t> knownTotal{0};
  std::atomic<std::int32_t> knownDone{0};
  std::atomic<ScanSpeed> speed{ScanSpeed::HighSpeed};
  // What the file pass's walk could not read (a file whose header or content could not be read, such as
  // a FIFO or a device; a folder that could not be listed), counted by AddUnreadable.
  std::atomic<std::int32_t> unreadableFiles{0};
  std::atomic<std::int32_t> unreadableFolders{0};

  // The start of a scan: counters to 0, the result lists emptied, and what was reported with them (the
  // window empties its views at the same time). The current path stays.
  void ResetJobState();

  // Appends from the workers; each holds the lock for its append only.
  void AddThreat(std::string_view path, std::string_view name,
                 std::optional<platform::FileIdentity> identity = std::nullopt, std::string digest = {},
                 std::optional<std::uint64_t> size = std::nullopt);
  void AddSuspicious(std::string_view path);
  void AddDigest(std::string digest);
  void AddUnreadableFile(std::string_view path, std::string reason);
  void AddUnreadableFolder(std::string_view path, std::string reason);
  void SetCurrentPath(std::string_view path);

  [[nodiscard]] std::string CurrentPath() const;
  [[nodiscard]] std::vector<ThreatResult> ThreatResults() const;
  [[nodiscard]] std::vector<std::string> SuspiciousResults() const;
  [[nodiscard]] std::vector<std::string> ExaminedDigests() const;
  // What could not be read, in walk order; the second form from position `first` on.
  [[nodiscard]] std::vector<UnreadableEntry> UnreadableEntries() const;
  [[nodiscard]] std::vector<UnreadableEntry> UnreadableEntriesFrom(std::size_t first) const;

  // The duplicate tests of the detection rules: whether a result at the path stands, that is, was found
  // by this scan and not withdrawn since (case ignored as Windows does). Found counts whether or not the
  // owner has been handed it yet.
  [[nodiscard]] bool ThreatFound(std::string_view path) const;
  [[nodiscard]] bool SuspiciousFound(std::string_view path) const;

  // The results from position `first` on, recorded as reported in the same locked step: the owner shows
  // them (ScanSession hands them out). The Mark forms only record them and return how many there were.
  // A withdrawn result reported again stands again.
  [[nodiscard]] std::vector<ThreatResult> ReportThreatsFrom(std::size_t first);
  [[nodiscard]] std::vector<std::string> ReportSuspiciousFrom(std::size_t first);
  std::size_t MarkThreatsReportedFrom(std::size_t first);
  std::size_t MarkSuspiciousReportedFrom(std::size_t first);
  // How many suspicious results are reported and not withdrawn.
  [[nodiscard]] std::size_t ReportedSuspiciousCount() const;

  // Each result in list order, under the lock, without a copy of the lists: for reading them once the
  // workers are done.
  void VisitThreatResults(const std::function<void(const ThreatResult&)>& visit) const;
  void VisitSuspiciousResults(const std::function<void(const std::string&)>& visit) const;

  // A reported result the owner took back (the user removed its row), by its place among those reported
  // and not withdrawn. The result no longer stands once no report of it is left, so a file found at its
  // path again is a new finding.
  void WithdrawThreat(std::size_t row);
  void WithdrawSuspicious(std::size_t row);

 private:
  // Which results of one list stand and which are reported, by their positions in the list (which only
  // grows until the next reset, so its paths stay put), with a count of standing results per path, case
  // ignored as Windows does, for the duplicate tests. No path is copied: a scan may find tens of
  // thousands.
  class ResultStanding {
   public:
    using PathAt = std::function<std::string_view(std::uint32_t)>;
    explicit ResultStanding(PathAt pathAt);
    ResultStanding(const ResultStanding&) = delete;
    ResultStanding& operator=(const ResultStanding&) = delete;
    ResultStanding(ResultStanding&&) = delete;
    ResultStanding& operator=(ResultStanding&&) = delete;
    ~ResultStanding() = default;

    void Found(std::size_t result);
    void Report(std::size_t result);
    void Withdraw(std::size_t reportedRow);
    void Clear();
    [[nodiscard]] bool Stands(std::string_view path) const;
    [[nodiscard]] std::size_t ReportedCount() const { return reported_.size(); }

   private:
    // Hashing and comparing a result's path or a path searched for, ignoring case as Windows does.
    struct PathHash {
      using is_transparent = void;
      const ResultStanding* owner;
      std::size_t operator()(std::uint32_t result) const { return (*this)(owner->pathAt_(result)); }
      std::size_t operator()(std::string_view path) const;
    };
    struct SamePath {
      using is_transparent = void;
      const ResultStanding* owner;
      bool operator()(std::uint32_t a, std::uint32_t b) const;
      bool operator()(std::string_view a, std::uint32_t b) const;
      bool operator()(std::uint32_t a, std::string_view b) const { return (*this)(b, a); }
    };

    void Stand(std::uint32_t result);
    void Fall(std::uint32_t result);

    PathAt pathAt_;
    // The reported results, in the order they were reported, less the withdrawn reports.
    std::vector<std::uint32_t> reported_;
    // Per result: how many reports of it are left, and whether it was withdrawn (reported, then every
    // report of it withdrawn).
    std::vector<std::uint32_t> reports_;
    std::vector<bool> withdrawn_;
    // Keyed by the first standing result of each path.
    std::unordered_map<std::uint32_t, int, PathHash, SamePath> standing_;
  };

  mutable std::mutex resultLock_;  // the ResultLock
  std::string currentPath_;
  std::vector<ThreatResult> threatResults_;
  std::vector<std::string> suspiciousResults_;
  std::vector<std::string> examinedDigests_;
  std::vector<UnreadableEntry> unreadable_;
  ResultStanding threatStanding_{
      [this](std::uint32_t i) { return std::string_view(threatResults_[i].path); }};
  ResultStanding suspiciousStanding_{
      [this](std::uint32_t i) { return std::string_view(suspiciousResults_[i]); }};
};

}  // namespace pexa::scanner
