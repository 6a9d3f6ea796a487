#pragma once
// The base of the NF-e web services and the component's container of services.
//
// TNFeWebService adds to the SOAP base the component status shown while a call runs, the
// service's layout (its row of the services table), the endpoint resolution from the
// configured model, state and environment, and the rule that layout 4.00 sends no SOAP
// header.
#include <memory>
#include <string>
#include <string_view>

#include "sefaz/component/nfe_componente.h"
#include "sefaz/services/dfe_web_service.h"

class TRetConsSitNFe;
class TNFeRecepcao;
class TNFeConsulta;
class TNotasFiscais;

class TNFeWebService : public TDFeWebService {
public:
    explicit TNFeWebService(TIbiraNFe& owner);

    void Clear() override;
    std::string ClassName() const override { return "TNFeWebService"; }

    TStatusIbiraNFe Status() const { return Status_; }
    TLayOut Layout() const { return Layout_; }
    // The model coded at positions 21-22 of the trimmed key when it is a known one, else
    // the configured model.
    TpcnModeloDF ModeloDFDaChave(std::string_view chave) const;

protected:
    void InicializarServico() override;
    // The endpoint of Layout from the services table, starting from the configured layout
    // version; VersaoServico is the version resolved ("4.00").
    void DefinirURL() override;
    void FinalizarServico() override;
    std::string GerarVersaoDadosSoap() override;
    // The state part of the services-table section: the contingency server of the
    // configured issuing form (SVC-AN, SVC-RS), else the abbreviation of the state code
    // (an unknown code raises).
    std::string SecaoDaUF(int cUF) const;
    // The header element as it stood before InicializarServico cleared it for layout 4.00.
    const std::string& HeaderElementSalvo() const { return headerElementSalvo_; }
    // Reads a retConsSitNFe text (the consult's answer, or the send's renamed). An answer
    // that is not XML, has no status or carries an event that does not read raises
    // EIbiraDFeException "Retorno inválido do webservice: " with its first characters (and,
    // on a line of its own, the reader's reason), so it never passes for status 0 with no
    // reason nor for an answer read in part.
    void LerRetornoConsSit(TRetConsSitNFe& leitor, const std::string& texto);

    TIbiraNFe& nfe_;
    TConfiguracoesNFe& confNFe_;
    TStatusIbiraNFe Status_ = TStatusIbiraNFe::stIdle;
    TLayOut Layout_ = TLayOut::LayNfeStatusServico;

private:
    TSSLType sslTypeSalvo_ = TSSLType::LT_TLSv1_2;
    std::string headerElementSalvo_;
};

// The component's services, created with it and reused for every call: the send for
// authorisation (Enviar) and the consult by access key (Consulta), both over the
// component's notes. Include nfe_recepcao.h / nfe_consulta.h to use them.
class TWebServices {
public:
    TWebServices(TIbiraNFe& owner, TNotasFiscais& notas);
    ~TWebServices();
    TWebServices(const TWebServices&) = delete;
    TWebServices& operator=(const TWebServices&) = delete;

    TIbiraNFe& Owner() { return owner_; }
    TNFeRecepcao& Enviar() { return *enviar_; }
    TNFeConsulta& Consulta() { return *consulta_; }

    // Sends the notes as batch ALote. A send the authority does not authorise raises its
    // reason (EIbiraDFeException) with Enviar().cStat and xMotivo set. An asynchronous send
    // answered with a receipt raises too: receipts are not polled in this program.
    bool Envia(int64_t ALote, bool ASincrono = true, bool AZipado = false);
    bool Envia(const std::string& ALote, bool ASincrono = true, bool AZipado = false);

private:
    TIbiraNFe& owner_;
    std::unique_ptr<TNFeRecepcao> enviar_;
    std::unique_ptr<TNFeConsulta> consulta_;
};
