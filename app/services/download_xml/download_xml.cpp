#include "app/services/download_xml/download_xml.h"

#include <cmath>

#include "app/services/comum/xml_autorizado.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/ordered_work.h"
#include "platform/text.h"
#include "platform/zip.h"

namespace {

// One plain name for a part of an entry name.
std::string ParteSegura(std::string texto) {
    for (char& c : texto)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) c = '_';
    if (texto == "." || texto == "..") texto.assign(texto.size(), '_');
    return texto;
}

}  // namespace

std::shared_ptr<IZarpelServiceDownloadXml> TZarpelServiceDownloadXml::New() {
    return std::make_shared<TZarpelServiceDownloadXml>();
}

std::shared_ptr<IZarpelServiceDownloadXml> NewServiceDownloadXml() { return TZarpelServiceDownloadXml::New(); }

void ValidarPeriodoDownloadXml(plat::TDateTime inicio, plat::TDateTime fim) {
    const int ano = plat::YearOf(plat::Today());
    if (plat::YearOf(inicio) > ano || plat::YearOf(fim) > ano) throw plat::Exception("Período inválido.");
    // a start after the end would export an empty archive and call it a success
    if (plat::DateOf(inicio) > plat::DateOf(fim)) throw plat::Exception("Período inválido.");
    const int64_t dias =
        plat::MilliSecondsBetween(plat::DateOf(inicio), plat::DateOf(fim)) / static_cast<int64_t>(plat::kMSecsPerDay);
    if (dias > 31) throw plat::Exception("Período não pode ser maior que 1 mês.");
}

std::shared_ptr<IZarpelServiceDownloadXml> TZarpelServiceDownloadXml::FileName(std::string_view value) {
    return Definir(FFileName, value);
}

std::shared_ptr<IZarpelDAOFactory> TZarpelServiceDownloadXml::Dao() const {
    if (!FDAO) throw plat::Exception("Serviço de exportação sem acesso aos dados.");
    return FDAO->IdEmpresa(FIdEmpresa);
}

std::shared_ptr<IZarpelComponentsLog> TZarpelServiceDownloadXml::Log() const {
    if (!FComponents) throw plat::Exception("Serviço de exportação sem componentes.");
    return FComponents->Log();
}

std::string TZarpelServiceDownloadXml::NomeEntrada(const TZarpelModeloNotaEletronica& nota) {
    std::string serie = plat::Trim(nota.Serie());
    if (serie.empty()) serie = "SemSerie";
    return ParteSegura(serie) + "/" + ParteSegura(nota.ChaveEletronica() + ".xml");
}

int32_t TZarpelServiceDownloadXml::QuantidadeContingenciasPendentes() {
    int32_t total = 0;
    for (TNFCeAmbiente ambiente : {taHomologacao, taProducao})
        total += static_cast<int32_t>(
            Dao()->NotaEletronica()->ListarContingenciasPendentes(ambiente, FDataInicio, FDataFim).size());
    return total;
}

int32_t TZarpelServiceDownloadXml::QuantidadeMensagensMortas() {
    auto dao = Dao();
    const int32_t locais = dao->MensagemMorta()->Tipo(tmLocal)->Quantidade();
    const int32_t cloud = dao->MensagemMorta()->Tipo(tmCloud)->Quantidade();
    return locais + cloud;
}

plat::Currency TZarpelServiceDownloadXml::ValorAutorizadas() { return plat::Currency::FromRaw(FValorAutorizadas); }

int32_t TZarpelServiceDownloadXml::QuantidadeAutorizadas() { return FQuantidadeAutorizadas; }

int32_t TZarpelServiceDownloadXml::QuantidadeSemXmlAutorizado() { return FQuantidadeSemXmlAutorizado; }

std::string TZarpelServiceDownloadXml::MensagemArquivoSalvo() {
    std::string texto = "Arquivo salvo com sucesso.";
    if (FQuantidadeSemXmlAutorizado > 0)
        texto += plat::Format("\r\nAtenção: %d nota(s) autorizada(s) foram para o arquivo sem o XML autorizado; o log "
                              "as relaciona.",
                              FQuantidadeSemXmlAutorizado);
    return texto;
}

