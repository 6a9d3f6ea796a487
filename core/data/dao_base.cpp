/*
 * Gives the day bounds used to filter by period, with the end's milliseconds chosen by the driver.
 */
#include "core/data/dao_base.h"

namespace app::data {

plat::TDateTime InicioDoPeriodo(plat::TDateTime inicio) { return plat::DateOf(inicio); }

plat::TDateTime FimDoPeriodo(plat::TDateTime fim, plat::db::DriverKind kind) {
    return plat::DateOf(fim) + plat::EncodeTime(23, 59, 59, kind == plat::db::DriverKind::Sqlite ? 999 : 997);
}

}  // namespace app::data
