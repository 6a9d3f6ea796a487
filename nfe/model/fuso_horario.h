#pragma once
// The time-zone setting of the date utilities and the UTC offset of a state. The setting
// is process-wide: the notes collection copies the component's setting into it before it
// generates a document.
#include <string>
#include <string_view>

#include "platform/datetime.h"

enum class TTimeZoneModoDeteccao { tzSistema, tzPCN, tzManual };

class TTimeZoneConf {
public:
    TTimeZoneModoDeteccao ModoDeteccao() const { return modo_; }
    TTimeZoneConf& ModoDeteccao(TTimeZoneModoDeteccao v) { modo_ = v; return *this; }
    // An offset text such as "-03:00", used by tzManual.
    const std::string& TimeZoneStr() const { return str_; }
    TTimeZoneConf& TimeZoneStr(std::string v) { str_ = std::move(v); return *this; }
    void Assign(const TTimeZoneConf& o) { *this = o; }

private:
    TTimeZoneModoDeteccao modo_ = TTimeZoneModoDeteccao::tzSistema;
    std::string str_;
};

namespace nfe::tz {

// The process-wide setting.
TTimeZoneConf& Configuracao();

// The legal offset of a state in minutes (Brasília: -180; AM, MT, MS, RO, RR: -240;
// AC: -300); -180 for an unknown abbreviation.
int OffsetEstadoMinutos(std::string_view uf);
// "-03:00" and the like.
std::string FormatarOffset(int minutos);
// Reads "-03:00", "+0530" or "-3"; false when the text is none of these.
bool LerOffset(std::string_view texto, int& minutos);

// The offset for a date-time of a state under a setting: the machine's at that moment
// (tzSistema), the state's (tzPCN) or the hand-set text (tzManual; the machine's when
// that does not read).
std::string GetUTC(std::string_view uf, plat::TDateTime dataHora, const TTimeZoneConf& conf = Configuracao());

}  // namespace nfe::tz

// The current date and time in the configured zone: the machine's local time (tzSistema),
// or the current time moved to the state's zone (tzPCN) or to the hand-set zone (tzManual).
plat::TDateTime DataHoraNoFusoConfigurado(const TTimeZoneConf& conf, std::string_view uf);
