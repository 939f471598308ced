#pragma once
// Windows-form paths as the product's data holds them ("C:\Windows\system32\x.dll"), and the ASCII
// case rules that Windows applies to them. Pure text work: no file system access.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pexa::platform {

char AsciiUpper(char c);
std::string AsciiUpper(std::string_view text);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// A Windows-form path taken apart: its drive letter (upper case) and its non-empty components.
struct WindowsPathParts {
  char drive = 0;
  std::vector<std::string> components;
};

// Splits "X:\a\b" (either slash counts as a separator, as on Windows). "." components are dropped and
// ".." removes the component before it but never climbs above the drive root. Returns nothing when the
// text does not begin with a drive letter and a colon.
std::optional<WindowsPathParts> SplitWindowsPath(std::string_view path);

// A Linux name may hold a backslash, which a Windows-form path cannot: it is shown as U+F05C (as Wine
// does) and mapped back exactly.
std::string NativeNameToWindows(std::string_view nativeName);
std::string WindowsNameToNative(std::string_view windowsName);

}  // namespace pexa::platform
