/*
 * Check-digit validators for CNPJ, CPF and GTIN, plus a GS1 prefix filter. They share a weighted
 * modulo-11 helper and a test for repeated characters. Inputs must already be bare, with no
 * punctuation or blanks: a wrong length is rejected before any digit is read.
 */
#include "nfe/model/documentos.h"

#include <algorithm>
#include <string>

#include "platform/text.h"

namespace nfe::doc {

namespace {

// Each character counts as its code minus '0' times its weight; pesos needs at least s.size()
// entries. A remainder below 2 gives digit 0, otherwise 11 minus it. E.g. a sum of 100 leaves
// remainder 1 and gives 0; a sum of 105 leaves 6 and gives 5.
int Modulo11(std::string_view s, const int* pesos) {
    int soma = 0;
    for (std::size_t i = 0; i < s.size(); ++i) soma += (s[i] - '0') * pesos[i];
    const int r = soma % 11;
    return r < 2 ? 0 : 11 - r;
}

bool Repetido(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [&](char c) { return c == s.front(); });
}

bool Digito(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool CnpjValido(std::string_view entrada) {
    if (entrada.size() != 14) return false;
    // Uppercasing lets lowercase letters pass the letter test. A letter then weighs its code minus
    // 48 in Modulo11, e.g. 'A' counts as 17.
    const std::string cnpj = plat::UpperAscii(entrada);
    for (std::size_t i = 0; i < 12; ++i)
        if (!Digito(cnpj[i]) && !(cnpj[i] >= 'A' && cnpj[i] <= 'Z')) return false;
    // The two check positions must be digits, and a text of one repeated character is rejected
    // even when its digits would compute.
    if (!Digito(cnpj[12]) || !Digito(cnpj[13]) || Repetido(cnpj)) return false;
    static const int p1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int p2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    const std::string_view v(cnpj);
    return Modulo11(v.substr(0, 12), p1) == cnpj[12] - '0' && Modulo11(v.substr(0, 13), p2) == cnpj[13] - '0';
}

bool CpfValido(std::string_view cpf) {
    if (cpf.size() != 11 || !plat::IsAllDigits(cpf) || Repetido(cpf)) return false;
    static const int p1[] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int p2[] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    return Modulo11(cpf.substr(0, 9), p1) == cpf[9] - '0' && Modulo11(cpf.substr(0, 10), p2) == cpf[10] - '0';
}

bool GtinValido(std::string_view gtin) {
    const auto n = gtin.size();
    if ((n != 8 && n != 12 && n != 13 && n != 14) || !plat::IsAllDigits(gtin)) return false;
    int soma = 0;
    // weights 3, 1, 3, ... from the digit left of the check digit
    for (std::size_t i = 0; i + 1 < n; ++i) soma += (gtin[n - 2 - i] - '0') * (i % 2 == 0 ? 3 : 1);
    return (10 - soma % 10) % 10 == gtin[n - 1] - '0';
}

bool PrefixoGtinValido(std::string_view gtin) {
    if (!plat::IsAllDigits(gtin) || gtin.size() < 8) return false;
    // the GS1 prefix is read on the GTIN-13 form
    std::string g13 = gtin.size() == 14 ? std::string(gtin.substr(1)) : plat::ZeroFill(gtin, 13);
    if (gtin.size() == 8) return true;  // GTIN-8 prefixes are not assigned by range here
    // The prefix is compared as a number, so the ranges 20-29 and 40-49 stand for the written
    // prefixes 020-029 and 040-049.
    const int p = std::stoi(g13.substr(0, 3));
    if ((p >= 20 && p <= 29) || (p >= 40 && p <= 49) || (p >= 200 && p <= 299)) return false;
    if (p >= 140 && p <= 199) return false;
    if (p >= 980) return false;
    return true;
}

}  // namespace nfe::doc
