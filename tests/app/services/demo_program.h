#pragma once
// A scratch program folder holding the demonstration databases of one month and a
// configuration that points the program at them, for tests that run the real data access.
#include <memory>
#include <string>
#include <vector>

#include "core/program_folder.h"
#include "platform/db/db.h"
#include "platform/base64.h"
#include "platform/db/sqlite.h"
#include "platform/text.h"
#include "tools/demo-db/demo_db.h"

namespace testing_app {

class DemoProgram {
public:
    static constexpr int kYear = 2026;
    static constexpr int kMonth = 3;
    static constexpr const char* kKova = "KOVA_DEMO";

    // `consistent`: a month on which the three sources of the period comparison agree.
    explicit DemoProgram(int notesPerCompany = 40, bool consistent = false) {
        demo::Options o;
        o.consistent = consistent;
        o.folder = folder.Path();
        o.year = kYear;
        o.month = kMonth;
        o.notesPerCompany = notesPerCompany;
        o.kova = kKova;
        summary = demo::Build(o);
        folder.Config(std::string(R"({"DatabaseSQLiteFile": ")") + demo::kLocalFileName +
                      R"(", "DatabaseAliasKova": ")" + kKova + "\"}");
    }

    // A connection of its own to the local file, for the tests' own reading and changing.
    std::shared_ptr<plat::db::Connection> Local() const {
        return plat::db::NewSqliteConnection(folder / demo::kLocalFileName);
    }
    // Runs one statement on the local file.
    void Exec(const std::string& sql) const {
        auto q = Local()->NewQuery();
        q->Add(sql);
        q->ExecSQL();
    }
    // The first column of the first row of a query on the local file.
    plat::db::Value Scalar(const std::string& sql) const {
        auto q = Local()->NewQuery();
        q->Add(sql);
        return q->Open()->FieldByIndex(0).AsValue();
    }

    struct Note {
        std::string serie, chave;
    };
    // A company's notes as the table holds them, by number (the company id in any form).
    std::vector<Note> Notes(const std::string& idEmpresa) const {
        auto q = Local()->NewQuery();
        q->Add("select serie, chaveEletronica from nfce_notaeletronica where zq_id(idEmpresa) = zq_id(:id)")
            .Add("order by numeroNota")
            .ParamText("id", idEmpresa);
        auto ds = q->Open();
        std::vector<Note> notes;
        for (; !ds->Eof(); ds->Next())
            notes.push_back({ds->FieldByName("serie").AsString(), ds->FieldByName("chaveEletronica").AsString()});
        return notes;
    }
    // The stored XML of a note, decoded here from the column itself: the bytes, CR and LF removed.
    std::string StoredXml(const std::string& chave) const {
        auto q = Local()->NewQuery();
        q->Add("select xmlContent64 from nfce_notaeletronica_content where chaveEletronica = :c").ParamText("c", chave);
        const std::string bytes = plat::Base64Decode(q->Open()->FieldByName("xmlContent64").AsString());
        return plat::ReplaceAll(plat::ReplaceAll(bytes, "\n", ""), "\r", "");
    }

    ProgramFolder folder;
    demo::Summary summary;
};

}  // namespace testing_app
