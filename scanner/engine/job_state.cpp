#include "scanner/engine/job_state.h"

#include "platform/windows_path.h"

namespace pexa::engine {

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

void JobState::AddThreat(std::string_view path, std::string_view name,
                         std::optional<platform::FileIdentity> identity) {
  ThreatResult result{std::string(name), std::string(path), identity};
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
    shownThreats_.Append(threatResults_[i].path);
  }
  return fresh;
}

std::vector<std::string> JobState::TakeNewSuspicious(std::size_t shownRows) {
  const Lock lock(resultLock_);
  std::vector<std::string> fresh;
  for (std::size_t i = shownRows; i < suspiciousResults_.size(); ++i) {
    fresh.push_back(suspiciousResults_[i]);
    shownSuspicious_.Append(suspiciousResults_[i]);
  }
  return fresh;
}

void JobState::RemoveShownThreat(std::size_t row) {
  const Lock lock(resultLock_);
  shownThreats_.Remove(row);
}

void JobState::RemoveShownSuspicious(std::size_t row) {
  const Lock lock(resultLock_);
  shownSuspicious_.Remove(row);
}

void JobState::ShownPaths::Append(const std::string& path) {
  rows_.push_back(path);
  ++counts_[platform::AsciiUpper(path)];
}

void JobState::ShownPaths::Remove(std::size_t row) {
  if (row >= rows_.size()) {
    return;
  }
  const auto it = counts_.find(platform::AsciiUpper(rows_[row]));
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
  return counts_.find(platform::AsciiUpper(path)) != counts_.end();
}

}  // namespace pexa::engine
