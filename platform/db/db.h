#pragma once
// The database layer: a connection and its queries, the same for every driver.
//
// A query is built line by line, with named parameters written ":name" in the text (a name may
// appear more than once; a colon inside a string literal, a [bracketed name], a "quoted name" or
// a comment is not a parameter). Running it (Open for a result set, ExecSQL otherwise) sends
// the text and the parameters, then empties both, whether the run succeeded or failed, so that
// every statement starts from nothing.
//
// Open reads the result sets whole when the statement runs: the caller owns the DataSet it gets
// and may keep it while the query runs other statements. Each hands the rows one at a time as
// the driver reads them, for results too large to hold. Columns are found by name without
// regard to letter case.
//
// A connection opens on first use and opens again on the next use after its link was lost.
// Drivers: odbc.h (SQL Server through unixODBC), sqlite.h (embedded SQLite), recording.h
// (records what would be sent, for tests).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/money.h"

namespace plat::db {

// The SQL dialect a connection speaks. Data-access code that cannot send the same text to both
// holds both texts and chooses by the connection's kind.
enum class DriverKind { SqlServer, Sqlite };

// An error of the database layer or of the driver. The message is the driver's own text.
class EDatabaseError : public Exception {
public:
    struct Info {
        std::string sqlState;        // ODBC state ("08S01", "IM002", ...); empty where none
        int nativeError = 0;         // the server's or the library's own code
        bool missingDriver = false;  // the driver or its client library could not be loaded
        bool connectionLost = false; // the link is gone; the connection has been closed
        bool timedOut = false;       // the command time-out ran out
        // About the database as a whole, not the statement: locked by another connection past
        // the wait, full, read-only, damaged.
        bool databaseWide = false;
    };

    explicit EDatabaseError(const std::string& message) : Exception(message), driverText_(message) {}
    EDatabaseError(const std::string& message, Info info)
        : Exception(message), info_(std::move(info)), driverText_(message) {}

    const std::string& SqlState() const { return info_.sqlState; }
    int NativeError() const { return info_.nativeError; }
    bool MissingDriver() const { return info_.missingDriver; }
    bool ConnectionLost() const { return info_.connectionLost; }
    bool TimedOut() const { return info_.timedOut; }
    bool DatabaseWide() const { return info_.databaseWide; }
    const Info& Details() const { return info_; }
    // The same error carrying another message (for callers that put their own text on it).
    EDatabaseError WithMessage(const std::string& message) const {
        EDatabaseError e(message, info_);
        e.driverText_ = driverText_;
        return e;
    }
    // The text the error was raised with, whatever was put on it since.
    const std::string& DriverText() const { return driverText_; }

private:
    Info info_;
    std::string driverText_;
};

// One value of a column or a parameter.
enum class ValueKind { Null, Integer, Float, Currency, DateTime, Text, Blob };

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    Value(T v) : kind_(ValueKind::Integer), int_(static_cast<int64_t>(v)) {}
    Value(double v) : kind_(ValueKind::Float), float_(v) {}
    Value(Currency v) : kind_(ValueKind::Currency), int_(v.Raw()) {}
    Value(const char* v) : kind_(ValueKind::Text), text_(v) {}
    Value(std::string v) : kind_(ValueKind::Text), text_(std::move(v)) {}
    Value(std::string_view v) : kind_(ValueKind::Text), text_(v) {}
    static Value Date(TDateTime v);
    static Value Boolean(bool v) { return Value(v ? 1 : 0); }
    static Value Blob(std::string bytes);

    ValueKind Kind() const { return kind_; }
    bool IsNull() const { return kind_ == ValueKind::Null; }

    // Conversions in the manner of a data-set field: NULL gives "", 0, 0.0 or false; a text that
    // does not hold what is asked for raises EConvertError.
    std::string AsString() const;
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    double AsFloat() const;
    Currency AsCurrency() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;

    // Kind and value, for messages of tests ("Text 'abc'", "Integer 3", "NULL").
    std::string Describe() const;

    friend bool operator==(const Value& a, const Value& b);

private:
    ValueKind kind_ = ValueKind::Null;
    int64_t int_ = 0;     // Integer, Currency (raw ten-thousandths)
    double float_ = 0.0;  // Float, DateTime
    std::string text_;    // Text, Blob
};

