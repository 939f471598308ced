/*
 * Collects what a scan finds and answers questions about it while the scan runs. Results are kept
 * in lists that only grow until a reset, so a caller can fetch what is new by passing the index it
 * has reached. Beside the threat list and the suspicious list, a standing records which results
 * were reported, how often, and which paths still count as found after withdrawals. One mutex
 * guards the lists and standings; the standing's own methods take no lock and rely on the caller
 * holding it.
 */
#include "scanner/engine/job_state.h"

#include <algorithm>
#include <utility>

#include "platform/text_case.h"
#include "platform/windows_path.h"

namespace pexa::scanner {

using Lock = std::lock_guard<std::mutex>;

void JobState::ResetJobState() {
  totalFiles = 0;
  walkedFiles = 0;
  knownDone = 0;
  unreadableFiles = 0;
  unreadableFolders = 0;
  // Results and standings are emptied under one lock, so no reader meets a standing whose indices
  // point to results already gone.
  const Lock lock(resultLock_);
  threatResults_.clear();
  suspiciousResults_.clear();
  examinedDigests_.clear();
  unreadable_.clear();
  threatStanding_.Clear();
  suspiciousStanding_.Clear();
}

std::optional<std::string> JobState::UnreadableSummary() const {
  if (unreadableFiles == 0 && unreadableFolders == 0) {
    return std::nullopt;
  }
  return std::to_string(unreadableFiles) + " files and " + std::to_string(unreadableFolders) +
         " folders could not be read";
}

void JobState::AddUnreadableFile(std::string_view path, std::string reason) {
  // Built before the lock is taken, so that copying the path does not hold up other threads.
  UnreadableEntry entry{std::string(path), std::move(reason)};
  const Lock lock(resultLock_);
  unreadable_.push_back(std::move(entry));
  ++unreadableFiles;
}

void JobState::AddUnreadableFolder(std::string_view path, std::string reason) {
  UnreadableEntry entry{std::string(path), std::move(reason), true};
  const Lock lock(resultLock_);
  unreadable_.push_back(std::move(entry));
  ++unreadableFolders;
}

std::vector<UnreadableEntry> JobState::UnreadableEntries() const {
  const Lock lock(resultLock_);
  return unreadable_;
}

std::vector<UnreadableEntry> JobState::UnreadableEntriesFrom(std::size_t first) const {
  const Lock lock(resultLock_);
  if (first >= unreadable_.size()) {
    return {};
  }
  return {unreadable_.begin() + static_cast<std::ptrdiff_t>(first), unreadable_.end()};
}

void JobState::AddThreat(std::string_view path, std::string_view name,
                         std::optional<platform::FileIdentity> identity, std::string digest,
                         std::optional<std::uint64_t> size) {
  ThreatResult result{std::string(name), std::string(path), identity, std::move(digest), size};
  const Lock lock(resultLock_);
  threatResults_.push_back(std::move(result));
  // The result must be in the list first: the standing keeps only its index and looks the path up
  // through it.
  threatStanding_.Found(threatResults_.size() - 1);
}

void JobState::AddSuspicious(std::string_view path) {
  std::string entry(path);
  const Lock lock(resultLock_);
  suspiciousResults_.push_back(std::move(entry));
  suspiciousStanding_.Found(suspiciousResults_.size() - 1);
}

void JobState::AddDigest(std::string digest) {
  const Lock lock(resultLock_);
  examinedDigests_.push_back(std::move(digest));
}

void JobState::SetCurrentPath(std::string_view path) {
  const Lock lock(resultLock_);
  currentPath_.assign(path);
}

std::string JobState::CurrentPath() const {
  const Lock lock(resultLock_);
  return currentPath_;
}

std::vector<ThreatResult> JobState::ThreatResults() const {
  const Lock lock(resultLock_);
  return threatResults_;
}

std::vector<std::string> JobState::SuspiciousResults() const {
  const Lock lock(resultLock_);
  return suspiciousResults_;
}

std::vector<std::string> JobState::ExaminedDigests() const {
  const Lock lock(resultLock_);
  return examinedDigests_;
}

bool JobState::ThreatFound(std::string_view path) const {
  const Lock lock(resultLock_);
  return threatStanding_.Stands(path);
}

bool JobState::SuspiciousFound(std::string_view path) const {
  const Lock lock(resultLock_);
  return suspiciousStanding_.Stands(path);
}

std::vector<ThreatResult> JobState::ReportThreatsFrom(std::size_t first) {
  const Lock lock(resultLock_);
  std::vector<ThreatResult> fresh;
  for (std::size_t i = first; i < threatResults_.size(); ++i) {
    fresh.push_back(threatResults_[i]);
    threatStanding_.Report(i);
  }
  return fresh;
}

std::vector<std::string> JobState::ReportSuspiciousFrom(std::size_t first) {
  const Lock lock(resultLock_);
  std::vector<std::string> fresh;
  for (std::size_t i = first; i < suspiciousResults_.size(); ++i) {
    fresh.push_back(suspiciousResults_[i]);
    suspiciousStanding_.Report(i);
  }
  return fresh;
}

std::size_t JobState::MarkThreatsReportedFrom(std::size_t first) {
  const Lock lock(resultLock_);
  for (std::size_t i = first; i < threatResults_.size(); ++i) {
    threatStanding_.Report(i);
  }
  // Compared first because the sizes are unsigned: with 3 results and `first` at 5, the difference
  // would wrap to a huge number.
  return threatResults_.size() > first ? threatResults_.size() - first : 0;
}

std::size_t JobState::MarkSuspiciousReportedFrom(std::size_t first) {
  const Lock lock(resultLock_);
  for (std::size_t i = first; i < suspiciousResults_.size(); ++i) {
    suspiciousStanding_.Report(i);
  }
  return suspiciousResults_.size() > first ? suspiciousResults_.size() - first : 0;
}

std::size_t JobState::ReportedSuspiciousCount() const {
  const Lock lock(resultLock_);
  return suspiciousStanding_.ReportedCount();
}

// The visitor runs with the mutex held, so it must not call a method of this object that locks;
// std::mutex is not recursive.
void JobState::VisitThreatResults(const std::function<void(const ThreatResult&)>& visit) const {
  const Lock lock(resultLock_);
  std::for_each(threatResults_.begin(), threatResults_.end(), visit);
}

void JobState::VisitSuspiciousResults(const std::function<void(const std::string&)>& visit) const {
  const Lock lock(resultLock_);
  std::for_each(suspiciousResults_.begin(), suspiciousResults_.end(), visit);
}

// `row` counts reported rows, not results, and a withdrawal moves the rows after it down by one,
// so several are to be withdrawn from the highest row down.
void JobState::WithdrawThreat(std::size_t row) {
  const Lock lock(resultLock_);
  threatStanding_.Withdraw(row);
}

void JobState::WithdrawSuspicious(std::size_t row) {
  const Lock lock(resultLock_);
  suspiciousStanding_.Withdraw(row);
}

// The hash and the comparison keep a pointer to this object, so it must stay at the address where
// it was built.
JobState::ResultStanding::ResultStanding(PathAt pathAt)
    : pathAt_(std::move(pathAt)), standing_(0, PathHash{this}, SamePath{this}) {}

// A result stands as soon as it is found, before any report. `result` is the newest index, so
// resizing to one past it adds its report count of 0.
void JobState::ResultStanding::Found(std::size_t result) {
  reports_.resize(result + 1, 0);
  withdrawn_.resize(result + 1, false);
  Stand(static_cast<std::uint32_t>(result));
}

void JobState::ResultStanding::Report(std::size_t result) {
  const auto index = static_cast<std::uint32_t>(result);
  reported_.push_back(index);
  ++reports_[index];
  // A withdrawn result that is reported again stands again. One still standing is not counted a
  // second time, or its single Fall would not bring it down.
  if (withdrawn_[index]) {
    withdrawn_[index] = false;
    Stand(index);
  }
}

// Takes back one report. A result reported twice has a count of 2: the first withdrawal leaves 1
// and it still stands, the second reaches 0 and it falls. A result found but not reported has no
// row here, so it cannot be withdrawn.
void JobState::ResultStanding::Withdraw(std::size_t reportedRow) {
  if (reportedRow >= reported_.size()) {
    return;
  }
  const std::uint32_t index = reported_[reportedRow];
  reported_.erase(reported_.begin() + static_cast<std::ptrdiff_t>(reportedRow));
  if (--reports_[index] == 0) {
    withdrawn_[index] = true;
    Fall(index);
  }
}

void JobState::ResultStanding::Clear() {
  reported_.clear();
  reports_.clear();
  withdrawn_.clear();
  standing_.clear();
}

bool JobState::ResultStanding::Stands(std::string_view path) const {
  return standing_.find(path) != standing_.end();
}

// The key is the first result with this path; later ones that differ at most in case raise its
// count. With C:\a.exe and C:\A.EXE found, the count is 2 and the path stands until both have
// fallen. The key stays usable after its own result falls, since the result remains in its list.
void JobState::ResultStanding::Stand(std::uint32_t result) {
  ++standing_.try_emplace(result, 0).first->second;
}

void JobState::ResultStanding::Fall(std::uint32_t result) {
  const auto it = standing_.find(result);
  if (it != standing_.end() && --it->second == 0) {
    standing_.erase(it);
  }
}

// FNV-1a over the upper-cased bytes: paths that differ only in case hash alike. A path beyond ASCII is
// folded first (a folded character may be ASCII, as the Kelvin sign's "k" is).
std::size_t JobState::ResultStanding::PathHash::operator()(std::string_view path) const {
  const auto hashOf = [](std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
      hash ^= static_cast<unsigned char>(platform::AsciiUpper(c));
      hash *= 1099511628211ULL;
    }
    return static_cast<std::size_t>(hash);
  };
  // Paths that compare equal must hash alike, so folded text goes through the same upper-casing;
  // plain ASCII needs only that and is spared the folding.
  const bool ascii =
      std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? hashOf(path) : hashOf(platform::FoldCase(path));
}

bool JobState::ResultStanding::SamePath::operator()(std::uint32_t a, std::uint32_t b) const {
  return platform::EqualsIgnoringCase(owner->pathAt_(a), owner->pathAt_(b));
}

bool JobState::ResultStanding::SamePath::operator()(std::string_view a, std::uint32_t b) const {
  return platform::EqualsIgnoringCase(a, owner->pathAt_(b));
}

}  // namespace pexa::scanner
