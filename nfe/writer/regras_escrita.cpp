/*
 * Holds the rules the layout walk consults for every row of an NF-e. operator() passes each
 * decision through all handlers, and each one acts only on its own keys: whether a row is written,
 * which alternative it takes, its value and decimals, and which alerts it raises. Checar, Limite
 * and LimiteDepois write a field or group at once and mark it done, so the walk skips its default
 * writing. Substituir rewrites parts of the note, and EscreverProtNFe fills the nfeProc envelope.
 * Shared state sits in the rules object (the address being written, the recipient's state) and in
 * the writer (where the infNFeSupl alerts start and end).
 */
#include "nfe/writer/regras_escrita.h"

#include "nfe/model/chave_acesso.h"
#include "nfe/model/dfe_util.h"
#include "nfe/xml/campo.h"
#include "platform/datetime.h"
#include "platform/text.h"

namespace nfe::escrita {

using namespace nfe::nota;
using leiaute::G;
using leiaute::TCampo;
using leiaute::TLinha;
using leiaute::TValor;

namespace {

// Substituir puts these over the recipient's name and the first item's description in
// homologation.
constexpr const char* kDestHomologacao = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
constexpr const char* kProdHomologacao = "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";

// Only numeric kinds count: a fixed, real or integer value above zero is positive, and any other
// kind never is.
bool Positivo(const TValor& v) {
    switch (v.tipo) {
        case TValor::Fixo: return v.fixo.Raw() > 0;
        case TValor::Real: return v.real > 0;
        case TValor::Inteiro: return v.inteiro > 0;
        default: return false;
    }
}

bool Nulo(plat::Currency c) { return c.Raw() == 0; }

}  // namespace

// v_ comes from the walk's context and modelo_ from the note as it stands now; regra_ wraps
// operator() so writes started by Linha, LimiteDepois and the protocol go through these same
// rules.
TRegras::TRegras(TNFeXmlWriter& w, leiaute::TContextoEscrita& ctx)
    : w_(w), opcoes_(w.Opcoes()), ctx_(ctx), nfe_(w.NFe()), v_(ctx.versao), modelo_(w.NFe().Ide.modelo) {
    regra_ = [this](TDecisaoEscrita& d) { (*this)(d); };
}

// Each handler knows only its own rows and lets every other row pass.
void TRegras::operator()(TDecisaoEscrita& d) {
    // Every handler sees every row; once a row is closed with feito, later Checar calls on it
    // return without writing.
    Documento(d);
    Cabecalho(d);
    Participantes(d);
    Itens(d);
    Tributos(d);
    Icms(d);
    Reforma(d);
    Fechamento(d);
    Protocolo(d);
}

// ---------------------------------------------------------------------------------------
// Helpers

bool TRegras::Versao(const TDecisaoEscrita& d) const { return d.campo.escrita.Contem(v_); }

bool TRegras::Algum(const TDecisaoEscrita& d) {
    // The row's index is a pointer difference, so d.campo must be an element of its own group's
    // field array.
    const auto campos = leiaute::Grupo(d.campo.grupo).campos;
    std::size_t i = static_cast<std::size_t>(&d.campo - campos.data());
    // For a single element the result is whether its value is positive; a row without a getter
    // counts as empty.
    if (d.campo.linha != TLinha::Sequencia && d.campo.linha != TLinha::Escolha)
        return d.campo.obter && Positivo(d.campo.obter(d.objeto));
    // A sequence or choice is scanned from its opening row to its matching Fim: the opening row
    // brings nivel to 1, nested groups raise and lower it, and the scan stops back at 0; any
    // element inside, nested or not, with a positive value gives true.
    int nivel = 0;
    for (; i < campos.size(); ++i) {
        const TCampo& c = campos[i];
        if (c.linha == TLinha::Sequencia || c.linha == TLinha::Escolha) ++nivel;
        if (c.linha == TLinha::Fim && --nivel == 0) break;
        if (c.linha == TLinha::Elemento && c.obter && Positivo(c.obter(d.objeto))) return true;
    }
    return false;
}

void TRegras::Alerta(std::string_view id, std::string_view tag, std::string_view descricao,
                     std::string_view mensagem) {
    w_.wAlerta(id, tag, descricao, mensagem);
}

void TRegras::Checar(TDecisaoEscrita& d, bool ok, std::string_view mensagem, std::string_view id,
                     std::string_view tag, std::string_view descricao) {
    // Nothing happens for a row not to be written or already done, so an alert appears only for a
    // field actually written, and once.
    if (!d.escrever || d.feito) return;
    // The field is written now with whatever d holds, so callers must set d.valor before calling
    // Checar.
    leiaute::EscreverCampo(ctx_, d);
    // An empty id, tag or description falls back to the row's own.
    if (!ok)
        Alerta(id.empty() ? std::string_view(d.id) : id, tag.empty() ? d.campo.tag : tag,
               descricao.empty() ? std::string_view(d.descricao) : descricao, mensagem);
    d.feito = true;
}

void TRegras::Linha(TDecisaoEscrita& d, C chave) {
    leiaute::EscreverLinha(ctx_, d.pai, leiaute::Grupo(d.campo.grupo), chave, d.objeto, regra_);
}

namespace {
std::string MensagemLimite(int limite) {
    return "Número de ocorrências maior que o máximo permitido - Máximo " + std::to_string(limite);
}
}  // namespace

void TRegras::Limite(TDecisaoEscrita& d, int limite, std::string_view descricao, std::string_view id,
                     std::string_view tag) {
    // Only adds an alert; the walk still writes every item, and with no counter there is nothing
    // to check.
    if (!d.escrever || !d.campo.contar || d.campo.contar(d.objeto) <= limite) return;
    Alerta(id.empty() ? d.campo.id : id, tag.empty() ? d.campo.tag : tag, descricao, MensagemLimite(limite));
}

void TRegras::LimiteDepois(TDecisaoEscrita& d, int limite, std::string_view descricao, std::string_view id,
                           std::string_view tag) {
    // Writes every item itself so the limit alert lands after the items' own alerts: 995 items
    // give 995 groups, their alerts, then one alert naming the maximum 990.
    if (!d.escrever || d.feito || !d.campo.contar) return;
    const TCampo& c = d.campo;
    void* objeto = const_cast<void*>(d.objeto);
    const int n = c.contar(d.objeto);
    for (int k = 0; k < n; ++k)
        d.pai.AppendChild(leiaute::EscreverGrupo(ctx_, leiaute::Grupo(c.sub), c.item(objeto, k), regra_, c.tag));
    if (n > limite) Alerta(id.empty() ? c.id : id, tag.empty() ? c.tag : tag, descricao, MensagemLimite(limite));
    d.feito = true;
}

void TRegras::Decimais(TDecisaoEscrita& d, TIbiraTipoCampo tipo) {
    // tipo is always set; only a fixed-point value is re-rendered with the new type's decimals,
    // and other kinds keep the valor the walk read.
    d.tipo = tipo;
    if (!d.campo.obter) return;
    const TValor v = d.campo.obter(d.objeto);
    if (v.tipo == TValor::Fixo) d.valor = leiaute::FixoParaCampo(v.fixo, nfe::xml::CasasDecimais(tipo));
}

void TRegras::AtributoComoEsta(TDecisaoEscrita& d, const std::string& valor, int max) {
    if (!d.escrever) return;
    // Length counts code points of the trimmed text, so a multi-byte character counts once; an
    // over-long value gives only the length alert, an empty one only the no-value alert.
    const std::string aparado = plat::Trim(valor);
    if (plat::Utf8ToCodePoints(aparado).size() > static_cast<std::size_t>(max))
        Alerta(d.id, d.campo.tag, d.descricao, "Tamanho maior que o máximo permitido");
    else if (aparado.empty())
        Alerta(d.id, d.campo.tag, d.descricao, kNenhumValor);
    // The attribute takes the untrimmed text passed through CaracteresXmlValidos; in
    // validation-only mode nothing is set, but the alerts stand and the row is still done.
    if (!w_.Opcoes().SomenteValidar()) d.pai.SetAttribute(d.campo.tag, nfe::xml::CaracteresXmlValidos(valor));
    d.feito = true;
}

// ---------------------------------------------------------------------------------------
// What the rows ask of the note

bool TRegras::EscreveDest() const {
    // A document, a foreign id, a read tag or the state EX each make an NFC-e carry a recipient;
    // model 55 always does.
    const TDest& dest = nfe_.Dest;
    // an NFC-e to an unidentified consumer has no recipient
    return !(modelo_ == 65 && dest.CNPJCPF.empty() && dest.idEstrangeiro.empty() && dest.TagDocumento.empty() &&
             dest.EnderDest.UF != "EX");
}

bool TRegras::TributosComuns() const {
    const TIde& ide = nfe_.Ide;
    // A note that is neither credit nor debit, outside a government receipt-of-payment operation,
    // carries the common taxes; otherwise only the credit types (return, value reduction,
    // partial-refusal return) or debit types (advance payment, stock loss) listed below do.
    const bool creditoOuDebito = ide.finNFe == TpcnFinalidadeNFe::fnCredito || ide.finNFe == TpcnFinalidadeNFe::fnDebito;
    if (!creditoOuDebito && ide.gCompraGov.tpOperGov != TtpOperGov::togRecebimentoPag) return true;
    const TtpNFCredito credito = ide.tpNFCredito;
    if (credito == TtpNFCredito::tcRetorno || credito == TtpNFCredito::tcReducaoValores ||
        credito == TtpNFCredito::tcRetornoRecusaParcial)
        return true;
    const TtpNFDebito debito = ide.tpNFDebito;
    return debito == TtpNFDebito::tdPagamentoAntecipado || debito == TtpNFDebito::tdPerdaEmEstoque;
}

bool TRegras::CompraGovernamental() const {
    const TgCompraGov& g = nfe_.Ide.gCompraGov;
    // Both the entity type and the operation type must be set.
    return g.tpEnteGov != TtpEnteGov::tcgNenhum && g.tpOperGov != TtpOperGov::togNenhum;
}

bool TRegras::Servico(const TDetCollectionItem& det) const {
    const TISSQN& issqn = det.Imposto.ISSQN;
    // An item is a service with any ISSQN situation, or above 3.00 with a service-list item;
    // kFolga widens each version comparison so a version held just beside 3.00 falls on the
    // intended side.
    return issqn.cSitTrib != TpcnISSQNcSitTrib::ISSQNcSitTribVazio || (v_ > 3.00 + kFolga && !issqn.cListServ.empty());
}

bool TRegras::EscreveIPI(const TDetCollectionItem& det) const {
    // IPI goes only on model 55 and only where the common taxes apply.
    if (modelo_ != 55 || !TributosComuns()) return false;
    if (Servico(det) && v_ < 3.00 - kFolga) return false;
    const TIPI& ipi = det.Imposto.IPI;
    const TpcnCstIpi cst = ipi.CST;
    const bool tributado = cst == TpcnCstIpi::ipi00 || cst == TpcnCstIpi::ipi49 || cst == TpcnCstIpi::ipi50 ||
                           cst == TpcnCstIpi::ipi99;
    // Taxed CSTs are 00, 49, 50 and 99; any other needs GerarTagIPIparaNaoTributado.
    if (!tributado && !opcoes_.GerarTagIPIparaNaoTributado()) return false;
    const bool zerado = Nulo(ipi.vBC) && Nulo(ipi.qUnid) && Nulo(ipi.vUnid) && Nulo(ipi.pIPI) && Nulo(ipi.vIPI);
    // A CST 00 with no cEnq and all five values zero is left out, which also keeps Substituir from
    // giving it "999".
    return !(ipi.cEnq.empty() && cst == TpcnCstIpi::ipi00 && zerado);
}

namespace {
bool Forcar(TForcarGeracaoTag opcao, TIbiraTipoAmbiente ambiente) {
    // fgtNunca and any value not listed give false.
    switch (opcao) {
        case TForcarGeracaoTag::fgtSempre: return true;
        case TForcarGeracaoTag::fgtSomenteProducao: return ambiente == TIbiraTipoAmbiente::taProducao;
        case TForcarGeracaoTag::fgtSomenteHomologacao: return ambiente == TIbiraTipoAmbiente::taHomologacao;
        default: return false;
    }
}
}  // namespace

bool TRegras::Forcar938() const { return Forcar(opcoes_.ForcarGerarTagRejeicao938(), nfe_.Ide.tpAmb); }

bool TRegras::Forcar906() const {
    // Forcing for rejection 906 needs a final-consumer note first, then the environment the option
    // names.
    return nfe_.Ide.indFinal == TpcnConsumidorFinal::cfConsumidorFinal &&
           Forcar(opcoes_.ForcarGerarTagRejeicao906(), nfe_.Ide.tpAmb);
}

TRegras::TMunicipio TRegras::AjustarMunicipioUF(int cMun, const std::string& xMun, const std::string& uf,
                                                int cPais) const {
    // Country 0 counts as Brazil.
    if (cPais == 0) cPais = 1058;
    // Any foreign country gives the fixed exterior values, whatever code, name and state the note
    // holds.
    if (cPais != 1058) return {9999999, "EXTERIOR", "EX"};
    TMunicipio m{cMun, xMun, uf};
    if (opcoes_.NormatizarMunicipios()) {
        // With normalisation on, a missing code is looked up by name and state (not for the name
        // EXTERIOR), and a missing name by code (not for 9999999), the state found there being
        // dropped; with both filled nothing changes.
        if (m.cMun == 0 && m.xMun != "EXTERIOR") {
            m.cMun = ObterCodigoMunicipio(m.xMun, m.UF, opcoes_.PathArquivoMunicipios());
        } else if (m.xMun.empty() && m.cMun != 9999999) {
            std::string ufAchada;
            ObterMunicipioPorCodigo(m.cMun, opcoes_.PathArquivoMunicipios(), true, ufAchada, m.xMun);
        }
    }
    return m;
}

// ---------------------------------------------------------------------------------------
// Substitutions

void TRegras::Substituir() {
    // Each change is guarded by a test the changed value no longer passes, or sets the same text
    // again, so a second run leaves the note as it is.
    TIde& ide = nfe_.Ide;
    const bool homologacao = ide.tpAmb == TIbiraTipoAmbiente::taHomologacao;
    if (EscreveDest()) {
        if (homologacao) nfe_.Dest.xNome = kDestHomologacao;
        // Both recipient changes are made only when the recipient is written.
        if (v_ < 3.10 - kFolga) nfe_.Dest.indIEDest = TindIEDest::inContribuinte;
    }
    // From 4.00 on and only for a note issued strictly after the encoded day, so a note of that
    // very day keeps its empty codes.
    const bool semGtin = v_ >= 4.00 - kFolga && plat::DateOf(ide.dEmi) > plat::EncodeDate(2018, 12, 1);
    const bool descricaoHomologacao =
        homologacao && (modelo_ == 65 || (modelo_ == 55 && ide.tpImp == TIbiraTipoImpressao::tiSimplificadoTipo2));
    for (int i = 0; i < nfe_.Det.Count(); ++i) {
        TDetCollectionItem& det = nfe_.Det[i];
        TProd& prod = det.Prod;
        if (semGtin && plat::Trim(prod.cEAN).empty()) prod.cEAN = "SEM GTIN";
        if (semGtin && plat::Trim(prod.cEANTrib).empty()) prod.cEANTrib = "SEM GTIN";
        // nItem is compared, not the position, so the text goes on whichever item carries number
        // 1.
        if (descricaoHomologacao && prod.nItem == 1) prod.xProd = kProdHomologacao;
        // cEnq is tested first, so a filled code is kept, and "999" goes only where the IPI group
        // will be written.
        if (det.Imposto.IPI.cEnq.empty() && EscreveIPI(det)) det.Imposto.IPI.cEnq = "999";
    }
}

// ---------------------------------------------------------------------------------------
// The note: NFe, infNFe and infNFeSupl

void TRegras::Documento(TDecisaoEscrita& d) {
    switch (d.campo.chave) {
        case C::NFe_infNFeSupl:
            // The group goes only with a QR text; the alert count taken here and the one at
            // NFe_Signature bound the group's alerts, which EscreverInfNFeSupl replaces.
            d.escrever = !nfe_.infNFeSupl.qrCode.empty();
            w_.inicioAlertasSupl_ = w_.ListaDeAlertas().size();
            break;
        case C::infNFeSupl_qrCode: {
            // a QR text without the "?p=" of the query string goes as a CDATA section
            const std::string& qr = nfe_.infNFeSupl.qrCode;
            // A text that contains "?p=" is written as it stands.
            if (qr.find("?p=") == std::string::npos) d.valor = "<![CDATA[" + qr + "]]>";
            break;
        }
        case C::NFe_Signature: {
            // Closes the infNFeSupl alert range, so Signature must follow infNFeSupl in the
            // layout.
            w_.fimAlertasSupl_ = w_.ListaDeAlertas().size();
            const TSignature& s = nfe_.signature;
            // assinada needs all three values and vazia none, so a partly filled signature is
            // written only under taSempre.
            const bool assinada = !s.DigestValue.empty() && !s.SignatureValue.empty() && !s.X509Certificate.empty();
            const bool vazia = s.DigestValue.empty() && s.SignatureValue.empty() && s.X509Certificate.empty();
            bool escrever = false;
            switch (opcoes_.GerarTagAssinatura()) {
                case TIbiraTagAssinatura::taSempre: escrever = true; break;
                case TIbiraTagAssinatura::taNunca: escrever = false; break;
                case TIbiraTagAssinatura::taSomenteSeAssinada: escrever = assinada; break;
                case TIbiraTagAssinatura::taSomenteParaNaoAssinada: escrever = vazia; break;
            }
            if (escrever) {
                // URI is set only when the element is written, e.g. an ID of "NFe" and 44 digits
                // gives "#NFe" and those digits.
                nfe_.signature.URI = "#NFe" + plat::OnlyDigits(nfe_.infNFe.ID);
                d.pai.AppendChild(w_.GerarSignature(nfe_.signature));
            }
            // feito is set even when nothing was written, so the layout never writes a signature
            // element of its own.
            d.feito = true;
            break;
        }
        case C::infNFe_avulsa:
            // The fiscal-issuer group goes only with a non-blank CNPJ.
            d.escrever = !plat::Trim(nfe_.Avulsa.CNPJ).empty();
            break;
        case C::infNFe_dest:
            d.escrever = EscreveDest();
            break;
        case C::infNFe_autXML:
            // More than 10 downloaders give an alert; all are still written.
            Limite(d, 10, "");
            break;
        case C::infNFe_det:
            // All items are written here; more than 990 add one alert with id H02 and tag nItem
            // after them.
            LimiteDepois(d, 990, "Numero do item", "H02", "nItem");
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------
// The authorisation protocol

void TRegras::EscreverProtNFe(TIbiraXmlNode& nfeProc) {
    TProcNFe& proc = nfe_.procNFe;
    // A stored protocol text is preferred; a blank one means building the group from the record's
    // fields.
    if (!plat::Trim(proc.XML_prot()).empty()) {
        // the element as the authority sent it: its Id, its message and whatever else it holds
        TIbiraXmlDocument recebido;
        std::string erro;
        try {
            recebido.LoadFromXml(proc.XML_prot());
            // A root other than protNFe is handled like a parse failure; a parser exception gives
            // its message as the reason.
            if (recebido.Root()->LocalName() != "protNFe") erro = "sem o grupo protNFe";
        } catch (const EIbiraXmlException& e) {
            erro = e.what();
        }
        if (erro.empty()) {
            const TIbiraXmlNode* inf = recebido.Root()->Childrens().FindAnyNs("infProt");
            const TIbiraXmlNode* chave = inf ? inf->Childrens().FindAnyNs("chNFe") : nullptr;
            // A different key gives PR06 but the protocol is still imported; a missing infProt or
            // chNFe gives no alert.
            if (chave && plat::Trim(chave->Content()) != w_.pChaveNFe)
                Alerta("PR06", "chNFe", "Chave de acesso da NF-e",
                       "Protocolo de outra nota [" + plat::Trim(chave->Content()) + "] para a chave [" +
                           w_.pChaveNFe + "]");
            // Imported as received, so its Id and every other element stay.
            nfeProc.ImportXml(recebido.Root()->OuterXml());
            return;
        }
        // An unreadable text gives PR01 with the reason and then falls through to building from
        // the fields.
        Alerta("PR01", "protNFe", "Protocolo de autorização",
               "Protocolo recebido ilegível, gerado dos campos [" + erro + "]");
    }
    // built from the record: no alert of its own, every element written as the record holds it
    const std::size_t alertas = w_.ListaDeAlertas().size();
    nfeProc.AppendChild(leiaute::Escrever_protNFe(ctx_, proc, regra_));
    // Alerts raised while building are dropped by truncating to the count taken before, while PR01
    // or PR06 raised earlier stay.
    w_.ListaDeAlertas().resize(alertas);
}

void TRegras::Protocolo(TDecisaoEscrita& d) {
    switch (d.campo.chave) {
        case C::protNFe_versao:
            // The version attribute comes from v_ with two decimals and a dot, e.g. 4.00 gives
            // "4.00".
            d.pai.SetAttribute("versao", nfe::xml::FormatarDecimal(v_, 2, '.'));
            d.feito = true;
            break;
        case C::infProt_tpAmb: case C::infProt_verAplic: case C::infProt_chNFe: case C::infProt_nProt:
        case C::infProt_digVal: case C::infProt_cStat: case C::infProt_xMotivo:
            d.ocorrencias = 1;
            // Each of these goes exactly once, with ajustarTexto off so its text is written as the
            // record holds it.
            d.ajustarTexto = false;
            break;
        case C::infProt_dhRecbto:
            d.ocorrencias = 1;
            // Below 3.10 the receipt time is written in this fixed format, with no time-zone
            // offset; from 3.10 on the default writing applies.
            if (v_ < 3.10 - kFolga)
                d.valor = plat::FormatDateTime("yyyy-mm-dd'T'hh:nn:ss", nfe_.procNFe.dhRecbto());
            break;
        default:
            break;
    }
}

}  // namespace nfe::escrita
