/*
 * Implements the Connection interface over ODBC. OdbcConnection opens an environment handle and a
 * connection handle. For each statement it allocates a statement handle, binds parameters from
 * buffers that outlive execution, runs the text directly, and walks every result set, passing rows
 * to a RowSink and summing affected-row counts. Text reaches the driver either as UTF-16 through
 * the W entry points or as narrow bytes, chosen once per connection. Driver diagnostics become an
 * EDatabaseError carrying SQLSTATE, native code and flags. Free functions build brace-quoted SQL
 * Server connection strings and create connections.
 */
#include "platform/db/odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "platform/db/sql_text.h"
#include "platform/text.h"

namespace plat::db {

// Utf8ToWide and WideToUtf8 split and join surrogate pairs in 16-bit units, so they depend on this
// size.
static_assert(sizeof(SQLWCHAR) == 2, "unixODBC is expected to use UTF-16 for SQLWCHAR");

namespace {

using WText = std::vector<SQLWCHAR>;

// Texts longer than this go as long text (nvarchar(max)) rather than nvarchar(n).
constexpr std::size_t kMaxShortText = 4000;

// SQL Server types that unixODBC's headers do not name.
constexpr SQLSMALLINT kSqlSsTime2 = -154;
constexpr SQLSMALLINT kSqlSsXml = -152;

// Code points from U+10000 up become a surrogate pair. For U+1F600, cp-0x10000 = 0xF600, giving
// high 0xD800+0x3D = 0xD83D and low 0xDC00+0x200 = 0xDE00. Pass terminate=false when the caller
// needs the exact unit count, as BindParam does.
WText Utf8ToWide(std::string_view utf8, bool terminate = true) {
    WText out;
    out.reserve(utf8.size() + 1);
    for (char32_t cp : Utf8ToCodePoints(utf8)) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<SQLWCHAR>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<SQLWCHAR>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<SQLWCHAR>(cp));
        }
    }
    if (terminate) out.push_back(0);
    return out;
}

// Reads exactly size units, so the text need not be terminated. A high surrogate followed by a low
// one is joined into one code point. Any other surrogate, such as a lone low unit or a high unit
// at the end, becomes U+FFFD.
std::string WideToUtf8(const SQLWCHAR* text, std::size_t size) {
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < size && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// Condensed result of all diagnostic records on a handle; see ReadDiagnostics for how state and
// native are chosen.
struct Diagnostics {
    std::string message;
    std::string state;
    int native = 0;
};

// Narrow text from a driver without wide entry points: UTF-8 as a rule, else the ANSI code page.
std::string NarrowToUtf8(const SQLCHAR* text, std::size_t size) {
    const std::string raw(reinterpret_cast<const char*>(text), size);
    return IsValidUtf8(raw) ? raw : AnsiToUtf8(raw);
}

// Walks records 1, 2, … until SQLGetDiagRec stops succeeding. A null handle yields an empty
// result, so callers fall back to their own message. State and native come from the first record
// whose SQLSTATE is not in class 01 (warnings); if every record is a warning, the first record's
// state is used. Duplicate message texts are kept once, and the rest are joined with newlines in
// record order.
Diagnostics ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle, bool wide) {
    Diagnostics d;
    if (!handle) return d;
    std::vector<std::string> seen;
    std::string firstState;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::string stateText, message;
        if (wide) {
            SQLWCHAR state[6] = {};
            SQLWCHAR text[1024];
            if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, i, state, &native, text, 1024, &length))) break;
            stateText = WideToUtf8(state, 5);
            // The returned length may exceed the buffer, so a longer message is cut to the 1023
            // units that fit before the terminator.
            message = WideToUtf8(text, std::min<std::size_t>(static_cast<std::size_t>(length), 1023));
        } else {
            SQLCHAR state[6] = {};
            SQLCHAR text[1024];
            if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, text, 1024, &length))) break;
            stateText = NarrowToUtf8(state, 5);
            message = NarrowToUtf8(text, std::min<std::size_t>(static_cast<std::size_t>(length), 1023));
        }
        if (firstState.empty()) firstState = stateText;
        if (d.state.empty() && !StartsWith(stateText, "01")) {  // the first record that is not a warning
            d.state = stateText;
            d.native = static_cast<int>(native);
        }
        bool repeated = false;
        for (const auto& s : seen) repeated = repeated || s == message;
        if (!repeated) seen.push_back(std::move(message));
    }
    if (d.state.empty()) d.state = firstState;
    for (const auto& s : seen) {
        if (!d.message.empty()) d.message += "\n";
        d.message += s;
    }
    return d;
}

