#pragma once
// The NF-e / NFC-e writer: one note (nfe::nota::TNFe) as the XML document of the layout in
// the note's own version (2.00 to 4.00, with the tax-reform groups), or, once the note
// carries its authorisation protocol (procNFe.nProt), as the processed-note envelope
// nfeProc.
//
// The groups are put in layout order by the walks over the layout table (nfe/model/
// layout.h); this writer adds what the layout leaves to it: which group or alternative a
// note calls for, version switches, value conditions, checks and their alerts, the access
// key, and the few values it sets in the note. It never raises on content: every problem
// becomes one line of ListaDeAlertas and the document is produced anyway.
//
// GerarXml changes the note, and callers rely on it:
//  - infNFe.ID, ide.cDV and ide.cNF are rewritten from the key it computes (a cNF of 0 is
//    replaced by the random code the key was given);
//  - signature.URI is set when the signature is written;
//  - in homologation the recipient's name, and the description of the item numbered 1 of
//    an NFC-e (or of a simplified-print NF-e), become the homologation texts;
//  - from layout 4.00 an empty cEAN / cEANTrib of a note issued after 2018-12-01 becomes
//    "SEM GTIN";
//  - an empty cEnq of an IPI group it writes becomes "999";
//  - below layout 3.10 dest.indIEDest becomes inContribuinte.
// Every change is one the next call finds in place, so writing twice gives the same bytes.
#include <memory>
#include <string>

#include "nfe/codes/codes.h"
#include "nfe/model/nota.h"
#include "nfe/xml/xml_writer.h"

class TNFeXmlWriterOptions : public TIbiraXmlWriterOptions {
public:
    // An address number of one or two digits is zero-filled to three.
    bool AjustarTagNro() const { return ajustarTagNro_; }
    TNFeXmlWriterOptions& AjustarTagNro(bool v) { ajustarTagNro_ = v; return *this; }
    // A non-taxed IPI (CST 01 to 05, 51 to 55) is written as IPINT; off: not written.
    bool GerarTagIPIparaNaoTributado() const { return gerarTagIPIparaNaoTributado_; }
    TNFeXmlWriterOptions& GerarTagIPIparaNaoTributado(bool v) { gerarTagIPIparaNaoTributado_ = v; return *this; }
    // A missing municipality code or name of an address is filled from the municipality
    // file in PathArquivoMunicipios.
    bool NormatizarMunicipios() const { return normatizarMunicipios_; }
    TNFeXmlWriterOptions& NormatizarMunicipios(bool v) { normatizarMunicipios_ = v; return *this; }
    TIbiraTagAssinatura GerarTagAssinatura() const { return gerarTagAssinatura_; }
    TNFeXmlWriterOptions& GerarTagAssinatura(TIbiraTagAssinatura v) { gerarTagAssinatura_ = v; return *this; }
    const std::string& PathArquivoMunicipios() const { return pathArquivoMunicipios_; }
    TNFeXmlWriterOptions& PathArquivoMunicipios(std::string v) { pathArquivoMunicipios_ = std::move(v); return *this; }
    // State registrations and the SUFRAMA registration checked, failures as alerts.
    bool ValidarInscricoes() const { return validarInscricoes_; }
    TNFeXmlWriterOptions& ValidarInscricoes(bool v) { validarInscricoes_ = v; return *this; }
    // The service-list item of ISSQN checked against the national list.
    bool ValidarListaServicos() const { return validarListaServicos_; }
    TNFeXmlWriterOptions& ValidarListaServicos(bool v) { validarListaServicos_ = v; return *this; }
    // From layout 4.00 the invoice's number and values are written even when empty.
    bool CamposFatObrigatorios() const { return camposFatObrigatorios_; }
    TNFeXmlWriterOptions& CamposFatObrigatorios(bool v) { camposFatObrigatorios_ = v; return *this; }
    // The retained-ST values of ICMS60 / ICMSSN500 / ICMSST written even when zero
    // (the authority's rejection 938).
    TForcarGeracaoTag ForcarGerarTagRejeicao938() const { return forcar938_; }
    TNFeXmlWriterOptions& ForcarGerarTagRejeicao938(TForcarGeracaoTag v) { forcar938_ = v; return *this; }
    // The effective-ICMS values written even when zero, for a final consumer (rejection 906).
    TForcarGeracaoTag ForcarGerarTagRejeicao906() const { return forcar906_; }
    TNFeXmlWriterOptions& ForcarGerarTagRejeicao906(TForcarGeracaoTag v) { forcar906_ = v; return *this; }

private:
    bool ajustarTagNro_ = false;
    bool gerarTagIPIparaNaoTributado_ = true;
    bool normatizarMunicipios_ = false;
    TIbiraTagAssinatura gerarTagAssinatura_ = TIbiraTagAssinatura::taSomenteSeAssinada;
    std::string pathArquivoMunicipios_;
    bool validarInscricoes_ = false;
    bool validarListaServicos_ = false;
    bool camposFatObrigatorios_ = true;
    TForcarGeracaoTag forcar938_ = TForcarGeracaoTag::fgtNunca;
    TForcarGeracaoTag forcar906_ = TForcarGeracaoTag::fgtNunca;
};