namespace {

// What the threads make of one note: its entry, and why its XML is not the authorised one.
struct EntradaPronta {
    plat::ZipEntry entrada;
    std::string semAutorizacao;  // empty when authorised or not claimed so
};

}  // namespace

void TZarpelServiceDownloadXml::Executar() {
    if (plat::DateOf(FDataInicio) > plat::DateOf(FDataFim)) throw plat::Exception("Período inválido.");
    auto log = Log();

    // 1. the notes of the period, every situation: counted now, read a part at a time below
    FQuantidadeAutorizadas = 0;
    FValorAutorizadas = 0;
    FQuantidadeSemXmlAutorizado = 0;
    auto notasDao = Dao()->NotaEletronica();
    log->Log("Carregando notas do período");
    const int32_t quantidade = notasDao->ContarPeriodo(FDataInicio, FDataFim);
    log->Log("%d notas encontradas.", quantidade);

    // 2. and 3. the archive, written into a temporary file beside the target as the notes come,
    // one entry per note with stored XML; the threads compress each entry and read its XML
    // while this one reads the next, and the entries reach the file in the notes' order
    plat::ZipWriter zip(FFileName);
    plat::OrderedWork<EntradaPronta> trabalho;
    // authorised notes whose stored XML is not the authorised one, with why: they go into the
    // archive all the same, and the export ends naming them
    std::vector<std::string> semAutorizacao;
    auto guardar = [&](EntradaPronta pronta) {
        zip.Add(std::move(pronta.entrada));
        if (!pronta.semAutorizacao.empty()) semAutorizacao.push_back(std::move(pronta.semAutorizacao));
    };
    int32_t autorizadas = 0;
    int64_t valor = 0;  // ten-thousandths
    int32_t i = 0;
    notasDao = Dao()->NotaEletronica();
    notasDao->PercorrerPeriodo(FDataInicio, FDataFim, kNotasPorParte, [&](const TZarpelModeloNotaEletronica& nota) {
        const bool autorizada = nota.Situacao() == snAutorizada;
        if (autorizada) {
            ++autorizadas;
            // brought to the nearest ten-thousandth after each addition, ties to even
            valor = static_cast<int64_t>(std::nearbyint(static_cast<double>(valor) + nota.ValorTotal() * 10000.0));
        }
        log->Log("Baixando XML nota %d de %d.", ++i, quantidade);
        std::optional<std::string> xml = notasDao->XmlContentStream(nota.ChaveEletronica());
        if (!xml) {
            log->Log("Xml %s não encontrado", nota.ChaveEletronica());
            return;
        }
        trabalho.Submit(
            [nome = NomeEntrada(nota), xml = std::move(*xml), autorizada, chave = nota.ChaveEletronica(),
             numero = nota.NumeroNota()]() mutable {
                EntradaPronta pronta;
                if (autorizada) {
                    const std::string motivo = app::servicos::MotivoXmlNaoAutorizado(xml, chave);
                    if (!motivo.empty()) pronta.semAutorizacao = plat::Format("nota %.0f (%s): %s", numero, chave, motivo);
                }
                pronta.entrada = plat::ZipEntry::Deflate(std::move(nome), xml);
                return pronta;
            },
            guardar);
    });
    while (trabalho.Pending() > 0) guardar(trabalho.TakeOldest());
    FQuantidadeAutorizadas = autorizadas;
    FValorAutorizadas = valor;

    // 4. the file, whole or not at all
    log->Log("Salvando arquivo em %s", FFileName);
    zip.Commit();
    FQuantidadeSemXmlAutorizado = static_cast<int32_t>(semAutorizacao.size());
    if (semAutorizacao.empty()) return;
    log->Log("Atenção: %d nota(s) autorizada(s) foram para o arquivo sem o XML autorizado (sem o protocolo de "
             "autorização da própria chave); não as use como XML autorizado:",
             FQuantidadeSemXmlAutorizado);
    for (const std::string& nota : semAutorizacao) log->Log("  " + nota);
}
