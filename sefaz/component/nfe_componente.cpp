/*
 * Implements the NF-e component. The constructor builds the configuration, the notes collection
 * and the services container, which holds a reference to the collection. Enviar checks the batch,
 * signs, validates, logs the writer's alerts and sends. Consultar runs the consult service once
 * per key. The file also classifies status codes, looks up service endpoints and schema names, and
 * builds the NFC-e QR code text in three versions. The helpers in the anonymous namespace format
 * money, hex-encode text and hash the version 1 and 2 texts.
 */
#include "sefaz/component/nfe_componente.h"

#include "nfe/model/chave_acesso.h"
#include "nfe/model/namespace_nfe.h"
#include "nfe/xml/xml_document.h"
#include "platform/digest.h"
#include "platform/format.h"
#include "platform/text.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/component/nfe_notas_fiscais.h"
#include "sefaz/services/nfe_consulta.h"
#include "sefaz/services/nfe_recepcao.h"
#include "sefaz/services/nfe_web_services.h"

namespace {

// Two decimals and a point, rounded half away from zero (10.50).
std::string Valor2Casas(plat::Currency valor) {
    // The division by 100 turns Raw() units into cents, rounding half away from zero on both
    // signs: raw 105050 gives 1051 and "10.51", and raw -105050 gives -1051 and "-10.51".
    const int64_t raw = valor.Raw();
    const int64_t centavos = raw >= 0 ? (raw + 50) / 100 : -((-raw + 50) / 100);
    // The sign is printed apart from the digits, because -1051 % 100 is -51 and would print
    // "-10.-51". This also keeps -5 cents as "-0.05".
    const int64_t absoluto = centavos < 0 ? -centavos : centavos;
    return plat::Format("%s%lld.%02lld", centavos < 0 ? "-" : "", static_cast<long long>(absoluto / 100),
                        static_cast<long long>(absoluto % 100));
}

// Each character as two hexadecimal digits; lower case for the states that ask for it.
std::string HexDoTexto(const std::string& texto, int cUF) {
    const std::string hex = sefaz::sec::ToHexUpper(texto);
    return cUF == 35 || cUF == 41 || cUF == 50 ? plat::LowerAscii(hex) : hex;
}

std::string DiaDoMes(plat::TDateTime dt) { return plat::FormatDateTime("dd", dt); }

// The hash of the QR texts of versions 1 and 2: SHA-1 of the 8-bit text, upper-case hex.
std::string HashQRCode(const std::string& texto) {
    return sefaz::sec::ToHexUpper(plat::Sha1(plat::Utf8ToAnsi(texto)));
}

}  // namespace

// The configuration is built by the base class through this factory. The notes collection must
// exist before the services container, which takes a reference to it.
TIbiraNFe::TIbiraNFe() : TIbiraDFe([](TIbiraDFe& c) { return std::make_unique<TConfiguracoesNFe>(&c); }) {
    SSL().NameSpaceURI(GetNameSpaceURI());
    notasFiscais_ = std::make_unique<TNotasFiscais>(*this);
    webServices_ = std::make_unique<TWebServices>(*this, *notasFiscais_);
}

TIbiraNFe::~TIbiraNFe() {
    // Services go first because they refer to the notes collection.
    webServices_.reset();
    notasFiscais_.reset();
}

bool TIbiraNFe::Enviar(int64_t ALote, bool Imprimir, bool Sincrono, bool Zipado) {
    return Enviar(std::to_string(ALote), Imprimir, Sincrono, Zipado);
}

