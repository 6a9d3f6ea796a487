#include "sefaz/component/nfe_notas_fiscais.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "nfe/model/chave_acesso.h"
#include "nfe/model/dfe_util.h"
#include "nfe/model/fuso_horario.h"
#include "nfe/model/namespace_nfe.h"
#include "nfe/reader/nfe_xml_reader.h"
#include "nfe/writer/nfe_xml_writer.h"
#include "nfe/xml/documentos_do_texto.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_text.h"
#include "nfe/xml/xml_writer.h"
#include "nfe/xml/xmldsig.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/component/nfe_componente.h"

namespace {

// The writer options the configuration gives, copied before each generation.
void ConfigurarEscritor(TNFeXmlWriter& w, const TConfiguracoesNFe& conf) {
    TNFeXmlWriterOptions& o = w.Opcoes();
    o.FormatoAlerta(conf.Geral().FormatoAlerta());
    o.RetirarAcentos(conf.Geral().RetirarAcentos());
    o.RetirarEspacos(conf.Geral().RetirarEspacos());
    o.IdentarXML(conf.Geral().IdentarXML());
    o.CamposFatObrigatorios(conf.Geral().CamposFatObrigatorios());
    o.ForcarGerarTagRejeicao938(conf.Geral().ForcarGerarTagRejeicao938());
    o.ForcarGerarTagRejeicao906(conf.Geral().ForcarGerarTagRejeicao906());
    o.NormatizarMunicipios(conf.Arquivos().NormatizarMunicipios());
    o.PathArquivoMunicipios(conf.Arquivos().PathArquivoMunicipios());
    o.QuebraLinha(conf.WebServices().QuebradeLinha());
    w.IdCSRT = conf.RespTec().IdCSRT();
    w.CSRT = conf.RespTec().CSRT();
}

// A note's document: an NFe, or an authorised note in its nfeProc (procNFe) envelope.
bool EhDocumentoDeNota(const xmlNode* no) {
    return nfe::xml::EhElementoNFe(no, "NFe") || nfe::xml::EhElementoNFe(no, "nfeProc") ||
           nfe::xml::EhElementoNFe(no, "procNFe");
}

// The same by local name and namespace, as the parser gives them.
bool EhNomeDeDocumentoDeNota(const xmlChar* nome, const xmlChar* uri) {
    // (in the layout's namespace or in none, as EhElementoNFe takes them)
    if (uri && *uri && !xmlStrEqual(uri, reinterpret_cast<const xmlChar*>(nfe::kNamespaceNFe))) return false;
    return xmlStrEqual(nome, BAD_CAST "NFe") || xmlStrEqual(nome, BAD_CAST "nfeProc") ||
           xmlStrEqual(nome, BAD_CAST "procNFe");
}

// Whether an envelope or a lot holds a note (an NFe) at or below it.
bool TemNota(const xmlNode* no) {
    for (const xmlNode* c = no->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (nfe::xml::EhElementoNFe(c, "NFe") || TemNota(c)) return true;
    }
    return false;
}

// The refusal of an envelope (nfeProc, procNFe) or a lot (enviNFe) without a note, where its
// start tag stands.
std::string SemNota(const xmlNode* no, const std::string& onde) {
    return plat::Format("O %s da %s não traz nota (NFe): um envelope ou lote sem nota não é lido como nota, e "
                        "nenhuma nota dali em diante foi carregada.",
                        std::string(reinterpret_cast<const char*>(no->name)), onde);
}

// The note documents at or below `no`, in document order (one inside another is part of it).
void DocumentosDeNota(const xmlNode* no, std::vector<const xmlNode*>& achados) {
    for (; no; no = no->next) {
        if (no->type != XML_ELEMENT_NODE) continue;
        if (EhDocumentoDeNota(no))
            achados.push_back(no);
        else
            DocumentosDeNota(no->children, achados);
    }
}

std::string Linhas(const std::vector<std::string>& linhas) {
    std::string texto;
    for (const auto& l : linhas) texto += (texto.empty() ? "" : "\r\n") + l;
    return texto;
}

std::string VersaoTexto(double versao) { return plat::Format("%.2f", versao); }

}  // namespace

// ---------------------------------------------------------------- NotaFiscal

NotaFiscal::NotaFiscal(TNotasFiscais& colecao)
    : colecao_(colecao),
      nfe_(std::make_unique<nfe::nota::TNFe>()),
      escritor_(std::make_unique<TNFeXmlWriter>(*nfe_)) {
    Padroes();
}

