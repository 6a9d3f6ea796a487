#pragma once
// The XML export as the program first made it, kept as the measure of the one it runs now: the
// period's notes listed whole, each stored XML read, checked and compressed in turn on this
// thread into an archive held in memory, and the archive written whole at the end. The tests
// compare the program's archive with it byte for byte; the export benchmark runs it beside the
// program's.
#include <string>
#include <vector>

#include "core/log.h"
#include "core/data/interfaces.h"
#include "app/services/comum/xml_autorizado.h"
#include "app/services/download_xml/download_xml.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/zip.h"

namespace testing_app {

// The archive of the company's notes of the period, with the same log lines; written to
// `arquivo` when it is not empty. Entries carry the time `modificado`.
inline std::string ExportacaoInteira(IZarpelDAOFactory& dao, const std::string& idEmpresa, plat::TDateTime inicio,
                                     plat::TDateTime fim, plat::TDateTime modificado, IZarpelComponentsLog& log,
                                     const std::string& arquivo = {}) {
    auto notasDao = dao.IdEmpresa(idEmpresa)->NotaEletronica();
    log.Log("Carregando notas do período");
    const TZarpelModeloNotaEletronicaLista notas = notasDao->ListarPeriodo(inicio, fim);
    const int quantidade = static_cast<int>(notas.size());
    log.Log("%d notas encontradas.", quantidade);
    plat::ZipBuilder zip(modificado);
    std::vector<std::string> semAutorizacao;
    int i = 0;
    for (const auto& nota : notas) {
        log.Log("Baixando XML nota %d de %d.", ++i, quantidade);
        const auto xml = notasDao->XmlContentStream(nota.ChaveEletronica());
        if (!xml) {
            log.Log("Xml %s não encontrado", nota.ChaveEletronica());
            continue;
        }
        zip.Add(TZarpelServiceDownloadXml::NomeEntrada(nota), *xml);
        if (nota.Situacao() != snAutorizada) continue;
        const std::string motivo = app::servicos::MotivoXmlNaoAutorizado(*xml, nota.ChaveEletronica());
        if (!motivo.empty())
            semAutorizacao.push_back(plat::Format("nota %.0f (%s): %s", nota.NumeroNota(), nota.ChaveEletronica(), motivo));
    }
    std::string bytes = zip.Finish();
    if (!arquivo.empty()) {
        log.Log("Salvando arquivo em %s", arquivo);
        plat::WriteFileAtomic(arquivo, bytes);
    }
    return bytes;
}

}  // namespace testing_app
