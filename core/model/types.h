#pragma once
// The enumerations the application core shares with the point-of-sale integration, and
// the texts they are stored as.
#include <cstdint>
#include <string>
#include <string_view>

// Situation of a note in the local database; stored as the upper-case words of
// SituacaoParaTexto, written in queue messages as the identifiers ("snAutorizada").
enum TNFCeSituacaoNotaEletronica : uint8_t {
    snEmAberto,
    snEmProcessamento,
    snAutorizada,
    snEmCancelamento,
    snCancelada,
    snErro,
    snContingencia,
    snDenegada,
    snInutilizada,
};

// The tax-authority environment, in the order of the cloud library's environment.
enum TNFCeAmbiente : uint8_t {
    taProducao,
    taHomologacao,
};

// Which of the two dead-message tables a request addresses.
enum TZarpelTipoMensagem : uint8_t {
    tmLocal,  // nfce_mensagem_morta: dead messages of the contingency resolution
    tmCloud,  // nfce_mensagemcloud_morta: dead messages of the cloud integration
};

// State of one rebuilt sale in the point-of-sale control table, stored as its value.
enum TZarpelKovaStatusImportacao : uint8_t {
    csiPendente,
    csiImportando,
    csiImportado,
    csiSemRegistro,
    csiErro,
};

// The stored word ("AUTORIZADA" and so on).
std::string SituacaoParaTexto(TNFCeSituacaoNotaEletronica value);
// Sets `value` to the situation whose word equals `text` exactly (letter case included);
// leaves it as it was when no word matches.
void TextoParaSituacao(std::string_view text, TNFCeSituacaoNotaEletronica& value);
// "PRODUCAO" or "HOMOLOGACAO".
std::string AmbienteParaTexto(TNFCeAmbiente value);
// taProducao for exactly "PRODUCAO"; taHomologacao for any other text.
TNFCeAmbiente TextoParaAmbiente(std::string_view text);
// taProducao when the identifier, lower-cased, is "taproducao"; taHomologacao otherwise.
TNFCeAmbiente NomeParaAmbiente(std::string_view text);
// "nfce_mensagem_morta" or "nfce_mensagemcloud_morta".
std::string TabelaMensagemMorta(TZarpelTipoMensagem value);
// The status of that value for 0 to 4; csiErro for any other number.
TZarpelKovaStatusImportacao IntegerParaStatusImportacao(int32_t value);

namespace app {

// The identifiers as queue messages carry them: "snAutorizada", "taProducao".
std::string SituacaoParaNome(TNFCeSituacaoNotaEletronica value);
std::string AmbienteParaNome(TNFCeAmbiente value);

}  // namespace app
