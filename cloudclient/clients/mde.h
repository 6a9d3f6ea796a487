#pragma once
// The recipient-document family's resource clients (MDe): the distribution queries and
// manifests (`Distribuicao`), the history of those queries (`HistoricoConsulta`), the notes
// addressed to the company with their conference, return and integration
// (`NotaEletronica`), the attachments of a note's items (`NotaEletronicaAnexo`) and the
// batch processes (`Processo`). Requests carry the façade's recipient-document environment
// and the bearer token (a process is started under the NFS-e environment); the operations
// are the rows of cloudclient/tables/mde.h. Results are new objects handed to the caller.
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cloudclient/client_padrao.h"
#include "platform/memtable.h"
#include "platform/property.h"

class TVelquarineClientMDeDistribuicao : public TVelquarineClientPadrao {
public:
    using Nota = vq::TVelquarineModeloNotaEletronica;
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    vq::TVelquarineModeloRetornoConsultaDistribuicao ConsultaPorUltimoNSU();
    Nota ConsultaPorNSUEspecifico(const std::string& nsu);
    Nota ConsultaPorChaveEletronica(const std::string& chaveEletronica);
    // {"tipo", "justificativa"}; the note answered, as an NF-e.
    Nota Manifesto(vq::TVQSituacaoManifesto manifesto, const std::string& chaveEletronica,
                   const std::string& justificativa);
    Nota Ciencia(const std::string& chaveEletronica, const std::string& justificativa);
    Nota Confirmacao(const std::string& chaveEletronica, const std::string& justificativa);
    Nota Desconhecimento(const std::string& chaveEletronica, const std::string& justificativa);
    Nota OperacaoNaoRealizada(const std::string& chaveEletronica, const std::string& justificativa);
};

class TVelquarineClientMDeHistoricoConsulta : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    // Filters of the next HistoricoDistribuicao, reset by it; Page and Limit never reach
    // a request.
    ZQ_PROPERTY(TVelquarineClientMDeHistoricoConsulta, int, Page, 1)
    ZQ_PROPERTY(TVelquarineClientMDeHistoricoConsulta, int, Limit, 100)
    ZQ_PROPERTY(TVelquarineClientMDeHistoricoConsulta, plat::TDateTime, DataInicio, 0)
    ZQ_PROPERTY(TVelquarineClientMDeHistoricoConsulta, plat::TDateTime, DataFim, 0)
    ZQ_PROPERTY(TVelquarineClientMDeHistoricoConsulta, int, Status, 0)
    ZQ_PROPERTY(TVelquarineClientMDeHistoricoConsulta, std::string, Valor, "")

public:
    TVelquarineClientMDeHistoricoConsulta& AddTipo(vq::TVQTipoConsultaDistribuicao value);

    vq::TVelquarineModeloControleConsultaDistribuicaoDFe ControleConsultaDistribuicao();
    vq::TObjectList<vq::TVelquarineModeloHistoricoDistribuicao> HistoricoDistribuicao();
    std::string HistoricoDistribuicaoOle();

private:
    vq::Args Filtros() const;
    void Reset();

    std::vector<vq::TVQTipoConsultaDistribuicao> FTipos;
};

class TVelquarineClientMDeNotaEletronica : public TVelquarineClientPadrao {
public:
    using Nota = vq::TVelquarineModeloNotaEletronica;
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    // Filters of the next List, reset by it; the key list lives until the next Integrar.
    ZQ_PROPERTY(TVelquarineClientMDeNotaEletronica, std::string, App, "")  // header "app" of Integrar
    ZQ_PROPERTY(TVelquarineClientMDeNotaEletronica, plat::TDateTime, DataEmissaoInicio, 0)
    ZQ_PROPERTY(TVelquarineClientMDeNotaEletronica, plat::TDateTime, DataEmissaoFim, 0)
    ZQ_PROPERTY(TVelquarineClientMDeNotaEletronica, plat::TDateTime, DataConferenciaInicio, 0)
    ZQ_PROPERTY(TVelquarineClientMDeNotaEletronica, plat::TDateTime, DataConferenciaFim, 0)
    ZQ_PROPERTY(TVelquarineClientMDeNotaEletronica, plat::TDateTime, DataDevolucaoInicio, 0)
    ZQ_PROPERTY(TVelquarineClientMDeNotaEletronica, plat::TDateTime, DataDevolucaoFim, 0)
    ZQ_PROPERTY(TVelquarineClientMDeNotaEletronica, std::string, NumeroDocumentoEmitente, "")
    ZQ_PROPERTY(TVelquarineClientMDeNotaEletronica, std::string, NomeEmitente, "")

public:
    TVelquarineClientMDeNotaEletronica& Integrado(bool value);
    TVelquarineClientMDeNotaEletronica& AddSituacao(vq::TVQSituacaoNota value);
    TVelquarineClientMDeNotaEletronica& AddSituacaoDevolucao(vq::TVQSituacaoDevolucao value);
    TVelquarineClientMDeNotaEletronica& AddSituacaoManifesto(vq::TVQSituacaoManifesto value);
    TVelquarineClientMDeNotaEletronica& AddChaveEletronica(std::string value);

