#pragma once
// A scratch program folder whose configuration names a SQLite local database (an empty file),
// and a component façade and data-access factory over it, as the program makes them.
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "core/components.h"
#include "core/data/factory.h"
#include "platform/datetime.h"
#include "platform/db/db.h"
#include "platform/files.h"
#include "core/program_folder.h"
#include "fakes/error_message.h"

namespace testing_app {

// A local date-time.
inline plat::TDateTime D(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
    return plat::EncodeDateTime(y, m, d, h, n, s, ms);
}

inline std::string Message(const std::function<void()>& f) { return fakes::MessageOf(f); }

class LocalDb {
public:
    // `members`: further configuration members, written after the database ones.
    // The database file is made here, empty (the program never creates it); the program gives it
    // its tables at the first connection.
    explicit LocalDb(const std::string& members = "") {
        folder_.Config(R"({"DatabaseSQLiteFile": "local.sqlite", "DatabaseAliasKova": "KOVA_T")" +
                       (members.empty() ? std::string() : ", " + members) + "}");
        plat::WriteFileAtomic(folder_ / "local.sqlite", "");
    }

    const ProgramFolder& Folder() const { return folder_; }
    std::string File(const std::string& name) const { return folder_ / name; }
    const std::shared_ptr<IZarpelComponents>& Components() const { return components_; }
    const std::shared_ptr<IZarpelDAOFactory>& Factory() const { return factory_; }

    // A query on the local connection, for setting up rows and reading them back.
    std::shared_ptr<plat::db::Query> Sql() const { return components_->Connection()->Query(); }
    // The first column of the first row of `sql`.
    plat::db::Value Scalar(const std::string& sql) const {
        auto q = Sql();
        q->Add(sql);
        const auto ds = q->Open();
        return ds->Eof() ? plat::db::Value() : ds->FieldByIndex(0).AsValue();
    }

    // The notes' key index as files of earlier versions have it, not unique: a key may repeat
    // (as it may on SQL Server, where the table is the issuer's). Holds while the connection
    // stays open; the next opening makes it unique again when no key repeats.
    void ChaveSemIndiceUnico() const {
        Sql()->Add("drop index ix_nfce_notaeletronica_chave_unica").ExecSQL();
        Sql()->Add("create index ix_nfce_notaeletronica_chave on nfce_notaeletronica (idEmpresa, chaveEletronica)").ExecSQL();
    }

private:
    ProgramFolder folder_;
    std::shared_ptr<IZarpelComponents> components_ = TZarpelComponents::New();
    std::shared_ptr<IZarpelDAOFactory> factory_ = NewDAOFactory(components_);
};

}  // namespace testing_app
