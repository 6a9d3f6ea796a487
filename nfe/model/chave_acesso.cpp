/*
 * Builds, checks and takes apart the 44-character access key. GerarChaveAcesso writes each field
 * at a fixed width with Campo, draws the numeric code when asked and appends the digit from
 * CalcularDVChave. ValidarChave recomputes that digit and checks the state code, YYMM and issuer
 * document. Every reader first strips any prefix with RetirarPrefixoChave and then reads fixed
 * 1-based positions with Parte, so a short or malformed key gives empty fields and 0 rather than
 * an error.
 */
#include "nfe/model/chave_acesso.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "nfe/model/documentos.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

// Characters `ini` to `fim` (from 1) of the key; what lies beyond the text is empty.
std::string_view Parte(std::string_view s, std::size_t ini, std::size_t fim) {
    // ini counts from 1, and substr stops at the end of the text, so a range that runs past it
    // comes back shorter rather than padded.
    if (ini < 1 || ini > s.size()) return {};
    return s.substr(ini - 1, fim - ini + 1);
}

// The number a text of digits spells; `padrao` when it is no number.
int Numero(std::string_view s, int padrao = 0) {
    // Checking for digits first keeps signs, spaces and letters from being read as numbers: "-1"
    // and " 7" both give padrao.
    if (s.empty() || !plat::IsAllDigits(s)) return padrao;
    return plat::StrToIntDef(s, padrao);
}

// The decimal text of a number in `largura` characters: zero-filled, or cut to its first
// characters when longer.
std::string Campo(int64_t valor, std::size_t largura) {
    // A negative value writes as zeros, and a value wider than largura keeps its leading digits,
    // so Campo(1234, 3) is "123".
    std::string t = plat::ZeroFill(std::to_string(valor < 0 ? 0 : valor), largura);
    return t.substr(0, largura);
}

// Only widths 7 and 8 have lists (k7, k8); for any other width no code is refused.
bool Proibido(int codigo, int digitos) {
    if (digitos != 7 && digitos != 8) return false;
    static const std::array<int, 20> k8 = {0,        11111111, 22222222, 33333333, 44444444, 55555555, 66666666,
                                           77777777, 88888888, 99999999, 12345678, 23456789, 34567890, 45678901,
                                           56789012, 67890123, 78901234, 89012345, 90123456, 1234567};
    static const std::array<int, 20> k7 = {0,       1111111, 2222222, 3333333, 4444444, 5555555, 6666666,
                                           7777777, 8888888, 9999999, 1234567, 2345678, 3456789, 4567890,
                                           5678901, 6789012, 7890123, 8901234, 9012345, 123456};
    const auto& lista = digitos == 8 ? k8 : k7;
    return std::find(lista.begin(), lista.end(), codigo) != lista.end();
}

}  // namespace

std::string RetirarPrefixoChave(std::string_view chave) {
    // Starts at the first pair of adjacent digits, so "NFe3519..." gives "3519...". A text with no
    // such pair gives the empty text, which every reader then treats as an unreadable key.
    for (std::size_t i = 0; i + 1 < chave.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(chave[i])) && std::isdigit(static_cast<unsigned char>(chave[i + 1])))
            return std::string(chave.substr(i));
    }
    return {};
}

int GerarCodigoNumerico(int numero, int digitos) {
    // The width is clamped, so 0 becomes 1 and 12 becomes 9, which keeps 10^digitos within int.
    digitos = std::clamp(digitos, 1, 9);
    int limite = 1;
    for (int i = 0; i < digitos; ++i) limite *= 10;
    // Draws again until the code differs from the note number and is not on the list for its
    // width.
    for (;;) {
        const int codigo = plat::Random().Next(limite - 1);  // 0 .. 10^digitos - 2
        if (codigo != numero && !Proibido(codigo, digitos)) return codigo;
    }
}

