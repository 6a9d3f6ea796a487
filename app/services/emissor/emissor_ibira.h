#pragma once
// The emitter adapter: the one way from the application core to the tax authority. It owns
// one NF-e emitter component, configured once for NFC-e layout 4.00 signed and transported
// with OpenSSL and libxml2 (no file of its own written), and sets on it the company's state,
// the environment, the consumer security code (CSC) of that environment and the certificate,
// from a PFX file or from the cloud's copy. It consults notes (by key, or by their XML) and
// transmits one note at a time, leaving the authority's status, reason and protocol in
// UltimoStatus, UltimoMotivo and UltimoProtocolo.
//
// What it hands back as a note's authorised XML is the processed-note envelope nfeProc of the
// note's bytes as sent and the authority's protNFe as received: a signed note's signature and
// QR code still verify in it.
//
// A plain object owned by whoever made it (PrepararEmissor makes a ready one); used by one
// run on one thread. Every operation blocks until the authority answers or the component's
// 20-second time-out runs out.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/classes.h"
#include "core/model/types.h"
#include "cloudclient/models/modelos.h"

class NotaFiscal;
class TIbiraNFe;

// The result of Transmitir.
struct TZarpelRetornoTransmissao {
    int32_t Status = 0;
    std::string Motivo;
    std::string Protocolo;
    std::string XmlAutorizado;  // the nfeProc envelope when authorised; empty otherwise
    bool Autorizada = false;    // TIbiraNFe::CstatAutorizado: 100 or 150
    // The access key the authority's protocol names (chNFe): the key the note is authorised
    // under. Empty when no protocol came back.
    std::string ChaveAutorizada;
};

class TZarpelComponentsEmissorIbira {
public:
    TZarpelComponentsEmissorIbira();
    ~TZarpelComponentsEmissorIbira();
    TZarpelComponentsEmissorIbira(const TZarpelComponentsEmissorIbira&) = delete;
    TZarpelComponentsEmissorIbira& operator=(const TZarpelComponentsEmissorIbira&) = delete;

    // The environment, and the CSC pair of that environment.
    TZarpelComponentsEmissorIbira& Ambiente(TNFCeAmbiente value);
    // The company's state and CSC pairs (of the cloud's company, or of the local one); the CSC
    // of the current environment is applied.
    TZarpelComponentsEmissorIbira& Empresa(const vq::TVelquarineModeloEmpresa& empresa);
    TZarpelComponentsEmissorIbira& EmpresaLocal(const TZarpelModeloEmpresa& empresa);

    // Certificates; each unloads the current one, so the next signing or connection loads the
    // new source.
    // The cloud's copy: its PFX written to AppPath "Certificados\<company id>.pfx" (owner-only:
    // it holds a private key), kept there, and used with its password. A company id that
    // cannot be a file name (anything but letters, digits, "-" and braces) raises.
    TZarpelComponentsEmissorIbira& Certificado(const vq::TVelquarineModeloInfoCertificado& info,
                                               std::string_view idEmpresa);
    // A PFX file. A name that is no file (missing, or a folder) raises "Certificado deve
    // apontar para o arquivo (.pfx ou .cert), não para uma pasta: <name>" and changes nothing.
    TZarpelComponentsEmissorIbira& CertificadoArquivo(const std::string& arquivo, const std::string& senha);
    // A certificate installed on the machine, chosen by the operator. The OpenSSL back end
    // has no certificate store: the component refuses ("\"SelecionarCertificado\" não
    // suportado em: ..."), and that error passes on.
    TZarpelComponentsEmissorIbira& CertificadoDoWindows(const std::string& senha);

    // Consults the authority. With an XML, the note it holds is consulted by its own key (the
    // key inside the XML, whatever `chave` says); without one, `chave` alone, which brings no
    // XML back. Returns the authorised XML when the status is authorised
    // (TIbiraNFe::CstatAutorizado) and a note was loaded, else "". Transport and answer errors
    // pass on.
    std::string ConsultarChave(std::string_view chave, std::string_view xmlEnviado);
    // Sends one note synchronously (signed as it is when it is signed). A rejection is no
    // error: it comes back with Autorizada false; an error before any answer (signing, schema,
    // connection, time-out) passes on.
    TZarpelRetornoTransmissao Transmitir(std::string_view xml);

    // A note's XML read once for the consults and the send that follow (its text is read
    // nowhere else): CarregarNota reads it and returns the access key of the note it holds
    // (empty when it holds none); ConsultarNotaCarregada and TransmitirNotaCarregada then work
    // on that note as ConsultarChave with its XML and Transmitir would, whatever consults by
    // key came between. A text that cannot be read raises its error only when one of the two
    // uses it, as when each read it. ConsultarChave with an XML and Transmitir are CarregarNota
    // followed by these. `arquivo`: the file the XML was read from, named in every refusal of it
    // (nfe::xml::NomeandoOArquivoXml), the parser's and the reader's alike; empty for a text that
    // came from no file (the local base).
    std::string CarregarNota(std::string_view xml, const std::string& arquivo = {});
    // The text of the note CarregarNota read (its XMLOriginal: UTF-8 behind the UTF-8
    // declaration), as the consult and the send use it; empty when it read none. Raises the
    // load's refusal as they do.
    std::string XmlDaNotaCarregada() const;
    std::string ConsultarNotaCarregada();
    TZarpelRetornoTransmissao TransmitirNotaCarregada();

    int32_t UltimoStatus() const { return FUltimoStatus; }
    const std::string& UltimoMotivo() const { return FUltimoMotivo; }
    // The protocol number of the last consult.
    const std::string& UltimoProtocolo() const { return FUltimoProtocolo; }
    // Of the last consult: the key asked for, and the key its authorisation protocol names
    // (empty without one).
    const std::string& UltimaChaveConsultada() const { return FUltimaChaveConsultada; }
    const std::string& UltimaChaveAutorizada() const { return FUltimaChaveAutorizada; }
    // The PFX written from the cloud's certificate; empty before.
    const std::string& CaminhoCertificado() const { return FCaminhoCertificado; }
    TNFCeAmbiente AmbienteAtual() const { return FAmbiente; }

    // The component, made and configured on first use.
    TIbiraNFe& Componente();

private:
    void AplicarCSC();
    // The note of CarregarNota back in the component for one consult or send, and out again
    // after it, whatever happens.
    class NotaEmUso;
    // The status, reason, protocol and authorised key of the consult just made; the authorised
    // XML of the note in the component when there is one.
    std::string LerConsulta();

    std::unique_ptr<TIbiraNFe> FIbira;
    std::string FCscHomId, FCscHomCodigo, FCscProdId, FCscProdCodigo;
    TNFCeAmbiente FAmbiente = taProducao;
    std::string FCaminhoCertificado;
    int32_t FUltimoStatus = 0;
    std::string FUltimoMotivo;
    std::string FUltimoProtocolo;
    std::string FUltimaChaveConsultada, FUltimaChaveAutorizada;
    std::vector<std::unique_ptr<NotaFiscal>> FNotaCarregada;
    std::exception_ptr FErroCarga;  // of the last CarregarNota
};