// Class 08 SQLSTATEs mark a lost connection; HYT00 and HYT01 mark a timeout. The flags are derived
// only from the condensed state and native code, so any caller can adjust them afterwards, as
// DoOpen does.
EDatabaseError::Info InfoOf(const Diagnostics& d) {
    EDatabaseError::Info info;
    info.sqlState = d.state;
    info.nativeError = d.native;
    info.connectionLost = StartsWith(d.state, "08");
    info.timedOut = d.state == "HYT00" || d.state == "HYT01";
    // SQL Server's errors about the database rather than the statement: lock request time-out
    // (1222), no room for an object or its pages (1105, 1101), transaction log full (9002),
    // database read-only (3906).
    for (int code : {1222, 1105, 1101, 9002, 3906})
        if (d.native == code) info.databaseWide = true;
    return info;
}

// Used everywhere an error is thrown, so an error always carries text even when the driver
// supplied no record.
std::string MessageOf(const Diagnostics& d, std::string_view fallback) {
    return d.message.empty() ? std::string(fallback) : d.message;
}

// A parameter's value in the form handed to the driver; kept until the statement has run.
struct ParamBuffer {
    WText text;
    std::string narrow;
    SQLINTEGER integer = 0;
    double number = 0.0;
    SQL_TIMESTAMP_STRUCT timestamp{};
    unsigned char bit = 0;
    SQLLEN indicator = 0;
};

// Filled by DescribeColumn and used by ReadColumn to pick the C type for fetching each value.
struct ColumnInfo {
    SQLSMALLINT type = 0;
    SQLSMALLINT decimals = 0;
};

// Owns one statement handle, closing any open cursor and freeing it on scope exit. RunOne
// therefore releases the handle even when Fail throws midway.
class StatementHandle {
public:
    explicit StatementHandle(SQLHSTMT h) : h_(h) {}
    ~StatementHandle() {
        SQLFreeStmt(h_, SQL_CLOSE);
        SQLFreeHandle(SQL_HANDLE_STMT, h_);
    }
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
    SQLHSTMT get() const { return h_; }

private:
    SQLHSTMT h_;
};

class OdbcConnection final : public Connection {
public:
    // The narrow or wide choice is fixed here and applies to connecting, executing, describing and
    // reading diagnostics.
    OdbcConnection(std::string connectionString, DriverKind kind, OdbcCalls calls, int commandTimeoutMs)
        : connectionString_(std::move(connectionString)), kind_(kind), wide_(calls == OdbcCalls::Wide) {
        CommandTimeoutMs(commandTimeoutMs);
    }
    ~OdbcConnection() override { Close(); }

