#include "nfe/reader/nfe_xml_reader.h"

#include "nfe/model/layout.h"
#include "nfe/model/layout_generated.h"
#include "nfe/model/namespace_nfe.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_text.h"
#include "nfe/xml/xml_writer.h"
#include "nfe/xml/xmldsig.h"
#include "platform/exception.h"
#include "platform/text.h"

using namespace nfe::leiaute;
using namespace nfe::nota;

namespace {

// The ICMS groups in the order they are read: the one present fills the record, and of
// several the last in this order wins.
constexpr std::string_view kGruposICMS[] = {
    "ICMS00",    "ICMS02",    "ICMS10",    "ICMS15",    "ICMS20",    "ICMS30",    "ICMS40",
    "ICMS51",    "ICMS53",    "ICMS60",    "ICMS61",    "ICMS70",    "ICMS90",    "ICMSSN101",
    "ICMSSN102", "ICMSSN201", "ICMSSN202", "ICMSSN500", "ICMSSN900", "ICMSPart", "ICMSST",
};

std::string Texto(const TCampo& c, const void* obj) { return c.obter(obj).texto; }

// Reads the row as the walk would, then lets `depois` adjust the member.
template <class F>
void LerEAjustar(TContextoLeitura& ctx, TDecisaoLeitura& d, F depois) {
    LerCampo(ctx, d.pai, d.campo, d.objeto);
    depois(d.campo, d.objeto);
    d.feito = true;
}

// The partition group turns CST 10 and 90 into their partition values; the substitute
// group (without a partition group) CST 41 and 60 into theirs.
void Remapear(const TIbiraXmlNode& icmsNo, TICMS& icms) {
    if (icmsNo.Childrens().FindAnyNs("ICMSPart")) {
        if (icms.CST == TCSTIcms::cst10) icms.CST = TCSTIcms::cstPart10;
        else if (icms.CST == TCSTIcms::cst90) icms.CST = TCSTIcms::cstPart90;
    } else if (icmsNo.Childrens().FindAnyNs("ICMSST")) {
        if (icms.CST == TCSTIcms::cst41) icms.CST = TCSTIcms::cstRep41;
        else if (icms.CST == TCSTIcms::cst60) icms.CST = TCSTIcms::cstRep60;
    }
}

// The envelope and the note are the layout's elements: in its namespace (or in none, as a
// text written without the declaration has them), whatever prefix they were written with.
bool EhNFe(const TIbiraXmlNode* no, std::string_view nome) { return nfe::xml::EhElementoNFe(no->XmlNode(), nome); }

const TIbiraXmlNode* FilhoNFe(const TIbiraXmlNode* pai, std::string_view nome) {
    const TIbiraXmlNode* f = pai->Childrens().FindNs(nome, nfe::kNamespaceNFe);
    return f ? f : pai->Childrens().FindNs(nome, {});
}

void LerAssinatura(const TIbiraXmlNode* no, TSignature& signature) {
    if (!no) return;
    if (!no->Childrens().FindAnyNs("SignedInfo") || !no->Childrens().FindAnyNs("KeyInfo"))
        throw plat::Exception("Assinatura incompleta: SignedInfo ou KeyInfo não encontrado.");
    LerSignature(no, signature);
}

}  // namespace

namespace nfe::leitura {

double VersaoDoTexto(const std::string& texto) {
    std::string t = plat::Trim(texto);
    for (char& ch : t)
        if (ch == ',') ch = '.';
    for (auto primeiro = t.find('.'); primeiro != std::string::npos && t.find('.', primeiro + 1) != std::string::npos;
         primeiro = t.find('.'))
        t.erase(primeiro, 1);
    double v = 0;
    if (!plat::TryStrToFloat(t, v)) throw plat::EConvertError("'" + texto + "' não é um valor de ponto flutuante válido");
    return v;
}

}  // namespace nfe::leitura

bool TNFeXmlReader::LerXml() {
    return DoArquivo([&] { return Ler(); });
}

