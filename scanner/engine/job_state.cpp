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
  const Lock lock(resultLock_);
  threatResults_.clear();
  suspiciousResults_.clear();
  examinedDigests_.clear();
  unreadable_.clear();
  shownThreats_.Clear();
  shownSuspicious_.Clear();
}

std::optional<std::string> JobState::UnreadableSummary() const {
  if (unreadableFiles == 0 && unreadableFolders == 0) {
    return std::nullopt;
  }
  return std::to_string(unreadableFiles) + " files and " + std::to_string(unreadableFolders) +
         " folders could not be read";
}

void JobState::AddUnreadableFile(std::string_view path, std::string reason) {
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
}

void JobState::AddSuspicious(std::string_view path) {
  std::string entry(path);
  const Lock lock(resultLock_);
  suspiciousResults_.push_back(std::move(entry));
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

bool JobState::InThreatView(std::string_view path) const {
  const Lock lock(resultLock_);
  return shownThreats_.Contains(path);
}

bool JobState::InSuspiciousView(std::string_view path) const {
  const Lock lock(resultLock_);
  return shownSuspicious_.Contains(path);
}

std::vector<ThreatResult> JobState::TakeNewThreats(std::size_t shownRows) {
  const Lock lock(resultLock_);
  std::vector<ThreatResult> fresh;
  for (std::size_t i = shownRows; i < threatResults_.size(); ++i) {
    fresh.push_back(threatResults_[i]);
    shownThreats_.Append(i);
  }
  return fresh;
}

std::vector<std::string> JobState::TakeNewSuspicious(std::size_t shownRows) {
  const Lock lock(resultLock_);
  std::vector<std::string> fresh;
  for (std::size_t i = shownRows; i < suspiciousResults_.size(); ++i) {
    fresh.push_back(suspiciousResults_[i]);
    shownSuspicious_.Append(i);
  }
  return fresh;
}

std::size_t JobState::ShowNewThreats(std::size_t shownRows) {
  const Lock lock(resultLock_);
  for (std::size_t i = shownRows; i < threatResults_.size(); ++i) {
    shownThreats_.Append(i);
  }
  return threatResults_.size() > shownRows ? threatResults_.size() - shownRows : 0;
}

std::size_t JobState::ShowNewSuspicious(std::size_t shownRows) {
  const Lock lock(resultLock_);
  for (std::size_t i = shownRows; i < suspiciousResults_.size(); ++i) {
    shownSuspicious_.Append(i);
  }
  return suspiciousResults_.size() > shownRows ? suspiciousResults_.size() - shownRows : 0;
}

void JobState::VisitThreatResults(const std::function<void(const ThreatResult&)>& visit) const {
  const Lock lock(resultLock_);
  std::for_each(threatResults_.begin(), threatResults_.end(), visit);
}

void JobState::VisitSuspiciousResults(const std::function<void(const std::string&)>& visit) const {
  const Lock lock(resultLock_);
  std::for_each(suspiciousResults_.begin(), suspiciousResults_.end(), visit);
}

void JobState::RemoveShownThreat(std::size_t row) {
  const Lock lock(resultLock_);
  shownThreats_.Remove(row);
}

void JobState::RemoveShownSuspicious(std::size_t row) {
  const Lock lock(resultLock_);
  shownSuspicious_.Remove(row);
}

JobState::ShownPaths::ShownPaths(PathAt pathAt)
    : pathAt_(std::move(pathAt)), counts_(0, PathHash{this}, SamePath{this}) {}

void JobState::ShownPaths::Append(std::size_t result) {
  const auto index = static_cast<std::uint32_t>(result);
  rows_.push_back(index);
  ++counts_.try_emplace(index, 0).first->second;
}

void JobState::ShownPaths::Remove(std::size_t row) {
  if (row >= rows_.size()) {
    return;
  }
  const auto it = counts_.find(rows_[row]);
  if (it != counts_.end() && --it->second == 0) {
    counts_.erase(it);
  }
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
}

void JobState::ShownPaths::Clear() {
  rows_.clear();
  counts_.clear();
}

bool JobState::ShownPaths::Contains(std::string_view path) const {
  return counts_.find(path) != counts_.end();
}

// FNV-1a over the upper-cased bytes: paths that differ only in case hash alike. A path beyond ASCII is
// folded first (a folded character may be ASCII, as the Kelvin sign's "k" is).
std::size_t JobState::ShownPaths::PathHash::operator()(std::string_view path) const {
  const auto hashOf = [](std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
      hash ^= static_cast<unsigned char>(platform::AsciiUpper(c));
      hash *= 1099511628211ULL;
    }
    return static_cast<std::size_t>(hash);
  };
  const bool ascii =
      std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? hashOf(path) : hashOf(platform::FoldCase(path));
}

bool JobState::ShownPaths::SamePath::operator()(std::uint32_t a, std::uint32_t b) const {
  return platform::EqualsIgnoringCase(owner->pathAt_(a), owner->pathAt_(b));
}

bool JobState::ShownPaths::SamePath::operator()(std::string_view a, std::uint32_t b) const {
  return platform::EqualsIgnoringCase(a, owner->pathAt_(b));
}

}  // namespace pexa::scanner
