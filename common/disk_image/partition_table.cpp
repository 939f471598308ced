#include "common/disk_image/partition_table.h"

#include <string_view>

namespace pexa::disk_image {

common::Result<std::vector<PartitionSlot>> ReadPartitionTable(TSK_IMG_INFO* disk) {
  const auto diskSize = static_cast<std::uint64_t>(disk->size);
  tsk_error_reset();
  const TskVolumeSystem table(tsk_vs_open(disk, 0, TSK_VS_TYPE_DETECT));
  if (table == nullptr) {
    // No table The Sleuth Kit knows: the disk is one volume. (A damaged table looks the same; the file
    // system found at the start, or its absence, tells the user which.)
    tsk_error_reset();
    return std::vector<PartitionSlot>{PartitionSlot{1, 0, diskSize, "whole disk", false}};
  }
  // A GPT disk also carries a protective MBR: The Sleuth Kit reads the GPT first. Its listing also holds
  // the tables themselves and the unused gaps, which are not partitions.
  std::vector<PartitionSlot> slots;
  const std::uint64_t block = table->block_size;
  for (TSK_PNUM_T i = 0; i < table->part_count; ++i) {
    const TSK_VS_PART_INFO* part = tsk_vs_part_get(table.get(), i);
    if (part == nullptr || (part->flags & TSK_VS_PART_FLAG_ALLOC) == 0) {
      continue;
    }
    PartitionSlot slot;
    slot.index = static_cast<int>(slots.size()) + 1;
    slot.offset = static_cast<std::uint64_t>(part->start) * block;
    const std::uint64_t promised = static_cast<std::uint64_t>(part->len) * block;
    slot.description = part->desc != nullptr ? part->desc : "";
    // The Sleuth Kit reads the MBR when the GPT header is damaged: all that is left is the entry
    // that covers the whole disk (type 0xEE).
    slot.protectiveOnly = table->vstype == TSK_VS_TYPE_DOS && part->desc != nullptr &&
                          std::string_view(part->desc).find("(0xee)") != std::string_view::npos;
    if (slot.offset >= diskSize) {
      slot.size = 0;
      slot.truncated = true;
    } else {
      slot.size = std::min(promised, diskSize - slot.offset);
      slot.truncated = promised > slot.size;
    }
    slots.push_back(std::move(slot));
  }
  if (slots.empty()) {
    return std::vector<PartitionSlot>{PartitionSlot{1, 0, diskSize, "whole disk", false}};
  }
  return slots;
}

}  // namespace pexa::disk_image
