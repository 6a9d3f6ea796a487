#pragma once
// The process-wide time zone of the NF-e date-times, fixed for a test's length.
#include <string>

#include "nfe/model/fuso_horario.h"

namespace testing_nfe {

// The configured zone for the object's length (an offset such as "-03:00"), then the one
// before it.
class FusoFixo {
public:
    explicit FusoFixo(std::string offset = "-03:00") : antes_(nfe::tz::Configuracao()) {
        nfe::tz::Configuracao().ModoDeteccao(TTimeZoneModoDeteccao::tzManual).TimeZoneStr(std::move(offset));
    }
    ~FusoFixo() { nfe::tz::Configuracao().Assign(antes_); }
    FusoFixo(const FusoFixo&) = delete;
    FusoFixo& operator=(const FusoFixo&) = delete;

private:
    TTimeZoneConf antes_;
};

}  // namespace testing_nfe
