#pragma once
// The base of every data-access object: one query on the local connection of the
// component façade, made at the first statement and reused for every later one, and the
// conversion of a result set into one entity or a list.
//
// Statements are built line by line on `Query()`; the wrapper empties the text and the
// parameters after every run. Where SQLite cannot run the SQL Server text, a data-access
// object holds the SQLite text beside it and chooses by `Sqlite()`.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/components.h"
#include "platform/datetime.h"
#include "platform/db/db.h"
#include "platform/guid.h"

namespace app::data {

// The entity type of data-access objects that build no entity through the base.
struct SemEntidade {};

// The bounds of a period: the start at 00:00:00.000 of its day and the end at the last
// instant of its day that the database keeps. On SQL Server that is 23:59:59.997, the last
// instant its datetime holds before midnight: a later bound (such as .999) is rounded up to
// the next day's 00:00:00 there, which would take in that day's first notes. SQLite keeps
// milliseconds as written, so there the end is 23:59:59.999.
plat::TDateTime InicioDoPeriodo(plat::TDateTime inicio);
plat::TDateTime FimDoPeriodo(plat::TDateTime fim, plat::db::DriverKind kind);

}  // namespace app::data

template <typename T>
class TZarpelDAOBase {
public:
    explicit TZarpelDAOBase(std::shared_ptr<IZarpelComponents> components) : FComponents(std::move(components)) {}
    virtual ~TZarpelDAOBase() = default;
    TZarpelDAOBase(const TZarpelDAOBase&) = delete;
    TZarpelDAOBase& operator=(const TZarpelDAOBase&) = delete;

protected:
    // One entity from the current row; nothing when there is no row. The base gives nothing.
    virtual std::optional<T> DataSetToEntity(const plat::db::DataSet& dataSet) { return std::nullopt; }

    // Every row from the first, in order.
    virtual std::vector<T> DataSetToList(plat::db::DataSet& dataSet) {
        std::vector<T> list;
        dataSet.First();
        while (!dataSet.Eof()) {
            if (auto entity = DataSetToEntity(dataSet)) list.push_back(std::move(*entity));
            dataSet.Next();
        }
        return list;
    }

    // The object's query, made on first use (which connects).
    plat::db::Query& Query() {
        if (!FQuery) FQuery = NewQuery();
        return *FQuery;
    }

    // Where the query comes from: the local connection. The point-of-sale base takes its own.
    virtual std::shared_ptr<plat::db::Query> NewQuery() { return FComponents->Connection()->Query(); }

    // The result of the statement on `Query()`: its first row as an entity, or nothing.
    std::optional<T> OpenEntity() {
        const auto dataSet = Query().Open();
        return DataSetToEntity(*dataSet);
    }

    // Every row of the statement on `Query()` as an entity.
    std::vector<T> OpenList() {
        const auto dataSet = Query().Open();
        return DataSetToList(*dataSet);
    }

    // The dialect of the connection the query runs on.
    bool Sqlite() { return Query().GetConnection()->Kind() == plat::db::DriverKind::Sqlite; }

    // A company id as a statement's parameter. SQL Server compares its GUID columns without
    // regard to letter case and braces, and gets the id as given; the SQLite tables keep ids in
    // one form (lower case, without braces), to which the parameter is brought.
    std::string IdParaBanco(std::string_view id) {
        return Sqlite() ? plat::NormalizeCompanyId(id) : std::string(id);
    }

    const std::shared_ptr<IZarpelComponents>& Components() const { return FComponents; }

private:
    std::shared_ptr<IZarpelComponents> FComponents;
    std::shared_ptr<plat::db::Query> FQuery;
};
