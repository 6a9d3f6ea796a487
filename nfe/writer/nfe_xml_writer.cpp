/*
 * Writes a TNFe model as an NF-e XML document and can rewrite its infNFeSupl group afterwards.
 * GerarXml derives the number formats from the layout version and builds the access key, then
 * stores ID, cDV and cNF back into the model. It then runs the layout walk, with the substitution
 * rules, into an NFe root, wrapped in nfeProc with the protocol when the note has nProt.
 * EscreverInfNFeSupl works on the document GerarXml built. It replaces infNFeSupl and swaps out
 * the alerts of its previous writing, which inicioAlertasSupl_ and fimAlertasSupl_ delimit and
 * GerarXml resets.
 */
#include "nfe/writer/nfe_xml_writer.h"

#include <algorithm>
#include <iterator>

#include "nfe/model/chave_acesso.h"
#include "nfe/model/layout.h"
#include "nfe/model/layout_generated.h"
#include "nfe/model/namespace_nfe.h"
#include "nfe/writer/regras_escrita.h"
#include "nfe/xml/campo.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xmldsig.h"
#include "platform/text.h"

namespace {

// Tolerance for comparing the double version with thresholds, so that a stored 3.10 slightly below
// 3.10 still counts as 3.10.
constexpr double kFolga = 1e-9;

}  // namespace

TNFeXmlWriter::TNFeXmlWriter(nfe::nota::TNFe& nfe)
    : TIbiraXmlWriter(std::make_unique<TNFeXmlWriterOptions>()), nfe_(nfe) {}

TNFeXmlWriter::~TNFeXmlWriter() = default;

// The cast relies on opcoes_ holding a TNFeXmlWriterOptions, as the constructor and the setter
// store.
TNFeXmlWriterOptions& TNFeXmlWriter::Opcoes() { return static_cast<TNFeXmlWriterOptions&>(*opcoes_); }

void TNFeXmlWriter::Opcoes(std::unique_ptr<TNFeXmlWriterOptions> opcoes) {
    // A null argument is ignored, so the options are never left empty.
    if (opcoes) opcoes_ = std::move(opcoes);
}

int TNFeXmlWriter::CodigoNumerico() const {
    // Characters 36 to 43 of the 44-character key hold the eight-digit numeric code; the last
    // character is the check digit. A non-numeric slice or a key of any other length gives 0.
    return pChaveNFe.size() == 44 ? plat::StrToIntDef(pChaveNFe.substr(35, 8), 0) : 0;
}

std::string TNFeXmlWriter::ObterNomeArquivo() const { return RetirarPrefixoChave(nfe_.infNFe.ID) + "-nfe.xml"; }

bool TNFeXmlWriter::GerarXml() {
    using namespace nfe::leiaute;
    pGerarGrupoIBSCBSTot = false;
    ListaDeAlertas().clear();
    inicioAlertasSupl_ = fimAlertasSupl_ = 0;

    const double versao = nfe_.infNFe.Versao;
    // For example, version 4.00 gives tcDe4 and tcDe10, and 1.10 gives tcDe2 and tcDe4.
    pUsar_tcDe4 = versao >= 3.10 - kFolga;
    FormatoValor4ou2 = pUsar_tcDe4 ? TIbiraTipoCampo::tcDe4 : TIbiraTipoCampo::tcDe2;
    FormatoValor10ou4 = versao < 2.00 - kFolga ? TIbiraTipoCampo::tcDe4 : TIbiraTipoCampo::tcDe10;

    // The access key, and what the note takes back from it.
    nfe::nota::TIde& ide = nfe_.Ide;
    // A non-empty Avulsa CNPJ takes precedence over the emitter's document in the key.
    const std::string documento = nfe_.Avulsa.CNPJ.empty() ? nfe_.Emit.CNPJCPF : nfe_.Avulsa.CNPJ;
    // An emission type the tables did not know is written into the key as it was read, and a
    // non-numeric one becomes 0.
    const std::string tpEmis = ide.tpEmis.TemDesconhecido() ? ide.tpEmis.Desconhecido() : TpEmisToStr(ide.tpEmis);
    pChaveNFe = GerarChaveAcesso(ide.cUF, ide.dEmi, documento, ide.modelo, ide.serie, ide.nNF,
                                 plat::StrToIntDef(tpEmis, 0), ide.cNF, -1);
    nfe_.infNFe.ID = "NFe" + pChaveNFe;
    ide.cDV = ExtrairDigitoChave(pChaveNFe);
    // The code as the key was built (eight digits, whatever the model says of other keys).
    // A code of eight zeros is held as a mark below -1, which the next key keeps; read back
    // as 0 it would draw a new random code, and with it another key, on the next call.
    const int codigo = CodigoNumerico();
    if (!(codigo == 0 && ide.cNF < -1)) ide.cNF = codigo;

    // Clearing first makes repeated calls rebuild the document from the model rather than add to
    // it.
    Document().Clear();
    TContextoEscrita ctx{*this, versao, CodUFToUF(ide.cUF)};
    nfe::escrita::TRegras regras(*this, ctx);
    regras.Substituir();

    auto nfe = Document().CreateElement("NFe", nfe::kNamespaceNFe);
    EscreverCampos(ctx, *nfe, Grupo(G::NFe), &nfe_, regras.Regra());
    // Without a protocol number, NFe is the root; otherwise it goes into nfeProc.
    if (nfe_.procNFe.nProt().empty()) {
        Document().Root(std::move(nfe));
        return true;
    }
    // the authorised note: the envelope with its protocol
    auto proc = Document().CreateElement("nfeProc", nfe::kNamespaceNFe);
    // Two decimals with a point, so 4.0 is written as "4.00".
    proc->SetAttribute("versao", nfe::xml::FormatarDecimal(versao, 2, '.'));
    proc->AppendChild(std::move(nfe));
    regras.EscreverProtNFe(*proc);
    Document().Root(std::move(proc));
    return true;
}

