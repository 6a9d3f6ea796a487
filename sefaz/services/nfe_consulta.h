#pragma once
// The consult of one note by its access key (NFeConsultaProtocolo4, consSitNFe): its
// status, its authorisation protocol, a cancellation and its events. When the note is
// authorised (or cancelled, with AtualizarXMLCancelado) and a loaded note has the key, the
// protocol goes into that note and its XML becomes the nfeProc of its signed NFe and the
// protocol as received.
//
// Executar is true when the status is processed (100, 120, 150) or cancelled (101, 135,
// 151, 155); any other answer is false with no note changed. An answer that cannot be read
// raises "Retorno inválido do webservice" with its first characters.
#include <memory>
#include <string>

#include "nfe/model/proc_nfe.h"
#include "sefaz/services/nfe_web_services.h"
#include "sefaz/services/ret_cons_sit.h"

class NotaFiscal;
class TNotasFiscais;

class TNFeConsulta : public TNFeWebService {
public:
    TNFeConsulta(TIbiraNFe& owner, TNotasFiscais& notas);
    ~TNFeConsulta() override;

    void Clear() override;
    std::string ClassName() const override { return "TNFeConsulta"; }

    const std::string& NFeChave() const { return NFeChave_; }
    // Accepts the key with a prefix such as "NFe"; a key that is not valid raises
    // EIbiraNFeException `Chave "<as given>" inválida.` and the previous key stays.
    void NFeChave(const std::string& v);
    bool ExtrairEventos() const { return ExtrairEventos_; }
    void ExtrairEventos(bool v) { ExtrairEventos_ = v; }

    // The protocol that decides the note's situation (the cancellation's when there is one)
    // and its time.
    const std::string& Protocolo() const { return Protocolo_; }
    plat::TDateTime DhRecbto() const { return DhRecbto_; }
    const std::string& XMotivo() const { return XMotivo_; }
    const std::string& versao() const { return versao_; }
    TIbiraTipoAmbiente TpAmb() const { return TpAmb_; }
    const std::string& verAplic() const { return verAplic_; }
    int cStat() const { return cStat_; }
    int cUF() const { return cUF_; }
    const std::string& RetNFeDFe() const { return RetNFeDFe_; }
    const TProcNFe& protNFe() const { return *protNFe_; }
    const TRetCancNFe& retCancNFe() const { return *retCancNFe_; }
    const TRetEventoNFeCollection& procEventoNFe() const { return *procEventoNFe_; }

protected:
    std::string GerarMsgLog() override;
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarUFSoap() override;
    std::string GerarPrefixoArquivo() override;

private:
    void AtualizarNota(NotaFiscal& nota, const TRetConsSitNFe& ret, bool cancelamento);

    TNotasFiscais& notas_;
    std::string NFeChave_;
    bool ExtrairEventos_ = false;
    std::string Protocolo_, XMotivo_, versao_, verAplic_, RetNFeDFe_;
    plat::TDateTime DhRecbto_ = 0;
    TIbiraTipoAmbiente TpAmb_ = TIbiraTipoAmbiente::taHomologacao;
    int cStat_ = 0, cUF_ = 0;
    std::unique_ptr<TProcNFe> protNFe_;
    std::unique_ptr<TRetCancNFe> retCancNFe_;
    std::unique_ptr<TRetEventoNFeCollection> procEventoNFe_;
};
