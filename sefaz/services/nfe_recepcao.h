#pragma once
// The send of the loaded notes for authorisation (NFeAutorizacao4, enviNFe). An NFC-e is
// sent synchronously and alone; the answer then carries the note's protocol, which is
// merged into the note, whose XML becomes the nfeProc of the bytes sent and that protocol.
//
// Executar is true only for a processed batch (104) that holds, for the key sent, a
// protocol of an authorised note (100, 120, 150). Any other answer is false with cStat,
// xMotivo and Msg telling why (the component then raises Msg); an answer that cannot be
// read raises "Retorno inválido do webservice" with its first characters.
#include <memory>
#include <string>

#include "sefaz/services/nfe_web_services.h"
#include "sefaz/services/ret_cons_sit.h"

class TNotasFiscais;

class TNFeRecepcao : public TNFeWebService {
public:
    TNFeRecepcao(TIbiraNFe& owner, TNotasFiscais& notas);
    ~TNFeRecepcao() override;

    void Clear() override;
    std::string ClassName() const override { return "TNFeRecepcao"; }

    std::string Lote() const;
    void Lote(const std::string& v) { Lote_ = v; }
    std::string Recibo() const;
    bool Sincrono() const { return Sincrono_; }
    void Sincrono(bool v) { Sincrono_ = v; }
    bool Zipado() const { return Zipado_; }
    void Zipado(bool v) { Zipado_ = v; }

    const std::string& versao() const { return versao_; }
    TIbiraTipoAmbiente TpAmb() const { return TpAmb_; }
    const std::string& verAplic() const { return verAplic_; }
    // The note's status when the answer holds a protocol with a status, else the batch's.
    int cStat() const { return cStat_; }
    int cUF() const { return cUF_; }
    const std::string& xMotivo() const { return xMotivo_; }
    plat::TDateTime dhRecbto() const { return dhRecbto_; }
    int TMed() const { return TMed_; }
    const std::string& Protocolo() const { return Protocolo_; }
    TpcnVersaoDF Versao() const { return versaoDF_; }
    // The reader of the last synchronous answer.
    const TRetConsSitNFe& RetornoSincrono() const { return *retSincrono_; }

    // The synchronous batch text above which nothing is sent (500 KiB).
    static constexpr std::size_t kTamanhoMaximoDados = 500 * 1024;

protected:
    void InicializarServico() override;
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    std::string GerarMsgLog() override;
    std::string GerarPrefixoArquivo() override;

private:
    bool LerRespostaAssincrona();
    bool LerRespostaSincrona();
    void Falhar(const std::string& motivo);

    TNotasFiscais& notas_;
    std::string Lote_, Recibo_, versao_, verAplic_, xMotivo_, Protocolo_;
    TIbiraTipoAmbiente TpAmb_ = TIbiraTipoAmbiente::taHomologacao;
    int cStat_ = 0, cUF_ = 0, TMed_ = 0;
    plat::TDateTime dhRecbto_ = 0;
    bool Sincrono_ = false, Zipado_ = false;
    TpcnVersaoDF versaoDF_ = TpcnVersaoDF::ve400;
    std::unique_ptr<TRetConsSitNFe> retSincrono_;
};
