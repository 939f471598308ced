#pragma once

#include <cstddef>

namespace pexa::platform {

// Asks the kernel to back a large block that is about to be filled with huge pages: a list of millions
// of lines otherwise spends much of its loading time in page faults. A hint only; nothing happens for
// blocks smaller than a huge page or where the kernel declines.
void AdviseHugePages(const void* data, std::size_t bytes);

}  // namespace pexa::platform
