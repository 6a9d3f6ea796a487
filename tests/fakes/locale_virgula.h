#pragma once
#include <clocale>
#include <cstdlib>
#include <string>

#include "process.h"

namespace fakes {

// The process's numbers written the Brazilian way (decimal comma), as under a window toolkit
// that takes the user's locale, for as long as the object lives. The locale is compiled into a
// scratch folder from the system's definitions; Active() is false where they are missing.
class LocaleComVirgula {
public:
    LocaleComVirgula() {
        const std::string pasta = fakes::NewScratchFolder("locale");
        if (fakes::RunCommand({"localedef", "-i", "pt_BR", "-f", "UTF-8", pasta + "/pt_BR.UTF-8"}).exitCode != 0) return;
        setenv("LOCPATH", pasta.c_str(), 1);
        ativo_ = std::setlocale(LC_NUMERIC, "pt_BR.UTF-8") != nullptr;
    }
    ~LocaleComVirgula() {
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
    }
    bool Active() const { return ativo_; }

private:
    bool ativo_ = false;
};

}  // namespace fakes
