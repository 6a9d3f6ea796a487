#pragma once
// The program's own version data, fixed by the build.
#include <string>
#include <string_view>

// One value of the version data by its key: "FileVersion", "ProductVersion",
// "ProductName", "InternalName", "OriginalFilename"; empty for any other key.
std::string GetVersionInfoValue(std::string_view key);
