/*
 * Presente and Motivo record, in any order, which of the three sources holds each access key and
 * why a key is absent. Divergencias then turns that record into the keys some sources hold and
 * others lack, in key order. EscreverDivergencias and LerDivergencias write and read those rows
 * through EscreverListaPlanejada and LerListaPlanejada, the shared form of '#' comment lines
 * followed by ';'-separated fields.
 */
#include "tools/demo-db/demo_conferencia.h"

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

namespace demo {

// operator[] creates the entry on the first mention of a key. The first non-zero number is kept,
// so a later call with another number does not change it.
void PlanoConferencia::Presente(Fonte fonte, const std::string& chave, int64_t numero) {
    Chave& c = chaves_[chave];
    c.fontes[fonte] = true;
    if (c.numero == 0) c.numero = numero;
}

// A reason alone creates an entry with no source, and Divergencias drops such an entry.
void PlanoConferencia::Motivo(const std::string& chave, const std::string& motivo) {
    chaves_[chave].motivos.push_back(motivo);
}

std::vector<DivergenciaPlanejada> PlanoConferencia::Divergencias() const {
    std::vector<DivergenciaPlanejada> out;
    for (const auto& [chave, c] : chaves_) {
        // Keys that all three sources hold agree, so they are skipped.
        if (c.fontes[Lantero] && c.fontes[Relatorio65] && c.fontes[Qor]) continue;
        if (!c.fontes[Lantero] && !c.fontes[Relatorio65] && !c.fontes[Qor]) continue;  // a reason for nothing
        std::string motivo;
        // Reasons are joined in the order they were added; "a" then "b" gives "a / b".
        for (const std::string& m : c.motivos) motivo += (motivo.empty() ? "" : " / ") + m;
        // The map is ordered, so the rows come out in access-key order.
        out.push_back({chave, c.numero, c.fontes[Lantero], c.fontes[Relatorio65], c.fontes[Qor], motivo});
    }
    return out;
}

void EscreverListaPlanejada(const std::string& arquivo, const std::vector<std::string>& cabecalho,
                            const std::string& nomesDosCampos, const std::vector<std::string>& linhas) {
    std::string texto;
    for (const std::string& linha : cabecalho) texto += "# " + linha + "\n";
    texto += "# " + nomesDosCampos + "\n";
    for (const std::string& linha : linhas) texto += linha + "\n";
    // The whole text is written in one atomic call.
    plat::WriteFileAtomic(arquivo, texto);
}

std::vector<LinhaPlanejada> LerListaPlanejada(const std::string& arquivo, std::size_t campos) {
    std::vector<LinhaPlanejada> out;
    for (const std::string& bruta : plat::Split(plat::ReadFileBytes(arquivo), '\n')) {
        const std::string linha = plat::TrimRight(bruta);
        // Empty lines and lines beginning with '#' are skipped, including the field-name line
        // written above.
        if (linha.empty() || linha[0] == '#') continue;
        out.push_back({linha, plat::Split(linha, ';')});
        // Any count other than `campos` is rejected, and the message names the file and the line.
        if (out.back().campos.size() != campos)
            throw plat::Exception(plat::Format("%s: linha inválida: %s", arquivo, linha));
    }
    return out;
}

bool LinhaPlanejada::Presenca(const std::string& arquivo, std::size_t i) const {
    // Only an exact "S" or "N" is accepted.
    if (campos[i] != "S" && campos[i] != "N")
        throw plat::Exception(plat::Format("%s: presença inválida na linha %s", arquivo, texto));
    return campos[i] == "S";
}

void EscreverDivergencias(const std::string& arquivo, const std::vector<std::string>& cabecalho,
                          const std::vector<DivergenciaPlanejada>& divergencias) {
    auto sn = [](bool presente) { return presente ? "S" : "N"; };
    std::vector<std::string> linhas;
    // A ';' inside a reason is replaced by ',', so each line keeps exactly six fields.
    for (const DivergenciaPlanejada& d : divergencias)
        linhas.push_back(plat::Format("%s;%lld;%s;%s;%s;%s", d.chave, static_cast<long long>(d.numero), sn(d.lantero),
                                      sn(d.relatorio65), sn(d.qor), plat::ReplaceAll(d.motivo, ";", ",")));
    EscreverListaPlanejada(arquivo, cabecalho, "chave;nota;lantero;relatorio65;qor;motivo", linhas);
}

std::vector<DivergenciaPlanejada> LerDivergencias(const std::string& arquivo) {
    std::vector<DivergenciaPlanejada> out;
    for (const LinhaPlanejada& l : LerListaPlanejada(arquivo, 6)) {
        // The key's length must be 44 and the number must be all digits before the line is turned
        // into a row.
        if (l.campos[0].size() != 44 || !plat::IsAllDigits(l.campos[1]))
            throw plat::Exception(plat::Format("%s: linha inválida: %s", arquivo, l.texto));
        out.push_back({l.campos[0], plat::StrToInt64Def(l.campos[1], 0), l.Presenca(arquivo, 2), l.Presenca(arquivo, 3),
                       l.Presenca(arquivo, 4), l.campos[5]});
    }
    return out;
}

}  // namespace demo
