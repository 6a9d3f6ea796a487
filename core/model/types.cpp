/*
 * Converts the shared enumerations to and from their stored words and queue identifiers.
 * Situations go through two tables indexed by the enum's value, so both must follow the enum's
 * declaration order; the other enumerations are mapped by direct comparisons.
 */
#include "core/model/types.h"

#include "platform/text.h"

namespace {

// The stored words, comma-separated, in enum order: the third word is "AUTORIZADA" because
// snAutorizada is 2.
constexpr std::string_view kSituacoes =
    "EMABERTO,EMPROCESSAMENTO,AUTORIZADA,EMCANCELAMENTO,CANCELADA,ERRO,CONTINGENCIA,DENEGADA,INUTILIZADA";

constexpr const char* kSituacaoNomes[] = {"snEmAberto",  "snEmProcessamento", "snAutorizada",
                                          "snEmCancelamento", "snCancelada", "snErro",
                                          "snContingencia", "snDenegada", "snInutilizada"};

}  // namespace

std::string SituacaoParaTexto(TNFCeSituacaoNotaEletronica value) {
    const auto words = plat::Split(kSituacoes, ',');
    // A value with no word in the list gives empty text.
    return value < words.size() ? words[value] : std::string();
}

void TextoParaSituacao(std::string_view text, TNFCeSituacaoNotaEletronica& value) {
    const auto words = plat::Split(kSituacoes, ',');
    // Exact, case-sensitive comparison; `value` is written only on a match.
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] == text) {
            value = static_cast<TNFCeSituacaoNotaEletronica>(i);
            return;
        }
}

std::string AmbienteParaTexto(TNFCeAmbiente value) { return value == taProducao ? "PRODUCAO" : "HOMOLOGACAO"; }

TNFCeAmbiente TextoParaAmbiente(std::string_view text) { return text == "PRODUCAO" ? taProducao : taHomologacao; }

// Case is ignored here, so "TAPRODUCAO" also means production; any other text, empty included,
// means homologation.
TNFCeAmbiente NomeParaAmbiente(std::string_view text) {
    return plat::LowerAscii(text) == "taproducao" ? taProducao : taHomologacao;
}

std::string TabelaMensagemMorta(TZarpelTipoMensagem value) {
    return value == tmLocal ? "nfce_mensagem_morta" : "nfce_mensagemcloud_morta";
}

TZarpelKovaStatusImportacao IntegerParaStatusImportacao(int32_t value) {
    // 0 to 4 are cast straight to the enum, so stored numbers must keep its order; negatives and
    // larger numbers become csiErro.
    return value >= 0 && value <= 4 ? static_cast<TZarpelKovaStatusImportacao>(value) : csiErro;
}

namespace app {

std::string SituacaoParaNome(TNFCeSituacaoNotaEletronica value) {
    return value < std::size(kSituacaoNomes) ? kSituacaoNomes[value] : std::string();
}

std::string AmbienteParaNome(TNFCeAmbiente value) { return value == taProducao ? "taProducao" : "taHomologacao"; }

}  // namespace app