void NotaFiscal::Padroes() {
    const TConfiguracoesNFe& conf = Componente().Configuracoes();
    nfe::nota::TNFe& n = *nfe_;
    n.Ide.tpNF = TTipoNFe::tnSaida;
    n.Ide.indPag = TpcnIndicadorPagamento::ipVista;
    n.Ide.verProc = "IbiraNFe";
    n.Emit.EnderEmit.xPais = "BRASIL";
    n.Emit.EnderEmit.cPais = 1058;
    n.Emit.EnderEmit.nro = "SEM NUMERO";
    n.Dest.EnderDest.xPais = "BRASIL";
    n.Dest.EnderDest.cPais = 1058;
    n.Ide.modelo = conf.Geral().ModeloDFCodigo();
    n.infNFe.Versao = VersaoDFToDbl(conf.Geral().VersaoDF());
    n.Ide.tpAmb = conf.WebServices().Ambiente();
    n.Ide.tpEmis = conf.Geral().FormaEmissao();
}

NotaFiscal::~NotaFiscal() = default;

TIbiraNFe& NotaFiscal::Componente() { return colecao_.Owner(); }

bool NotaFiscal::LerXML(const std::string& AXML) { return Ler(AXML, AXML.size(), false); }

bool NotaFiscal::Ler(const std::string& AXML, std::size_t tamanhoDado, bool documentoLido) {
    nfe::xml::ExigirTamanhoMaximo(tamanhoDado);
    documentoDoTexto_ = false;
    origem_ = {};
    TNFeXmlReader leitor(nfe_.get());
    try {
        // the document as the notes collection reads each of a text (the collection hands one it
        // already read): what stands before it and what is passed over after it left out, read in
        // the encoding the one rule gives it, behind the UTF-8 declaration
        xmlOriginal_ =
            documentoLido ? std::string(nfe::xml::kDeclaracaoUTF8) + AXML : nfe::xml::TextoUtf8DoDocumento(AXML);
        // the reader fills what it reads and appends to the lists: a note read again starts anew
        *nfe_ = nfe::nota::TNFe();
        Padroes();
        // (the declaration just put in front is the program's, not the caller's: the limit is
        // the given text's)
        leitor.Arquivo(xmlOriginal_, tamanhoDado);
        alertasLeitura_.clear();
        alertas_.clear();
        leitor.LerXml();
    } catch (...) {
        // a note that cannot be read keeps the text it was given
        XMLOriginal(AXML);
        throw;
    }
    // the tree the reader parsed the text into says whether it holds a signature (the
    // XMLOriginal rule, without parsing the text again)
    const TIbiraXmlNode* raiz = leitor.Document().Root();
    if (raiz && nfe::xml::TemAssinaturaComoLida(raiz->XmlNode()))
        xmlAssinado_ = xmlOriginal_;
    else
        xmlAssinado_.clear();
    // what the reader had to leave or keep aside is the note's first alerts
    alertasLeitura_ = leitor.Alertas();
    alertas_ = Linhas(alertasLeitura_);
    return true;
}

void NotaFiscal::XMLOriginal(const std::string& v) {
    documentoDoTexto_ = false;
    xmlOriginal_ = ConverterXmlParaUTF8(v);
    // signed when it holds an XML-DSig signature, whatever prefix it was written with
    if (XmlEstaAssinado(xmlOriginal_))
        xmlAssinado_ = xmlOriginal_;
    else
        xmlAssinado_.clear();
}

