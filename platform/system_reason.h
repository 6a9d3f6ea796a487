#pragma once
// Why the system refused an operation, in the operator's words: every message that carries a
// system error (an errno) says it through here, never through the system's English text.
#include <string>

namespace plat {

// The errno `err` in Portuguese, lower case and without a final period, to follow a colon
// ("Não foi possível abrir o arquivo \"…\": o arquivo ou a pasta não existe."). The common
// errors of files and folders have a phrase of their own; any other is "erro <n> do sistema"
// followed by the system's own text in parentheses.
std::string SystemReason(int err);

}  // namespace plat
