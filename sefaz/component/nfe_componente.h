#pragma once
// The NF-e emitter component that the application core drives: NF-e configuration,
// security facade, services table with the NF-e schema names, status, the NFC-e QR code
// and consult address, the notes collection and the container of the tax-authority
// services, with the send (Enviar) and the consult by access key (Consultar).
//
// Use: set the configuration and the certificate; NotasFiscais().LoadFromString(xml);
// then Enviar(1, false, true, false) and read WebServices().Enviar().cStat()/xMotivo() and
// the note's NFe().procNFe and GerarXML(); or Consultar() for the loaded notes, or
// Consultar(chave, true) for a key alone, and read WebServices().Consulta().
#include <memory>
#include <string>
#include <string_view>

#include "platform/money.h"
#include "sefaz/component/dfe_componente.h"
#include "sefaz/component/nfe_configuracoes.h"

class TNotasFiscais;
class TWebServices;

// What the QR code of an NFC-e is made of, taken from the signed note.
struct TDadosQRCode {
    std::string chave;            // access key (a leading "NFe" is allowed)
    int cUF = 0;                  // ide cUF
    TIbiraTipoAmbiente tpAmb = TIbiraTipoAmbiente::taHomologacao;
    plat::TDateTime dhEmi = 0;    // ide dhEmi, local time as written
    plat::Currency vNF, vICMS;    // total.ICMSTot
    std::string digestValue;      // the signature's DigestValue (Base64 text)
    std::string destCNPJCPF;      // dest CNPJ or CPF
    std::string destIdEstrangeiro;
    double versaoLayout = 4.00;   // infNFe versao
};

class TIbiraNFe : public TIbiraDFe {
public:
    TIbiraNFe();
    ~TIbiraNFe() override;

    TConfiguracoesNFe& Configuracoes() { return static_cast<TConfiguracoesNFe&>(TIbiraDFe::Configuracoes()); }
    const TConfiguracoesNFe& Configuracoes() const {
        return static_cast<const TConfiguracoesNFe&>(TIbiraDFe::Configuracoes());
    }
    TWebServices& WebServices() { return *webServices_; }
    TNotasFiscais& NotasFiscais() { return *notasFiscais_; }

    // Sends the loaded notes as one batch: at least one and at most 50 (an NFC-e batch
    // holds one), the configured state known; every note signed (a note loaded signed
    // keeps its text) and validated against its schema, the writer's alerts of each note
    // logged; then WebServices().Envia. A send that is not authorised raises
    // EIbiraDFeException with WebServices().Enviar().cStat() above 0; a failure before any
    // answer leaves it at 0. Printing is not part of this program (Imprimir is ignored).
    bool Enviar(int64_t ALote, bool Imprimir = false, bool Sincrono = true, bool Zipado = false);
    bool Enviar(const std::string& ALote, bool Imprimir = false, bool Sincrono = true, bool Zipado = false);
    // With a key: empties the notes and consults that key (an invalid key raises before
    // anything is sent). Without: consults each loaded note by its own key, merging the
    // protocol into it. Neither key nor note raises. Transport and answer failures raise;
    // a status that is neither authorised nor cancelled only stays in
    // WebServices().Consulta(). Returns true.
    bool Consultar(const std::string& AChave = "", bool AExtrairEventos = false);

    // What the component is doing; a change calls OnStatusChange.
    TStatusIbiraNFe Status() const { return status_; }
    void SetStatus(TStatusIbiraNFe novo);

    // Authorised or processed: 100, 120, 150. Cancelled: 101, 135, 151, 155.
    static bool CstatConfirmada(int cStat);
    static bool CstatProcessado(int cStat);
    static bool CstatCancelada(int cStat);
    // Authorised for use: 100, or 150 (authorised out of time). The one rule by which the
    // program takes a note as authorised (records it so, keeps its XML as proof, counts it);
    // the 120 that CstatConfirmada also takes is no authorisation of a note. Defined here: it
    // is read also where the component is not linked (the authorised-XML check alone).
    static bool CstatAutorizado(int cStat) { return cStat == 100 || cStat == 150; }

    std::string GetNomeModeloDFe() const override;
    std::string GetNameSpaceURI() const override;
    void EnviarEmail(const std::string& sPara, const std::string& sAssunto) override;

    // ---- services table, NF-e side

    // The endpoint of a service layout for the configured model, environment and state
    // (the contingency server under teSVCAN/teSVCRS), starting from the configured layout
    // version. The configured state must be known (WebServices.VerificarUF).
    void LerServicoDeParams(TLayOut LayOutServico, double& Versao, std::string& URL, std::string& Servico,
                            std::string& SoapAction);
    // The version of a layout as "4.00".
    std::string LerVersaoDeParams(TLayOut LayOutServico);
    using TIbiraDFe::LerServicoDeParams;
    using TIbiraDFe::LerVersaoDeParams;

    std::string GetNomeSchemaDoServico(const std::string& NomeServico) const override;
    // The schema file of a layout's request; empty when the layout has none.
    std::string GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico);
    // The event schema's file name (no search); empty for version 0.
    std::string GerarNomeArqSchemaEvento(TSchemaNFe ASchemaEventoNFe, double VersaoServico);
    // The schema kind of an XML text by its markers (infNFe, infCanc, infInut, infEvento).
    static TSchemaNFe IdentificaSchema(std::string_view AXML);
    // The authorisation layout applies (instead of the older reception layout).
    static bool EhAutorizacao(TpcnVersaoDF AVersao, TpcnModeloDF AModelo, int AUFCodigo);

    // ---- NFC-e QR code

    // veqr000 for layout 3.10 and below; otherwise the setting, veqr000 taken as veqr100.
    static TpcnVersaoQrCode AjustarVersaoQRCode(TpcnVersaoQrCode AVersaoQRCode, double AVersaoXML);
    // The text the receipt's QR code encodes. Versions 1 and 2 need the CSC of the
    // configuration and refuse to build without one; version 3 uses none (an offline note
    // is signed with the certificate's key instead). The configured state and the note's
    // state must be known.
    std::string GetURLQRCode(const TDadosQRCode& dados);
    // The state's consult page printed under the QR code.
    std::string GetURLConsultaNFCe(int CUF, TIbiraTipoAmbiente TipoAmbiente, double Versao);

private:
    std::string QRCodeVersao1(const TDadosQRCode& d, const std::string& uf, const std::string& chave);
    std::string QRCodeVersao2(const TDadosQRCode& d, const std::string& uf, const std::string& chave);
    std::string QRCodeVersao3(const TDadosQRCode& d, const std::string& uf, const std::string& chave);

    TStatusIbiraNFe status_ = TStatusIbiraNFe::stIdle;
    std::unique_ptr<TNotasFiscais> notasFiscais_;
    std::unique_ptr<TWebServices> webServices_;
};
