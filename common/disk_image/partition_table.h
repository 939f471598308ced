#pragma once
// The partitions of a disk: its MBR or GPT table read through The Sleuth Kit, or the whole disk as one
// partition when it has no table (a bare volume, a USB stick formatted whole).

#include <cstdint>
#include <string>
#include <vector>

#include "common/disk_image/tsk_handles.h"
#include "common/result.h"

namespace pexa::disk_image {

struct PartitionSlot {
  int index = 0;             // 1, 2, ... in table order
  std::uint64_t offset = 0;  // bytes from the disk's start
  std::uint64_t size = 0;    // bytes; up to the disk's end when the table promises more
  std::string description;
  bool truncated = false;       // the table says it goes on past the image's end
  bool protectiveOnly = false;  // the protective MBR entry of a GPT disk whose GPT was not found
};

common::Result<std::vector<PartitionSlot>> ReadPartitionTable(TSK_IMG_INFO* disk);

}  // namespace pexa::disk_image
