/*
 * Decides the scan mode and judges the folders named as targets. Both UnusableTarget overloads
 * start with the same name check, then ask either the drive map or the image's volumes. A returned
 * text is the reason for refusal, and nullopt means the folder can be scanned.
 */
#include "tools/pexa-scan/scan_targets.h"

#include "common/control_character.h"
#include "platform/file_io.h"
#include "scanner/engine/image_coverage.h"

namespace pexa::cli {

common::ScanMode RunMode(const Options& options) {
  // The mode is read only when no target is named, so it must be set in that case.
  return options.targets.empty() ? common::ModeOfArgument(*options.mode) : common::ScanMode::Custom;
}

namespace {

// Why a folder's name is no name to scan; nothing when it can be one.
std::optional<std::string> UnusableName(const std::string& target) {
  if (target.empty()) {
    return "the folder name is empty";
  }
  if (common::HasControlCharacter(target)) {
    return "the folder name holds a control character";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> UnusableTarget(const std::string& target, const scanner::ImageVolumes& volumes) {
  if (auto reason = UnusableName(target)) {
    return reason;
  }
  std::string reason = scanner::UnusableImageTarget(target, volumes);
  // An empty reason means usable here, and becomes nullopt to match the other overload.
  return reason.empty() ? std::nullopt : std::optional(std::move(reason));
}

std::optional<std::string> UnusableTarget(const std::string& target, const platform::DriveMap& drives) {
  if (auto reason = UnusableName(target)) {
    return reason;
  }
  // Asked before Resolve, so that an unmapped drive and a missing folder get different reasons.
  if (!drives.ToNative(target)) {
    return "it is on no mapped drive";
  }
  const auto resolved = drives.Resolve(target);
  if (!resolved) {
    return "it does not exist";
  }
  if (platform::KindOf(resolved->native) != platform::FileKind::Directory) {
    return "it is not a folder";
  }
  return std::nullopt;
}

std::vector<std::string> TargetFolders(std::vector<std::string> folders) {
  for (std::string& folder : folders) {
    // "C:\Temp\" becomes "C:\Temp" and "D:\" becomes "D:". The empty check comes first because
    // back() on an empty string is undefined.
    if (!folder.empty() && folder.back() == '\\') {
      folder.pop_back();
    }
  }
  return folders;
}

}  // namespace pexa::cli
