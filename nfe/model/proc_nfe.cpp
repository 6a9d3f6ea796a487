#include "nfe/model/proc_nfe.h"

#include "nfe/model/chave_acesso.h"
#include "nfe/model/fuso_horario.h"
#include "nfe/model/namespace_nfe.h"
#include "nfe/xml/documentos_do_texto.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_text.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

using nfe::xml::EhElementoNFe;
using nfe::xml::FilhoElemento;
using nfe::xml::LocalizarElemento;

// What `ler` makes of a file's document, given in UTF-8 behind the UTF-8 declaration, as every
// entry reads a document (nfe::xml::TextoUtf8DoDocumento, the notes collection's reading): a path
// that names nothing is a missing file (an alert, Existe); a folder, a FIFO, a device, a file over
// the limit, or one whose text does not read as one document (no XML, an encoding that cannot be
// read, a DOCTYPE, a second document) raises, naming the file.
bool Existe(const std::string& caminho) { return !caminho.empty() && plat::PathExists(caminho); }
template <class Ler>
auto DoArquivo(const std::string& caminho, Ler&& ler) {
    return nfe::xml::LerArquivoXmlCom(
        caminho, [&](const std::string& bytes) { return ler(nfe::xml::TextoUtf8DoDocumento(bytes)); });
}

std::string Elemento(const std::string& nome, const std::string& conteudo) {
    return "<" + nome + ">" + conteudo + "</" + nome + ">";
}

// A text parsed to be looked into: its tree, or none when it is not XML.
struct Arvore {
    nfe::xml::XmlDocPtr doc;
    xmlNode* raiz = nullptr;
    explicit Arvore(std::string_view texto) {
        std::string erro;
        if (!texto.empty()) doc = nfe::xml::ParseXmlSafely(texto, erro);
        raiz = nfe::xml::Raiz(doc);
    }
};

using nfe::xml::AtributoDe;
using nfe::xml::TextoDe;

// The text of the first element of the layout of that name at or below `inicio`.
std::string Conteudo(xmlNode* inicio, std::string_view nome) {
    return TextoDe(LocalizarElemento(inicio, EhElementoNFe, nome));
}

// The key of a note element: its infNFe Id after the "NFe" in front.
std::string ChaveDaNota(const xmlNode* nfe) {
    const std::string id = AtributoDe(FilhoElemento(nfe, EhElementoNFe, "infNFe"), "Id");
    return plat::StartsWith(id, "NFe") ? id.substr(3) : std::string();
}

// The key of the first note of a text (bare or in its envelope).
std::string ChaveDaNota(std::string_view texto) {
    const Arvore a(texto);
    return ChaveDaNota(LocalizarElemento(a.raiz, EhElementoNFe, "NFe"));
}

std::string Escapado(const std::string& s) { return ParseTextoXml(s, false); }

// cMsg and xMsg, the authority's message to the issuer; left out when there is none, as
// the authority itself does (an empty xMsg does not pass the layout's schema).
std::string MensagemAoContribuinte(const std::string& cMsg, const std::string& xMsg) {
    if (plat::Trim(xMsg).empty() && (plat::Trim(cMsg).empty() || plat::Trim(cMsg) == "0")) return {};
    return Elemento("cMsg", cMsg) + Elemento("xMsg", xMsg);
}

}  // namespace

std::string TProcNFe::NumeroDoProtocolo(std::string_view xmlProt) {
    const Arvore a(xmlProt);
    const xmlNode* prot = LocalizarElemento(a.raiz, EhElementoNFe, "protNFe");
    return plat::Trim(TextoDe(FilhoElemento(FilhoElemento(prot, EhElementoNFe, "infProt"), EhElementoNFe, "nProt")));
}

void TProcNFe::Assign(const TProcNFe& s) {
    PathNFe_ = s.PathNFe_;
    PathRetConsReciNFe_ = s.PathRetConsReciNFe_;
    PathRetConsSitNFe_ = s.PathRetConsSitNFe_;
    tpAmb_ = s.tpAmb_;
    verAplic_ = s.verAplic_;
    chNFe_ = s.chNFe_;
    dhRecbto_ = s.dhRecbto_;
    dhRecbtoFuso_ = s.dhRecbtoFuso_;
    nProt_ = s.nProt_;
    digVal_ = s.digVal_;
    cStat_ = s.cStat_;
    xMotivo_ = s.xMotivo_;
    Versao_ = s.Versao_;
    cMsg_ = s.cMsg_;
    xMsg_ = s.xMsg_;
    XML_NFe_ = s.XML_NFe_;
    XML_prot_ = s.XML_prot_;
}