bool TNFeXmlReader::Ler() {
    if (!nfe_) throw plat::Exception("Destino não informado, informe a classe [TNFe] de destino.");
    if (Arquivo().empty()) throw plat::Exception("Arquivo xml da Nfe não carregado.");
    nfe::xml::ExigirTamanhoMaximo(TamanhoDado());
    alertas_.clear();
    Document().Clear();
    LerDocumento();

    TNFe& nfe = *nfe_;
    TContextoLeitura ctx;
    // the alerts gathered so far reach the caller whether the reading ends or raises
    struct Entrega {
        TContextoLeitura& ctx;
        std::vector<std::string>& destino;
        ~Entrega() { destino = std::move(ctx.alertas); }
    } entrega{ctx, alertas_};

    TRegraLeitura regra;
    regra = [&](TDecisaoLeitura& d) {
        if (!d.ler) return;  // a row the note's version does not read stays as it is
        switch (d.campo.chave) {
            case C::infNFe_versao:
            case C::infNFe_Id:
                d.feito = true;  // read before the groups, which their version switches
                break;
            case C::ide_cNF:
                // a numeric code that really is zero is marked -2, so the key keeps "00000000"
                LerEAjustar(ctx, d, [](const TCampo&, void* obj) {
                    auto& ide = *static_cast<TIde*>(obj);
                    if (ide.cNF == 0) ide.cNF = -2;
                });
                break;
            case C::dest_CNPJ:
                // the element the recipient's document came in is what the note says it is,
                // whatever its digits
                LerEAjustar(ctx, d, [&](const TCampo&, void* obj) {
                    const auto& filhos = d.pai.Childrens();
                    const TIbiraXmlNode* cnpj = filhos.Find("CNPJ");
                    const TIbiraXmlNode* cpf = filhos.Find("CPF");
                    const bool deCnpj = cnpj && (!plat::Trim(cnpj->Content()).empty() || !cpf);
                    static_cast<TDest*>(obj)->TagDocumento = deCnpj ? "CNPJ" : cpf ? "CPF" : "";
                });
                break;
            case C::dest_idEstrangeiro:
                if (d.no) {
                    LerEAjustar(ctx, d, [](const TCampo&, void* obj) {
                        auto& dest = *static_cast<TDest*>(obj);
                        if (dest.TagDocumento.empty()) dest.TagDocumento = "idEstrangeiro";
                    });
                }
                break;
            case C::infNFe_dest:
                if (!d.no) {
                    static_cast<TNFe*>(d.objeto)->Dest.indIEDest = TindIEDest::inNaoContribuinte;
                    d.feito = true;
                }
                break;
            case C::dest_xNome:
            case C::retirada_xNome:
            case C::entrega_xNome:
            case C::transporta_xNome:
                // character references the file escaped twice
                LerEAjustar(ctx, d, [](const TCampo& c, void* obj) {
                    c.gravar(obj, ValorDe(DecodificarEntidadesHtml(Texto(c, obj))));
                });
                break;
            case C::enderEmit_cPais:
            case C::enderDest_cPais:
                LerEAjustar(ctx, d, [](const TCampo& c, void* obj) {
                    if (c.obter(obj).inteiro == 0) c.gravar(obj, ValorDe(1058));
                });
                break;
            case C::enderEmit_xPais:
            case C::enderDest_xPais:
                LerEAjustar(ctx, d, [](const TCampo& c, void* obj) {
                    if (Texto(c, obj).empty()) c.gravar(obj, ValorDe(std::string("BRASIL")));
                });
                break;
            case C::infNFe_det: {
                // items are numbered by their position, whatever nItem the document gives
                auto& det = static_cast<TNFe*>(d.objeto)->Det;
                for (const TIbiraXmlNode* el : d.pai.Childrens().FindAll("det")) {
                    auto& item = det.New();
                    item.Prod.nItem = det.Count();
                    Ler_det(ctx, el, item, regra);
                }
                d.feito = true;
                break;
            }
            case C::imposto_ICMS:
                if (d.no) {
                    auto& icms = static_cast<TImposto*>(d.objeto)->ICMS;
                    for (const std::string_view nome : kGruposICMS)
                        if (const TIbiraXmlNode* grupo = d.no->Childrens().Find(nome))
                            Ler_ICMSLeitura(ctx, grupo, icms, regra);
                    Remapear(*d.no, icms);
                }
                d.feito = true;
                break;
            case C::ICMSLeitura_motRedAdRem:
                d.ler = static_cast<TICMS*>(d.objeto)->pRedAdRem != plat::Currency();
                break;
            case C::imposto_IPI:
                // the situation a note's direction implies, unless a situation group gives one
                if (d.no) {
                    auto& ipi = static_cast<TImposto*>(d.objeto)->IPI;
                    if (nfe.Ide.tpNF == TTipoNFe::tnEntrada) ipi.CST = TpcnCstIpi::ipi53;
                    else if (nfe.Ide.tpNF == TTipoNFe::tnSaida) ipi.CST = TpcnCstIpi::ipi03;
                }
                break;
            case C::imposto_IPIServico:
                d.ler = false;  // the same element as imposto_IPI
                break;
            case C::ISSQNtot_cRegTrib:
                if (plat::Trim(ObterConteudoTag(d.no, TIbiraTipoCampo::tcStr).AsString()).empty()) {
                    // none given: the regime of the code "0"
                    bool ok = false;
                    TValor v;
                    v.tipo = TValor::Codigo;
                    v.inteiro = d.campo.conversao->lerBusca(ok, "0");
                    d.campo.gravar(d.objeto, v);
                    d.feito = true;
                }
                break;
            case C::infNFeSupl_qrCode:
                LerEAjustar(ctx, d, [](const TCampo& c, void* obj) {
                    std::string qr = Texto(c, obj);
                    for (const std::string_view marca : {std::string_view("<![CDATA["), std::string_view("]]>")})
                        if (const auto p = qr.find(marca); p != std::string::npos) qr.erase(p, marca.size());
                    c.gravar(obj, ValorDe(qr));
                });
                break;
            case C::forDia_dia:
                if (!d.pai.Attributes()["dia"]) throw plat::Exception("Não encontrei o atributo: dia");
                break;
            case C::NFe_Signature:
                LerAssinatura(d.pai.Childrens().FindNs(d.campo.tag, nfe::dsig::kNamespace),
                              static_cast<TNFe*>(d.objeto)->signature);
                d.feito = true;
                break;
            default:
                break;
        }
    };

    const TIbiraXmlNode* raiz = Document().Root();
    if (!raiz) throw plat::Exception("Arquivo xml incorreto.");
    const TIbiraXmlNode* nota = raiz;
    if (EhNFe(raiz, "nfeProc") || EhNFe(raiz, "procNFe")) {
        if (const TIbiraXmlNode* prot = FilhoNFe(raiz, "protNFe")) {
            // the element as the authority sent it (its Id, cMsg/xMsg and signature included),
            // as it stands in the envelope
            nfe.procNFe.XML_prot(
                nfe::xml::TextoDoElemento(Arquivo(), prot->XmlNode(), nfe::xml::TNamespaces::NoEnvelope));
            if (prot->Childrens().FindAnyNs("infProt")) Ler_protNFe(ctx, prot, nfe.procNFe, regra);
        }
        nota = FilhoNFe(raiz, "NFe");
    }
    if (!nota) return true;

    const TIbiraXmlNode* infNFe = FilhoNFe(nota, "infNFe");
    if (!infNFe) throw plat::Exception("Arquivo xml incorreto.");
    const TIbiraXmlAttribute* id = infNFe->Attributes()["Id"];
    if (!id) throw plat::Exception("Não encontrei o atributo: Id");
    nfe.infNFe.ID = id->Content();
    const TIbiraXmlAttribute* versao = infNFe->Attributes()["versao"];
    if (!versao) throw plat::Exception("Não encontrei o atributo: versao");
    nfe.infNFe.Versao = nfe::leitura::VersaoDoTexto(versao->Content());
    ctx.versao = nfe.infNFe.Versao;

    Ler_NFe(ctx, nota, nfe, regra);
    // what infNFe holds beyond what was read is named, so that no value goes unseen
    nfe::leiaute::AlertarNaoLidos(ctx, *infNFe);
    // the layout puts infPAA in infNFe; a document that has it beside infNFe is read too
    if (const TIbiraXmlNode* paa = nota->Childrens().Find("infPAA")) Ler_infPAA(ctx, paa, nfe.infPAA, regra);
    return true;
}
