/*
 * Ties a native path to the root of its drive and opens it under that limit. OnDrive settles the
 * folder and the link rule; OpenPackSource applies them, then compares the identity reported by
 * the open itself, so the check concerns the file actually held.
 */
#include "common/archive/pack_source.h"

namespace pexa::archive {

PackSource OnDrive(const platform::DriveMap& drives, const std::filesystem::path& native,
                   std::optional<platform::FileIdentity> expected) {
  std::error_code ignored;
  PackSource source(std::filesystem::absolute(native, ignored).lexically_normal());
  source.expected = expected;
  const std::optional<platform::DrivePath> drive = drives.DriveHolding(source.path);
  source.beneath = drive ? drive->root : std::filesystem::path("/");
  if (*source.beneath == "/") {
    source.links = platform::LinksBeneath::None;
  }
  return source;
}

platform::UniqueFd OpenPackSource(const PackSource& source, platform::OpenedFile& opened,
                                  std::string& reason) {
  int error = 0;
  platform::UniqueFd fd;
  if (source.beneath) {
    // For /mnt/c/a/b.exe beneath /mnt/c this gives a/b.exe. The path is normalised again because a
    // source need not come from OnDrive.
    const std::filesystem::path below = source.path.lexically_normal().lexically_relative(*source.beneath);
    fd = platform::OpenSharedReadBeneath(*source.beneath, below, source.links, &error, &opened);
  } else {
    fd = platform::OpenSharedRead(source.path, error, &opened);
  }
  if (!fd.Valid()) {
    reason = error == platform::kNotRegularFile ? std::string("not a regular file")
                                                : platform::SystemErrorText(error);
    return fd;
  }
  // Both numbers must match, as an inode number is unique only within its device.
  if (source.expected &&
      (opened.device != source.expected->device || opened.inode != source.expected->inode)) {
    reason = "It is no longer the file that was examined";
    return {};
  }
  return fd;
}

}  // namespace pexa::archive
