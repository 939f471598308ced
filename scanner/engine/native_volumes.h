#pragma once
// The drives of the drive map as the scan's volumes: native folders, read through the platform layer.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drive_map.h"
#include "scanner/engine/volumes.h"

namespace pexa::scanner {

class NativeVolumes final : public Volumes {
 public:
  // The map outlives the volumes.
  explicit NativeVolumes(const platform::DriveMap& drives) : drives_(drives) {}

  void ExamineFiles(const std::vector<std::string>& targets, const FilePassHooks& hooks) const override;
  void WalkFiles(const std::vector<std::string>& targets, const StepGate& step,
                 const VolumeFileVisitor& visit) const override;
  [[nodiscard]] std::unique_ptr<VolumeFile> FindFile(std::string_view windowsPath) const override;
  [[nodiscard]] std::optional<std::string> FindFolder(std::string_view windowsPath) const override;

 private:
  const platform::DriveMap& drives_;
};

}  // namespace pexa::scanner
