/*
 * Implements the SQLite connection that NewSqliteConnection hands out. The base Connection calls
 * the Do* hooks, which open the file, run statement texts and drive transactions on one sqlite3
 * handle held in db_. Opening registers the id function and collation and reads the schema at
 * once. Each run prepares the text one statement at a time, binds statement.bound in order across
 * all of them, passes rows to the sink and sums the changed rows. A command time-out arms a
 * progress handler that interrupts the run past its deadline, and failures become EDatabaseError
 * carrying the native code.
 */
#include "platform/db/sqlite.h"

#include <sqlite3.h>

#include <chrono>

#include "platform/db/sql_text.h"

namespace plat::db {

namespace {

// How long a statement, or the start of a transaction, waits for a lock held by another
// connection when no command time-out is set: long enough for another program's transaction of
// one note.
constexpr int kDefaultBusyTimeoutMs = 10000;

// Keeps the full (extended) code as nativeError but classifies by its primary code, the low byte.
// For example, SQLITE_BUSY_SNAPSHOT masks to SQLITE_BUSY and counts as database-wide, while a
// constraint failure does not.
EDatabaseError::Info CodeInfo(int code) {
    EDatabaseError::Info info;
    info.nativeError = code;
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
        case SQLITE_NOTADB: info.databaseWide = true; break;
        default: break;
    }
    return info;
}

// Lower-cases ASCII letters only and drops every brace, so "{AB-1}" becomes "ab-1". Bytes above
// 0x7F pass unchanged, so UTF-8 text stays valid.
std::string NormalisedId(const unsigned char* text, int size) {
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        char c = static_cast<char>(text[i]);
        if (c == '{' || c == '}') continue;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out.push_back(c);
    }
    return out;
}

// Registered with one argument. A numeric argument is read through sqlite3_value_text, so it is
// normalised as its text form. SQLITE_TRANSIENT makes SQLite copy the local result before it goes
// out of scope.
void IdFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const unsigned char* text = sqlite3_value_text(argv[0]);
    const std::string id = NormalisedId(text, sqlite3_value_bytes(argv[0]));
    sqlite3_result_text(context, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
}

// Returns the byte comparison of both normalised texts, so "{A1}" and "a1" collate as equal.
int IdCollation(void*, int sizeA, const void* a, int sizeB, const void* b) {
    const std::string ia = NormalisedId(static_cast<const unsigned char*>(a), sizeA);
    const std::string ib = NormalisedId(static_cast<const unsigned char*>(b), sizeB);
    return ia.compare(ib);
}

class SqliteConnection final : public Connection {
public:
    // Only stores the settings; the file is opened later by DoOpen.
    SqliteConnection(std::string path, int commandTimeoutMs, SqliteOpenMode mode) : path_(std::move(path)), mode_(mode) {
        CommandTimeoutMs(commandTimeoutMs);
    }
    ~SqliteConnection() override { Close(); }

    DriverKind Kind() const override { return DriverKind::Sqlite; }

protected:
    void DoOpen() override {
        sqlite3* db = nullptr;
        const int openFlags =
            SQLITE_OPEN_READWRITE | (mode_ == SqliteOpenMode::CreateIfMissing ? SQLITE_OPEN_CREATE : 0);
        // Without SQLITE_OPEN_CREATE, a missing file fails here instead of becoming a new, empty
        // database.
        const int rc = sqlite3_open_v2(path_.c_str(), &db, openFlags, nullptr);
        if (rc != SQLITE_OK) {
            // The handle that a failed open may still return carries the more precise message and
            // must be closed as well.
            const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            sqlite3_close_v2(db);
            throw EDatabaseError(message, CodeInfo(rc));
        }
        // Makes later error codes extended ones, which CodeInfo reduces to their primary code.
        sqlite3_extended_result_codes(db, 1);
        const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
        // Registered on every opening, because functions and collations belong to a connection and
        // not to the file. SQLITE_DETERMINISTIC lets SQLite use zq_id in indexes and CHECK
        // constraints.
        if (sqlite3_create_function_v2(db, kSqliteIdFunction, 1, flags, nullptr, IdFunction, nullptr, nullptr,
                                       nullptr) != SQLITE_OK ||
            sqlite3_create_collation_v2(db, kSqliteIdCollation, SQLITE_UTF8, nullptr, IdCollation, nullptr) !=
                SQLITE_OK) {
            const std::string message = sqlite3_errmsg(db);
            sqlite3_close_v2(db);
            throw EDatabaseError(message);
        }
        // SQLite reads the file lazily: its schema is read now, so that a file that is no
        // database, or whose header is damaged, fails at the opening rather than at some later
        // statement.
        sqlite3_busy_timeout(db, BusyTimeoutMs());
        if (sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
            const int code = sqlite3_extended_errcode(db);
            const std::string message = sqlite3_errmsg(db);
            sqlite3_close_v2(db);
            throw EDatabaseError(message, CodeInfo(code));
        }
        // Stored only after every step succeeded, so a failed opening leaves DoAlive false and
        // nothing for DoClose to close twice.
        db_ = db;
    }

