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

    TIbiraNFe& nfe_;
    TConfiguracoesNFe& confNFe_;
    TStatusIbiraNFe Status_ = TStatusIbiraNFe::stIdle;
    TLayOut Layout_ = TLayOut::LayNfeStatusServico;

private:
    TSSLType sslTypeSalvo_ = TSSLType::LT_TLSv1_2;
    std::string headerElementSalvo_;
};

// The component's services, created with it and reused for every call. The send
// (Enviar, authorisation) and the consult by access key (Consulta) join here; every
// service takes the component, and those that work on notes the notes collection too.
class TWebServices {
public:
    explicit TWebServices(TIbiraNFe& owner) : owner_(owner) {}
    TWebServices(const TWebServices&) = delete;
    TWebServices& operator=(const TWebServices&) = delete;

    TIbiraNFe& Owner() { return owner_; }

private:
    TIbiraNFe& owner_;
};
