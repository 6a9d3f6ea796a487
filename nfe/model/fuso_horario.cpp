/*
 * Turns the time-zone setting into UTC offsets and current times. It offers a fixed state table, a
 * formatter and a parser for signed hour-minute offsets, and two consumers that choose the offset
 * by the setting's detection mode. The process-wide setting is a function-local static created on
 * first use and shared by every caller that takes the default.
 */
#include "nfe/model/fuso_horario.h"

#include <cstdlib>

#include "platform/clock.h"
#include "platform/format.h"
#include "platform/text.h"

namespace nfe::tz {

TTimeZoneConf& Configuracao() {
    static TTimeZoneConf conf;
    return conf;
}

int OffsetEstadoMinutos(std::string_view uf) {
    // Blanks and letter case are ignored, so " ac " finds Acre.
    const std::string u = plat::UpperAscii(plat::Trim(uf));
    if (u == "AC") return -300;
    if (u == "AM" || u == "MT" || u == "MS" || u == "RO" || u == "RR") return -240;
    return -180;
}

std::string FormatarOffset(int minutos) {
    const char sinal = minutos < 0 ? '-' : '+';
    const int m = std::abs(minutos);
    // The sign is taken before the absolute value: -180 gives "-03:00", 330 gives "+05:30" and 0
    // gives "+00:00".
    return plat::Format("%c%02d:%02d", sinal, m / 60, m % 60);
}

bool LerOffset(std::string_view texto, int& minutos) {
    std::string t = plat::Trim(texto);
    if (t.empty() || (t[0] != '+' && t[0] != '-')) return false;
    const int sinal = t[0] == '-' ? -1 : 1;
    t.erase(0, 1);
    // Three shapes are read: "hh:mm", exactly four characters as "hhmm", or the whole rest as
    // hours with minutes 0. So "-3" gives -180 and "+0530" gives 330.
    std::string h = t, m = "0";
    if (const auto c = t.find(':'); c != std::string::npos) {
        h = t.substr(0, c);
        m = t.substr(c + 1);
    } else if (t.size() == 4) {
        h = t.substr(0, 2);
        m = t.substr(2);
    }
    if (!plat::IsAllDigits(h) || !plat::IsAllDigits(m) || h.size() > 2 || m.size() > 2) return false;
    const int hh = std::atoi(h.c_str()), mm = std::atoi(m.c_str());
    // Hours above 14 or minutes above 59 are refused, and minutos is left untouched.
    if (hh > 14 || mm > 59) return false;
    minutos = sinal * (hh * 60 + mm);
    return true;
}

std::string GetUTC(std::string_view uf, plat::TDateTime dataHora, const TTimeZoneConf& conf) {
    switch (conf.ModoDeteccao()) {
        case TTimeZoneModoDeteccao::tzPCN:
            return FormatarOffset(OffsetEstadoMinutos(uf));
        case TTimeZoneModoDeteccao::tzManual: {
            int m = 0;
            if (LerOffset(conf.TimeZoneStr(), m)) return FormatarOffset(m);
            break;
        }
        case TTimeZoneModoDeteccao::tzSistema:
            break;
    }
    // Reached for tzSistema and for a hand-set text that does not read. The machine's offset is
    // asked at dataHora itself, not at the current moment.
    return FormatarOffset(plat::LocalUtcOffsetMinutes(dataHora));
}

}  // namespace nfe::tz

plat::TDateTime DataHoraNoFusoConfigurado(const TTimeZoneConf& conf, std::string_view uf) {
    const plat::TDateTime agora = plat::Now();
    int destino = 0;
    switch (conf.ModoDeteccao()) {
        case TTimeZoneModoDeteccao::tzSistema:
            return agora;
        case TTimeZoneModoDeteccao::tzPCN:
            destino = nfe::tz::OffsetEstadoMinutos(uf);
            break;
        case TTimeZoneModoDeteccao::tzManual:
            if (!nfe::tz::LerOffset(conf.TimeZoneStr(), destino)) return agora;
            break;
    }
    // Now is converted to UTC, then the target offset is added as a fraction of a 1440-minute day.
    // E.g. -180 minutes subtracts 0.125 day.
    return plat::LocalToUTC(agora) + destino / 1440.0;
}