std::string NotaFiscal::GerarXML() {
    const TConfiguracoesNFe& conf = Componente().Configuracoes();
    TProcNFe& prot = nfe_->procNFe;
    if (Assinada()) {
        if (prot.nProt().empty()) return xmlOriginal_;
        TProcNFe envelope;
        // the envelope takes the NFe element of the signed text (found there by namespace and
        // name), whatever surrounds it
        envelope.XML_NFe(xmlAssinado_);
        const bool textoDoProtocolo = TProcNFe::NumeroDoProtocolo(prot.XML_prot()) == plat::Trim(prot.nProt());
        envelope.XML_prot(textoDoProtocolo ? prot.XML_prot() : prot.ProtocoloDosCampos());
        envelope.Versao(!prot.Versao().empty() ? prot.Versao() : VersaoTexto(nfe_->infNFe.Versao));
        envelope.Gerador().Opcoes().IdentarXML(conf.Geral().IdentarXML());
        if (!envelope.GerarXML())
            throw EIbiraNFeException("Falha ao montar o XML autorizado da nota " + NumID() + ":\r\n" +
                                     Linhas(envelope.Gerador().ListaDeAlertas));
        XMLOriginal(envelope.Gerador().ArquivoFormatoXML);
        return xmlOriginal_;
    }
    Escrever();
    // the text is the writer's document, whose tree says whether it holds a signature
    xmlOriginal_ = ConverterXmlParaUTF8(escritor_->Document().Xml());
    const TIbiraXmlNode* raiz = escritor_->Document().Root();
    if (raiz && nfe::xml::TemAssinaturaComoLida(raiz->XmlNode()))
        xmlAssinado_ = xmlOriginal_;
    else
        xmlAssinado_.clear();
    documentoDoTexto_ = true;
    return xmlOriginal_;
}

void NotaFiscal::Escrever() {
    const TConfiguracoesNFe& conf = Componente().Configuracoes();
    nfe::tz::Configuracao().Assign(conf.WebServices().TimeZoneConf());
    const std::string idAntes = nfe_->infNFe.ID;
    documentoDoTexto_ = false;
    ConfigurarEscritor(*escritor_, conf);
    escritor_->GerarXml();
    std::vector<std::string> alertas = alertasLeitura_;
    alertas.insert(alertas.end(), escritor_->ListaDeAlertas().begin(), escritor_->ListaDeAlertas().end());
    alertas_ = Linhas(alertas);
    if (!nomeArq_.empty() && nfe_->infNFe.ID != idAntes)
        nomeArq_ = plat::JoinPath(plat::ExtractFileDir(nomeArq_), RetirarPrefixoChave(nfe_->infNFe.ID) + "-nfe.xml");
}

const std::string& NotaFiscal::XMLAssinado() {
    if (xmlAssinado_.empty()) Assinar();
    return xmlAssinado_;
}

bool NotaFiscal::Confirmada() const { return TIbiraNFe::CstatConfirmada(cStat()); }
bool NotaFiscal::Processada() const { return TIbiraNFe::CstatProcessado(cStat()); }
bool NotaFiscal::Cancelada() const { return TIbiraNFe::CstatCancelada(cStat()); }
int NotaFiscal::cStat() const { return nfe_->procNFe.cStat(); }
std::string NotaFiscal::Msg() const { return nfe_->procNFe.xMotivo(); }
std::string NotaFiscal::NumID() const { return RetirarPrefixoChave(nfe_->infNFe.ID); }

void NotaFiscal::Assinar() {
    TIbiraNFe& comp = Componente();
    TDFeSSL& ssl = comp.SSL();
    if (!ssl.AntesDeAssinar()) ssl.ValidarCNPJCertificado(nfe_->Emit.CNPJCPF);
    if (Assinada()) return;

    // A signing hook is given the generated text, as it always was; otherwise the writer's
    // document is signed where it stands: the text signed is never written out nor parsed
    // again, and the signed text is the same as signing the generated text gives.
    TIbiraXmlDocument lida;
    const TIbiraXmlDocument* assinado = &escritor_->Document();
    if (ssl.AntesDeAssinar()) {
        const std::string xml = ConverterXmlParaUTF8(GerarXML());
        xmlAssinado_ = ssl.Assinar(xml, "NFe", "infNFe");
        xmlOriginal_ = xmlAssinado_;
        documentoDoTexto_ = false;
        lida.LoadFromXml(xmlAssinado_);
        assinado = &lida;
    } else {
        Escrever();
        try {
            xmlAssinado_ = ConverterXmlParaUTF8(ssl.AssinarDocumento(escritor_->Document(), "NFe", "infNFe"));
        } catch (...) {
            // as when the generated text fails to sign: that text, unsigned, is the note's
            xmlAssinado_.clear();
            try {
                GerarXML();
            } catch (...) {
            }
            throw;
        }
        xmlOriginal_ = xmlAssinado_;
        documentoDoTexto_ = true;
    }
    {
        // the signature just made, read back from the NFe element (by namespace and name)
        const TIbiraXmlNode* raiz = assinado->Root();
        const TIbiraXmlNode* nfe =
            nfe::xml::EhElementoNFe(raiz->XmlNode(), "NFe") ? raiz : raiz->Childrens().FindNs("NFe", nfe::kNamespaceNFe);
        LerSignature(nfe ? nfe->Childrens().FindNs("Signature", nfe::dsig::kNamespace) : nullptr, nfe_->signature);
    }
    const bool simplificada = nfe_->Ide.modelo == 55 && nfe_->Ide.tpImp == TIbiraTipoImpressao::tiSimplificadoTipo2;
    if (!(nfe_->Ide.modelo == 65 || simplificada)) return;
    // The signed document takes the new infNFeSupl group where it stands when its signature
    // element is the one the writer writes from the model (the algorithms it names); then
    // its text is the second generation's, byte for byte. Otherwise, and after a hook, the
    // note is generated again.
    const bool comoOEscritor = documentoDoTexto_ && ssl.SSLDgst() == TSSLDgst::dgstSHA1 &&
                               ssl.SSLC14NMode() == TSSLC14NMode::cmC14N_1_0 &&
                               escritor_->Opcoes().GerarTagAssinatura() == TIbiraTagAssinatura::taSomenteSeAssinada;
    InserirQRCode(comoOEscritor);
}

