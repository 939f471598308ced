#pragma once
// The console's program: the name of its executable, which the autostart entry starts and the desktop
// knows its windows by (their class, as its desktop entry names it).

namespace pexa::console {

inline constexpr const char* kProgramName = "PexaVazaZaruzir";

}  // namespace pexa::console
