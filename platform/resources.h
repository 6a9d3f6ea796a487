#pragma once
// Files under resources/ that the build embeds into the program, looked up by name.
#include <optional>
#include <string_view>
#include <vector>

namespace plat {

std::optional<std::string_view> FindResource(std::string_view name);
// Raises plat::Exception when the program carries no resource of that name.
std::string_view GetResource(std::string_view name);
std::vector<std::string_view> ResourceNames();

}  // namespace plat