bool CalcularDVChave(std::string_view entrada, int& digito) {
    digito = 0;
    const std::string chave = RetirarPrefixoChave(entrada);
    if (chave.size() != 43) return false;
    int soma = 0;
    int peso = 2;
    // Walks from the rightmost character with weights 2, 3, ... 9 and then back to 2. Upper-casing
    // first makes 'a' and 'A' count alike.
    for (std::size_t i = chave.size(); i-- > 0;) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(chave[i])));
        soma += (static_cast<unsigned char>(c) - 48) * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int r = soma % 11;
    // Remainders 0 and 1 give digit 0; any other gives 11 minus the remainder, so remainder 5
    // gives 6.
    digito = r < 2 ? 0 : 11 - r;
    return true;
}

std::string GerarChaveAcesso(int cUF, plat::TDateTime dataEmissao, std::string_view cnpjCpf, int modelo,
                             int serie, int nNF, int tpEmis, int cNF, int cSite) {
    // Both 0 and -1 ask for an 8-digit random code drawn to differ from nNF.
    if (cNF == 0 || cNF == -1)
        cNF = GerarCodigoNumerico(nNF, 8);
    else if (cNF < 0)
        cNF = 0;
    const auto data = plat::DecodeDateTime(dataEmissao);
    std::string doc;
    // Punctuation is dropped, and the document is filled to the 14-character field, so an 11-digit
    // CPF lands at positions 10-20, where ExtrairCNPJCPFChave reads it.
    for (char c : cnpjCpf)
        if (std::isalnum(static_cast<unsigned char>(c))) doc += c;
    doc = plat::ZeroFill(doc, 14).substr(0, 14);

    // The fields give 2+2+2+14+2+3+9+1 = 35 characters. The 8 characters of the code bring this to
    // the 43 that CalcularDVChave requires.
    std::string chave = Campo(cUF, 2) + Campo(data.year % 100, 2) + Campo(data.month, 2) + doc + Campo(modelo, 2) +
                        Campo(serie, 3) + Campo(nNF, 9) + Campo(tpEmis, 1);
    // With a site digit, the code field holds that digit followed by a 7-digit code. This is why
    // ExtrairCodigoChave reads 7 digits for some models.
    chave += cSite < 0 ? Campo(cNF, 8) : Campo(cSite, 1) + Campo(cNF, 7);
    int dv = 0;
    // The key begins with the digits of cUF, so the prefix stripping inside CalcularDVChave leaves
    // it whole.
    CalcularDVChave(chave, dv);
    return chave + std::to_string(dv);
}

bool ValidarCodigoUF(int cUF) {
    static const std::array<int, 29> codigos = {12, 27, 16, 13, 29, 23, 53, 32, 52, 21, 51, 50, 31, 15, 25,
                                                41, 26, 22, 33, 24, 43, 11, 14, 42, 35, 28, 17, 90, 91};
    // True only for the 29 codes listed.
    return std::find(codigos.begin(), codigos.end(), cUF) != codigos.end();
}

bool ValidarAAMM(std::string_view aamm) {
    if (aamm.size() != 4 || !plat::IsAllDigits(aamm)) return false;
    // Only the month is checked: any two digits pass as the year, and "2413" fails on month 13.
    const int mes = Numero(aamm.substr(2, 2));
    return mes >= 1 && mes <= 12;
}

bool ValidarChave(std::string_view entrada) {
    const std::string chave = RetirarPrefixoChave(entrada);
    // After the prefix there must be 43 characters covered by the check digit, plus the digit
    // itself.
    if (chave.size() != 44) return false;
    int dv = 0;
    if (!CalcularDVChave(std::string_view(chave).substr(0, 43), dv)) return false;
    if (!std::isdigit(static_cast<unsigned char>(chave[43])) || dv != chave[43] - '0') return false;
    const std::string_view uf = Parte(chave, 1, 2);
    if (!plat::IsAllDigits(uf) || !ValidarCodigoUF(Numero(uf))) return false;
    if (!ValidarAAMM(Parte(chave, 3, 6))) return false;
    const std::string doc = ExtrairCNPJCPFChave(chave);
    // The document field decides which check runs: 11 characters are checked as a CPF, any other
    // length as a CNPJ.
    return doc.size() == 11 ? nfe::doc::CpfValido(doc) : nfe::doc::CnpjValido(doc);
}

