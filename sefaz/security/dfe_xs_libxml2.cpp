#include "sefaz/security/dfe_xs_libxml2.h"

TDFeSSLXmlSignLibXml2::TDFeSSLXmlSignLibXml2(TDFeSSL& ssl) : TDFeSSLXmlSignClass(ssl) {}
TDFeSSLXmlSignLibXml2::~TDFeSSLXmlSignLibXml2() = default;

void TDFeSSLXmlSignLibXml2::InicializarLibXml2() { LibXml2Inicializada = true; }

void TDFeSSLXmlSignLibXml2::AjustarNoAssinatura(std::string& nodeName, std::string& ns) const {
    nodeName = "Signature";
    ns = "http://www.w3.org/2000/09/xmldsig#";
}

std::string TDFeSSLXmlSignLibXml2::Assinar(const std::string&, const std::string&, const std::string&,
                                           const std::string&, const std::string&, const std::string&,
                                           const std::string&, const std::string&) {
    throw EIbiraDFeException("TODO");
}

bool TDFeSSLXmlSignLibXml2::Validar(const std::string&, const std::string&, std::string&) {
    throw EIbiraDFeException("TODO");
}

bool TDFeSSLXmlSignLibXml2::VerificarAssinatura(const std::string&, std::string&, const std::string&,
                                                const std::string&, const std::string&, const std::string&,
                                                const std::string&) {
    throw EIbiraDFeException("TODO");
}