    // The notes with the filters that are set, each as an NF-e.
    vq::TObjectList<Nota> List();
    std::string ListOle();
    // The note with the "modelo" the service gives.
    Nota Consultar(const std::string& chave);
    // The note as a sale, its "chaveEletronica" the key asked for.
    vq::TVelquarineModeloNotaFiscal NotaFiscal(const std::string& chave);
    // The XML as a file model (the answer's bytes in Base64), or as its text.
    vq::TPluginModeloArquivo XmlDestinatario(const std::string& chave);
    std::string XMLContent(const std::string& chave);
    // The XML's text, written to `saveAs` as well (whole or not at all).
    std::string XmlDestinatario(const std::string& chave, const std::string& saveAs);
    vq::TPluginModeloArquivo PDF(const std::string& chave);
    // The PDF written to `saveAs` (whole or not at all), then, when `abrir` is set, handed
    // to the façade's OnOpenFile; without one nothing is opened.
    void PDF(const std::string& chave, const std::string& saveAs, bool abrir);
    Nota PedidoDevolucao(const std::string& chave);
    // The conference (its JSON object) of its "chaveEletronica".
    void Conferencia(const vq::TVelquarineModeloNotaEletronicaConferencia& conferencia);
    // A conference made from a note's items and their own conference parts.
    void Conferencia(const Nota& notaEletronica);
    void Conferencia(const vq::TVelquarineModeloNotaFiscal& notaFiscal, const std::string& observacao);
    // {"observacao", "status"}, an empty observation as an empty string.
    void AtualizarStatusConferencia(const std::string& chave, vq::TVQStatusConferencia status,
                                    const std::string& observacao);
    // Marks the keys added; nothing is sent when there are none. The key list is emptied
    // afterwards in every case.
    void Integrar(bool integrado);

private:
    vq::Args Filtros() const;
    void LimparFiltros();
    template <class Itens>
    void ConferirItens(const std::string& chave, const std::string& observacao, const Itens& itens);

    bool FIntegrado = false, FUseIntegrado = false;
    std::vector<vq::TVQSituacaoNota> FSituacao;
    std::vector<vq::TVQSituacaoDevolucao> FSituacaoDevolucao;
    std::vector<vq::TVQSituacaoManifesto> FSituacaoManifesto;
    std::vector<std::string> FChaveEletronica;
};

class TVelquarineClientMDeNotaEletronicaAnexo : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    // The attachment takes the "_id" the service answers; an answer without one is an
    // error and leaves it as it was.
    void Inserir(const std::string& chaveEletronica, int numeroItem, vq::TVelquarineModeloAnexo& anexo);
    void Alterar(const std::string& chaveEletronica, int numeroItem, const vq::TVelquarineModeloAnexo& anexo);
    vq::TVelquarineModeloAnexo Consultar(const std::string& chaveEletronica, int numeroItem, const std::string& idAnexo);
    void Excluir(const std::string& chaveEletronica, int numeroItem, const std::string& idAnexo);
};

class TVelquarineClientMDeProcesso : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    // Starts a process (its JSON object); "reprocessar" "true" only when asked.
    void GerarProcesso(const vq::TVelquarineModeloProcesso& processo, bool reprocessar);
    // A process that downloads the XMLs of a period.
    void GerarLoteXML(plat::TDateTime dataInicio, plat::TDateTime dataFim, bool reprocessar);
    vq::TVelquarineModeloProcesso Consultar(const std::string& id);
    // The process's zip, positioned at its start.
    std::unique_ptr<std::stringstream> Download(const std::string& id);
    // The zip written to `saveAs` (whole or not at all).
    void Downalod(const std::string& id, const std::string& saveAs);
    vq::TObjectList<vq::TVelquarineModeloProcesso> Listar(plat::TDateTime dataInicio, plat::TDateTime dataFim);
    // The caller's table becomes the processes' table (its columns and rows replaced).
    void Listar(plat::TDateTime dataInicio, plat::TDateTime dataFim, plat::MemoryTable& dataSet);
};
