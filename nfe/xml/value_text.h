#pragma once
// Date, time and whole-number texts of the fiscal documents read into values.
#include <cstdint>
#include <string_view>

#include "platform/datetime.h"

namespace nfe::xml {

enum class DateOrder { YMD, DMY, MDY };

// The reading of every date and date-time field: letter case ignored, "Z" removed, a
// "T" (or a blank) between date and time, "-" or "/" between the date parts, a UTC offset
// or a fraction of a second after the seconds ignored (the time stays as written). A date
// of two parts gets day 1; year "0000" gives 0; an empty text gives 0. The digit-only
// forms YYYYMMDD and YYYYMMDDhhnnss are read too. Raises plat::EConvertError when the
// text is no date.
plat::TDateTime TextToDateTime(std::string_view text, DateOrder order);

// The date order that a format such as "dd/mm/yyyy" spells (YMD when it says nothing).
DateOrder DateOrderOf(std::string_view format);

// The whole number of a field's text: its digits, every other character dropped, negative
// when the text begins with "-"; 0 when there are no digits or the number does not fit.
int32_t TextToInt(std::string_view text);
int64_t TextToInt64(std::string_view text);

}  // namespace nfe::xml