std::string TProcNFe::ProtocoloDosCampos() const {
    // the zone of the authoriser's state; a contingency authoriser ("SV...") stands for the
    // state of the key
    std::string uf = plat::UpperAscii(verAplic_.substr(0, std::min<std::size_t>(2, verAplic_.size())));
    if (uf == "SV") uf = CodUFToUF(ExtrairUFChave(chNFe_));
    const std::string id = nProt_.find("ID") != std::string::npos ? nProt_ : "ID" + nProt_;
    std::string dh = plat::FormatDateTime("yyyy-mm-dd'T'hh:nn:ss", dhRecbto_);
    if (Versao_ >= "3.10") dh += dhRecbtoFuso_.empty() ? nfe::tz::GetUTC(uf, dhRecbto_) : dhRecbtoFuso_;
    auto esc = [](const std::string& s) { return ParseTextoXml(s, false); };
    return "<protNFe versao=\"" + esc(Versao_) + "\"><infProt Id=\"" + esc(id) + "\">" +
           Elemento("tpAmb", TpAmbToStr(tpAmb_)) + Elemento("verAplic", esc(verAplic_)) +
           Elemento("chNFe", esc(chNFe_)) + Elemento("dhRecbto", dh) + Elemento("nProt", esc(nProt_)) +
           Elemento("digVal", esc(digVal_)) + Elemento("cStat", std::to_string(cStat_)) +
           Elemento("xMotivo", esc(xMotivo_)) + MensagemAoContribuinte(std::to_string(cMsg_), esc(xMsg_)) +
           "</infProt></protNFe>";
}

std::string TProcNFe::ProtocoloDoRecibo(const std::string& arquivo) {
    TGerador& g = *gerador_;
    Arvore a(arquivo);
    // every protNFe of the answer, in document order, until the one of this note's key
    for (xmlNode* prot = LocalizarElemento(a.raiz, EhElementoNFe, "protNFe"); prot;) {
        xmlNode* inf = FilhoElemento(prot, EhElementoNFe, "infProt");
        if (plat::Trim(TextoDe(FilhoElemento(inf, EhElementoNFe, "chNFe"))) == plat::Trim(chNFe_)) {
            const std::string numero = plat::Trim(TextoDe(FilhoElemento(inf, EhElementoNFe, "nProt")));
            if (!numero.empty()) {
                nProt_ = numero;
                const bool adicionouId = AtributoDe(inf, "Id").empty();
                if (adicionouId) nfe::xml::DefinirAtributo(inf, "Id", "ID" + numero);
                g.ListaDeAlertas.clear();
                // written anew when it was given its Id; as the answer has it otherwise
                return adicionouId ? nfe::xml::ElementoIsolado(prot, nfe::xml::TNamespaces::NoEnvelope)
                                   : nfe::xml::TextoDoElemento(arquivo, prot, nfe::xml::TNamespaces::NoEnvelope);
            }
        }
        g.wAlerta("XR01", "PROTOCOLO/NFe", "Numero do protocolo", "Nenhum valor informado");
        prot = nfe::xml::SeguinteElemento(prot, a.raiz, EhElementoNFe, "protNFe");
    }
    if (g.ListaDeAlertas.empty())
        g.wAlerta("XR01", "PROTOCOLO/NFe", "Numero do protocolo", "Nenhum valor informado");
    return {};
}

std::string TProcNFe::ProtocoloDaSituacao(const std::string& arquivo) const {
    const Arvore a(arquivo);
    const std::string cStat = plat::Trim(Conteudo(a.raiz, "cStat"));
    const bool cancelada = cStat == "101" || cStat == "151" || cStat == "155";
    xmlNode* parte = LocalizarElemento(a.raiz, EhElementoNFe, cancelada ? "infCanc" : "infProt");
    auto doTodo = [&](std::string_view nome) { return Escapado(Conteudo(a.raiz, nome)); };
    auto daParte = [&](std::string_view nome) { return Escapado(Conteudo(parte, nome)); };
    const std::string nProt = daParte("nProt");
    std::string prot = "<protNFe versao=\"" + Escapado(Versao_) + "\"><infProt Id=\"ID" + nProt + "\">";
    prot += Elemento("tpAmb", doTodo("tpAmb"));
    prot += Elemento("verAplic", doTodo("verAplic"));
    prot += Elemento("chNFe", doTodo("chNFe"));
    prot += Elemento("dhRecbto", daParte("dhRecbto"));
    prot += Elemento("nProt", nProt);
    prot += Elemento("digVal", doTodo("digVal"));
    prot += Elemento("cStat", doTodo("cStat"));
    prot += Elemento("xMotivo", doTodo("xMotivo"));
    prot += MensagemAoContribuinte(doTodo("cMsg"), doTodo("xMsg"));
    return prot + "</infProt></protNFe>";
}

