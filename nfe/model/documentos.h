#pragma once
// Check-digit rules of the Brazilian document numbers the fiscal layout carries.
#include <string_view>

namespace nfe::doc {

// A CNPJ of 14 characters: twelve letters or digits (the alphanumeric CNPJ) and two check
// digits (modulo 11, each character worth its code minus 48). Punctuation is not accepted
// here; callers strip it. An empty text and repeated characters ("000...0") are rejected.
bool CnpjValido(std::string_view cnpj);
// A CPF of 11 digits with its two check digits; repeated digits are rejected.
bool CpfValido(std::string_view cpf);
// A GTIN-8, -12, -13 or -14 whose last digit is its modulo-10 check digit.
bool GtinValido(std::string_view gtin);
// The GS1 prefix of a GTIN: not a prefix of restricted circulation (020-029, 040-049,
// 200-299), coupons (980-999) or the unassigned 140-199.
bool PrefixoGtinValido(std::string_view gtin);

}  // namespace nfe::doc
