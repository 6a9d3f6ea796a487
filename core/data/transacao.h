#pragma once
// Transactions on the local database. Every data-access object runs its statements on the one
// local connection of the component façade, so what they do between the start and the commit
// of a transaction here is one unit: all of it is kept, or none.
#include <string_view>
#include <utility>

#include "core/components.h"
#include "platform/db/db.h"

namespace app::data {

// f in one transaction: committed when it returns, rolled back when it raises.
template <typename F>
auto EmTransacaoLocal(IZarpelComponents& components, F&& f) -> decltype(f()) {
    return plat::db::RunInTransaction(*components.Connection()->Connection(), std::forward<F>(f));
}

// f under a savepoint of the running transaction: when it raises, only its own work is undone
// and the error passes on (see plat::db::RunUnderSavepoint).
template <typename F>
auto SobSavepointLocal(IZarpelComponents& components, std::string_view nome, F&& f) -> decltype(f()) {
    return plat::db::RunUnderSavepoint(*components.Connection()->Connection(), nome, std::forward<F>(f));
}

}  // namespace app::data
