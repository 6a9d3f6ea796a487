#pragma once
// Reading SQL text and the value texts the drivers exchange.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "platform/money.h"

namespace plat::db {

// The text with every ":name" parameter replaced by "?", the names in order of appearance
// (repeated as often as they appear) and the offset of each "?" in the new text.
// Not parameters: a colon inside '...' or "..." or [...], inside -- and /* */ comments, and a
// colon not followed by a letter or an underscore. Names are letters (accented ones too), digits
// and underscores.
struct ParsedSql {
    std::string sql;
    std::vector<std::string> names;
    std::vector<std::size_t> markers;
};
ParsedSql ParseNamedParams(std::string_view text);

// Splits a SQLite text into its statements (as [begin, end) offsets), for a driver that takes
// one statement per call. A statement ends at a ';' outside literals and comments that
// completes it (so the ';' inside a trigger's body does not end the trigger). Pieces holding
// only blanks and comments are left out.
struct Piece {
    std::size_t begin = 0, end = 0;
};
std::vector<Piece> SplitSqliteStatements(std::string_view sql);

// Date-time as text in the stored form "yyyy-mm-dd hh:nn:ss.zzz".
std::string DateTimeToSqlText(TDateTime dt);
// Reads "yyyy-mm-dd", "yyyy-mm-dd hh:nn", "yyyy-mm-dd hh:nn:ss" and a fraction of any length,
// with ' ' or 'T' between date and time; "hh:nn[:ss[.f]]" alone gives a time of day.
std::optional<TDateTime> SqlTextToDateTime(std::string_view text);

// Decimal text ("-12.3456", "7", "1e3" is refused) to money, rounded half away from zero to
// four decimals; nothing when the text is not a plain decimal number.
std::optional<Currency> DecimalTextToCurrency(std::string_view text);
// Money as decimal text with four decimals ("12.3400").
std::string CurrencyToDecimalText(Currency value);

}  // namespace plat::db
