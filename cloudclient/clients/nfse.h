#pragma once
// The NFS-e family's resource clients: the notes issued from an RPS (`NotaEletronica`), the
// company's NFS-e parameters (`Parametros`), the series (`Serie`) and the RPS numbering of a
// series (`SerieNumeracao`). Every request carries the façade's NFS-e environment and the
// bearer token; the operations are the rows of cloudclient/tables/nfse.h. Results are new
// objects handed to the caller; a single result read from an answer without a JSON object
// is the model at its constructor values.
#include <string>

#include "cloudclient/client_padrao.h"
#include "cloudclient/clients/serie.h"

class TVelquarineClientNFSeNotaEletronica : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    // PATCH the situation of the patch's "numeroNFSe" (its JSON object).
    void AlterarSituacao(const vq::TVelquarineModeloNFSeNotaEletronicaPatchSituacao& patchSituacao);
    // Blocks an RPS by its series and number, or a note by its number ("action" "bloquear").
    void Bloquear(const std::string& serieRP, const std::string& rp);
    void Bloquear(const std::string& numeroNFSe);
    // Cancels asynchronously, with the reason's identifier as "justificativa".
    vq::TVelquarineModeloNFSeNotaEletronica Cancelar(const std::string& numeroNFSe, vq::TVQMotivoCancelamento motivo);
    // The PDF: the answer's bytes in Base64, no file name.
    vq::TPluginModeloArquivo DownloadPDF(const std::string& numeroNFSe);
    // The XML: the file model the service answers as JSON ("fileName", "content").
    vq::TPluginModeloArquivo DownloadXML(const std::string& numeroNFSe);
    // Waits up to 120000 ms whatever the façade's time-out. Body: the e-mail's JSON object.
    void EnviarEmail(const vq::TVelquarineModeloEmail& dadosEmail);
    // An e-mail of one note, its number in "numeroNFSe".
    void EnviarEmail(const std::string& numeroNFSe);
};

class TVelquarineClientNFSeParametros : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    vq::TVelquarineModeloNFSeParametros Buscar();
    // The parameters' JSON object, with "logotipo" at its end when there is a logo.
    void Salvar(const vq::TVelquarineModeloNFSeParametros& value);
};

class TVelquarineClientNFSeSerie : public TVelquarineClientSeriePadrao {
public:
    explicit TVelquarineClientNFSeSerie(TVelquarineClient& parent);
};

class TVelquarineClientNFSeSerieNumeracao : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    vq::TObjectList<vq::TVelquarineModeloSerieNumeracao> Listar(const std::string& serie);
    // RPS numbers go into the address in the general form (15 gives "15").
    vq::TVelquarineModeloSerieNumeracao Buscar(const std::string& serie, double numeroRPS);
    // The numbering's series (and for Alterar its number) from the model; its JSON object.
    void Inserir(const vq::TVelquarineModeloSerieNumeracao& numeracao);
    void Alterar(const vq::TVelquarineModeloSerieNumeracao& numeracao);
    void Excluir(const std::string& serie, double numeroRPS);
};
