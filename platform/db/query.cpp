/*
 * Implements the driver-independent half of a connection and the Query builder. A Query gathers
 * lines and named parameters; Run joins and parses them, checks them against the ":name" markers
 * and hands a Statement to Connection::Run. Connection::Run opens the link on demand, calls the
 * driver's DoRun through ClosingOnLostLink, and sends once more on a new link when the link
 * dropped before sending outside a transaction. The sink passed along decides what the rows
 * become: a DataSet for Open, callbacks for Each, nothing for ExecSQL. inTransaction_ tracks
 * transactions and savepoints, so that a reopened link never carries on a transaction in automatic
 * commit.
 */
#include "platform/db/sql_text.h"
#include "platform/db/db.h"

#include <algorithm>

#include "platform/text.h"

namespace plat::db {

std::string_view ParamTypeName(ParamType type) {
    switch (type) {
        case ParamType::Text: return "Text";
        case ParamType::Memo: return "Memo";
        case ParamType::Integer: return "Integer";
        case ParamType::Float: return "Float";
        case ParamType::Currency: return "Currency";
        case ParamType::DateTime: return "DateTime";
        case ParamType::Boolean: return "Boolean";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "?";
}

// ---- Connection ----

void Connection::ForgetLink() noexcept {
    // DoClose runs only while open_ is set, so closing twice, or closing a connection that never
    // opened, reaches the driver at most once. The transaction flag is dropped too, since a
    // transaction does not outlive its link.
    if (open_) DoClose();
    open_ = false;
    inTransaction_ = false;
}

namespace {

EDatabaseError LostDuringTransaction() {
    EDatabaseError::Info info;
    info.connectionLost = true;
    return EDatabaseError("A conexão com o banco de dados foi perdida durante a transação.", info);
}

}  // namespace

void Connection::Open() {
    // An open link that the driver still reports alive is reused; a dead one falls through to be
    // closed and opened again.
    if (open_ && DoAlive()) return;
    if (inTransaction_) {
        // Opening a new link here would let the rest of the transaction run in automatic commit.
        ForgetLink();
        throw LostDuringTransaction();
    }
    ForgetLink();
    DoOpen();
    open_ = true;
    // While opening_ is set, ClosingOnLostLink does not pass the handlers' errors to
    // onDatabaseError_. Any handler failure closes the link again, so a half-prepared connection
    // is not left open.
    opening_ = true;
    try {
        for (auto& handler : onOpened_) handler(*this);
    } catch (...) {
        opening_ = false;
        ForgetLink();
        throw;
    }
    opening_ = false;
}

void Connection::Close() noexcept { ForgetLink(); }

bool Connection::Connected() const { return open_ && DoAlive(); }

std::shared_ptr<Query> Connection::NewQuery() { return std::make_shared<Query>(shared_from_this()); }

namespace {

// Keeps the original message and details and only adds the lost-connection flag.
EDatabaseError LostLink(const EDatabaseError& e) {
    EDatabaseError::Info info = e.Details();
    info.connectionLost = true;
    return EDatabaseError(e.Message(), info);
}

}  // namespace

// LostBeforeSend closes the link and is rethrown unchanged for Run to retry. Any other database
// error closes the link when it reports a lost connection. An error that is database-wide or timed
// out is then replaced by what onDatabaseError_ returns, except while the on-opened handlers run.
template <typename F>
auto Connection::ClosingOnLostLink(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const LostBeforeSend&) {
        ForgetLink();
        throw;  // Run sends it again on a new link
    } catch (const EDatabaseError& e) {
        if (e.ConnectionLost()) ForgetLink();
        if (onDatabaseError_ && !opening_ && (e.DatabaseWide() || e.TimedOut())) throw onDatabaseError_(e);
        throw;
    }
}

int64_t Connection::Run(const Statement& statement, RowSink& sink) {
    if (!Connected()) Open();
    // Captured before the call because ForgetLink, run inside ClosingOnLostLink on a lost link,
    // clears inTransaction_; read afterwards, the member would always say false.
    const bool inTransaction = inTransaction_;
    try {
        return ClosingOnLostLink([&] { return DoRun(statement, sink); });
    } catch (const LostBeforeSend& e) {
        // The link is closed by now. Reopening inside a transaction would run the rest of it in
        // automatic commit; outside one, nothing was sent, so sending it on a new link is safe.
        if (inTransaction) throw LostLink(e);
        // One retry only: a second LostBeforeSend leaves through the inner ClosingOnLostLink.
        Open();
        return ClosingOnLostLink([&] { return DoRun(statement, sink); });
    }
}

namespace {

// Keeps every result whole, for a DataSet.
class CollectingSink final : public RowSink {
public:
    // AddRow appends to the most recently begun result, so each result's BeginResult must come
    // before its rows.
    void BeginResult(std::vector<std::string> columns) override { results.push_back({std::move(columns), {}}); }
    void AddRow(std::vector<Value>& values) override { results.back().rows.push_back(std::move(values)); }

