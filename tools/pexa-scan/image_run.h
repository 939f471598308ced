#pragma once
// A run that scans a disk image: the image opened, its drives as the scan's volumes, the special
// folders of the Windows installation on them, the targets of the run's mode and what the scan covers.
//
// Two programs are built from pexa-scan's code and differ in the one file that opens the image.
// pexa-scan-image carries the image layer and The Sleuth Kit's libraries (image_run.cpp); pexa-scan
// carries neither, so that a scan of the drives does not load them at every start, and goes on in
// pexa-scan-image, beside it, for a run with --image (image_handoff.cpp).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/path_tokens.h"
#include "common/result.h"
#include "common/scan_mode.h"
#include "common/target_lists.h"
#include "scanner/engine/scan_coverage.h"
#include "scanner/engine/volumes.h"
#include "tools/pexa-scan/options.h"

namespace pexa::cli {

class RunImage {
 public:
  RunImage() = default;
  RunImage(const RunImage&) = delete;
  RunImage& operator=(const RunImage&) = delete;
  RunImage(RunImage&&) = delete;
  RunImage& operator=(RunImage&&) = delete;
  virtual ~RunImage() = default;

  // The image's drives, where the scan reaches its files.
  [[nodiscard]] virtual std::shared_ptr<const scanner::Volumes> Volumes() const = 0;

  // --drives: one line per partition, tab-separated: its letter ("-" for none), "partition N", its file
  // system, its size in bytes, and "readable" or why it cannot be read.
  virtual void PrintDrives() const = 0;

  // The special folders of the Windows installation on the image, for the user of $PEXA_WINUSER, else
  // the image's only profile.
  [[nodiscard]] virtual common::FolderTable Folders() const = 0;

  // Why a folder named with --target cannot be scanned on the image; nothing when it can.
  [[nodiscard]] virtual std::optional<std::string> UnusableTarget(const std::string& target) const = 0;

  // The folders a scan of the mode walks on the image: Quick the Windows folder, Full every drive of the
  // image; nothing for a Custom scan, which walks path.ls as it stands. They go to the scan directly,
  // never through path.ls: scans of many images with one installation (a fleet) run at the same time.
  [[nodiscard]] virtual std::optional<std::vector<std::string>> ModeTargets(
      common::ScanMode mode, const common::FolderTable& folders) const = 0;

  // What a scan of the mode over the targets covers on the image.
  [[nodiscard]] virtual scanner::ScanCoverage CoverageOf(common::ScanMode mode,
                                                         const std::vector<std::string>& targets,
                                                         const common::FolderTable& folders) const = 0;
};

// Why --remove is refused with --image.
inline constexpr const char* kImageReadOnly = "a disk image is scanned read-only";

// The run's image opened with the keys its key options name; when none is named and standard input is
// a terminal, each BitLocker partition's key is asked for there. A key file that cannot be used is an
// error before the image is opened. In pexa-scan the run goes on in pexa-scan-image instead, with the
// same command line and environment; what returns is why it could not.
common::Result<std::unique_ptr<const RunImage>> OpenImageOfRun(const Options& options);

}  // namespace pexa::cli