// The QR code and the consult address are computed from the signed note and go into the
// infNFeSupl group, outside the signed infNFe: into the signed document where it stands
// (`noDocumento`), else by a second generation, which writes the signature from the model.
void NotaFiscal::InserirQRCode(bool noDocumento) {
    TIbiraNFe& comp = Componente();
    nfe::nota::TNFe& n = *nfe_;
    TDadosQRCode d;
    d.chave = n.infNFe.ID;
    d.cUF = n.Ide.cUF;
    d.tpAmb = n.Ide.tpAmb;
    d.dhEmi = n.Ide.dEmi;
    d.vNF = n.Total.ICMSTot.vNF;
    d.vICMS = n.Total.ICMSTot.vICMS;
    d.digestValue = n.signature.DigestValue;
    d.destCNPJCPF = n.Dest.CNPJCPF;
    d.destIdEstrangeiro = n.Dest.idEstrangeiro;
    d.versaoLayout = n.infNFe.Versao;
    n.infNFeSupl.qrCode = comp.GetURLQRCode(d);
    n.infNFeSupl.urlChave.clear();
    if (n.infNFe.Versao >= 4.00 - 1e-9) n.infNFeSupl.urlChave = comp.GetURLConsultaNFCe(n.Ide.cUF, n.Ide.tpAmb, n.infNFe.Versao);

    if (noDocumento && escritor_->EscreverInfNFeSupl()) {
        std::vector<std::string> alertas = alertasLeitura_;
        alertas.insert(alertas.end(), escritor_->ListaDeAlertas().begin(), escritor_->ListaDeAlertas().end());
        alertas_ = Linhas(alertas);
        xmlOriginal_ = ConverterXmlParaUTF8(escritor_->Document().Xml());
        xmlAssinado_ = xmlOriginal_;
        documentoDoTexto_ = true;
        return;
    }
    xmlAssinado_.clear();
    GerarXML();
    if (!Assinada()) throw EIbiraNFeException("A nota " + NumID() + " gerada após a assinatura não traz a assinatura");
}

void NotaFiscal::Validar() {
    TIbiraNFe& comp = Componente();
    const std::string& xml = !xmlAssinado_.empty() ? xmlAssinado_ : xmlOriginal_;
    const nfe::nota::TNFe& n = *nfe_;
    bool ok = false;
    const TpcnVersaoDF versao = DblToVersaoDF(ok, n.infNFe.Versao);
    const TpcnModeloDF modelo = StrToModeloDF(ok, std::to_string(n.Ide.modelo));
    const TLayOut layout = TIbiraNFe::EhAutorizacao(versao, modelo, n.Ide.cUF) ? TLayOut::LayNfeAutorizacao
                                                                               : TLayOut::LayNfeRecepcao;
    std::string erro;
    // The writer's document that the text was written from, when it is the NFe element
    // itself, is validated where it stands; otherwise, and for the reason of a failure as
    // the text's NFe element tells it, the NFe element of the text.
    const TIbiraXmlNode* raiz = documentoDoTexto_ ? escritor_->Document().Root() : nullptr;
    if (raiz && nfe::xml::EhElementoComoLido(raiz->XmlNode(), "NFe", nfe::kNamespaceNFe) &&
        comp.SSL().ValidarDocumento(escritor_->Document(), comp.GerarNomeArqSchema(layout, n.infNFe.Versao), erro))
        return;
    const std::string elemento = ExtrairGrupoComNamespace(xml, "NFe", nfe::kNamespaceNFe);
    erro.clear();
    bool valida = false;
    if (elemento.empty()) {
        erro = "NFe não encontrada no XML";
    } else {
        const std::string schema = comp.GerarNomeArqSchema(layout, n.infNFe.Versao);
        valida = comp.SSL().Validar(elemento, schema, erro);
    }
    if (valida) return;
    erroValidacao_ = "Falha na validação dos dados da nota: " + std::to_string(n.Ide.nNF) + "\r\n" + alertas_;
    erroValidacaoCompleto_ = erroValidacao_ + "\r\n" + erro;
    throw EIbiraNFeException(comp.Configuracoes().Geral().ExibirErroSchema() ? erroValidacaoCompleto_
                                                                              : erroValidacao_);
}

