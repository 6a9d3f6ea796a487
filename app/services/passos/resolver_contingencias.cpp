/*
 * Runs step 1 in two parts. First the contingency transmission goes through the shared
 * confirm-then-run shape. Then the sale key correction always runs through the sale rebuild
 * service, and its count is logged.
 */
#include "app/services/passos/resolver_contingencias.h"

#include "platform/format.h"

namespace app::passos {

void ResolverContingencias(const TZarpelPasso& passo) {
    auto servico = passo.Service->TransmitirContingencia();
    servico->IdEmpresa(passo.IdEmpresa)
        ->Ambiente(passo.Ambiente)
        ->DataInicio(passo.DataInicio)
        ->DataFim(passo.DataFim)
        ->ChaveEletronica("");
    const int32_t pendentes = servico->Carregar();
    ConfirmarEExecutar(passo, pendentes, "Nenhuma nota de contingência pendente no período.",
                       plat::Format("%d nota(s) de contingência pendente(s) no período.\r\nTransmitir agora "
                                    "para a SEFAZ, mesmo as que já passaram do prazo?",
                                    pendentes),
                       "Transmissão cancelada pelo usuário.", [&] { servico->Executar(); });

    // whatever happened above: notes authorised earlier may still carry their contingency key there
    passo.Log->Log("Conferindo no Kova as contingências já resolvidas...");
    // This part is reached whenever the first part returns normally, including after a decline or
    // a zero count; an exception from the count or the transmission skips it.
    auto kova = passo.Service->ImportarVendasKova();
    kova->Empresa(passo.IdEmpresa)->DataInicio(passo.DataInicio)->DataFim(passo.DataFim);
    const int32_t corrigidas = kova->CorrigirChavesContingencia();
    // A count of 3 logs "3 nota(s) tiveram a chave corrigida no Kova."; zero takes the other line.
    if (corrigidas != 0)
        passo.Log->Log("%d nota(s) tiveram a chave corrigida no Kova.", corrigidas);
    else
        passo.Log->Log("Nenhuma chave de contingência desatualizada no Kova.");
}

}  // namespace app::passos