bool TNFeXmlWriter::EscreverInfNFeSupl() {
    using namespace nfe::leiaute;
    using nfe::xml::EhElementoComoLido;
    auto filho = [](const TIbiraXmlNode& pai, std::string_view nome, std::string_view ns) -> TIbiraXmlNode* {
        for (TIbiraXmlNode* c : pai.Childrens())
            if (EhElementoComoLido(c->XmlNode(), nome, ns)) return c;
        return nullptr;
    };
    TIbiraXmlNode* raiz = Document().Root();
    TIbiraXmlNode* nfe = nullptr;
    // NFe is either the root or a direct child of the root, as in nfeProc; with neither, nothing
    // is changed and the call returns false.
    if (raiz && EhElementoComoLido(raiz->XmlNode(), "NFe", nfe::kNamespaceNFe))
        nfe = raiz;
    else if (raiz)
        nfe = filho(*raiz, "NFe", nfe::kNamespaceNFe);
    if (!nfe) return false;

    while (TIbiraXmlNode* velho = filho(*nfe, "infNFeSupl", nfe::kNamespaceNFe)) nfe->Childrens().Remove(velho);
    auto& alertas = ListaDeAlertas();
    const std::size_t inicio = std::min(inicioAlertasSupl_, alertas.size());
    // The clamp keeps the stored range valid if the list has shrunk since it was recorded.
    const std::size_t fim = std::clamp(fimAlertasSupl_, inicio, alertas.size());
    std::vector<std::string> depois(std::make_move_iterator(alertas.begin() + static_cast<std::ptrdiff_t>(fim)),
                                    std::make_move_iterator(alertas.end()));
    // Example: with 10 alerts and a recorded range of 4 to 6, alerts 6 to 9 are set aside and 4
    // onward are erased. The new group's alerts then start at index 4, and the four saved ones
    // follow them.
    alertas.erase(alertas.begin() + static_cast<std::ptrdiff_t>(inicio), alertas.end());

    // the row as the walk over NFe takes it: the rule decides, then the group's own rows
    TContextoEscrita ctx{*this, nfe_.infNFe.Versao, CodUFToUF(nfe_.Ide.cUF)};
    nfe::escrita::TRegras regras(*this, ctx);
    const TCampo& campo = Campo(C::NFe_infNFeSupl);
    TDecisaoEscrita d = Decisao(ctx, *nfe, campo, &nfe_);
    // The rule may skip the group or write it itself (feito), and then the group's own rows are
    // not written here.
    regras.Regra()(d);
    if (d.escrever && !d.feito && campo.objeto)
        nfe->InsertBefore(EscreverGrupo(ctx, Grupo(campo.sub), campo.objeto(&nfe_), regras.Regra(), campo.tag),
                          filho(*nfe, "Signature", nfe::dsig::kNamespace));
    inicioAlertasSupl_ = inicio;
    // Records where this writing's alerts end, so the next call can replace exactly them.
    fimAlertasSupl_ = alertas.size();
    alertas.insert(alertas.end(), std::make_move_iterator(depois.begin()), std::make_move_iterator(depois.end()));
    return true;
}
