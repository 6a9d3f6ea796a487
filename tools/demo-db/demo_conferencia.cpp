#include "tools/demo-db/demo_conferencia.h"

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

namespace demo {

void PlanoConferencia::Presente(Fonte fonte, const std::string& chave, int64_t numero) {
    Chave& c = chaves_[chave];
    c.fontes[fonte] = true;
    if (c.numero == 0) c.numero = numero;
}

void PlanoConferencia::Motivo(const std::string& chave, const std::string& motivo) {
    chaves_[chave].motivos.push_back(motivo);
}

std::vector<DivergenciaPlanejada> PlanoConferencia::Divergencias() const {
    std::vector<DivergenciaPlanejada> out;
    for (const auto& [chave, c] : chaves_) {
        if (c.fontes[Lantero] && c.fontes[Relatorio65] && c.fontes[Qor]) continue;
        if (!c.fontes[Lantero] && !c.fontes[Relatorio65] && !c.fontes[Qor]) continue;  // a reason for nothing
        std::string motivo;
        for (const std::string& m : c.motivos) motivo += (motivo.empty() ? "" : " / ") + m;
        out.push_back({chave, c.numero, c.fontes[Lantero], c.fontes[Relatorio65], c.fontes[Qor], motivo});
    }
    return out;
}

void EscreverDivergencias(const std::string& arquivo, const std::vector<std::string>& cabecalho,
                          const std::vector<DivergenciaPlanejada>& divergencias) {
    std::string texto;
    for (const std::string& linha : cabecalho) texto += "# " + linha + "\n";
    texto += "# chave;nota;lantero;relatorio65;qor;motivo\n";
    auto sn = [](bool presente) { return presente ? "S" : "N"; };
    for (const DivergenciaPlanejada& d : divergencias)
        texto += plat::Format("%s;%lld;%s;%s;%s;%s\n", d.chave, static_cast<long long>(d.numero), sn(d.lantero),
                              sn(d.relatorio65), sn(d.qor), plat::ReplaceAll(d.motivo, ";", ","));
    plat::WriteFileAtomic(arquivo, texto);
}

std::vector<DivergenciaPlanejada> LerDivergencias(const std::string& arquivo) {
    std::vector<DivergenciaPlanejada> out;
    for (const std::string& bruta : plat::Split(plat::ReadFileBytes(arquivo), '\n')) {
        const std::string linha = plat::TrimRight(bruta);
        if (linha.empty() || linha[0] == '#') continue;
        const std::vector<std::string> campos = plat::Split(linha, ';');
        auto flag = [&](const std::string& campo) {
            if (campo != "S" && campo != "N")
                throw plat::Exception(plat::Format("%s: presença inválida na linha %s", arquivo, linha));
            return campo == "S";
        };
        if (campos.size() != 6 || campos[0].size() != 44 || !plat::IsAllDigits(campos[1]))
            throw plat::Exception(plat::Format("%s: linha inválida: %s", arquivo, linha));
        out.push_back({campos[0], plat::StrToInt64Def(campos[1], 0), flag(campos[2]), flag(campos[3]), flag(campos[4]),
                       campos[5]});
    }
    return out;
}

}  // namespace demo