bool NotaFiscal::VerificarAssinatura() {
    const std::string& xml = !xmlAssinado_.empty() ? xmlAssinado_ : xmlOriginal_;
    const std::string elemento = ExtrairGrupoComNamespace(xml, "NFe", nfe::kNamespaceNFe);
    std::string erro;
    bool ok = false;
    if (elemento.empty())
        erro = "NFe não encontrada no XML";
    else
        ok = Componente().SSL().VerificarAssinatura(elemento, erro, "infNFe");
    if (!ok)
        erroValidacao_ = "Falha na validação da assinatura da nota: " + std::to_string(nfe_->Ide.nNF) + "\r\n" + erro;
    return ok;
}

// ---------------------------------------------------------------- TNotasFiscais

TNotasFiscais::TNotasFiscais(TIbiraNFe& owner) : owner_(owner) {}
TNotasFiscais::~TNotasFiscais() = default;

NotaFiscal& TNotasFiscais::Add() {
    notas_.push_back(std::make_unique<NotaFiscal>(*this));
    return *notas_.back();
}

NotaFiscal& TNotasFiscais::Insert(int index) {
    if (index < 0 || index > Count()) throw std::out_of_range("Índice de nota fora da lista: " + std::to_string(index));
    return **notas_.insert(notas_.begin() + index, std::make_unique<NotaFiscal>(*this));
}

NotaFiscal& TNotasFiscais::Items(int index) {
    if (index < 0 || index >= Count()) throw std::out_of_range("Índice de nota fora da lista: " + std::to_string(index));
    return *notas_[static_cast<std::size_t>(index)];
}

