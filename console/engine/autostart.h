#pragma once
// Starting with the user's session: an XDG autostart entry, "Pexa VazaZaruzir.desktop", whose command
// starts the console with " /EN", so that it starts hidden in the tray. The entry is the user's own:
// in $XDG_CONFIG_HOME/autostart (~/.config/autostart), or $PEXA_AUTOSTART_DIR when set. Never the
// system-wide folder, which would start the console for every user.

#include <filesystem>
#include <string>

#include "common/product_version.h"

namespace pexa::console {

inline constexpr const char* kAutostartName = kProductName;
inline constexpr const char* kAutostartArgument = "/EN";

[[nodiscard]] std::filesystem::path AutostartEntryPath();

// Whether an entry of our name exists, whatever it holds.
[[nodiscard]] bool AutostartEntryExists();

// The entry's Exec value: the program quoted and escaped by the freedesktop desktop-entry rules, so
// that no character of its path can become another argument, a field code or a variable; then " /EN".
[[nodiscard]] std::string AutostartExec(const std::filesystem::path& program);

// "Start ... when Windows starts" on: an existing entry is left as it is; otherwise the entry is written
// (its folder created when missing). Throws FileOpenError.
void EnableAutostart(const std::filesystem::path& program);

// Off: the entry is removed; nothing happens when it is absent or cannot be removed.
void DisableAutostart() noexcept;

}  // namespace pexa::console
