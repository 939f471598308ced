#pragma once
// Case rules for names beyond ASCII: folder names a user picked ("C:\Données") compare the way the
// file manager shows them, whatever the process's own locale.

#include <string>
#include <string_view>

namespace pexa::platform {

// The text with every character in lower case (Unicode simple case mapping); bytes that are not valid
// UTF-8 are kept as they are.
std::string FoldCase(std::string_view utf8);

// Whether two names are one name to Windows: equal once each is folded (as NTFS's upcase table makes
// "ÜNÏCÖDÉ" and "Ünïcödé" one folder). Names of ASCII alone are compared without decoding.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace pexa::platform