    std::vector<ResultSetData> results;
};

// Reads the results and keeps nothing.
class DroppingSink final : public RowSink {
public:
    void BeginResult(std::vector<std::string>) override {}
    void AddRow(std::vector<Value>&) override {}
};

// Hands each result's columns and each row to the caller of Query::Each.
class HandingSink final : public RowSink {
public:
    // Holds references to the caller's functions, so it lives only for the Each call that makes
    // it. onRow_ is called without a check, so Each needs a non-empty onRow.
    HandingSink(const std::function<void(const ResultColumns&)>& onResult, const std::function<void(const Row&)>& onRow)
        : onResult_(onResult), onRow_(onRow) {}

    void BeginResult(std::vector<std::string> columns) override {
        columns_ = ResultColumns(std::move(columns));
        // Set even for a result with no rows, which is all Each requires.
        results_ = true;
        if (onResult_) onResult_(columns_);
    }
    void AddRow(std::vector<Value>& values) override { onRow_(Row(columns_, values)); }
    bool HadResult() const { return results_; }

private:
    const std::function<void(const ResultColumns&)>& onResult_;
    const std::function<void(const Row&)>& onRow_;
    ResultColumns columns_;
    bool results_ = false;
};

}  // namespace

void Connection::StartTransaction() {
    if (inTransaction_) throw EDatabaseError("Já existe uma transação em andamento nesta conexão.");
    Open();
    // The flag is set only after DoStartTransaction succeeds, so a failed start leaves the
    // connection outside any transaction.
    ClosingOnLostLink([&] { DoStartTransaction(); });
    inTransaction_ = true;
}

void Connection::Commit() {
    if (!inTransaction_) throw EDatabaseError("Nenhuma transação em andamento nesta conexão.");
    // A failed commit leaves the transaction for the caller to roll back, unless the link is gone.
    ClosingOnLostLink([&] { DoCommit(); });
    inTransaction_ = false;
}

void Connection::Rollback() {
    if (!inTransaction_) return;
    // The flag is cleared first, so Rollback leaves the transaction even when DoRollback throws;
    // with no open link, DoRollback is not called at all.
    inTransaction_ = false;
    if (!open_) return;
    try {
        ClosingOnLostLink([&] { DoRollback(); });
    } catch (const EDatabaseError& e) {
        if (!e.ConnectionLost()) throw;  // a transaction lost with its link is rolled back already
    }
}

void Connection::Checkpoint() {
    // On a closed or dead link nothing happens, and no link is opened for it.
    if (!Connected()) return;
    ClosingOnLostLink([&] { DoCheckpoint(); });
}

void Connection::RunSavepointStatement(std::string_view name, std::string_view sqlServer, std::string_view sqlite) {
    if (!inTransaction_) throw EDatabaseError("Nenhuma transação em andamento nesta conexão.");
    // The name is pasted into the SQL text, not bound, so only ASCII letters, digits and '_' are
    // allowed, not starting with a digit: "sp_1" passes, while "1sp" or "a b" raises.
    const bool valid = !name.empty() && !(name[0] >= '0' && name[0] <= '9') &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
                       });
    if (!valid) throw EDatabaseError(Format("Nome de savepoint inválido: \"%s\".", std::string(name)));
    const std::string_view text = Kind() == DriverKind::SqlServer ? sqlServer : sqlite;
    // An empty text means the dialect has no such statement: ReleaseSavepoint sends nothing on SQL
    // Server.
    if (text.empty()) return;
    // Savepoint("x1") on SQL Server sends "save transaction x1". It goes through a new Query, so
    // the caller's own query is untouched.
    NewQuery()->Add(std::string(text) + " " + std::string(name)).ExecSQL();
}

void Connection::Savepoint(std::string_view name) { RunSavepointStatement(name, "save transaction", "savepoint"); }

void Connection::RollbackToSavepoint(std::string_view name) {
    RunSavepointStatement(name, "rollback transaction", "rollback to savepoint");
}

void Connection::ReleaseSavepoint(std::string_view name) { RunSavepointStatement(name, "", "release savepoint"); }

// ---- Query ----