bool TIbiraNFe::Enviar(const std::string& ALote, bool /*Imprimir*/, bool Sincrono, bool Zipado) {
    // The previous send's result is cleared before the checks, so a refused batch leaves no stale
    // cStat.
    webServices_->Enviar().Clear();
    TNotasFiscais& notas = *notasFiscais_;
    if (notas.Count() <= 0) GerarException("ERRO: Nenhuma NF-e adicionada ao Lote");
    if (notas.Count() > 50)
        GerarException("ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: " +
                       std::to_string(notas.Count()));
    // The configured state is the company's: an unknown one stops here rather than later.
    Configuracoes().WebServices().VerificarUF();
    // Signing comes before validation so that the schema check sees the signed text.
    notas.Assinar();
    notas.Validar();
    // What the writer had to substitute is worth reading even when the note validates.
    for (int i = 0; i < notas.Count(); ++i) {
        const NotaFiscal& n = notas.Items(i);
        if (n.Alertas().empty()) continue;
        bool tratado = false;
        // The handled flag is not read afterwards; the log call only records the alerts.
        FazerLog("Alertas da nota " + n.NumID() + ":\r\n" + n.Alertas(), tratado);
    }
    return webServices_->Envia(ALote, Sincrono, Zipado);
}

bool TIbiraNFe::Consultar(const std::string& AChave, bool AExtrairEventos) {
    TNotasFiscais& notas = *notasFiscais_;
    TNFeConsulta& consulta = webServices_->Consulta();
    if (notas.Count() <= 0 && AChave.empty()) GerarException("ERRO: Nenhuma Nota Fiscal Eletrônica ou Chave Informada!");
    if (!AChave.empty()) {
        // Loaded notes are dropped, so that a consult by key merges into no unrelated note.
        notas.Clear();
        consulta.NFeChave(AChave);
        consulta.ExtrairEventos(AExtrairEventos);
        consulta.Executar();
    } else {
        // The same consult object is reused, so after the loop it holds the answer for the last
        // note.
        for (int i = 0; i < notas.Count(); ++i) {
            consulta.NFeChave(notas.Items(i).NumID());
            consulta.ExtrairEventos(AExtrairEventos);
            consulta.Executar();
        }
    }
    return true;
}

void TIbiraNFe::SetStatus(TStatusIbiraNFe novo) {
    // Setting the current status again fires no OnStatusChange.
    if (novo == status_) return;
    status_ = novo;
    if (OnStatusChange) OnStatusChange(*this);
}

bool TIbiraNFe::CstatConfirmada(int cStat) { return cStat == 100 || cStat == 120 || cStat == 150; }
bool TIbiraNFe::CstatProcessado(int cStat) { return CstatConfirmada(cStat); }
bool TIbiraNFe::CstatCancelada(int cStat) { return cStat == 101 || cStat == 135 || cStat == 151 || cStat == 155; }

std::string TIbiraNFe::GetNomeModeloDFe() const { return ModeloDFToPrefixo(Configuracoes().Geral().ModeloDF()); }

std::string TIbiraNFe::GetNameSpaceURI() const { return nfe::kNamespaceNFe; }

void TIbiraNFe::EnviarEmail(const std::string& sPara, const std::string& sAssunto) {
    SetStatus(TStatusIbiraNFe::stNFeEmail);
    try {
        TIbiraDFe::EnviarEmail(sPara, sAssunto);
    } catch (...) {
        SetStatus(TStatusIbiraNFe::stIdle);
        throw;
    }
    SetStatus(TStatusIbiraNFe::stIdle);
}

// ---------------------------------------------------------------- services table

void TIbiraNFe::LerServicoDeParams(TLayOut LayOutServico, double& Versao, std::string& URL, std::string& Servico,
                                   std::string& SoapAction) {
    const TConfiguracoesNFe& conf = Configuracoes();
    std::string uf;
    // Under the two contingency forms a contingency server name takes the place of the state, so
    // the configured state is checked only otherwise.
    switch (conf.Geral().FormaEmissao()) {
        case TIbiraTipoEmissao::teSVCAN: uf = "SVC-AN"; break;
        case TIbiraTipoEmissao::teSVCRS: uf = "SVC-RS"; break;
        default:
            conf.WebServices().VerificarUF();
            uf = conf.WebServices().UF();
            break;
    }
    // Versao starts from the configured layout version and the outputs are cleared, so the base
    // lookup starts from a known state.
    Versao = VersaoDFToDbl(conf.Geral().VersaoDF());
    URL.clear();
    Servico.clear();
    SoapAction.clear();
    TIbiraDFe::LerServicoDeParams(GetNomeModeloDFe(), uf, conf.WebServices().Ambiente(), LayOutToServico(LayOutServico),
                                  Versao, URL, Servico, SoapAction);
}