bool TNotasFiscais::LoadFromString(const std::string& AXMLString, bool AGerarNFe) {
    nfe::xml::ExigirTamanhoMaximo(AXMLString.size());
    const std::size_t antes = notas_.size();
    // Each document, and each note cut out of one, is held to the given text's size.
    auto carregar = [&](const std::string& documento, const nfe::xml::TTrecho& origem) {
        NotaFiscal& nota = Add();
        try {
            nota.Ler(documento, AXMLString.size(), true);
            nota.origem_ = origem;
            if (AGerarNFe) nota.GerarXML();
        } catch (...) {
            notas_.pop_back();
            throw;
        }
    };
    // The text's documents as the one reading gives them (nfe::xml::LerDocumentos), each in its
    // own encoding; nothing inside a document is touched before the parser reads it (a signed
    // note keeps its bytes). Each document is parsed once more, into its tree: a document that
    // is a note is kept as it stands; in any other (a lot), its notes are found by namespace and
    // name and each cut out where that one parse found it, with the namespaces it had in scope.
    // The reading is told where each note read stands, and nothing else: an NFe beside them that
    // is not read as a note refuses the text.
    nfe::xml::TLugaresDosElementos lugaresDasNotas(EhNomeDeDocumentoDeNota);
    const auto recusa = nfe::xml::LerDocumentos(
        AXMLString, [&](const nfe::xml::TDocumentoDoTexto& d, const nfe::xml::TDocumentosDoTexto& documentos) {
            std::string erro;
            const auto doc = nfe::xml::ParseXmlSafely(d.texto, erro, false, AXMLString.size(), &lugaresDasNotas);
            const xmlNode* raiz = nfe::xml::Raiz(doc);
            if (!raiz) throw EIbiraXmlException(erro);
            std::vector<const xmlNode*> achados;
            DocumentosDeNota(raiz, achados);
            // where an element's start tag begins in the text, for a message
            const auto onde = [&](const xmlNode* n) {
                const auto t = lugaresDasNotas.De(n);
                const std::size_t abertura =
                    t && t->fimDaAbertura > 0 ? d.texto.rfind('<', t->fimDaAbertura - 1) : std::string::npos;
                if (n == raiz || abertura == std::string::npos) return documentos.Onde(d.inicio);
                return documentos.Onde(nfe::xml::TPosicoesNoTexto(d).NoTexto(abertura));
            };
            // An envelope or a lot that holds no note adds none, and says so: an empty nfeProc read
            // as a note would be one of number 0 without a key.
            for (const xmlNode* n : achados)
                if (!nfe::xml::EhElementoNFe(n, "NFe") && !TemNota(n))
                    throw EIbiraXmlException(SemNota(n, onde(n)));
            if (achados.empty() && nfe::xml::EhElementoNFe(raiz, "enviNFe"))
                throw EIbiraXmlException(SemNota(raiz, onde(raiz)));
            std::vector<nfe::xml::TTrecho> lidas;
            if (achados.empty()) return lidas;
            nfe::xml::TPosicoesNoTexto posicoes(d);
            if (achados.front() == raiz) {
                lidas.push_back({d.inicio, d.fim - d.inicio});
                carregar(d.texto, lidas.back());
                return lidas;
            }
            for (const xmlNode* n : achados) {
                // (an element without content holds no end tag to be told of)
                const std::size_t depoisDaAnterior =
                    lidas.empty() ? d.inicio : lidas.back().inicio + lidas.back().tamanho;
                std::size_t de = depoisDaAnterior, ate = depoisDaAnterior;
                if (const auto t = lugaresDasNotas.De(n)) {
                    de = posicoes.NoTexto(t->fimDaAbertura);
                    ate = posicoes.NoTexto(t->fim);
                }
                lidas.push_back({de, ate - de});
                carregar(nfe::xml::TextoDoElemento(d.texto, n, nfe::xml::TNamespaces::EmEscopo, lugaresDasNotas),
                         lidas.back());
            }
            return lidas;
        });
    if (recusa) {
        // the notes from the point refused on go: the message says none of them was loaded
        while (notas_.size() > antes + recusa->mantidos) notas_.pop_back();
        throw EIbiraXmlException(recusa->motivo);
    }
    return Count() > 0;
}

bool TNotasFiscais::LoadFromFile(const std::string& CaminhoArquivo, bool AGerarNFe) {
    const int antes = Count();
    // the notes read before a refusal are kept, and they too came from this file
    const auto nomear = [&] {
        for (int i = antes; i < Count(); ++i) Items(i).NomeArq(CaminhoArquivo);
    };
    try {
        const bool ok = nfe::xml::LerArquivoXmlCom(
            CaminhoArquivo, [&](const std::string& texto) { return LoadFromString(texto, AGerarNFe); });
        nomear();
        return ok;
    } catch (...) {
        nomear();
        throw;
    }
}

std::vector<std::unique_ptr<NotaFiscal>> TNotasFiscais::Retirar() {
    std::vector<std::unique_ptr<NotaFiscal>> notas = std::move(notas_);
    notas_.clear();
    return notas;
}

void TNotasFiscais::Repor(std::vector<std::unique_ptr<NotaFiscal>> notas) {
    for (auto& n : notas) {
        if (&n->colecao_ != this) throw std::logic_error("Nota reposta em outra coleção.");
        notas_.push_back(std::move(n));
    }
}

void TNotasFiscais::Assinar() {
    for (auto& n : notas_) n->Assinar();
}

void TNotasFiscais::Validar() {
    for (auto& n : notas_) n->Validar();
}

void TNotasFiscais::GerarNFe() {
    for (auto& n : notas_) n->GerarXML();
}

bool TNotasFiscais::VerificarAssinatura(std::string& Erros) {
    Erros.clear();
    if (notas_.empty()) {
        Erros = "Nenhuma " + owner_.GetNomeModeloDFe() + " carregada";
        return false;
    }
    for (auto& n : notas_)
        if (!n->VerificarAssinatura()) Erros += n->ErroValidacao() + "\r\n";
    return Erros.empty();
}