bool TProcNFe::GerarXML() {
    TGerador& g = *gerador_;
    g.ListaDeAlertas.clear();

    std::string nota = XML_NFe_, prot = XML_prot_;
    if (nota.empty() && prot.empty()) {
        // gathered from the files and the fields
        if (Existe(PathNFe_)) {
            // the key is read as the file is: the parser's refusal of its text names the file
            nota = DoArquivo(PathNFe_, [&](std::string texto) {
                chNFe_ = ChaveDaNota(texto);
                return texto;
            });
        } else {
            g.wAlerta("XR04", "NFE", "NFE", "Arquivo não encontrado");
            chNFe_.clear();
        }
        if (chNFe_.empty()) g.wAlerta("XR01", "ID/NFE", "Numero da chave da NFe", "Nenhum valor informado");

        const bool recibo = !PathRetConsReciNFe_.empty(), situacao = !PathRetConsSitNFe_.empty();
        if (!recibo && !situacao) {
            if (!chNFe_.empty() || !nProt_.empty())
                prot = ProtocoloDosCampos();
            else
                g.wAlerta("XR06", "RECIBO/SITUAÇÃO", "RECIBO/SITUAÇÃO", "Arquivo não encontrado");
        } else if (recibo && !situacao) {
            if (Existe(PathRetConsReciNFe_))
                prot = DoArquivo(PathRetConsReciNFe_, [&](const std::string& t) { return ProtocoloDoRecibo(t); });
            else
                g.wAlerta("XR06", "PROTOCOLO", "PROTOCOLO", "Arquivo não encontrado");
        } else if (situacao && !recibo) {
            if (Existe(PathRetConsSitNFe_))
                prot = DoArquivo(PathRetConsSitNFe_, [&](const std::string& t) { return ProtocoloDaSituacao(t); });
            else
                g.wAlerta("XR06", "SITUAÇÃO", "SITUAÇÃO", "Arquivo não encontrado");
        } else {
            g.wAlerta("XR06", "RECIBO/SITUAÇÃO", "RECIBO/SITUAÇÃO", "Informe somente um arquivo de retorno");
        }
        XML_NFe_ = nota;
        XML_prot_ = prot;
    }

    // Both pieces must be there and be what the envelope holds: the note's NFe element and
    // a protNFe of this very note, each found on its parsed text by namespace and name.
    if (nota.empty()) g.wAlerta("XR01", "NFE", "NFE", "Nenhum valor informado");
    if (prot.empty()) g.wAlerta("XR01", "PROTNFE", "PROTNFE", "Nenhum valor informado");
    const Arvore arvoreNota(nota), arvoreProt(prot);
    const xmlNode* elementoNota = LocalizarElemento(arvoreNota.raiz, EhElementoNFe, "NFe");
    const xmlNode* elementoProt = LocalizarElemento(arvoreProt.raiz, EhElementoNFe, "protNFe");
    if (!nota.empty() && !elementoNota) g.wAlerta("XR02", "NFE", "NFE", "Conteúdo inválido");
    if (!prot.empty() && !elementoProt) g.wAlerta("XR02", "PROTNFE", "PROTNFE", "Conteúdo inválido");
    if (g.ListaDeAlertas.empty()) {
        const std::string chaveNota = ChaveDaNota(elementoNota);
        const std::string chaveProt =
            plat::Trim(TextoDe(FilhoElemento(FilhoElemento(elementoProt, EhElementoNFe, "infProt"), EhElementoNFe, "chNFe")));
        if (chaveNota.empty() || chaveNota != chaveProt)
            g.wAlerta("XR03", "CHNFE", "Chave de acesso",
                      "Protocolo de outra nota [" + chaveProt + "] para a chave [" + chaveNota + "]");
    }
    if (!g.ListaDeAlertas.empty()) return false;

    // The note carries every namespace it had in scope, so that the canonical form its
    // signature covers is the same inside this envelope (a note that inherited the layout's
    // namespace from another envelope keeps its digest); the protocol is taken as given.
    const std::string textoNota = nfe::xml::TextoDoElemento(nota, elementoNota, nfe::xml::TNamespaces::EmEscopo);
    const std::string textoProt = nfe::xml::TextoDoElemento(prot, elementoProt, nfe::xml::TNamespaces::EmEscopo);
    g.ArquivoFormatoXML.clear();
    g.wGrupo("?xml version=\"1.0\" encoding=\"UTF-8\"?", "", false);
    g.wGrupo("nfeProc versao=\"" + Versao_ + "\" xmlns=\"" + nfe::kNamespaceNFe + "\"");
    g.wTexto(textoNota);
    g.wTexto(textoProt);
    g.wGrupo("/nfeProc");
    return g.ListaDeAlertas.empty();
}
