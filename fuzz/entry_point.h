#pragma once
// The one function every fuzz target defines: libFuzzer calls it with each input it makes, the
// standalone runner with each corpus file. Returns 0; a broken property aborts.

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
