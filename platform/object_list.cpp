/*
 * Raises the list's index error, naming the offending index in Portuguese.
 */
#include "platform/object_list.h"

#include <stdexcept>

#include "platform/format.h"

namespace plat {

void ErroIndiceLista(int index) {
    throw std::out_of_range(Format("Índice da lista fora dos limites (%d)", index));
}

}  // namespace plat