std::string TIbiraNFe::LerVersaoDeParams(TLayOut LayOutServico) {
    const TConfiguracoesNFe& conf = Configuracoes();
    // This uses the configured state as is, with no contingency substitution and no VerificarUF.
    return VersaoToStr(LerVersaoDeParams(GetNomeModeloDFe(), conf.WebServices().UF(), conf.WebServices().Ambiente(),
                                         LayOutToServico(LayOutServico), VersaoDFToDbl(conf.Geral().VersaoDF())));
}

std::string TIbiraNFe::GetNomeSchemaDoServico(const std::string& NomeServico) const {
    bool ok = false;
    const TLayOut layout = ServicoToLayOut(ok, NomeServico);
    // An unknown service name, or a layout with no schema, gives the empty text.
    if (!ok) return {};
    const TSchemaNFe schema = LayOutToSchema(layout);
    return schema == TSchemaNFe::schErro ? std::string() : SchemaNFeToStr(schema);
}

std::string TIbiraNFe::GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico) {
    const TSchemaNFe schema = LayOutToSchema(ALayOut);
    if (schema == TSchemaNFe::schErro) return {};
    return AcharArquivoSchema(SchemaNFeToStr(schema), VersaoServico);
}

std::string TIbiraNFe::GerarNomeArqSchemaEvento(TSchemaNFe ASchemaEventoNFe, double VersaoServico) {
    // A version of 0 or below gives no name.
    if (VersaoServico <= 0) return {};
    std::string nome = SchemaEventoToStr(ASchemaEventoNFe);
    // Only the EPEC schema name gets the model prefix from GetNomeModeloDFe.
    if (ASchemaEventoNFe == TSchemaNFe::schEnvEPEC) nome += GetNomeModeloDFe();
    return Configuracoes().Arquivos().PathSchemas() + nome + SeparadorVersaoSchema() + VersaoToStr(VersaoServico) +
           ".xsd";
}

TSchemaNFe TIbiraNFe::IdentificaSchema(std::string_view AXML) {
    // By the first of the layout's information groups the document holds (found on the
    // parsed text by namespace and name; of a fragment, what libxml2 recovers of it).
    std::string erro;
    const auto doc = nfe::xml::ParseXmlSafely(AXML, erro, true);
    xmlNode* raiz = nfe::xml::Raiz(doc);
    using nfe::xml::EhElementoNFe;
    using nfe::xml::LocalizarElemento;
    // The checks run in this order, so a document holding infNFe is schNfe even when it also holds
    // an event. A document with no known marker also falls back to schNfe.
    if (LocalizarElemento(raiz, EhElementoNFe, "infNFe")) return TSchemaNFe::schNfe;
    if (LocalizarElemento(raiz, EhElementoNFe, "infCanc")) return TSchemaNFe::schcancNFe;
    if (LocalizarElemento(raiz, EhElementoNFe, "infInut")) return TSchemaNFe::schInutNFe;
    if (xmlNode* evento = LocalizarElemento(raiz, EhElementoNFe, "infEvento")) {
        const std::string tipo = plat::Trim(nfe::xml::TextoDe(LocalizarElemento(evento, EhElementoNFe, "tpEvento")));
        if (tipo == "110111") return TSchemaNFe::schEnvEventoCancNFe;
        if (tipo == "210200" || tipo == "210210" || tipo == "210220" || tipo == "210240")
            return TSchemaNFe::schEnvConfRecebto;
        if (tipo == "110140") return TSchemaNFe::schEnvEPEC;
        // Any other or missing tpEvento is taken as schEnvCCe.
        return TSchemaNFe::schEnvCCe;
    }
    return TSchemaNFe::schNfe;
}

