/*
 * Looks up the embedded resources by a linear scan of the build's table, in table order.
 */
#include "platform/resources.h"

#include <string>

#include "platform/exception.h"
#include "platform/resources_table.h"

namespace plat {

// An exact, case-sensitive name match; with duplicate names the first entry wins.
std::optional<std::string_view> FindResource(std::string_view name) {
    for (const auto& r : detail::kResourceTable)
        if (name == r.name) return std::string_view(r.begin, static_cast<std::size_t>(r.end - r.begin));
    return std::nullopt;
}

std::string_view GetResource(std::string_view name) {
    if (auto r = FindResource(name)) return *r;
    // The message names the missing resource.
    throw Exception("Recurso não encontrado: " + std::string(name));
}

std::vector<std::string_view> ResourceNames() {
    std::vector<std::string_view> names;
    for (const auto& r : detail::kResourceTable) names.emplace_back(r.name);
    return names;
}

}  // namespace plat