// A column of the current row of a data set (valid while the data set lives).
class Field {
public:
    Field(const std::string& name, const Value& value) : name_(&name), value_(&value) {}
    const std::string& Name() const { return *name_; }
    const Value& AsValue() const { return *value_; }
    bool IsNull() const { return value_->IsNull(); }
    std::string AsString() const { return value_->AsString(); }
    int32_t AsInteger() const { return value_->AsInteger(); }
    int64_t AsInt64() const { return value_->AsInt64(); }
    double AsFloat() const { return value_->AsFloat(); }
    Currency AsCurrency() const { return value_->AsCurrency(); }
    TDateTime AsDateTime() const { return value_->AsDateTime(); }
    bool AsBoolean() const { return value_->AsBoolean(); }

private:
    const std::string* name_;
    const Value* value_;
};

// The column names of one result, found by name without regard to letter case.
class ResultColumns {
public:
    ResultColumns() = default;
    explicit ResultColumns(std::vector<std::string> names);

    int Count() const { return static_cast<int>(names_.size()); }
    const std::vector<std::string>& Names() const { return names_; }
    // Raises EDatabaseError for an index outside the result.
    const std::string& Name(int index) const;
    // The first column of that name; -1 when none.
    int IndexOf(std::string_view name) const;

private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, int> index_;  // lower-cased name -> first column of that name
    std::unordered_map<std::string, int> exact_;  // name as written -> the same column
};

// One row of a result read row by row (Query::Each): valid only during the call that hands it.
// Its columns are looked up by name once per result (ResultColumns::IndexOf), then read here by
// index.
class Row {
public:
    Row(const ResultColumns& columns, const std::vector<Value>& values) : columns_(&columns), values_(&values) {}
    const ResultColumns& Columns() const { return *columns_; }
    // Raises EDatabaseError for an index outside the result.
    Field FieldByIndex(int index) const;
    // None for a negative index (a column IndexOf did not find).
    std::optional<Field> FindField(int index) const;

private:
    const ResultColumns* columns_;
    const std::vector<Value>* values_;
};

// Where a driver puts what a statement gives, in order: the columns of each result that has
// columns, then that result's rows.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void BeginResult(std::vector<std::string> columns) = 0;
    // One value per column; the sink may take them (the driver fills the vector again).
    virtual void AddRow(std::vector<Value>& values) = 0;
};

// One result of a statement: its column names and rows.
struct ResultSetData {
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;
};

// The results of one run, positioned on the first row of its first result. Reading a column
// where there is no current row (an empty result, or past the end) gives NULL.
class DataSet {
public:
    explicit DataSet(std::vector<ResultSetData> results, int64_t rowsAffected = 0);

    bool Eof() const;
    bool IsEmpty() const;
    void First();
    void Next();
    std::size_t RecordCount() const;

    int FieldCount() const;
    const std::string& FieldName(int index) const;
    bool FieldExists(std::string_view name) const;
    std::optional<Field> FindField(std::string_view name) const;
    // Raises EDatabaseError when the result has no column of that name.
    Field FieldByName(std::string_view name) const;
    Field FieldByIndex(int index) const;

    // A batch may give several results: moves to the next one (first row); false when none.
    bool NextResultSet();
    std::size_t ResultSetCount() const { return results_.size(); }
    // Rows changed by the statements of the run that returned no columns.
    int64_t RowsAffected() const { return rowsAffected_; }

private:
    const ResultSetData& Current() const { return results_[current_]; }

    std::vector<ResultSetData> results_;
    std::size_t current_ = 0;
    std::size_t row_ = 0;
    int64_t rowsAffected_ = 0;
    ResultColumns columns_;  // of the current result
};

enum class ParamType { Text, Memo, Integer, Float, Currency, DateTime, Boolean };
std::string_view ParamTypeName(ParamType type);

struct Param {
    std::string name;  // as the caller wrote it, without the colon
    ParamType type = ParamType::Text;
    Value value;       // NULL for a NULL parameter
};

// What a query hands its connection to run.
struct Statement {
    std::string text;                       // the query's text, lines joined by "\n", ":name" kept
    std::string sql;                        // the same with every parameter replaced by "?"
    std::vector<std::size_t> markers;       // offset of each "?" in sql, in order
    std::vector<const Param*> bound;        // the parameter of each marker, in order
    const std::vector<Param>* params = nullptr;  // every parameter the caller set, in order
    bool wantRows = false;                  // Open (true) or ExecSQL (false)
};

