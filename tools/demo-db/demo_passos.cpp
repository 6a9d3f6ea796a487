/*
 * Replays the six steps over the builder's description of a month, using key sets alone, and turns
 * the resulting counts into the printed lines. SimularPassos keeps one set per source: local rows,
 * authorised local notes, point-of-sale sales and the cloud's authorised notes. Each step changes
 * the sets that later steps read, so the steps must run in their order. LinhasDosPassos only
 * formats a PassosNaOrdem.
 */
#include "tools/demo-db/demo_passos.h"

#include "platform/format.h"
#include "tools/demo-db/demo_conferencia.h"

namespace demo {

namespace {

using Nota = MesDosPassos::Nota;
using SoNoErp = MesDosPassos::SoNoErp;

bool Tem(const std::set<std::string>& chaves, const std::string& chave) { return chaves.count(chave) != 0; }

// Set sizes are widened to int64_t, the type of every PassosNaOrdem field.
int64_t Tamanho(const std::set<std::string>& chaves) { return static_cast<int64_t>(chaves.size()); }

// The question's first line, or the line logged when there is nothing to ask.
std::string OuNada(int64_t n, const char* comNumero, const char* semNada) {
    // A zero count picks the fixed text, so no line reads "0 nota(s)"; other counts are narrowed
    // to int to match the %d of the format.
    return n != 0 ? plat::Format(comNumero, static_cast<int>(n)) : std::string(semNada);
}

}  // namespace

PassosNaOrdem SimularPassos(const MesDosPassos& mes) {
    PassosNaOrdem p;
    std::set<std::string> linhas;       // every local row's access key
    std::set<std::string> autorizadas;  // those of the authorised notes
    std::set<std::string> semXmlAutorizado;
    std::set<std::string> vendas = mes.vendas;
    for (const Nota& n : mes.notas) linhas.insert(n.chave);
    // The keys before step 1 changes any row. Step 4 checks cloud keys against this copy to find
    // those only the cloud has, and against the later rows to see whether step 2 brought them.
    const std::set<std::string> linhasAntes = linhas;

    // 1
    for (const Nota& n : mes.notas) {
        if (n.situacao == Nota::Situacao::Autorizada) autorizadas.insert(n.chave);
        if (n.situacao != Nota::Situacao::Pendente) continue;
        ++p.pendentes;
        // A pending note with row key A and XML key C ends under A when the authority knows A,
        // else under C. The row's key is swapped for the chosen one, and only the first case is
        // marked as lacking an authorised XML.
        const std::string& chave = n.sefazConheceChave ? n.chave : n.chaveXml;
        linhas.erase(n.chave);
        linhas.insert(chave);
        autorizadas.insert(chave);
        if (n.sefazConheceChave) semXmlAutorizado.insert(chave);
        // Only the first case can differ from the XML key; a sale kept under C then moves to A and
        // counts as a corrected key.
        if (chave != n.chaveXml && Tem(vendas, n.chaveXml)) {
            vendas.erase(n.chaveXml);
            vendas.insert(chave);
            ++p.chavesCorrigidas;
        }
    }

    // 2
    std::set<std::string> ausentes;
    // Absence is judged against the rows after step 1, so an ERP entry under the contingency key
    // of a note that ended under its access key counts as absent.
    for (const Nota& n : mes.notas)
        if (n.noErp && !Tem(linhas, n.chaveXml)) ausentes.insert(n.chaveXml);
    for (const SoNoErp& e : mes.soNoErp)
        if (!Tem(linhas, e.chave)) ausentes.insert(e.chave);
    p.ausentesNoLocal = Tamanho(ausentes);
    for (const SoNoErp& e : mes.soNoErp) {
        // Refused keys stay absent; cancelled ones become rows but not authorised notes, so they
        // enter no later count of authorised keys.
        if (!Tem(ausentes, e.chave) || e.destino == SoNoErp::Destino::Recusada) continue;
        linhas.insert(e.chave);
        if (e.destino == SoNoErp::Destino::Autorizada) autorizadas.insert(e.chave);
    }

    // 3
    p.mensagensMortas = mes.mensagensMortasNuvem;
    std::set<std::string> naNuvem, autorizadasNaNuvem;
    for (const auto& [chave, situacao] : mes.nuvem) {
        // A cloud key in any other situation counts as not held, so an authorised local note under
        // it is sent up and replaces it.
        if (situacao == "snAutorizada" || situacao == "snCancelada") naNuvem.insert(chave);
        if (situacao == "snAutorizada") autorizadasNaNuvem.insert(chave);
    }
    for (const std::string& chave : autorizadas) {
        if (Tem(naNuvem, chave)) continue;
        ++p.foraDoQor;
        // Notes without an authorised XML count as missing but never reach the cloud's set, so
        // they remain divergences in step 6.
        if (!Tem(semXmlAutorizado, chave)) autorizadasNaNuvem.insert(chave);
    }

    // 4
    for (const auto& [chave, situacao] : mes.nuvem) {
        if (Tem(linhasAntes, chave)) continue;
        ++p.soNoQor;
        if (Tem(linhas, chave)) ++p.soNoQorJaLocais;
    }

    // 5
    for (const std::string& chave : autorizadas)
        if (!Tem(vendas, chave)) ++p.foraDoKova;
    // Every missing sale is rebuilt, so from here the sales hold every authorised key and step 6
    // can only find extra sales or cloud gaps.
    vendas.insert(autorizadas.begin(), autorizadas.end());

    // 6
    p.lantero = Tamanho(autorizadas);
    p.relatorio65 = Tamanho(vendas);
    p.qor = Tamanho(autorizadasNaNuvem);
    std::set<std::string> todas = autorizadas;
    todas.insert(vendas.begin(), vendas.end());
    todas.insert(autorizadasNaNuvem.begin(), autorizadasNaNuvem.end());
    // A key diverges when any of the three sets lacks it: with union {A,B,C}, local {A,B}, sales
    // {A,B,C} and cloud {A}, B and C make 2.
    for (const std::string& chave : todas)
        if (!Tem(autorizadas, chave) || !Tem(vendas, chave) || !Tem(autorizadasNaNuvem, chave)) ++p.divergencias;
    return p;
}

// Returns seven lines: the title, then steps 1 to 6. Step 3 shows both counts once either is
// nonzero; step 4 always prints its counts.
std::vector<std::string> LinhasDosPassos(const PassosNaOrdem& p, const std::string& empresa, int year, int month) {
    const std::string conferencia =
        p.divergencias != 0 ? plat::Format("%d chave(s) nao aparecem nas tres fontes.", static_cast<int>(p.divergencias))
                            : std::string("As tres fontes fecham no periodo.");
    return {
        plat::Format("Os passos, para %s no mês %04d-%02d, rodados na ordem com demo_servicos e respondendo \"Sim\":",
                     empresa, year, month),
        "  Passo 1: " +
            OuNada(p.pendentes, "%d nota(s) de contingência pendente(s) no período.",
                   "Nenhuma nota de contingência pendente no período.") +
            " " +
            OuNada(p.chavesCorrigidas, "%d nota(s) tiveram a chave corrigida no Kova.",
                   "Nenhuma chave de contingência desatualizada no Kova."),
        "  Passo 2: " + OuNada(p.ausentesNoLocal, "%d nota(s) do Kova/ERP não estão na base local.",
                               "Nenhuma divergência: todas as notas do Kova/ERP já estão na base local."),
        "  Passo 3: " +
            (p.mensagensMortas != 0 || p.foraDoQor != 0
                 ? plat::Format("%d mensagem(ns) morta(s) na fila do QOR (nuvem) e %d nota(s) do período ainda fora "
                                "do QOR.",
                                static_cast<int>(p.mensagensMortas), static_cast<int>(p.foraDoQor))
                 : std::string("Nada pendente: sem mensagens mortas na fila do QOR (nuvem) e sem notas faltantes no "
                               "QOR.")),
        plat::Format("  Passo 4: %d chave(s) só no QOR (%s); depois do passo 2, %d delas já na base local.",
                     static_cast<int>(p.soNoQor), kPlannedFileName, static_cast<int>(p.soNoQorJaLocais)),
        "  Passo 5: " + OuNada(p.foraDoKova, "%d nota(s) autorizada(s) na base local não constam no Kova.",
                               "Todas as notas autorizadas do período já constam no Kova."),
        plat::Format("  Passo 6: NFC-e Lantero (banco local): %d nota(s); Relatorio 65 (Kova): %d nota(s); QOR "
                     "(nuvem): %d nota(s). %s",
                     static_cast<int>(p.lantero), static_cast<int>(p.relatorio65), static_cast<int>(p.qor),
                     conferencia),
    };
}

}  // namespace demo
