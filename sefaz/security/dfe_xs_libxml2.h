#pragma once
// The XML signer and validator over libxml2: the enveloped XML-DSig signature of a
// document element, canonicalised where it stands in its document (digest and RSA
// signature from the crypto back end); its verification, which follows the algorithms the
// signature declares among those it knows and checks with the signature's own
// certificate; and XSD validation with parsed schemas kept while their files stay
// unchanged.
#include <memory>
#include <string>

#include "sefaz/security/dfe_ssl.h"

struct _xmlDoc;

class TDFeSSLXmlSignLibXml2 : public TDFeSSLXmlSignClass {
public:
    explicit TDFeSSLXmlSignLibXml2(TDFeSSL& ssl);
    ~TDFeSSLXmlSignLibXml2() override;

    std::string ClassName() const override { return "TDFeSSLXmlSignLibXml2"; }
    std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                        const std::string& infElement, const std::string& SignatureNode,
                        const std::string& SelectionNamespaces, const std::string& IdSignature,
                        const std::string& IdAttr, const std::string& IdSignatureValue) override;
    bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema, std::string& MsgErro) override;
    // The writer's document signed and validated as it stands in memory, when its text
    // would read back as the same tree (no indentation, no prefixed names); otherwise
    // through its text.
    std::string AssinarDocumento(TIbiraXmlDocument& Documento, const std::string& docElement,
                                 const std::string& infElement, const std::string& SignatureNode,
                                 const std::string& SelectionNamespaces, const std::string& IdSignature,
                                 const std::string& IdAttr, const std::string& IdSignatureValue) override;
    bool ValidarDocumento(TIbiraXmlDocument& Documento, const std::string& ArqSchema, std::string& MsgErro) override;
    bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro, const std::string& infElement,
                             const std::string& SignatureNode, const std::string& SelectionNamespaces,
                             const std::string& IdSignature, const std::string& IdAttr) override;

    // Parsed schemas are kept (process-wide) and reused while the .xsd files of their
    // folder keep their size and time; off, every validation parses its schema anew.
    bool ReutilizarSchemas() const { return ReutilizarSchemas_; }
    TDFeSSLXmlSignLibXml2& ReutilizarSchemas(bool v) {
        ReutilizarSchemas_ = v;
        return *this;
    }

    // The signature element looked for is always Signature in the XML-DSig namespace.
    virtual void AjustarNoAssinatura(std::string& nodeName, std::string& ns) const;

private:
    bool LibXml2Inicializada = false;
    bool ReutilizarSchemas_ = true;
    // The signature template last parsed, with an empty URI, and its text.
    std::shared_ptr<_xmlDoc> modelo_;
    std::string textoDoModelo_;
    void InicializarLibXml2();
    // The signature made and put into the parsed (or built) document.
    void AssinarArvore(_xmlDoc* d, const std::string& docElement, const std::string& infElement,
                       const std::string& SignatureNode, const std::string& SelectionNamespaces,
                       const std::string& IdSignature, const std::string& IdSignatureValue,
                       const std::string& IdAttr);
    // `comErros`: MsgErro tells every error; otherwise only the answer counts.
    bool ValidarArvore(_xmlDoc* doc, const std::string& ArqSchema, std::string& MsgErro, bool comErros);
};
