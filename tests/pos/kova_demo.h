/*
 * A test fixture over demonstration data. The constructor builds the previous month's data in a
 * scratch program folder, writes a configuration naming the local file and the KOVA_DEMO alias,
 * and only then creates the components and data-access factory, capturing every log line. Tests
 * run the import service from Servico over the month's first and last days. They then inspect the
 * result through their own SQLite connections with Scalar, Exec, the int64 Kova overload and
 * Contagens, and check the log with Logou.
 */
#pragma once
// A scratch program folder holding the demonstration data of the previous month (the local file
// and the point-of-sale file KOVA_DEMO.sqlite), a configuration that points the program at them,
// and the component façade and data-access factory over them, with the log lines kept.
#include <memory>
#include <string>
#include <vector>

#include "core/components.h"
#include "core/data/factory.h"
#include "core/program_folder.h"
#include "platform/clock.h"
#include "platform/db/sqlite.h"
#include "pos/importar_vendas.h"
#include "tools/demo-db/demo_db.h"

namespace testing_pos {

class KovaDemo {
public:
    // notasPorEmpresa goes to the demo builder as the number of notes per company, 60 by default.
    explicit KovaDemo(int notasPorEmpresa = 60) {
        const auto mes = plat::DecodeDateTime(plat::IncMonth(plat::Today(), -1));
        demo::Options o;
        o.folder = folder_.Path();
        o.year = mes.year;
        o.month = mes.month;
        o.notesPerCompany = notasPorEmpresa;
        resumo_ = demo::Build(o);
        // The month's bounds are day 1 and the month's last day from DaysInMonth, so a leap
        // February ends on the 29th.
        inicio_ = plat::EncodeDate(mes.year, mes.month, 1);
        fim_ = plat::EncodeDate(mes.year, mes.month, plat::DaysInMonth(mes.year, mes.month));
        folder_.Config(std::string(R"({"DatabaseSQLiteFile": ")") + demo::kLocalFileName +
                       R"(", "DatabaseAliasKova": "KOVA_DEMO"})");
        components_ = TZarpelComponents::New();
        dao_ = NewDAOFactory(components_);
        // Each log line is appended to log_, where Logou searches it. The callback captures this,
        // tying it to this object.
        components_->Log()->OnLog([this](const std::string& linha) { log_.push_back(linha); });
    }

    const std::shared_ptr<IZarpelComponents>& Components() const { return components_; }
    const std::shared_ptr<IZarpelDAOFactory>& Dao() const { return dao_; }
    plat::TDateTime Inicio() const { return inicio_; }
    plat::TDateTime Fim() const { return fim_; }
    std::string IdEmpresa() const { return demo::Companies().front().id; }
    std::vector<std::string>& Log() { return log_; }
    // True when any captured log line contains trecho as a substring. It is false while nothing
    // has been logged.
    bool Logou(const std::string& trecho) const {
        for (const auto& l : log_)
            if (l.find(trecho) != std::string::npos) return true;
        return false;
    }

    // The rebuild service of the first company over the demonstration month.
    std::shared_ptr<IZarpelServiceImportarVendasKova> Servico() const {
        auto s = NewServiceImportarVendasKova();
        s->Components(components_)->DAO(dao_)->Empresa(IdEmpresa())->DataInicio(inicio_)->DataFim(fim_);
        return s;
    }

    // A connection of the test's own to either file.
    std::shared_ptr<plat::db::Connection> Kova() const { return plat::db::NewSqliteConnection(folder_ / "KOVA_DEMO.sqlite"); }
    std::shared_ptr<plat::db::Connection> Local() const { return plat::db::NewSqliteConnection(folder_ / demo::kLocalFileName); }

    // Returns the first column of the first row, or an empty Value when the query yields no rows.
    // A non-empty texto is bound as text parameter t; an empty one binds nothing, so an empty
    // string cannot be passed this way.
    static plat::db::Value Scalar(const std::shared_ptr<plat::db::Connection>& db, const std::string& sql,
                                  const std::string& texto = {}) {
        auto q = db->NewQuery();
        q->Add(sql);
        if (!texto.empty()) q->ParamText("t", texto);
        const auto ds = q->Open();
        return ds->Eof() ? plat::db::Value() : ds->FieldByIndex(0).AsValue();
    }
    static void Exec(const std::shared_ptr<plat::db::Connection>& db, const std::string& sql,
                     const std::string& texto = {}) {
        auto q = db->NewQuery();
        q->Add(sql);
        if (!texto.empty()) q->ParamText("t", texto);
        q->ExecSQL();
    }
    // Opens a new connection to the point-of-sale file on every call and reads the scalar as
    // int64.
    int64_t Kova(const std::string& sql, const std::string& texto = {}) const {
        return Scalar(Kova(), sql, texto).AsInt64();
    }

    // Row counts of every point-of-sale table the rebuild writes.
    std::vector<int64_t> Contagens() const {
        // Yields one count per table in this fixed order, so two calls' vectors can be compared
        // element by element, for example before and after a rebuild.
        std::vector<int64_t> out;
        for (const char* t : {"Caixa", "[Ecf Log]", "[Ecf Item Log]", "CapaVenda", "Produto", "[Comissões]",
                              "Descontos", "ImportacaoVenda"})
            out.push_back(Kova(std::string("select count(*) from ") + t));
        return out;
    }

private:
    testing_app::ProgramFolder folder_;
    demo::Summary resumo_;
    plat::TDateTime inicio_ = 0, fim_ = 0;
    std::shared_ptr<IZarpelComponents> components_;
    std::shared_ptr<IZarpelDAOFactory> dao_;
    std::vector<std::string> log_;
};

}  // namespace testing_pos