bool TIbiraNFe::EhAutorizacao(TpcnVersaoDF AVersao, TpcnModeloDF AModelo, int AUFCodigo) {
    // For NFC-e at 3.10 every state code but 13 takes the authorisation layout; otherwise the
    // version alone decides.
    if (AModelo == TpcnModeloDF::moNFCe && AVersao == TpcnVersaoDF::ve310) return AUFCodigo != 13;
    return AVersao >= TpcnVersaoDF::ve310;
}

// ---------------------------------------------------------------- QR code

TpcnVersaoQrCode TIbiraNFe::AjustarVersaoQRCode(TpcnVersaoQrCode AVersaoQRCode, double AVersaoXML) {
    // The tolerance keeps a parsed 3.10 that lands slightly above 3.10 on the veqr000 side.
    if (AVersaoXML <= 3.10 + 1e-9) return TpcnVersaoQrCode::veqr000;
    return AVersaoQRCode == TpcnVersaoQrCode::veqr000 ? TpcnVersaoQrCode::veqr100 : AVersaoQRCode;
}

std::string TIbiraNFe::GetURLQRCode(const TDadosQRCode& dados) {
    // The configured state is checked here, even though the URL uses the note's own cUF.
    Configuracoes().WebServices().VerificarUF();
    const std::string uf = SiglaUFConhecida(dados.cUF);
    const std::string chave = RetirarPrefixoChave(dados.chave);
    switch (AjustarVersaoQRCode(Configuracoes().Geral().VersaoQRCode(), dados.versaoLayout)) {
        case TpcnVersaoQrCode::veqr200: return QRCodeVersao2(dados, uf, chave);
        case TpcnVersaoQrCode::veqr300: return QRCodeVersao3(dados, uf, chave);
        default: return QRCodeVersao1(dados, uf, chave);
    }
}

std::string TIbiraNFe::GetURLConsultaNFCe(int CUF, TIbiraTipoAmbiente TipoAmbiente, double Versao) {
    const double versaoQR = VersaoQrCodeToDbl(AjustarVersaoQRCode(Configuracoes().Geral().VersaoQRCode(), Versao));
    return LerURLDeParams("NFCe", SiglaUFConhecida(CUF), TipoAmbiente, "URL-ConsultaNFCe", versaoQR);
}

namespace {

// The CSC is the secret of versions 1 and 2: without it the authority rejects the note,
// so no text is made up in its place.
const std::string& CSCExigido(const TGeralConfNFe& geral, int versao) {
    if (geral.CSC().empty())
        throw EIbiraDFeException(plat::Format(
            "O QR Code da NFC-e (versão %d) não pode ser gerado sem o CSC: informe o Código de Segurança do "
            "Contribuinte (CSC) e o seu identificador (IdCSC)",
            versao));
    return geral.CSC();
}

}  // namespace

