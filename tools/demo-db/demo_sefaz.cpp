/*
 * Turns the planned pending contingency notes into the two files step 1 meets, and reads the list
 * back. EscreverContingencias sorts the notes by access key, puts only those the authority already
 * authorised into the loopback authority's file, and writes one line per note through the
 * planted-list writer. LerContingencias parses those lines with the planted-list reader and checks
 * the form of each field.
 */
#include "tools/demo-db/demo_sefaz.h"

#include <algorithm>

#include "fakes/sefaz_autorizadora.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/text.h"
#include "tools/demo-db/demo_conferencia.h"

namespace demo {

namespace {

// An access key here is exactly 44 characters, all of them digits.
bool Chave(const std::string& texto) { return texto.size() == 44 && plat::IsAllDigits(texto); }

}  // namespace

void EscreverContingencias(const std::string& arquivoSefaz, const std::string& arquivoLista,
                           const std::vector<std::string>& cabecalho, std::vector<ContingenciaPlanejada> notas) {
    // The notes arrive by value, so sorting them by access key gives both files key order without
    // touching the caller's vector.
    std::sort(notas.begin(), notas.end(),
              [](const ContingenciaPlanejada& a, const ContingenciaPlanejada& b) { return a.chave < b.chave; });
    std::vector<fakes::NotaSefaz> conhecidas;
    std::vector<std::string> linhas;
    for (const ContingenciaPlanejada& n : notas) {
        // Only notes marked as reached enter the authority's file, each as authorised with status
        // 100 under its row key and protocol.
        if (n.naSefaz) {
            fakes::NotaSefaz nota;
            nota.chave = n.chave;
            nota.nProt = n.protocolo;
            nota.dhRecbto = n.dhRecbto;
            nota.cStat = 100;
            conhecidas.push_back(std::move(nota));
        }
        // An "N" line keeps its last field empty whatever protocol the struct holds, so the list
        // never shows a protocol for a note the authority does not know.
        linhas.push_back(plat::Format("%s;%lld;%s;%s;%s;%s", n.cnpj, static_cast<long long>(n.numero), n.chave,
                                      n.contingencia, n.naSefaz ? "S" : "N", n.naSefaz ? n.protocolo : std::string()));
    }
    fakes::SefazAutorizadora::GravarArquivoNotas(arquivoSefaz, conhecidas);
    EscreverListaPlanejada(arquivoLista, cabecalho, "cnpj;nota;chave;contingencia;sefaz;protocolo", linhas);
}

std::vector<ContingenciaPlanejada> LerContingencias(const std::string& arquivo) {
    std::vector<ContingenciaPlanejada> out;
    for (const LinhaPlanejada& l : LerListaPlanejada(arquivo, 6)) {
        // The note number must be all digits and both the row key and the contingency key must
        // pass Chave; the S/N flag is checked by Presenca below.
        if (!plat::IsAllDigits(l.campos[1]) || !Chave(l.campos[2]) || !Chave(l.campos[3]))
            throw plat::Exception(plat::Format("%s: linha inválida: %s", arquivo, l.texto));
        ContingenciaPlanejada n;
        n.cnpj = l.campos[0];
        n.numero = plat::StrToInt64Def(l.campos[1], 0);
        n.chave = l.campos[2];
        n.contingencia = l.campos[3];
        n.naSefaz = l.Presenca(arquivo, 4);
        n.protocolo = l.campos[5];
        out.push_back(std::move(n));
    }
    return out;
}

}  // namespace demo
