#pragma once
// A connection that sends nothing anywhere: it records every statement (the query's text as
// written, with ":name" kept, and every parameter with its type and value) and answers from a
// script. For tests of data-access code whose SQL cannot run here (T-SQL for SQL Server): the
// text and the parameters are checked as sent.
//
//   auto db = plat::db::RecordingConnection::New();
//   db->Respond({{"Qtde"}, {{3}}});             // the next statement's result
//   ... code under test runs queries made with db->NewQuery() ...
//   EXPECT_EQ(db->Statements()[0].text, "select count(*) as Qtde from t\nwhere IdEmpresa = :idEmpresa");
//   EXPECT_EQ(db->Statements()[0].ParamNamed("idEmpresa").value.AsString(), "abc");
//
// Each statement takes the next scripted response, in order; a Query::Each is recorded as the
// Open it reads like and gets its response's rows one by one. With none left, an Open gives an
// empty result without columns and an ExecSQL changes 0 rows. The text and the parameters are
// checked as for any driver (a parameter without value or a value without parameter is an
// error), and the query is emptied after every run.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db.h"

namespace plat::db {

struct RecordedStatement {
    std::string text;                // lines joined by "\n"
    std::vector<std::string> lines;  // the lines as the query got them
    std::vector<Param> params;       // as set, in the order of setting
    bool open = false;               // Open (true) or ExecSQL (false)

    const Param* FindParam(std::string_view name) const;
    // Raises EDatabaseError when the statement has no parameter of that name.
    const Param& ParamNamed(std::string_view name) const;
};

struct ScriptedResponse {
    std::vector<ResultSetData> results;
    int64_t rowsAffected = 0;
    std::optional<EDatabaseError> error;  // the statement fails with this error (and is recorded)
};

class RecordingConnection final : public Connection {
public:
    static std::shared_ptr<RecordingConnection> New(DriverKind kind = DriverKind::SqlServer);
    explicit RecordingConnection(DriverKind kind) : kind_(kind) {}

    DriverKind Kind() const override { return kind_; }

    // Script, consumed in order by the statements that follow.
    RecordingConnection& Respond(ResultSetData result);
    RecordingConnection& RespondResults(std::vector<ResultSetData> results);
    RecordingConnection& RespondRowsAffected(int64_t rows);
    RecordingConnection& RespondError(EDatabaseError error);
    RecordingConnection& Respond(ScriptedResponse response);
    // The next opening fails with this error.
    RecordingConnection& FailNextOpen(EDatabaseError error);
    std::size_t PendingResponses() const { return script_.size(); }

    // The link goes dead as a dropped server connection would: Connected() turns false and the
    // next use opens again.
    void SimulateDrop() { alive_ = false; }
    int OpenCount() const { return openCount_; }

    const std::vector<RecordedStatement>& Statements() const { return statements_; }
    // Everything in order: "Open", "Close", "StartTransaction", "Commit", "Rollback", and for each
    // statement "Open: <text>" or "ExecSQL: <text>".
    const std::vector<std::string>& Transcript() const { return transcript_; }
    void ClearRecording();

protected:
    void DoOpen() override;
    void DoClose() noexcept override;
    bool DoAlive() const override { return alive_; }
    int64_t DoRun(const Statement& statement, RowSink& sink) override;
    void DoStartTransaction() override { transcript_.push_back("StartTransaction"); }
    void DoCommit() override { transcript_.push_back("Commit"); }
    void DoRollback() override { transcript_.push_back("Rollback"); }

private:
    DriverKind kind_;
    bool alive_ = false;
    int openCount_ = 0;
    std::optional<EDatabaseError> failNextOpen_;
    std::deque<ScriptedResponse> script_;
    std::vector<RecordedStatement> statements_;
    std::vector<std::string> transcript_;
};

}  // namespace plat::db