    void DoClose() noexcept override {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    bool DoAlive() const override { return db_ != nullptr; }

    // Set on every run, because the command time-out may have changed since the last one.
    int64_t DoRun(const Statement& statement, RowSink& sink) override {
        const int timeoutMs = CommandTimeoutMs();
        sqlite3_busy_timeout(db_, BusyTimeoutMs());
        if (timeoutMs > 0) {
            deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            sqlite3_progress_handler(db_, 1000, &SqliteConnection::Progress, this);
        }
        // Removes the progress handler on every exit, throws included, so a later run without a
        // time-out is never interrupted by an old deadline.
        struct ProgressOff {
            sqlite3* db;
            ~ProgressOff() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
        } progressOff{db_};

        int64_t rowsAffected = 0;
        std::vector<Value> row;
        const char* next = statement.sql.c_str();
        const char* const end = next + statement.sql.size();
        std::size_t param = 0;
        while (next < end) {
            sqlite3_stmt* raw = nullptr;
            const char* tail = nullptr;
            // Prepares only the next statement; tail points just past it. The loop ends once tail
            // reaches the end of the text.
            if (sqlite3_prepare_v2(db_, next, static_cast<int>(end - next), &raw, &tail) != SQLITE_OK) Fail();
            next = tail;
            if (!raw) continue;  // only blanks or comments
            std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);

            const int count = sqlite3_bind_parameter_count(raw);
            // Parameters are consumed in order across every statement of the text. For example,
            // "insert ... (?, ?); update ... ?" with three bound values gives values 0 and 1 to
            // the insert and value 2 to the update.
            if (param + static_cast<std::size_t>(count) > statement.bound.size())
                throw EDatabaseError("O comando tem mais marcadores de parâmetro do que parâmetros.");
            for (int i = 1; i <= count; ++i) Bind(raw, i, *statement.bound[param++]);

            const int columns = sqlite3_column_count(raw);
            // Only statements that return columns open a result in the sink, so a plain insert
            // adds none.
            if (columns > 0) {
                std::vector<std::string> names;
                for (int c = 0; c < columns; ++c) names.emplace_back(sqlite3_column_name(raw, c));
                sink.BeginResult(std::move(names));
            }
            const sqlite3_int64 changesBefore = sqlite3_total_changes64(db_);
            for (;;) {
                const int rc = sqlite3_step(raw);
                if (rc == SQLITE_DONE) break;
                if (rc != SQLITE_ROW) Fail();
                row.clear();
                row.reserve(static_cast<std::size_t>(columns));
                for (int c = 0; c < columns; ++c) row.push_back(ReadColumn(raw, c));
                sink.AddRow(row);
            }
            // sqlite3_changes64 still reports the last insert, update or delete even after a
            // statement that changed nothing, such as a CREATE. The total-changes check keeps that
            // stale count out of the sum.
            if (columns == 0 && sqlite3_total_changes64(db_) != changesBefore) rowsAffected += sqlite3_changes64(db_);
        }
        // Any value left unused means the text had fewer markers than bound parameters.
        if (param != statement.bound.size())
            throw EDatabaseError("O comando tem menos marcadores de parâmetro do que parâmetros.");
        return rowsAffected;
    }

