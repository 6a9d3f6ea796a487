/*
 * Builds the SQL text of inserts and translates T-SQL to SQLite, so that one statement serves both
 * drivers. InsertValues and InsertSelect add a statement to a Query line by line, wrapping column
 * and value lists through Lista and passing the header, select and values through ParaSqlite when
 * the driver is SQLite. ParaSqlite runs Tradutor, a single forward scan that copies literals and
 * comments untouched, recurses into each parenthesis and rewrites a fixed set of T-SQL words.
 * NumeroComPonto and NomeParametro turn a number into SQL text and a column title into a parameter
 * name.
 */
#include "pos/sql_dialeto.h"

#include <cctype>
#include <charconv>

#include "platform/text.h"

namespace pos::sql {

// SQLite expression for NEWID(): random hex groups of 8, 4, 4, 4 and 12 digits, the third starting
// with '4' and the fourth with one of 8, 9, A or B, as in a random GUID.
const std::string_view kNovoGuidSqlite =
    "(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-' || "
    "substr('89AB', 1 + abs(random() % 4), 1) || substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6)))";

// Joins the items with ", " into lines that start with recuo and stay within kLargura characters.
// The last item gets fim instead of a comma. For {"a","b"}, recuo "  " and fim ")" the result is
// the single line "  a, b)".
std::vector<std::string> Lista(const std::vector<std::string>& itens, std::string_view recuo, std::string_view fim) {
    constexpr std::size_t kLargura = 110;
    std::vector<std::string> linhas;
    std::string linha(recuo);
    for (std::size_t i = 0; i < itens.size(); ++i) {
        const std::string item = itens[i] + (i + 1 < itens.size() ? "," : std::string(fim));
        // A line is broken only when it already holds an item, so an item longer than the width
        // stands alone on an overlong line rather than leaving an empty one.
        if (linha.size() > recuo.size() && linha.size() + 1 + item.size() > kLargura) {
            linhas.push_back(linha);
            linha = std::string(recuo);
        }
        if (linha.size() > recuo.size()) linha += ' ';
        linha += item;
    }
    // With no items the result is still one line, recuo followed by fim, so a list closed by ")"
    // still closes.
    if (linha.size() > recuo.size() || itens.empty()) linhas.push_back(linha + (itens.empty() ? std::string(fim) : ""));
    return linhas;
}

namespace {

std::vector<std::string> Colunas(std::span<const ColunaValor> colunas) {
    std::vector<std::string> out;
    for (const auto& c : colunas) out.emplace_back(c.coluna);
    return out;
}

// Values are SQL expressions, not data, so on SQLite each goes through the same translation as the
// statement text.
std::vector<std::string> Valores(std::span<const ColunaValor> colunas, plat::db::DriverKind kind) {
    std::vector<std::string> out;
    for (const auto& c : colunas)
        out.push_back(kind == plat::db::DriverKind::Sqlite ? ParaSqlite(c.valor) : std::string(c.valor));
    return out;
}

void AddLinhas(plat::db::Query& query, const std::vector<std::string>& linhas) {
    for (const auto& l : linhas) query.Add(l);
}

}  // namespace

// Adds the header, the column list closed by ")", "VALUES (" and the value list closed by ")".
void InsertValues(plat::db::Query& query, std::string_view cabecalho, std::span<const ColunaValor> colunas,
                  plat::db::DriverKind kind) {
    query.Add(kind == plat::db::DriverKind::Sqlite ? ParaSqlite(cabecalho) : std::string(cabecalho));
    AddLinhas(query, Lista(Colunas(colunas), "  ", ")"));
    query.Add("VALUES (");
    AddLinhas(query, Lista(Valores(colunas, kind), "  ", ")"));
}

// Adds the header, the column list closed by ")", the select text and the value list left open, so
// the caller can follow it with FROM and the other source clauses.
void InsertSelect(plat::db::Query& query, std::string_view cabecalho, std::span<const ColunaValor> colunas,
                  std::string_view select, plat::db::DriverKind kind) {
    query.Add(kind == plat::db::DriverKind::Sqlite ? ParaSqlite(cabecalho) : std::string(cabecalho));
    AddLinhas(query, Lista(Colunas(colunas), "    ", ")"));
    if (kind == plat::db::DriverKind::Sqlite) {
        // the row limit of a TOP goes after the source clauses, which the caller adds
        std::string s(select);
        // The uppercased copy has the same length, so its positions apply to s. Only the first
        // "TOP " is removed, together with the digits after it.
        const auto top = plat::UpperAscii(s).find("TOP ");
        if (top != std::string::npos) {
            auto end = top + 4;
            while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
            s.erase(top, end - top);
            s = plat::TrimRight(s);
        }
        query.Add(s);
    } else {
        query.Add(select);
    }
    AddLinhas(query, Lista(Valores(colunas, kind), "    ", ""));
}

// ---- T-SQL to SQLite ----

namespace {

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#'; }

// Rewrites T-SQL into SQLite in one left-to-right pass over t_, with pos_ as the cursor. Every
// parenthesis is handled by a nested Grupo, so each group keeps its own pending LIMIT.
class Tradutor {
public:
    explicit Tradutor(std::string_view text) : t_(text) {}