    DriverKind Kind() const override { return kind_; }
    // Null while the connection is not open, since DoOpen stores the handle only on success and
    // DoClose resets it.
    void* NativeHandle() const { return dbc_; }

protected:
    // The ODBC version must be set on the environment before a connection handle is allocated from
    // it. Both handles are stored in the members only after a successful connect. Each failure
    // path frees what it allocated itself, so DoClose never sees a half-opened state.
    void DoOpen() override {
        SQLHENV env = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
            throw EDatabaseError("Não foi possível iniciar o gerenciador de drivers ODBC.");
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLHDBC dbc = SQL_NULL_HDBC;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
            const Diagnostics d = ReadDiagnostics(SQL_HANDLE_ENV, env, wide_);
            SQLFreeHandle(SQL_HANDLE_ENV, env);
            throw EDatabaseError(MessageOf(d, "Não foi possível criar a conexão ODBC."), InfoOf(d));
        }
        SQLRETURN rc;
        if (wide_) {
            WText text = Utf8ToWide(connectionString_);
            rc = SQLDriverConnectW(dbc, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
            // The connection string holds the password: wipe our copy.
            std::fill(text.begin(), text.end(), SQLWCHAR(0));
        } else {
            std::vector<SQLCHAR> text(connectionString_.begin(), connectionString_.end());
            text.push_back(0);
            rc = SQLDriverConnect(dbc, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
            std::fill(text.begin(), text.end(), SQLCHAR(0));
        }
        if (!SQL_SUCCEEDED(rc)) {
            const Diagnostics d = ReadDiagnostics(SQL_HANDLE_DBC, dbc, wide_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, env);
            // A failed connect is reported as a connection failure rather than a lost one.
            // missingDriver is derived from the IM002–IM004 states or from known driver-manager
            // message texts.
            EDatabaseError::Info info = InfoOf(d);
            info.connectionLost = false;
            info.missingDriver = d.state == "IM002" || d.state == "IM003" || d.state == "IM004" ||
                                 ContainsText(d.message, "Can't open lib") ||
                                 ContainsText(d.message, "Data source name not found");
            throw EDatabaseError(MessageOf(d, "Não foi possível conectar ao banco de dados."), info);
        }
        env_ = env;
        dbc_ = dbc;
    }

    // Disconnect comes before freeing the connection handle, and the connection handle before the
    // environment from which it was allocated.
    void DoClose() noexcept override {
        if (dbc_) {
            SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
        dbc_ = SQL_NULL_HDBC;
        env_ = SQL_NULL_HENV;
    }

    bool DoAlive() const override {
        if (!dbc_) return false;
        SQLUINTEGER dead = SQL_CD_FALSE;
        // Answered from what the driver already knows; drivers without the attribute count as alive.
        if (SQL_SUCCEEDED(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
            return dead != SQL_CD_TRUE;
        return true;
    }

    // For SQLite the text is split into single statements, each run separately. Parameters are
    // handed out in order: every marker whose position lies before a piece's end belongs to that
    // piece. Other drivers get the whole text and all parameters in one call. rowsAffected
    // accumulates over all pieces and result sets.
    int64_t DoRun(const Statement& statement, RowSink& sink) override {
        int64_t rowsAffected = 0;
        if (kind_ == DriverKind::Sqlite) {
            std::size_t marker = 0;
            bool first = true;
            for (const Piece& piece : SplitSqliteStatements(statement.sql)) {
                std::vector<const Param*> bound;
                while (marker < statement.markers.size() && statement.markers[marker] < piece.end)
                    bound.push_back(statement.bound[marker++]);
                try {
                    RunOne(std::string_view(statement.sql).substr(piece.begin, piece.end - piece.begin), bound, sink,
                           rowsAffected);
                } catch (const LostBeforeSend& e) {
                    // the statements before this one ran: sending the batch again would run them twice
                    if (first) throw;
                    throw EDatabaseError(e.Message(), e.Details());
                }
                first = false;
            }
        } else {
            RunOne(statement.sql, statement.bound, sink, rowsAffected);
        }
        return rowsAffected;
    }

    // A transaction is implicit once autocommit is off; the next statement opens it and
    // EndTransaction closes it.
    void DoStartTransaction() override {
        Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                SQL_IS_UINTEGER));
    }
    void DoCommit() override { EndTransaction(SQL_COMMIT); }
    void DoRollback() override { EndTransaction(SQL_ROLLBACK); }

private:
    // Autocommit is turned back on only after SQLEndTran succeeds. If the commit or rollback
    // fails, Check throws first and the connection stays in manual-commit mode.
    void EndTransaction(SQLSMALLINT completion) {
        Check(SQLEndTran(SQL_HANDLE_DBC, dbc_, completion));
        Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                                SQL_IS_UINTEGER));
    }

    // Reads diagnostics from the connection handle, so it suits connection-level calls only;
    // statement failures go through Fail.
    void Check(SQLRETURN rc) {
        if (SQL_SUCCEEDED(rc)) return;
        const Diagnostics d = ReadDiagnostics(SQL_HANDLE_DBC, dbc_, wide_);
        throw EDatabaseError(MessageOf(d, "Erro do driver ODBC."), InfoOf(d));
    }

    [[noreturn]] void Fail(SQLHSTMT stmt) const {
        const Diagnostics d = ReadDiagnostics(SQL_HANDLE_STMT, stmt, wide_);
        throw EDatabaseError(MessageOf(d, "Erro do driver ODBC ao executar o comando."), InfoOf(d));
    }

