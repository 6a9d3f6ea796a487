/*
 * Implements the recording test connection. DoRun stores each statement and a copy of its
 * parameters, adds a transcript line, and answers from the queue that the Respond family fills,
 * taking from the front. DoOpen and DoClose switch the liveness that Connection checks before each
 * use to decide whether to open again.
 */
#include "platform/db/recording.h"

#include "platform/text.h"

namespace plat::db {

// Matches case-insensitively, as Query does when setting parameters.
const Param* RecordedStatement::FindParam(std::string_view name) const {
    for (const auto& p : params)
        if (SameText(p.name, name)) return &p;
    return nullptr;
}

const Param& RecordedStatement::ParamNamed(std::string_view name) const {
    if (const auto* p = FindParam(name)) return *p;
    // The message carries the whole recorded text to show what was actually sent.
    throw EDatabaseError(Format("O comando gravado não tem o parâmetro '%s':\n%s", std::string(name), text));
}

std::shared_ptr<RecordingConnection> RecordingConnection::New(DriverKind kind) {
    return std::make_shared<RecordingConnection>(kind);
}

// Each helper wraps its piece in one ScriptedResponse, so a single statement consumes it.
RecordingConnection& RecordingConnection::Respond(ResultSetData result) {
    ScriptedResponse response;
    response.results.push_back(std::move(result));
    return Respond(std::move(response));
}

RecordingConnection& RecordingConnection::RespondResults(std::vector<ResultSetData> results) {
    ScriptedResponse response;
    response.results = std::move(results);
    return Respond(std::move(response));
}

RecordingConnection& RecordingConnection::RespondRowsAffected(int64_t rows) {
    ScriptedResponse response;
    response.rowsAffected = rows;
    return Respond(std::move(response));
}

RecordingConnection& RecordingConnection::RespondError(EDatabaseError error) {
    ScriptedResponse response;
    response.error = std::move(error);
    return Respond(std::move(response));
}

RecordingConnection& RecordingConnection::Respond(ScriptedResponse response) {
    script_.push_back(std::move(response));
    return *this;
}

RecordingConnection& RecordingConnection::FailNextOpen(EDatabaseError error) {
    failNextOpen_ = std::move(error);
    return *this;
}

void RecordingConnection::ClearRecording() {
    statements_.clear();
    transcript_.clear();
}

void RecordingConnection::DoOpen() {
    if (failNextOpen_) {
        // Copied and cleared before the throw, so only one opening fails and the one after it
        // succeeds.
        const EDatabaseError error = *failNextOpen_;
        failNextOpen_.reset();
        throw error;
    }
    alive_ = true;
    // Counts successful openings only.
    ++openCount_;
    transcript_.push_back("Open");
}

void RecordingConnection::DoClose() noexcept {
    alive_ = false;
    transcript_.push_back("Close");
}

int64_t RecordingConnection::DoRun(const Statement& statement, RowSink& sink) {
    RecordedStatement recorded;
    recorded.text = statement.text;
    recorded.lines = Split(statement.text, '\n');
    // A copy, since the query clears its parameters after every run.
    recorded.params = *statement.params;
    recorded.open = statement.wantRows;
    statements_.push_back(std::move(recorded));
    transcript_.push_back((statement.wantRows ? "Open: " : "ExecSQL: ") + statement.text);

    if (script_.empty()) {
        // An Open still gets one result, without columns, so Query::Open and Each do not raise for
        // a missing result set.
        if (statement.wantRows) sink.BeginResult({});
        return 0;
    }
    ScriptedResponse response = std::move(script_.front());
    script_.pop_front();
    // The statement is recorded before the scripted error is thrown, so failed statements still
    // appear in Statements().
    if (response.error) throw *response.error;
    for (ResultSetData& result : response.results) {
        sink.BeginResult(std::move(result.columns));
        for (std::vector<Value>& row : result.rows) sink.AddRow(row);
    }
    // 0 unless the script set a count.
    return response.rowsAffected;
}

}  // namespace plat::db