class Query;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    virtual ~Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    virtual DriverKind Kind() const = 0;

    // Opens when not open (or when the driver reports the link dead); raises EDatabaseError.
    void Open();
    void Close() noexcept;
    // Open and, as far as the driver can tell without a round trip, alive.
    bool Connected() const;

    // A new query on this connection; the query keeps the connection alive.
    std::shared_ptr<Query> NewQuery();

    // One transaction at a time. Statements otherwise run in automatic commit. On SQLite a
    // transaction takes the file's write lock as it starts ("BEGIN IMMEDIATE"), waiting for it as
    // long as a statement waits for a lock: what it reads before it writes cannot be changed by
    // another connection in between, and a second writer waits for the first to end instead of
    // reading the same rows and then failing to write. Past the wait it raises the driver's
    // "database is locked" (DatabaseWide). On SQL Server it turns automatic commit off, and the
    // server's isolation level decides what it reads.
    void StartTransaction();
    void Commit();
    // Rolls back; a transaction lost with the link counts as rolled back and raises nothing.
    void Rollback();
    bool InTransaction() const { return inTransaction_; }

    // Savepoints of the current transaction, for a part of it whose failure must not undo the
    // rest. A name is a letter or "_" followed by letters, digits or "_". The texts, as
    // statements of the transaction: on SQL Server "save transaction <name>" (the driver opens
    // the transaction at its first statement, so a savepoint follows one), "rollback
    // transaction <name>", and no release (the name lives until the transaction ends); on
    // SQLite "savepoint <name>", "rollback to savepoint <name>", "release savepoint <name>".
    // Outside a transaction they raise EDatabaseError.
    void Savepoint(std::string_view name);
    void RollbackToSavepoint(std::string_view name);
    void ReleaseSavepoint(std::string_view name);

    // Copies what a write-ahead log holds into the database file itself, as far as it can without
    // waiting for anyone (SQLite's "PRAGMA wal_checkpoint(PASSIVE)"), so that a copy of the file
    // alone holds every transaction committed so far. Nothing on a driver without such a log (SQL
    // Server), nor on a connection that is not open (it is not opened for this). Raises
    // EDatabaseError; inside a transaction of the same connection SQLite refuses it.
    void Checkpoint();

    // Time-out of every command, in milliseconds; 0 = none.
    int CommandTimeoutMs() const { return commandTimeoutMs_; }
    void CommandTimeoutMs(int ms) { commandTimeoutMs_ = ms < 0 ? 0 : ms; }

    // Runs after every opening, the reopenings too (for what lives only as long as the link:
    // attached databases, session settings). An error raised here closes the connection again.
    void OnOpened(std::function<void(Connection&)> handler) { onOpened_.push_back(std::move(handler)); }

    // The errors of statements and transactions that concern the database rather than the
    // statement (DatabaseWide, or the command time-out run out) go through `translate`, whose
    // result is raised instead: the owner puts in front of the driver's bare "database is
    // locked" which database it is. Not while opening, whose errors the opener words itself.
    using ErrorTranslator = std::function<EDatabaseError(const EDatabaseError&)>;
    void OnDatabaseError(ErrorTranslator translate) { onDatabaseError_ = std::move(translate); }

    // Runs one statement (used by Query), handing its results to `sink` as they are read;
    // returns the rows changed by the statements that returned no columns. Opens first when
    // needed. A link found lost before the statement was sent is opened again and the statement
    // sent once more; a link lost while it ran closes the connection and raises, and the next
    // use opens it again.
    int64_t Run(const Statement& statement, RowSink& sink);

protected:
    Connection() = default;

    // Thrown by a driver for a link found lost before anything of the statement was sent.
    struct LostBeforeSend : EDatabaseError {
        using EDatabaseError::EDatabaseError;
    };

    virtual void DoOpen() = 0;
    virtual void DoClose() noexcept = 0;
    virtual bool DoAlive() const { return true; }
    // Runs the statement, handing every result with columns to `sink` as it is read; returns the
    // rows changed by the statements without columns.
    virtual int64_t DoRun(const Statement& statement, RowSink& sink) = 0;
    virtual void DoStartTransaction() = 0;
    virtual void DoCommit() = 0;
    virtual void DoRollback() = 0;
    virtual void DoCheckpoint() {}