int ExtrairUFChave(std::string_view entrada) {
    const std::string chave = RetirarPrefixoChave(entrada);
    return Numero(Parte(chave, 1, 2));
}

std::string ExtrairModeloChave(std::string_view entrada) {
    const std::string chave = RetirarPrefixoChave(entrada);
    return std::string(Parte(chave, 21, 22));
}

int ExtrairSerieChave(std::string_view entrada) {
    const std::string chave = RetirarPrefixoChave(entrada);
    // Model 59 keeps a 9-character series at 23-31; every other model has a 3-character series at
    // 23-25.
    return ExtrairModeloChave(chave) == "59" ? Numero(Parte(chave, 23, 31)) : Numero(Parte(chave, 23, 25));
}

int ExtrairTipoEmissaoChave(std::string_view entrada) {
    const std::string chave = RetirarPrefixoChave(entrada);
    // Model 59 has no issuing-form field at 35, so its issuing form reads as 0.
    if (ExtrairModeloChave(chave) == "59") return 0;
    return Numero(Parte(chave, 35, 35));
}

int ExtrairCodigoChave(std::string_view entrada) {
    const std::string chave = RetirarPrefixoChave(entrada);
    // a model that is no number reads like any other unknown field: 0
    const std::string_view modeloTexto = Parte(chave, 21, 22);
    if (modeloTexto.size() != 2 || !plat::IsAllDigits(modeloTexto)) return 0;
    // The code starts at a position that depends on the model: 38-43 for 59, 37-43 for 62, 66 and
    // 99 (after a site digit), and 36-43 otherwise.
    switch (Numero(modeloTexto)) {
        case 59: return Numero(Parte(chave, 38, 43));
        case 62:
        case 66:
        case 99: return Numero(Parte(chave, 37, 43));
        default: return Numero(Parte(chave, 36, 43));
    }
}

int ExtrairDigitoChave(std::string_view entrada) {
    const std::string chave = RetirarPrefixoChave(entrada);
    // Reads the last character whatever the key's length; a non-digit gives 0.
    return chave.empty() ? 0 : Numero(std::string_view(chave).substr(chave.size() - 1));
}

std::string ExtrairCNPJCPFChave(std::string_view entrada) {
    const std::string chave = RetirarPrefixoChave(entrada);
    const int modelo = Numero(Parte(chave, 21, 22));
    bool cpf = false;
    // Whether the issuer is a CPF is read from the key itself. For models 55 and 65 with issuing
    // form 3 it comes from the character at 30; otherwise from a series in 910-969, so series 920
    // means CPF.
    if (modelo == 55 || modelo == 65) {
        if (ExtrairTipoEmissaoChave(chave) == 3) {
            cpf = Parte(chave, 30, 30) == "2";
        } else {
            const int serie = ExtrairSerieChave(chave);
            cpf = serie >= 910 && serie <= 969;
        }
    } else if (modelo == 57) {
        // Model 57 takes a CPF only with issuing form 3, and model 58 only with a series in
        // 920-969.
        cpf = ExtrairTipoEmissaoChave(chave) == 3;
    } else if (modelo == 58) {
        const int serie = ExtrairSerieChave(chave);
        cpf = serie >= 920 && serie <= 969;
    }
    // A CPF fills the last 11 of the 14 document characters (10-20), and a CNPJ the whole field
    // (7-20). Any model not named above is read as a CNPJ.
    return std::string(cpf ? Parte(chave, 10, 20) : Parte(chave, 7, 20));
}
