#pragma once
// The base of the point-of-sale data-access objects: the data-access base over the
// point-of-sale connection of the component façade instead of the local one. The query is
// made at the first statement and reused for every later statement of the object.
#include <memory>

#include "core/data/dao_base.h"

template <typename T>
class TZarpelDAOKovaBase : public TZarpelDAOBase<T> {
public:
    using TZarpelDAOBase<T>::TZarpelDAOBase;

protected:
    std::shared_ptr<plat::db::Query> NewQuery() override { return this->Components()->ConnectionKova()->Query(); }

    plat::db::DriverKind Kind() { return this->Query().GetConnection()->Kind(); }
};
