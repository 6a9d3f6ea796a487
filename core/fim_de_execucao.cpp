/*
 * Builds the Portuguese closing lines of a note-by-note run from a list of counts and an optional
 * access failure. DescricaoFalhaDeAcesso names the cause, LinhaInterrupcao wraps it in the
 * interruption sentence, LinhaContagem joins the counts, and LinhasDeEncerramento chooses between
 * the run's closing line and the interruption line, always ending with the counts.
 */
#include "core/fim_de_execucao.h"

#include "platform/format.h"

namespace app::servicos {

std::string DescricaoFalhaDeAcesso(const plat::AccessFailure& falha) {
    // Certificate and trusted-authorities failures get their own wording; any other kind falls
    // through to the connection text at the end.
    if (falha.FailureKind() == plat::AccessFailure::Kind::Certificate)
        return plat::Format("não foi possível abrir o certificado %s (%s)", falha.Where(), falha.Reason());
    if (falha.FailureKind() == plat::AccessFailure::Kind::TrustedAuthorities)
        return plat::Format("não foi possível usar o arquivo das autoridades certificadoras confiáveis da SEFAZ %s (%s)",
                            falha.Where(), falha.Reason());
    return plat::Format("não foi possível conectar a %s (%s)", falha.Where(), falha.Reason());
}

std::string LinhaInterrupcao(const plat::AccessFailure& falha, int naoTentadas) {
    return plat::Format("Processamento interrompido: %s. As %d nota(s) seguintes não foram tentadas.",
                        DescricaoFalhaDeAcesso(falha), naoTentadas);
}

std::string LinhaContagem(const std::vector<TItemContagem>& itens) {
    std::string linha;
    // The separator goes before every item but the first, so {15 "nota(s) autorizada(s)", 5 "com
    // erro"} gives "15 nota(s) autorizada(s), 5 com erro."; an empty list gives just ".".
    for (const TItemContagem& item : itens)
        linha += (linha.empty() ? "" : ", ") + plat::Format("%d %s", item.quantidade, item.texto);
    return linha + ".";
}

std::vector<std::string> LinhasDeEncerramento(std::string_view concluido, std::vector<TItemContagem> contagem,
                                              const plat::AccessFailure* interrupcao, int naoTentadas) {
    if (!interrupcao) return {std::string(concluido), LinhaContagem(contagem)};
    // The untried notes become one more count after the caller's own, which is why `contagem` is
    // taken by value and can be extended here.
    contagem.push_back({naoTentadas, "não tentada(s)"});
    return {LinhaInterrupcao(*interrupcao, naoTentadas), LinhaContagem(contagem)};
}

}  // namespace app::servicos
