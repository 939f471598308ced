#pragma once
// Case rules for names beyond ASCII: folder names a user picked ("C:\Données") compare the way the
// file manager shows them, whatever the process's own locale.

#include <string>
#include <string_view>

namespace pexa::platform {

// The text with every character in lower case (Unicode simple case mapping); bytes that are not valid
// UTF-8 are kept as they are.
std::string FoldCase(std::string_view utf8);

}  // namespace pexa::platform
