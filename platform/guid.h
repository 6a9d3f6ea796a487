#pragma once
#include <string>
#include <string_view>

namespace plat {

// A new random (version 4) GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case,
// drawn from the current random generator.
std::string NewGuidText();
// Lower case without braces: how company ids are kept ("{ABC...}" -> "abc...").
std::string NormalizeCompanyId(std::string_view id);

}  // namespace plat