namespace nfe::escrita {
class TRegras;
}

class TNFeXmlWriter : public TIbiraXmlWriter {
public:
    // Bound to the note, which it does not own and which must outlive it.
    explicit TNFeXmlWriter(nfe::nota::TNFe& nfe);
    ~TNFeXmlWriter() override;

    nfe::nota::TNFe& NFe() { return nfe_; }
    TNFeXmlWriterOptions& Opcoes();
    // Replaces the options object (never null).
    void Opcoes(std::unique_ptr<TNFeXmlWriterOptions> opcoes);

    // Rebuilds Document() and ListaDeAlertas() from the note. The result carries nothing
    // (true); read the document's text and the alerts.
    bool GerarXml() override;
    // The infNFeSupl group written again from the note into the document of the last
    // GerarXml (signed since, or not): the group that stands there goes, the new one goes in
    // its place (after infNFe, before the signature) and its alerts in place of the old
    // one's. When nothing else of the note changed, the document and ListaDeAlertas are
    // those GerarXml gives with the document's own signature element. False, and nothing
    // changed, when the document holds no NFe element.
    bool EscreverInfNFeSupl();
    // The digits of infNFe.ID followed by "-nfe.xml".
    std::string ObterNomeArquivo() const override;

    // Set by GerarXml for the note's version: percentages with four decimals (3.10 on),
    // their field type, and the field type of unit values (ten decimals from 2.00 on).
    bool pUsar_tcDe4 = false;
    TIbiraTipoCampo FormatoValor4ou2 = TIbiraTipoCampo::tcDe2;
    TIbiraTipoCampo FormatoValor10ou4 = TIbiraTipoCampo::tcDe10;
    // The decimals of the last ICMS53 deferral rate written (two for 100, four otherwise).
    TIbiraTipoCampo FormatoAliq4ou2 = TIbiraTipoCampo::tcDe4;
    // The 44-digit access key computed by the last GerarXml.
    std::string pChaveNFe;
    // The technical person's security code and its identifier (set by the caller), which
    // give infRespTec its idCSRT and hashCSRT; the note's own members are not used.
    int IdCSRT = 0;
    std::string CSRT;
    // Kept for callers that set them; the writing reads the note's own version, model,
    // environment and issuing form.
    TpcnVersaoDF VersaoDF = TpcnVersaoDF::ve400;
    TpcnModeloDF ModeloDF = TpcnModeloDF::moNFe;
    TIbiraTipoAmbiente tpAmb = TIbiraTipoAmbiente::taProducao;
    TIbiraTipoEmissao tpEmis = TIbiraTipoEmissao::teNormal;
    // Cleared by GerarXml, set by every item whose IBSCBS group is written; IBSCBSTot is
    // written only when set.
    bool pGerarGrupoIBSCBSTot = false;

    // The numeric code of pChaveNFe (its eight digits before the check digit).
    int CodigoNumerico() const;

private:
    friend class nfe::escrita::TRegras;  // marks where the infNFeSupl alerts stand

    nfe::nota::TNFe& nfe_;
    // ListaDeAlertas()[inicio, fim) are those of the infNFeSupl group.
    std::size_t inicioAlertasSupl_ = 0, fimAlertasSupl_ = 0;
};
