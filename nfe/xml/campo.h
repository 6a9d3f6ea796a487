#pragma once
// The text form of one typed field, shared by the DOM writer and the tag writer: the
// formatting by field type, the emptiness rule and the size and occurrence message.
#include <string>
#include <string_view>

#include "nfe/codes/codes.h"
#include "nfe/xml/variant.h"

namespace nfe::xml {

struct CampoFormatado {
    std::string texto;   // V: the value as written
    bool vazio = false;  // counts as not given
    bool naoNumerico = false;  // tcEsp: V is not made of digits only
    int min = 0;         // the bounds after the decimal separator was counted
    int max = 0;
};

// Number of decimals of tcDe1 .. tcDe10; 0 for the other types.
int CasasDecimais(TIbiraTipoCampo tipo);

// `valor` with exactly `casas` decimals: taken to 18 significant digits, then rounded at
// the last kept decimal by the first dropped digit, half away from zero.
std::string FormatarDecimal(double valor, int casas, char separador);

CampoFormatado FormatarCampo(TIbiraTipoCampo tipo, int min, int max, int ocorrencias, const TIbiraVariant& valor,
                             char separador, bool suprimirDecimais);

// "Nenhum valor informado", "Tamanho menor que o mínimo permitido" or "Tamanho maior que o
// máximo permitido" (the last two followed by " [value]"), or empty.
std::string MensagemCampo(const CampoFormatado& campo, int ocorrencias, const TIbiraVariant& valor);

// Replaces %TAG%, %ID%, %MSG% and %DESCRICAO% (trimmed) in an alert pattern.
std::string FormatarAlerta(std::string_view formato, std::string_view id, std::string_view tag,
                           std::string_view descricao, std::string_view mensagem);

}  // namespace nfe::xml