    // A failed statement allocation on a lost connection is thrown as LostBeforeSend, because no
    // SQL has reached the server yet. The timeout is rounded up to whole seconds, so 1500 ms
    // becomes (1500+999)/1000 = 2 and 1 ms becomes 1. Zero or negative leaves the driver default.
    void RunOne(std::string_view sql, const std::vector<const Param*>& bound, RowSink& sink, int64_t& rowsAffected) {
        SQLHSTMT raw = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &raw))) {
            const Diagnostics d = ReadDiagnostics(SQL_HANDLE_DBC, dbc_, wide_);
            EDatabaseError::Info info = InfoOf(d);
            if (info.connectionLost) throw LostBeforeSend(MessageOf(d, "Conexão ODBC perdida."), info);
            throw EDatabaseError(MessageOf(d, "Não foi possível preparar o comando ODBC."), info);
        }
        StatementHandle stmt(raw);
        if (const int ms = CommandTimeoutMs(); ms > 0) {
            const SQLULEN seconds = static_cast<SQLULEN>((ms + 999) / 1000);
            SQLSetStmtAttr(raw, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), SQL_IS_UINTEGER);
        }
        // emplace_back on a deque never relocates existing elements, unlike a vector, so earlier
        // bound addresses stay valid.
        std::deque<ParamBuffer> buffers;  // a deque keeps the addresses handed to the driver
        for (std::size_t i = 0; i < bound.size(); ++i)
            BindParam(raw, static_cast<SQLUSMALLINT>(i + 1), *bound[i], buffers.emplace_back());

        SQLRETURN rc;
        if (wide_) {
            WText text = Utf8ToWide(sql);
            rc = SQLExecDirectW(raw, text.data(), SQL_NTS);
        } else {
            std::vector<SQLCHAR> text(sql.begin(), sql.end());
            text.push_back(0);
            rc = SQLExecDirect(raw, text.data(), SQL_NTS);
        }
        // Any other failure from execution throws with the statement's diagnostics; the
        // StatementHandle destructor still frees the handle.
        if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc)) Fail(raw);
        // SQL_NO_DATA: the first statement was an update or delete that touched no row; later
        // statements of the batch may still have results.
        bool hasResult = rc != SQL_NO_DATA;
        // Each pass handles the current result, then asks SQLMoreResults for the next. A result
        // with columns is streamed to the sink; one without columns adds its row count. Counts of
        // -1 (unknown) or 0 are skipped.
        for (;;) {
            if (hasResult) {
                SQLSMALLINT columns = 0;
                if (!SQL_SUCCEEDED(SQLNumResultCols(raw, &columns))) Fail(raw);
                if (columns > 0) {
                    ReadResult(raw, columns, sink);
                } else {
                    SQLLEN count = -1;
                    if (SQL_SUCCEEDED(SQLRowCount(raw, &count)) && count > 0) rowsAffected += count;
                }
            }
            const SQLRETURN more = SQLMoreResults(raw);
            if (more == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(more)) Fail(raw);
            hasResult = true;
        }
    }

    // The ODBC parameter index is 1-based. NULL is signalled only through the indicator, while the
    // value fields still get a harmless default.
    void BindParam(SQLHSTMT stmt, SQLUSMALLINT index, const Param& p, ParamBuffer& b) {
        const bool null = p.value.IsNull();
        b.indicator = null ? SQL_NULL_DATA : 0;
        SQLRETURN rc = SQL_SUCCESS;
        switch (p.type) {
            case ParamType::Text:
            case ParamType::Memo: {
                // For text, the indicator holds the length in bytes without the terminator. For
                // example, "olá" gives 3 units and an indicator of 6. The column size is the unit
                // count but at least 1, and a NULL binds a single zero unit. Memo, or text over
                // kMaxShortText units, is bound as long wide text.
                b.text = null ? WText{0} : Utf8ToWide(p.value.AsString(), false);
                const std::size_t chars = null ? 0 : b.text.size();
                if (!null) {
                    b.indicator = static_cast<SQLLEN>(chars * sizeof(SQLWCHAR));
                    b.text.push_back(0);
                }
                const SQLSMALLINT sqlType =
                    p.type == ParamType::Memo || chars > kMaxShortText ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
                rc = SQLBindParameter(stmt, index, SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType, std::max<SQLULEN>(chars, 1),
                                      0, b.text.data(), static_cast<SQLLEN>(b.text.size() * sizeof(SQLWCHAR)),
                                      &b.indicator);
                break;
            }
            case ParamType::Integer:
                b.integer = null ? 0 : p.value.AsInteger();
                rc = SQLBindParameter(stmt, index, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &b.integer, 0,
                                      &b.indicator);
                break;
            case ParamType::Float:
                b.number = null ? 0.0 : p.value.AsFloat();
                rc = SQLBindParameter(stmt, index, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &b.number, 0,
                                      &b.indicator);
                break;
            case ParamType::Currency:
                // Currency goes as decimal text with precision 19 and scale 4, so its exact value
                // reaches the server without a trip through double.
                b.narrow = null ? std::string() : CurrencyToDecimalText(p.value.AsCurrency());
                if (!null) b.indicator = static_cast<SQLLEN>(b.narrow.size());
                rc = SQLBindParameter(stmt, index, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 19, 4, b.narrow.data(),
                                      static_cast<SQLLEN>(b.narrow.size() + 1), &b.indicator);
                break;
            case ParamType::DateTime: {
                if (!null) {
                    // SQL_TIMESTAMP_STRUCT holds the fraction in nanoseconds, so 250 ms is stored
                    // as 250000000. The column size of 23 with 3 decimals declares millisecond
                    // precision.
                    const DateTimeParts t = DecodeDateTime(p.value.AsDateTime());
                    b.timestamp = SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(t.year),
                                                       static_cast<SQLUSMALLINT>(t.month),
                                                       static_cast<SQLUSMALLINT>(t.day),
                                                       static_cast<SQLUSMALLINT>(t.hour),
                                                       static_cast<SQLUSMALLINT>(t.minute),
                                                       static_cast<SQLUSMALLINT>(t.second),
                                                       static_cast<SQLUINTEGER>(t.msec) * 1000000u};
                }
                rc = SQLBindParameter(stmt, index, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3,
                                      &b.timestamp, 0, &b.indicator);
                break;
            }
            case ParamType::Boolean:
                b.bit = !null && p.value.AsBoolean() ? 1 : 0;
                rc = SQLBindParameter(stmt, index, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &b.bit, 0, &b.indicator);
                break;
        }
        // The error message names the parameter, so a type the driver rejects can be traced to its
        // source.
        if (!SQL_SUCCEEDED(rc)) {
            const Diagnostics d = ReadDiagnostics(SQL_HANDLE_STMT, stmt, wide_);
            throw EDatabaseError(Format("Parâmetro '%s': %s", p.name, MessageOf(d, "tipo não aceito pelo driver")),
                                 InfoOf(d));
        }
    }

    // All columns are described before BeginResult so the sink gets the names first. Each row
    // vector is cleared and refilled for every fetch, and AddRow gets a reference to it.
    void ReadResult(SQLHSTMT stmt, SQLSMALLINT columns, RowSink& sink) {
        std::vector<std::string> names;
        std::vector<ColumnInfo> info(static_cast<std::size_t>(columns));
        for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c)
            names.push_back(DescribeColumn(stmt, c, info[c - 1]));
        sink.BeginResult(std::move(names));
        std::vector<Value> row;
        for (;;) {
            const SQLRETURN rc = SQLFetch(stmt);
            if (rc == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(rc)) Fail(stmt);
            row.clear();
            row.reserve(info.size());
            for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c)
                row.push_back(ReadColumn(stmt, c, info[c - 1]));
            sink.AddRow(row);
        }
    }

    // The column's name (its label), type and decimal places.
    std::string DescribeColumn(SQLHSTMT stmt, SQLUSMALLINT c, ColumnInfo& ci) const {
        SQLULEN size = 0;
        SQLSMALLINT nullable = 0;
        // The lambda serves both the narrow and the wide call, with the name buffer counted in
        // characters. If the reported length fills the buffer, the buffer is grown to length+1 and
        // the call repeated once. A 300-character label gives 300 ≥ 256, then a resize to 301, and
        // the second call fits. The length is clamped to the buffer either way.
        auto describe = [&](auto name, auto call, auto toUtf8) {
            SQLSMALLINT length = 0;
            for (int attempt = 0; attempt < 2; ++attempt) {  // a second time when the name is longer
                if (!SQL_SUCCEEDED(call(stmt, c, name.data(), static_cast<SQLSMALLINT>(name.size()), &length, &ci.type,
                                        &size, &ci.decimals, &nullable)))
                    Fail(stmt);
                if (length < static_cast<SQLSMALLINT>(name.size())) break;
                name.resize(static_cast<std::size_t>(length) + 1);
            }
            return toUtf8(name.data(), std::min<std::size_t>(static_cast<std::size_t>(length), name.size() - 1));
        };
        return wide_ ? describe(WText(256), SQLDescribeColW, WideToUtf8)
                     : describe(std::vector<SQLCHAR>(256), SQLDescribeCol, NarrowToUtf8);
    }

    // Suited to fixed-size C types only: the buffer is the variable itself. It returns false when
    // the column is NULL and throws on driver failure.
    template <typename T>
    bool GetFixed(SQLHSTMT stmt, SQLUSMALLINT c, SQLSMALLINT cType, T& value) {
        SQLLEN indicator = 0;
        if (!SQL_SUCCEEDED(SQLGetData(stmt, c, cType, &value, sizeof value, &indicator))) Fail(stmt);
        return indicator != SQL_NULL_DATA;
    }

    // Reads a column of any length in pieces; false for NULL. `terminator` is the size of the
    // terminating character the driver writes after each piece (none for binary data).
    bool GetLong(SQLHSTMT stmt, SQLUSMALLINT c, SQLSMALLINT cType, std::size_t terminator, std::string& out) {
        char buffer[16384];
        // room leaves space for the terminator the driver appends to each piece. While the
        // indicator reports more than room, or no total, a full piece is appended and SQLGetData
        // is called again. With 40000 bytes and a terminator of 1, pieces of 16383 and 16383 are
        // followed by a final 7234. A final SQL_NO_DATA also ends the loop.
        const std::size_t room = sizeof buffer - terminator;
        out.clear();
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN rc = SQLGetData(stmt, c, cType, buffer, sizeof buffer, &indicator);
            if (rc == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(rc)) Fail(stmt);
            if (indicator == SQL_NULL_DATA) return false;
            if (indicator != SQL_NO_TOTAL && static_cast<std::size_t>(indicator) <= room) {
                out.append(buffer, static_cast<std::size_t>(indicator));
                break;
            }
            out.append(buffer, room);
        }
        return true;
    }

    Value ReadColumn(SQLHSTMT stmt, SQLUSMALLINT c, const ColumnInfo& ci) {
        // Each type family is read in one wide C type: every integer kind, including bit, as
        // 64-bit; every floating kind as double.
        switch (ci.type) {
            case SQL_BIT:
            case SQL_TINYINT:
            case SQL_SMALLINT:
            case SQL_INTEGER:
            case SQL_BIGINT: {
                SQLBIGINT v = 0;
                return GetFixed(stmt, c, SQL_C_SBIGINT, v) ? Value(static_cast<int64_t>(v)) : Value();
            }
            case SQL_REAL:
            case SQL_FLOAT:
            case SQL_DOUBLE: {
                double v = 0;
                return GetFixed(stmt, c, SQL_C_DOUBLE, v) ? Value(v) : Value();
            }
            case SQL_DECIMAL:
            case SQL_NUMERIC: {
                std::string text;
                if (!GetLong(stmt, c, SQL_C_CHAR, 1, text)) return Value();
                // Decimals are fetched as text. With scale 4 or less they become currency when the
                // text converts. Otherwise they become double when it parses, and the raw text is
                // kept as a last resort.
                if (ci.decimals <= 4)
                    if (auto money = DecimalTextToCurrency(text)) return Value(*money);
                double v = 0;
                return TryStrToFloat(Trim(text), v) ? Value(v) : Value(text);
            }
            case SQL_TYPE_DATE:
            case SQL_TYPE_TIMESTAMP:
            case SQL_DATE:
            case SQL_TIMESTAMP: {
                SQL_TIMESTAMP_STRUCT t{};
                if (!GetFixed(stmt, c, SQL_C_TYPE_TIMESTAMP, t)) return Value();
                TDateTime dt = 0;
                if (!TryEncodeDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second, 0, dt)) return Value();
                // Fractional seconds come back in nanoseconds and are rounded to whole
                // milliseconds before being added as a fraction of a day. A date that fails to
                // encode yields NULL.
                return Value::Date(dt + std::round(t.fraction / 1e6) / kMSecsPerDay);
            }
            case SQL_TYPE_TIME:
            case SQL_TIME:
            case kSqlSsTime2: {
                SQL_TIME_STRUCT t{};
                if (!GetFixed(stmt, c, SQL_C_TYPE_TIME, t)) return Value();
                // Times are returned as date values holding only the time of day; any fractional
                // seconds are dropped.
                return Value::Date(EncodeTime(t.hour, t.minute, t.second, 0));
            }
            case SQL_BINARY:
            case SQL_VARBINARY:
            case SQL_LONGVARBINARY: {
                std::string bytes;
                return GetLong(stmt, c, SQL_C_BINARY, 0, bytes) ? Value::Blob(std::move(bytes)) : Value();
            }
            case kSqlSsXml:
            // Any type not listed, XML included, is fetched as wide text in pieces and converted
            // to UTF-8. The byte count is divided by the unit size, and a trailing odd byte would
            // be ignored.
            default: {
                std::string bytes;
                if (!GetLong(stmt, c, SQL_C_WCHAR, sizeof(SQLWCHAR), bytes)) return Value();
                WText wide(bytes.size() / sizeof(SQLWCHAR));
                if (!wide.empty()) std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(SQLWCHAR));
                return Value(WideToUtf8(wide.data(), wide.size()));
            }
        }
    }

    std::string connectionString_;
    DriverKind kind_;
    bool wide_;
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
};

