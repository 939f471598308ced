/*
 * Narrows a block to the whole 2 MiB pages inside it and advises the kernel on those alone: a
 * block from 3 MiB to 9 MiB yields 4 to 8 MiB.
 */
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace pexa::platform {

void AdviseHugePages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last > first) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a page boundary computed from an address
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

}  // namespace pexa::platform
