#pragma once
// The authorisation protocol of one note, and the builder of the processed-note envelope
// nfeProc that joins the signed note and its protNFe.
#include <memory>
#include <string>
#include <string_view>

#include "nfe/codes/codes.h"
#include "platform/property.h"
#include "nfe/xml/gerador.h"
#include "platform/datetime.h"

class TProcNFe {
public:
    TProcNFe() : gerador_(std::make_unique<TGerador>()) {}
    TProcNFe(const TProcNFe&) = delete;
    TProcNFe& operator=(const TProcNFe&) = delete;

    // Receives the envelope text and the alerts.
    TGerador& Gerador() { return *gerador_; }
    const TGerador& Gerador() const { return *gerador_; }

    // Copies every member but the tag writer.
    void Assign(const TProcNFe& source);

    // Builds the nfeProc text into Gerador().ArquivoFormatoXML. True when it was written;
    // false, with the reasons in Gerador().ListaDeAlertas and the previous text left in
    // place, when a text is missing, is not XML or holds no note (or no protocol), or the
    // protocol is another note's. Without XML_NFe and XML_prot, the note comes from PathNFe
    // and the protocol from PathRetConsReciNFe or PathRetConsSitNFe (or the fields, when
    // neither is set), each file read as every XML file is (nfe::xml::LerArquivoXmlCom) and its
    // text as every entry reads a document (nfe::xml::TextoUtf8DoDocumento): a path that names
    // nothing is a missing file, an alert ("Arquivo não encontrado"); a path that names no
    // regular file (a folder, a FIFO, a device) or a file that cannot be read raises
    // plat::EFileError, and a file over the size limit, or whose text does not read as one
    // document (no XML, an encoding the program does not read, a document type declaration, a
    // second document) raises EIbiraXmlException, each naming the file, the previous text left
    // in place. A text given with a document type declaration raises EIbiraXmlException too.
    bool GerarXML();

    ZQ_PROPERTY(TProcNFe, std::string, PathNFe, {})
    ZQ_PROPERTY(TProcNFe, std::string, PathRetConsReciNFe, {})
    ZQ_PROPERTY(TProcNFe, std::string, PathRetConsSitNFe, {})
    ZQ_PROPERTY(TProcNFe, TIbiraTipoAmbiente, tpAmb, TIbiraTipoAmbiente::taProducao)
    ZQ_PROPERTY(TProcNFe, std::string, verAplic, {})
    ZQ_PROPERTY(TProcNFe, std::string, chNFe, {})
    ZQ_PROPERTY(TProcNFe, plat::TDateTime, dhRecbto, 0)
    // The UTC offset dhRecbto was read with ("-03:00"); empty when it was read without one.
    ZQ_PROPERTY(TProcNFe, std::string, dhRecbtoFuso, {})
    ZQ_PROPERTY(TProcNFe, std::string, nProt, {})
    ZQ_PROPERTY(TProcNFe, std::string, digVal, {})
    ZQ_PROPERTY(TProcNFe, int, cStat, 0)
    ZQ_PROPERTY(TProcNFe, std::string, xMotivo, {})
    ZQ_PROPERTY(TProcNFe, std::string, Versao, {})
    ZQ_PROPERTY(TProcNFe, int, cMsg, 0)
    ZQ_PROPERTY(TProcNFe, std::string, xMsg, {})
    ZQ_PROPERTY(TProcNFe, std::string, XML_NFe, {})
    ZQ_PROPERTY(TProcNFe, std::string, XML_prot, {})

public:
    // The nProt of the protNFe of a text (found by namespace and name); empty when the text
    // holds none.
    static std::string NumeroDoProtocolo(std::string_view xmlProt);
    // The protNFe element written from the members (Id "ID" + nProt, dhRecbto with the UTC
    // offset it was read with, or the authoriser's state's from layout 3.10 on).
    std::string ProtocoloDosCampos() const;

private:
    std::string ProtocoloDoRecibo(const std::string& arquivo);
    std::string ProtocoloDaSituacao(const std::string& arquivo) const;
    std::unique_ptr<TGerador> gerador_;
};