Query::Query(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {
    if (!connection_) throw EDatabaseError("Consulta sem conexão.");
}

Query& Query::Add(std::string_view line) {
    lines_.emplace_back(line);
    return *this;
}

std::string Query::Text() const {
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) text.push_back('\n');
        text += lines_[i];
    }
    return text;
}

Query& Query::SetParam(std::string_view name, ParamType type, Value value) {
    // With the leading ':' dropped, ":id" and "id" name the same parameter. Names match
    // case-insensitively, and setting one again replaces its type and value in its first position.
    if (!name.empty() && name.front() == ':') name.remove_prefix(1);
    for (auto& p : params_) {
        if (SameText(p.name, name)) {
            p.type = type;
            p.value = std::move(value);
            return *this;
        }
    }
    params_.push_back(Param{std::string(name), type, std::move(value)});
    return *this;
}

Query& Query::ParamText(std::string_view name, std::string_view value, bool emptyAsNull) {
    // With emptyAsNull, an empty string binds as null while keeping the Text type.
    return SetParam(name, ParamType::Text, emptyAsNull && value.empty() ? Value() : Value(value));
}
Query& Query::ParamMemo(std::string_view name, std::string_view value) {
    return SetParam(name, ParamType::Memo, Value(value));
}
Query& Query::ParamInteger(std::string_view name, int32_t value) {
    return SetParam(name, ParamType::Integer, Value(value));
}
Query& Query::ParamFloat(std::string_view name, double value) {
    return SetParam(name, ParamType::Float, Value(value));
}
Query& Query::ParamCurrency(std::string_view name, Currency value) {
    return SetParam(name, ParamType::Currency, Value(value));
}
Query& Query::ParamDateTime(std::string_view name, TDateTime value) {
    return SetParam(name, ParamType::DateTime, Value::Date(value));
}
Query& Query::ParamBoolean(std::string_view name, bool value) {
    return SetParam(name, ParamType::Boolean, Value::Boolean(value));
}
Query& Query::ParamNull(std::string_view name, ParamType type) { return SetParam(name, type, Value()); }

void Query::Clear() {
    lines_.clear();
    params_.clear();
}

int64_t Query::Run(bool wantRows, RowSink& sink) {
    // Whatever happens, the next statement starts from an empty text and no parameters.
    struct ClearAtExit {
        Query& query;
        // Runs on every exit, including the exceptions thrown by the checks below.
        ~ClearAtExit() { query.Clear(); }
    } clearAtExit{*this};

    Statement statement;
    statement.text = Text();
    if (Trim(statement.text).empty()) throw EDatabaseError("Comando SQL vazio.");
    ParsedSql parsed = ParseNamedParams(statement.text);
    statement.sql = std::move(parsed.sql);
    statement.markers = std::move(parsed.markers);
    // params and bound point into params_, which stays unchanged until ClearAtExit runs after
    // Connection::Run returns.
    statement.params = &params_;
    statement.wantRows = wantRows;
    // Every marker must find a value and every value must be used. A name repeated in the text
    // binds the same Param each time: ":a ... :a" puts two pointers to one value in bound.
    std::vector<bool> used(params_.size(), false);
    for (const auto& name : parsed.names) {
        std::size_t i = 0;
        while (i < params_.size() && !SameText(params_[i].name, name)) ++i;
        if (i == params_.size()) throw EDatabaseError(Format("Parâmetro '%s' sem valor.", name));
        used[i] = true;
        statement.bound.push_back(&params_[i]);
    }
    for (std::size_t i = 0; i < params_.size(); ++i) {
        if (!used[i]) throw EDatabaseError(Format("Parâmetro '%s' não existe no comando.", params_[i].name));
    }
    return connection_->Run(statement, sink);
}

std::unique_ptr<DataSet> Query::Open() {
    CollectingSink sink;
    const int64_t rowsAffected = Run(true, sink);
    // Checked after the command ran, so whatever it changed stands. A result without rows still
    // counts.
    if (sink.results.empty()) throw EDatabaseError("O comando não devolveu um conjunto de resultados.");
    return std::make_unique<DataSet>(std::move(sink.results), rowsAffected);
}

void Query::Each(const std::function<void(const ResultColumns&)>& onResult,
                 const std::function<void(const Row&)>& onRow) {
    HandingSink sink(onResult, onRow);
    Run(true, sink);
    // As in Open, this is raised only after the command has run.
    if (!sink.HadResult()) throw EDatabaseError("O comando não devolveu um conjunto de resultados.");
}

int64_t Query::ExecSQL() {
    DroppingSink sink;
    // Returns the driver's count of changed rows.
    return Run(false, sink);
}

}  // namespace plat::db