// Quoting is needed when the value starts or ends with a space or control character, or holds any
// of ; { } =. An empty value is written bare.
bool NeedsBraces(std::string_view value) {
    if (value.empty()) return false;
    if (static_cast<unsigned char>(value.front()) <= ' ' || static_cast<unsigned char>(value.back()) <= ' ') return true;
    return value.find_first_of(";{}=") != std::string_view::npos;
}

}  // namespace

// Inside braces each closing brace is doubled. For example, a;b} becomes {a;b}}}.
std::string OdbcConnectionValue(std::string_view value) {
    if (!NeedsBraces(value)) return std::string(value);
    return "{" + ReplaceAll(value, "}", "}}") + "}";
}

// The driver name is always braced. A non-zero port is appended to the server after a comma, as in
// host,1433. UID and PWD are added only when a user is given. Extra pairs follow in the map's
// order, with only their values quoted.
std::string BuildSqlServerConnectionString(const SqlServerParams& p) {
    std::string s = "DRIVER={" + ReplaceAll(p.driver, "}", "}}") + "}";
    std::string server = p.server;
    if (p.port != 0) server += "," + std::to_string(p.port);
    s += ";SERVER=" + OdbcConnectionValue(server);
    s += ";DATABASE=" + OdbcConnectionValue(p.database);
    if (!p.user.empty()) {
        s += ";UID=" + OdbcConnectionValue(p.user);
        s += ";PWD=" + OdbcConnectionValue(p.password);
    }
    for (const auto& [key, value] : p.extra) s += ";" + key + "=" + OdbcConnectionValue(value);
    return s;
}

std::shared_ptr<Connection> NewSqlServerConnection(const SqlServerParams& params, int commandTimeoutMs) {
    return std::make_shared<OdbcConnection>(BuildSqlServerConnectionString(params), DriverKind::SqlServer,
                                            OdbcCalls::Wide, commandTimeoutMs);
}

std::shared_ptr<Connection> NewOdbcConnection(std::string connectionString, DriverKind kind, OdbcCalls calls,
                                              int commandTimeoutMs) {
    return std::make_shared<OdbcConnection>(std::move(connectionString), kind, calls, commandTimeoutMs);
}

// Returns null for connections of another class as well as for an unopened ODBC connection.
void* OdbcNativeHandle(Connection& connection) {
    auto* odbc = dynamic_cast<OdbcConnection*>(&connection);
    return odbc ? odbc->NativeHandle() : nullptr;
}

}  // namespace plat::db
