#pragma once
// Message digests (OpenSSL): the raw digest bytes of a byte text.
#include <string>
#include <string_view>

namespace plat {

std::string Sha1(std::string_view bytes);
std::string Sha256(std::string_view bytes);

}  // namespace plat