    // Grupo stops at a ')' with no matching '('. That character is copied and the scan resumes, so
    // the whole text is always consumed.
    std::string Tudo() {
        std::string out = Grupo(false);
        while (pos_ < t_.size()) {  // a ')' without its '(' is copied
            out += t_[pos_++];
            out += Grupo(false);
        }
        return out;
    }

private:
    // Copies a string, a [name], a "name" or a comment starting at pos_, when one does.
    bool Literal(std::string& out) {
        // A doubled quote inside '..' or "..." continues the literal; a [name] ends at its first
        // ']'. An unterminated literal or block comment runs to the end of the text. A -- comment
        // stops before its newline, which is then copied as ordinary text.
        const char c = t_[pos_];
        std::size_t end = pos_;
        if (c == '\'' || c == '"' || c == '[') {
            const char close = c == '[' ? ']' : c;
            end = pos_ + 1;
            while (end < t_.size()) {
                if (t_[end] == close) {
                    if (close != ']' && end + 1 < t_.size() && t_[end + 1] == close) {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            end = std::min(end + 1, t_.size());
        } else if (c == '-' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '-') {
            end = t_.find('\n', pos_);
            if (end == std::string_view::npos) end = t_.size();
        } else if (c == '/' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '*') {
            end = t_.find("*/", pos_ + 2);
            end = end == std::string_view::npos ? t_.size() : end + 2;
        } else {
            return false;
        }
        out.append(t_.substr(pos_, end - pos_));
        pos_ = end;
        return true;
    }

    std::size_t SkipBlanks(std::size_t p) const {
        while (p < t_.size() && std::isspace(static_cast<unsigned char>(t_[p]))) ++p;
        return p;
    }

    std::string Word() {
        const std::size_t start = pos_;
        while (pos_ < t_.size() && IsWordChar(t_[pos_])) ++pos_;
        return std::string(t_.substr(start, pos_ - start));
    }

    // Case-insensitive test of the text after any blanks from p. This is how a function name is
    // told from a column of the same name.
    bool NextIs(std::size_t p, std::string_view what) const {
        p = SkipBlanks(p);
        return plat::SameText(t_.substr(p, what.size()), what);
    }

    // The arguments of the parenthesis at pos_ (which is '('), translated; pos_ ends past ')'.
    std::vector<std::string> Argumentos() {
        ++pos_;
        std::vector<std::string> args;
        for (;;) {
            args.push_back(Grupo(true));
            if (pos_ < t_.size() && t_[pos_] == ',') {
                ++pos_;
                continue;
            }
            break;
        }
        if (pos_ < t_.size() && t_[pos_] == ')') ++pos_;
        return args;
    }

    // Text up to the ')' that closes the group (not consumed) or, with `stopAtComma`, up to a
    // comma at this level; at the end of the group a pending TOP becomes LIMIT.
    std::string Grupo(bool stopAtComma) {
        std::string out;
        std::string limit;
        while (pos_ < t_.size()) {
            const char c = t_[pos_];
            if (c == ')') break;
            if (stopAtComma && c == ',') break;
            // The [dbo]. prefix is dropped in any letter case.
            if (c == '[' && plat::SameText(t_.substr(pos_, 6), "[dbo].")) {
                pos_ += 6;
                continue;
            }
            if (Literal(out)) continue;
            // Nested so that a TOP inside a subquery becomes a LIMIT inside that subquery's
            // parentheses. A group left open at the end of the text gets no closing ')'.
            if (c == '(') {
                ++pos_;
                const std::string inner = Grupo(false);
                const bool fechado = pos_ < t_.size() && t_[pos_] == ')';
                if (fechado) ++pos_;
                out += "(" + inner + (fechado ? ")" : "");
                continue;
            }
            if (!IsWordChar(c)) {
                out += c;
                ++pos_;
                continue;
            }
            // a word; N'..' is a Unicode string
            if ((c == 'N' || c == 'n') && pos_ + 1 < t_.size() && t_[pos_ + 1] == '\'' &&
                (pos_ == 0 || !IsWordChar(t_[pos_ - 1]))) {
                // Only the N is dropped; the next pass copies the string through Literal. A word
                // character just before the N, as in a name ending in N, rules this out.
                ++pos_;
                continue;
            }
            const std::size_t wordStart = pos_;
            const std::string word = Word();
            const std::string upper = plat::UpperAscii(word);
            // The parenthesis and its arguments are consumed and thrown away.
            if (upper == "NEWID" && NextIs(pos_, "(")) {
                pos_ = SkipBlanks(pos_);
                Argumentos();
                out += kNovoGuidSqlite;
            } else if (upper == "ISNULL" && NextIs(pos_, "(")) {
                // Only the name changes; the parenthesis and its arguments are translated by the
                // following passes.
                out += "ifnull";
            } else if (upper == "ROUND" && NextIs(pos_, "(")) {
                // ROUND(x, 2, 1) becomes (CAST(round((x) * 100, 6) AS INTEGER) / 100.0). For x =
                // 0.29 that gives 28.999999999999996, then 29.0, then 29, then 0.29. Any other
                // call keeps at most its first two arguments.
                pos_ = SkipBlanks(pos_);
                const auto args = Argumentos();
                if (args.size() == 3 && plat::Trim(args[2]) != "0") {
                    // truncation toward zero; the rounding to six places first takes off the
                    // binary noise of REAL values (0.29 * 100 is 28.999999999999996)
                    const std::string escala = Escala(plat::Trim(args[1]));
                    out += "(CAST(round((" + args[0] + ") * " + escala + ", 6) AS INTEGER) / " + escala + ".0)";
                } else {
                    out += "round(";
                    for (std::size_t i = 0; i < args.size() && i < 2; ++i) out += (i ? "," : "") + args[i];
                    out += ")";
                }
            } else if (upper == "DATEPART" && NextIs(pos_, "(")) {
                pos_ = SkipBlanks(pos_);
                const auto args = Argumentos();
                const std::string part = plat::UpperAscii(plat::Trim(args.empty() ? "" : args[0]));
                // HOUR, MINUTE and DAY have their own formats; any other part, including a missing
                // one, is read as the year.
                const char* fmt = part == "HOUR" ? "%H" : part == "MINUTE" ? "%M" : part == "DAY" ? "%d" : "%Y";
                out += std::string("CAST(strftime('") + fmt + "'," + (args.size() > 1 ? args[1] : "") + ") AS INTEGER)";
            } else if (upper == "WITH" && NextIs(pos_, "(") && NextIs(t_.find('(', pos_) + 1, "NOLOCK")) {
                // The whole (NOLOCK) hint is skipped, together with the blanks already written
                // before WITH.
                const std::size_t close = t_.find(')', pos_);
                pos_ = close == std::string_view::npos ? t_.size() : close + 1;
                while (!out.empty() && out.back() == ' ') out.pop_back();
            } else if (upper == "DBO" && pos_ < t_.size() && t_[pos_] == '.') {
                // A bare dbo. prefix is dropped; a dbo that is not followed by '.' falls through
                // to nothing here.
                ++pos_;
            } else if (upper == "INSERT" && !NextIs(pos_, "INTO")) {
                // T-SQL allows INSERT without INTO; SQLite needs it.
                out += word + " INTO";
            } else if (upper == "SELECT") {
                // "SELECT DISTINCT TOP 5 a" is written as "SELECT DISTINCT a" and ends with "
                // LIMIT 5" when its group ends. A TOP with no digits is left for the passes that
                // follow.
                out += word;
                std::size_t p = SkipBlanks(pos_);
                std::string distinct;
                if (plat::SameText(t_.substr(p, 8), "DISTINCT") && (p + 8 >= t_.size() || !IsWordChar(t_[p + 8]))) {
                    distinct = std::string(t_.substr(p, 8));
                    p = SkipBlanks(p + 8);
                }
                if (plat::SameText(t_.substr(p, 3), "TOP") && p + 3 < t_.size() && !IsWordChar(t_[p + 3])) {
                    std::size_t q = SkipBlanks(p + 3);
                    std::size_t d = q;
                    while (d < t_.size() && std::isdigit(static_cast<unsigned char>(t_[d]))) ++d;
                    if (d > q) {
                        limit = std::string(t_.substr(q, d - q));
                        if (!distinct.empty()) out += " " + distinct;
                        pos_ = d;
                        continue;
                    }
                }
            } else {
                out.append(t_.substr(wordStart, pos_ - wordStart));
            }
        }
        // The limit goes at the end of the group, after its FROM, WHERE and ORDER BY, once
        // trailing blanks and newlines are trimmed.
        if (!limit.empty()) {
            while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
            out += " LIMIT " + limit;
        }
        return out;
    }

    // "2" gives "100". Text that is not a number counts as 2 places, and zero or fewer places give
    // "1".
    static std::string Escala(const std::string& casas) {
        std::string escala = "1";
        for (int i = 0; i < plat::StrToIntDef(casas, 2); ++i) escala += '0';
        return escala;
    }

    std::string_view t_;
    std::size_t pos_ = 0;
};

// Replaces the accented Portuguese letters, each a multi-byte UTF-8 sequence, with their plain
// ASCII letters, keeping upper and lower case.
std::string SemAcentos(std::string_view s) {
    static const std::pair<std::string_view, char> kMapa[] = {
        {"á", 'a'}, {"à", 'a'}, {"â", 'a'}, {"ã", 'a'}, {"é", 'e'}, {"ê", 'e'}, {"í", 'i'}, {"ó", 'o'},
        {"ô", 'o'}, {"õ", 'o'}, {"ú", 'u'}, {"ç", 'c'}, {"Á", 'A'}, {"À", 'A'}, {"Â", 'A'}, {"Ã", 'A'},
        {"É", 'E'}, {"Ê", 'E'}, {"Í", 'I'}, {"Ó", 'O'}, {"Ô", 'O'}, {"Õ", 'O'}, {"Ú", 'U'}, {"Ç", 'C'},
    };
    std::string out(s);
    for (const auto& [from, to] : kMapa) out = plat::ReplaceAll(out, from, std::string(1, to));
    return out;
}

}  // namespace

// Comments and quoted text pass through unchanged.
std::string ParaSqlite(std::string_view tsql) { return Tradutor(tsql).Tudo(); }

// 0.1 gives "0.1" and 1e20 gives "100000000000000000000", never a decimal comma or an exponent.
std::string NumeroComPonto(double valor) {
    // to_chars ignores the locale; the fixed form is the shortest that reads back the same
    char texto[400];
    const auto fim = std::to_chars(texto, texto + sizeof texto, valor, std::chars_format::fixed);
    return std::string(texto, fim.ptr);
}

// Turns a column title into a camelCase name: "Nº Cupom" becomes "numeroCupom" and
// "ValorICMSTotal" becomes "valorIcmsTotal". A title with no letters or digits gives "".
std::string NomeParametro(std::string_view coluna) {
    std::string s = plat::ReplaceAll(coluna, "Nº", "Numero ");
    s = SemAcentos(s);
    // words: runs of letters and digits, split again where a capital starts a new word
    std::vector<std::string> palavras;
    std::string atual;
    auto fecha = [&] {
        if (!atual.empty()) palavras.push_back(atual);
        atual.clear();
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (!std::isalnum(c)) {
            fecha();
            continue;
        }
        if (!atual.empty() && std::isupper(c)) {
            const unsigned char antes = static_cast<unsigned char>(atual.back());
            const bool depoisMinuscula = i + 1 < s.size() && std::islower(static_cast<unsigned char>(s[i + 1]));
            if (std::islower(antes) || std::isdigit(antes) || (std::isupper(antes) && depoisMinuscula)) fecha();
        }
        atual += static_cast<char>(c);
    }
    fecha();
    std::string out;
    // Every word is lowercased, then each one after the first gets a capital initial. Words are
    // never empty, so p[0] exists.
    for (std::size_t i = 0; i < palavras.size(); ++i) {
        std::string p = plat::LowerAscii(palavras[i]);
        if (i > 0) p[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
        out += p;
    }
    return out;
}

}  // namespace pos::sql