private:
    void ForgetLink() noexcept;
    void RunSavepointStatement(std::string_view name, std::string_view sqlServer, std::string_view sqlite);
    // Runs f; an error saying the link is gone closes the connection before it goes on, and
    // an error about the database goes through the translator (OnDatabaseError).
    template <typename F>
    auto ClosingOnLostLink(F&& f) -> decltype(f());

    bool open_ = false;
    bool opening_ = false;
    bool inTransaction_ = false;
    int commandTimeoutMs_ = 0;
    std::vector<std::function<void(Connection&)>> onOpened_;
    ErrorTranslator onDatabaseError_;
};

class Query {
public:
    explicit Query(std::shared_ptr<Connection> connection);

    // Appends one line of SQL.
    Query& Add(std::string_view line);
    // Appends one line made with plat::Format.
    template <typename... Args>
    Query& AddFormat(std::string_view format, const Args&... args) {
        return Add(Format(format, args...));
    }
    const std::vector<std::string>& Lines() const { return lines_; }
    std::string Text() const;  // the lines joined by "\n"

    // Named parameters (the name without the colon, letter case ignored). Setting a name again
    // replaces its value. With emptyAsNull an empty text is sent as NULL.
    Query& ParamText(std::string_view name, std::string_view value, bool emptyAsNull = false);
    // A long text (no length limit on any driver).
    Query& ParamMemo(std::string_view name, std::string_view value);
    Query& ParamInteger(std::string_view name, int32_t value);
    Query& ParamFloat(std::string_view name, double value);
    Query& ParamCurrency(std::string_view name, Currency value);
    Query& ParamDateTime(std::string_view name, TDateTime value);
    Query& ParamBoolean(std::string_view name, bool value);
    Query& ParamNull(std::string_view name, ParamType type);
    const std::vector<Param>& Params() const { return params_; }

    // Runs the text and returns its results, positioned on the first result with columns.
    // Raises EDatabaseError when the statement gives no result with columns.
    std::unique_ptr<DataSet> Open();
    // Runs the text as Open does, without holding its results: `onResult` gets the columns of
    // each result with columns before its rows (look names up there, once per result), `onRow`
    // each row as the driver reads it. An error part-way raises after the rows before it were
    // handed; an error raised by a callback stops the reading and passes on. The callbacks run
    // while the statement is open: they must not run statements on the same connection, and
    // their time counts against the command time-out. Raises EDatabaseError when the statement
    // gives no result with columns.
    void Each(const std::function<void(const ResultColumns&)>& onResult, const std::function<void(const Row&)>& onRow);
    // Runs the text; returns the rows changed (results with columns are read and dropped).
    int64_t ExecSQL();
    // Empties the text and the parameters.
    void Clear();

    const std::shared_ptr<Connection>& GetConnection() const { return connection_; }

private:
    Query& SetParam(std::string_view name, ParamType type, Value value);
    int64_t Run(bool wantRows, RowSink& sink);

    std::shared_ptr<Connection> connection_;
    std::vector<std::string> lines_;
    std::vector<Param> params_;
};

// Runs f in one transaction on the connection: committed when f returns, rolled back when it
// raises (a rollback that fails too does not hide f's error, which passes on).
template <typename F>
auto RunInTransaction(Connection& connection, F&& f) -> decltype(f()) {
    connection.StartTransaction();
    try {
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            connection.Commit();
        } else {
            auto result = f();
            connection.Commit();
            return result;
        }
    } catch (...) {
        try {
            connection.Rollback();
        } catch (...) {
        }
        throw;
    }
}

// Runs f under a savepoint of the connection's transaction: when f raises, what it did is
// undone and its error passes on, while the transaction goes on with what came before; when
// it returns, what it did stays part of the transaction. A savepoint that cannot be rolled
// back (SQL Server can doom a transaction) raises that error instead: then the transaction
// as a whole must be rolled back.
template <typename F>
auto RunUnderSavepoint(Connection& connection, std::string_view name, F&& f) -> decltype(f()) {
    connection.Savepoint(name);
    try {
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            connection.ReleaseSavepoint(name);
        } else {
            auto result = f();
            connection.ReleaseSavepoint(name);
            return result;
        }
    } catch (...) {
        connection.RollbackToSavepoint(name);
        connection.ReleaseSavepoint(name);
        throw;
    }
}

}  // namespace plat::db
