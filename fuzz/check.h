#pragma once
// A property a fuzz target expects of every input: when it does not hold, the input is a finding,
// reported like any crash.

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace pexa::fuzz {

inline void Check(bool holds, std::string_view property) {
  if (!holds) {
    std::cerr << "property broken: " << property << "\n";
    std::abort();
  }
}

}  // namespace pexa::fuzz
