#pragma once
// The access key of an electronic fiscal document: 44 characters (state code, YYMM,
// issuer CNPJ/CPF, model, series, number, issuing form, numeric code, check digit). Every
// function takes the key with or without a prefix such as "NFe" (RetirarPrefixoChave).
// The CNPJ field may hold letters (alphanumeric CNPJ); they enter the check digit as
// their character code minus 48.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/datetime.h"

// cNF 0 or -1 draws a random numeric code; a cNF below -1 writes 0 (a note whose code
// really is "00000000" is read with such a mark). cSite -1: no site digit (the numeric code
// takes 8 digits), else the site digit and a 7-digit code.
std::string GerarChaveAcesso(int cUF, plat::TDateTime dataEmissao, std::string_view cnpjCpf, int modelo,
                             int serie, int nNF, int tpEmis, int cNF, int cSite = -1);
// A random code of `digitos` digits (1 to 9) that is neither `numero` nor one of the
// forbidden codes of that width (repeated digits, ascending runs).
int GerarCodigoNumerico(int numero, int digitos = 8);
// The check digit of the first 43 characters; false (digit 0) when the key does not have
// exactly 43 characters.
bool CalcularDVChave(std::string_view chave, int& digito);
bool ValidarChave(std::string_view chave);
// From the first two adjacent digits to the end; empty when there are none.
std::string RetirarPrefixoChave(std::string_view chave);
bool ValidarCodigoUF(int cUF);
bool ValidarAAMM(std::string_view aamm);

int ExtrairUFChave(std::string_view chave);
std::string ExtrairModeloChave(std::string_view chave);
int ExtrairSerieChave(std::string_view chave);
int ExtrairTipoEmissaoChave(std::string_view chave);
// The numeric code; 0 for a key it cannot be read from.
int ExtrairCodigoChave(std::string_view chave);
int ExtrairDigitoChave(std::string_view chave);
std::string ExtrairCNPJCPFChave(std::string_view chave);