std::string TIbiraNFe::QRCodeVersao1(const TDadosQRCode& d, const std::string& uf, const std::string& chave) {
    const TGeralConfNFe& geral = Configuracoes().Geral();
    const std::string& csc = CSCExigido(geral, 1);
    const std::string base = LerURLDeParams("NFCe", uf, d.tpAmb, "URL-QRCode", 1.00);
    // IdCSC is made a number and padded to six digits: "1" gives "000001", and text that is not a
    // number gives "000000".
    const std::string id = plat::ZeroFill(std::to_string(plat::StrToIntDef(geral.IdCSC(), 0)), 6);
    // A foreign id wins over CNPJ/CPF; when both are empty, cDest is left out of the parameters.
    const std::string dest =
        plat::Trim(!d.destIdEstrangeiro.empty() ? d.destIdEstrangeiro : plat::UpperAscii(plat::OnlyLettersAndDigits(d.destCNPJCPF)));
    // The local emission time gets the state's UTC offset appended before it is hex-encoded below.
    const std::string dhEmi = plat::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", d.dhEmi) + nfe::tz::GetUTC(uf, d.dhEmi);
    std::string params = "chNFe=" + chave + "&nVersao=100&tpAmb=" + TipoAmbienteToStr(d.tpAmb);
    if (!dest.empty()) params += "&cDest=" + dest;
    params += "&dhEmi=" + HexDoTexto(dhEmi, d.cUF) + "&vNF=" + Valor2Casas(d.vNF) + "&vICMS=" + Valor2Casas(d.vICMS) +
              "&digVal=" + HexDoTexto(d.digestValue, d.cUF) + "&cIdToken=";
    // The hash covers the parameters, the id and the CSC, but the URL carries only the parameters
    // and the id.
    const std::string hash = HashQRCode(params + id + csc);
    // A base address that already has a query string gets "&" instead of "?".
    return base + (base.find('?') == std::string::npos ? "?" : "&") + params + id + "&cHashQRCode=" + hash;
}

std::string TIbiraNFe::QRCodeVersao2(const TDadosQRCode& d, const std::string& uf, const std::string& chave) {
    const TGeralConfNFe& geral = Configuracoes().Geral();
    const std::string& csc = CSCExigido(geral, 2);
    const std::string base = LerURLDeParams("NFCe", uf, d.tpAmb, "URL-QRCode", 2.00);
    // Unlike version 1, the id is not zero-filled: "1" stays "1".
    const std::string id = std::to_string(plat::StrToIntDef(geral.IdCSC(), 0));
    std::string p = chave + "|2|" + TipoAmbienteToStr(d.tpAmb) + "|";
    // When the key's emission-type digit is 9, the day, total and digest are added before the id.
    if (ExtrairTipoEmissaoChave(chave) == 9)
        p += DiaDoMes(d.dhEmi) + "|" + Valor2Casas(d.vNF) + "|" + HexDoTexto(d.digestValue, d.cUF) + "|";
    const std::string hash = HashQRCode(p + id + csc);
    // "?p=" is added only when the base address does not already end in it.
    return base + (base.find("?p=") == std::string::npos ? "?p=" : "") + p + id + "|" + hash;
}

std::string TIbiraNFe::QRCodeVersao3(const TDadosQRCode& d, const std::string& uf, const std::string& chave) {
    std::string p = chave + "|3|" + TipoAmbienteToStr(d.tpAmb);
    // Only when the key's emission-type digit is 9 does version 3 add the extra fields and their
    // hash.
    if (ExtrairTipoEmissaoChave(chave) == 9) {
        const std::string doc = plat::OnlyLettersAndDigits(d.destCNPJCPF);
        std::string tipo;
        // Later checks override earlier ones: 11 characters give "2" and 14 give "1" even when a
        // foreign id is set, and none of these leaves the type empty.
        if (!d.destIdEstrangeiro.empty()) tipo = "3";
        if (doc.size() == 11) tipo = "2";
        if (doc.size() == 14) tipo = "1";
        const std::string id = plat::Trim(!d.destIdEstrangeiro.empty() ? d.destIdEstrangeiro : doc);
        p += "|" + DiaDoMes(d.dhEmi) + "|" + Valor2Casas(d.vNF) + "|" + tipo + "|" + id;
        // The last field is the trimmed Base64 result of CalcHash over the text built so far with
        // SHA-1, so it covers every preceding field.
        p += "|" + plat::Trim(SSL().CalcHash(p, TSSLDgst::dgstSHA1, TSSLHashOutput::outBase64, true));
    }
    // Version 3 reads no CSC from the configuration.
    const std::string base = LerURLDeParams("NFCe", uf, d.tpAmb, "URL-QRCode", 3.00);
    return base + (base.find("?p=") == std::string::npos ? "?p=" : "") + p;
}
