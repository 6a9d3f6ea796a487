#pragma once
// Where a company's digital certificate (PFX) is kept in the program folder.
#include <string>

class TZarpelModeloEmpresa;

// PathEmpresas + "<CNPJ digits>_<state-registration digits, or ISENTO>\Cert\<CNPJ digits>.pfx",
// with native separators. Only digits and the fixed words reach the path, so no stored value
// can lead it out of the companies folder.
std::string CaminhoCertificado(const TZarpelModeloEmpresa& empresa);