    // Every transaction of the program writes: it takes the write lock at once (see
    // Connection::StartTransaction), waiting for it as a statement would.
    void DoStartTransaction() override {
        // Set again because BEGIN IMMEDIATE waits for the write lock just as a statement does.
        sqlite3_busy_timeout(db_, BusyTimeoutMs());
        Exec("BEGIN IMMEDIATE");
    }
    void DoCommit() override { Exec("COMMIT"); }
    void DoRollback() override {
        // Some errors (a full disk, for one) end the transaction by themselves.
        if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
    }
    // Passive: it copies what no reader still needs and waits for nobody; a file not in
    // write-ahead-log mode has nothing to copy.
    void DoCheckpoint() override { Exec("PRAGMA wal_checkpoint(PASSIVE)"); }

private:
    // A command time-out of 0 gives the 10000 ms default; 3000 gives 3000.
    int BusyTimeoutMs() const { return CommandTimeoutMs() > 0 ? CommandTimeoutMs() : kDefaultBusyTimeoutMs; }

    // Called every 1000 virtual-machine steps. Returning 1 aborts the statement with
    // SQLITE_INTERRUPT, which Fail then reports as a time-out.
    static int Progress(void* self) {
        return std::chrono::steady_clock::now() > static_cast<SqliteConnection*>(self)->deadline_ ? 1 : 0;
    }

    // Must run right after the failing call, before another call on db_ replaces its error code
    // and message.
    [[noreturn]] void Fail() const {
        const int code = sqlite3_extended_errcode(db_);
        EDatabaseError::Info info = CodeInfo(code);
        if ((code & 0xff) == SQLITE_INTERRUPT && CommandTimeoutMs() > 0) {
            info.timedOut = true;
            throw EDatabaseError(Format("Tempo limite do comando esgotado (%d ms).", CommandTimeoutMs()), info);
        }
        throw EDatabaseError(sqlite3_errmsg(db_), info);
    }

    void Exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
    }

    // A null value binds NULL whatever the declared type. Booleans bind as 0/1 through AsInt64,
    // money as REAL, and date-times as the stored text form. Indexes start at 1.
    static void Bind(sqlite3_stmt* stmt, int index, const Param& p) {
        int rc = SQLITE_OK;
        if (p.value.IsNull()) {
            rc = sqlite3_bind_null(stmt, index);
        } else {
            switch (p.type) {
                case ParamType::Text:
                case ParamType::Memo: {
                    const std::string text = p.value.AsString();
                    rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                    break;
                }
                case ParamType::Integer:
                case ParamType::Boolean: rc = sqlite3_bind_int64(stmt, index, p.value.AsInt64()); break;
                case ParamType::Float:
                case ParamType::Currency: rc = sqlite3_bind_double(stmt, index, p.value.AsFloat()); break;
                case ParamType::DateTime: {
                    const std::string text = DateTimeToSqlText(p.value.AsDateTime());
                    rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                    break;
                }
            }
        }
        if (rc != SQLITE_OK)
            throw EDatabaseError(Format("Parâmetro '%s': %s", p.name, std::string(sqlite3_errstr(rc))));
    }

    static Value ReadColumn(sqlite3_stmt* stmt, int c) {
        switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER: return Value(static_cast<int64_t>(sqlite3_column_int64(stmt, c)));
            case SQLITE_FLOAT: return Value(sqlite3_column_double(stmt, c));
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                // The text is read before its byte count, and the count keeps any embedded NUL
                // bytes.
                return Value(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
            }
            case SQLITE_BLOB: {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, c));
                const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
                // sqlite3_column_blob gives a null pointer for a zero-length blob, which becomes
                // an empty blob.
                return Value::Blob(bytes ? std::string(bytes, size) : std::string());
            }
            // Only SQLITE_NULL is left here, which becomes a null Value.
            default: return Value();
        }
    }

    std::string path_;
    SqliteOpenMode mode_;
    sqlite3* db_ = nullptr;
    std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace

// The connection is shared, and it opens on its first use.
std::shared_ptr<Connection> NewSqliteConnection(const std::string& path, int commandTimeoutMs, SqliteOpenMode mode) {
    return std::make_shared<SqliteConnection>(path, commandTimeoutMs, mode);
}

}  // namespace plat::db
