/*
 * Implements the configuration groups of the component: general, web services, certificates, files
 * and technical-responsible settings, each reaching its siblings and the owning component through
 * TConfiguracoes. Setters whose value the security facade also needs forward it through
 * TConfiguracoes::SSL(). That pointer is null without an owner or while the owner is still
 * building its facade, so values set then are stored only. INI reading and writing share one path:
 * TIniTroca either writes the current value and echoes it, or reads the stored value with the
 * current one as default. Each group's TrocarIni therefore walks the same keys in both directions.
 * The SSL back-end set is kept in step with its three parts through a lookup table.
 */
#include "sefaz/component/dfe_configuracoes.h"

#include <algorithm>

#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "sefaz/component/dfe_componente.h"
#include "sefaz/component/dfe_exception.h"
#include "sefaz/security/dfe_ssl.h"

using sefaz::sec::ScrambleText;

namespace {

// Keys in these two sections are exchanged for every configuration; the group-specific keys go to
// SessaoIni() instead.
constexpr const char* kSecaoDFe = "DFe";
constexpr const char* kSecaoProxy = "Proxy";

// One back-end set and the crypto, HTTP and XML-signature parts it stands for.
struct LinhaSSLLib {
    TSSLLib lib;
    TSSLCryptLib crypt;
    TSSLHttpLib http;
    TSSLXmlSignLib xmlSign;
};

// The back ends of each set, in the order the rule searches them.
constexpr LinhaSSLLib kTabelaSSLLib[] = {
    {TSSLLib::libNone, TSSLCryptLib::cryNone, TSSLHttpLib::httpNone, TSSLXmlSignLib::xsNone},
    {TSSLLib::libOpenSSL, TSSLCryptLib::cryOpenSSL, TSSLHttpLib::httpOpenSSL, TSSLXmlSignLib::xsLibXml2},
    {TSSLLib::libCapicom, TSSLCryptLib::cryCapicom, TSSLHttpLib::httpWinINet, TSSLXmlSignLib::xsMsXmlCapicom},
    {TSSLLib::libCapicomDelphiSoap, TSSLCryptLib::cryCapicom, TSSLHttpLib::httpIndy, TSSLXmlSignLib::xsMsXmlCapicom},
    {TSSLLib::libWinCrypt, TSSLCryptLib::cryWinCrypt, TSSLHttpLib::httpWinHttp, TSSLXmlSignLib::xsLibXml2},
};

}  // namespace

// ---------------------------------------------------------------- TIniTroca

std::string TIniTroca::Texto(std::string_view secao, std::string_view chave, const std::string& atual) {
    // Writing mode stores the current value and returns it unchanged, so callers can assign the
    // result back to the same field in either mode.
    if (!Lendo()) {
        escrita_->WriteString(secao, chave, atual);
        return atual;
    }
    // Reading mode: a missing key yields the current value as default.
    return leitura_->ReadString(secao, chave, atual);
}

bool TIniTroca::Bool(std::string_view secao, std::string_view chave, bool atual) {
    if (!Lendo()) {
        escrita_->WriteBool(secao, chave, atual);
        return atual;
    }
    return leitura_->ReadBool(secao, chave, atual);
}

int TIniTroca::Inteiro(std::string_view secao, std::string_view chave, int atual) {
    if (!Lendo()) {
        escrita_->WriteInteger(secao, chave, atual);
        return atual;
    }
    return leitura_->ReadInteger(secao, chave, atual);
}

std::string TIniTroca::Bytes(std::string_view secao, std::string_view chave, const std::string& atual) {
    // Binary values are stored as Base64 text; in writing mode the encoded current value is
    // written and decoded back, so it returns unchanged.
    return plat::Base64Decode(Texto(secao, chave, plat::Base64Encode(atual)));
}

// ---------------------------------------------------------------- states

int CodigoUF(std::string_view uf) {
    // Tries codes 11 through 53 and returns the first whose CodUFToUF text equals uf exactly; the
    // comparison is case-sensitive, and 0 means unknown.
    if (uf.size() != 2) return 0;
    for (int codigo = 11; codigo <= 53; ++codigo)
        if (CodUFToUF(codigo) == uf) return codigo;
    return 0;
}

// Throws for any code CodUFToUF maps to empty text.
std::string SiglaUFConhecida(int cUF) {
    const std::string uf = CodUFToUF(cUF);
    if (uf.empty())
        throw EIbiraDFeException("Código de UF " + std::to_string(cUF) +
                                 " desconhecido: não é o código de um dos 27 estados");
    return uf;
}

// ---------------------------------------------------------------- TGeralConf

TGeralConf& TGeralConf::SSLLib(TSSLLib v) {
    // The rule is switched off while the parts are set one by one; otherwise each intermediate
    // combination would match no row and rewrite SSLLib_ as libCustom.
    CalcSSLLib_ = false;
    try {
        // A value with no row, such as libCustom, changes no part but is still stored below.
        for (const auto& linha : kTabelaSSLLib) {
            if (linha.lib != v) continue;
            SSLCryptLib(linha.crypt);
            SSLHttpLib(linha.http);
            SSLXmlSignLib(linha.xmlSign);
        }
    } catch (...) {
        // Restored before rethrowing so later part setters keep applying the rule.
        CalcSSLLib_ = true;
        throw;
    }
    CalcSSLLib_ = true;
    // Assigned explicitly because the rule did not run while the parts changed.
    SSLLib_ = v;
    return *this;
}

TGeralConf& TGeralConf::SSLCryptLib(TSSLCryptLib v) {
    // The facade gets the value first; if it throws, the stored part and SSLLib_ stay as they
    // were.
    if (TDFeSSL* ssl = conf_.SSL()) ssl->SSLCryptLib(v);
    SSLCryptLib_ = v;
    AplicarRegraSSLLib();
    return *this;
}

TGeralConf& TGeralConf::SSLHttpLib(TSSLHttpLib v) {
    if (TDFeSSL* ssl = conf_.SSL()) ssl->SSLHttpLib(v);
    SSLHttpLib_ = v;
    AplicarRegraSSLLib();
    return *this;
}

TGeralConf& TGeralConf::SSLXmlSignLib(TSSLXmlSignLib v) {
    if (TDFeSSL* ssl = conf_.SSL()) ssl->SSLXmlSignLib(v);
    SSLXmlSignLib_ = v;
    AplicarRegraSSLLib();
    return *this;
}

// The first row matching all three parts names the set; any other combination, e.g. cryOpenSSL
// with httpWinHttp and xsLibXml2, becomes libCustom.
void TGeralConf::AplicarRegraSSLLib() {
    if (!CalcSSLLib_) return;
    SSLLib_ = TSSLLib::libCustom;
    for (const auto& linha : kTabelaSSLLib)
        if (linha.crypt == SSLCryptLib_ && linha.http == SSLHttpLib_ && linha.xmlSign == SSLXmlSignLib_) {
            SSLLib_ = linha.lib;
            return;
        }
}

// The numeric code is parsed from TpEmisToStr's text; text that is not a number gives 0.
int TGeralConf::FormaEmissaoCodigo() const { return plat::StrToIntDef(TpEmisToStr(FormaEmissao_), 0); }

std::string TGeralConf::FormatoAlerta() const {
    // A format that is empty or contains none of the five markers, e.g. plain "Aviso", falls back
    // to the default format.
    if (FormatoAlerta_.empty()) return kFormatoAlertaPadrao;
    for (const char* marca : {"%TAGNIVEL%", "%TAG%", "%ID%", "%MSG%", "%DESCRICAO%"})
        if (FormatoAlerta_.find(marca) != std::string::npos) return FormatoAlerta_;
    return kFormatoAlertaPadrao;
}

void TGeralConf::Assign(const TGeralConf& de) {
    // Parts go through the setters so the facade and rule follow; SSLLib_ is then copied as is,
    // overriding what the rule computed.
    SSLCryptLib(de.SSLCryptLib_);
    SSLHttpLib(de.SSLHttpLib_);
    SSLXmlSignLib(de.SSLXmlSignLib_);
    // Plain fields below are copied directly and do not reach the facade.
    SSLLib_ = de.SSLLib_;
    FormaEmissao_ = de.FormaEmissao_;
    Salvar_ = de.Salvar_;
    ExibirErroSchema_ = de.ExibirErroSchema_;
    FormatoAlerta_ = de.FormatoAlerta_;
    RetirarAcentos_ = de.RetirarAcentos_;
    RetirarEspacos_ = de.RetirarEspacos_;
    IdentarXML_ = de.IdentarXML_;
    ValidarDigest_ = de.ValidarDigest_;
}

void TGeralConf::TrocarIni(TIniTroca& t) {
    // All three parts are exchanged before any is applied, so reading never leaves the rule a
    // half-updated set.
    const auto crypt = t.Enum(kSecaoDFe, "SSLCryptLib", SSLCryptLib_, 5);
    const auto http = t.Enum(kSecaoDFe, "SSLHttpLib", SSLHttpLib_, 5);
    const auto xmlSign = t.Enum(kSecaoDFe, "SSLXmlSignLib", SSLXmlSignLib_, 5);
    // In writing mode the values equal the current fields, so the setters are not called.
    if (t.Lendo()) {
        SSLCryptLib(crypt);
        SSLHttpLib(http);
        SSLXmlSignLib(xmlSign);
    }
    // Without an INI session name, only the shared DFe keys above are exchanged.
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    FormaEmissao_ = t.Enum(s, "FormaEmissao", FormaEmissao_,
                           static_cast<int>(nfecodes::EnumInfo<TIbiraTipoEmissao>::names.size()));
    Salvar_ = t.Bool(s, "SalvarGer", Salvar_);
    ExibirErroSchema_ = t.Bool(s, "ExibirErroSchema", ExibirErroSchema_);
    FormatoAlerta_ = t.Texto(s, "FormatoAlerta", FormatoAlerta_);
    RetirarAcentos_ = t.Bool(s, "RetirarAcentos", RetirarAcentos_);
    RetirarEspacos_ = t.Bool(s, "RetirarEspacos", RetirarEspacos_);
    IdentarXML_ = t.Bool(s, "IdentarXML", IdentarXML_);
    ValidarDigest_ = t.Bool(s, "ValidarDigest", ValidarDigest_);
}

// ---------------------------------------------------------------- TWebServicesConf

TWebServicesConf& TWebServicesConf::SSLType(TSSLType v) {
    // Equal values return early, sparing a facade call.
    if (v == SSLType_) return *this;
    SSLType_ = v;
    if (TDFeSSL* ssl = conf_.SSL()) ssl->SSLType(v);
    return *this;
}

TWebServicesConf& TWebServicesConf::TimeOut(int v) {
    if (v == TimeOut_) return *this;
    TimeOut_ = v;
    if (TDFeSSL* ssl = conf_.SSL()) ssl->TimeOut(v);
    return *this;
}

TWebServicesConf& TWebServicesConf::TimeOutPorThread(bool v) {
    if (v == TimeOutPorThread_) return *this;
    TimeOutPorThread_ = v;
    if (TDFeSSL* ssl = conf_.SSL()) ssl->TimeOutPorThread(v);
    return *this;
}

TWebServicesConf& TWebServicesConf::UF(std::string_view v) {
    // Example: " sp " becomes "SP" with its code; an unknown sigla is stored with code 0 and only
    // rejected later by VerificarUF.
    UF_ = plat::UpperAscii(plat::Trim(v));
    UFCodigo_ = CodigoUF(UF_);
    return *this;
}

void TWebServicesConf::VerificarUF() const {
    // Empty and unknown UFs raise different messages so the caller can tell them apart.
    if (UF_.empty()) throw EIbiraDFeException("UF não pode ser vazia");
    if (UFCodigo_ == 0)
        throw EIbiraDFeException("UF \"" + UF_ + "\" desconhecida: informe a sigla de um dos 27 estados");
}

int TWebServicesConf::AmbienteCodigo() const { return plat::StrToIntDef(TipoAmbienteToStr(Ambiente_), 0); }

TWebServicesConf& TWebServicesConf::ProxyHost(std::string v) {
    if (v == ProxyHost_) return *this;
    ProxyHost_ = std::move(v);
    if (TDFeSSL* ssl = conf_.SSL()) ssl->ProxyHost(ProxyHost_);
    return *this;
}

TWebServicesConf& TWebServicesConf::ProxyPort(std::string v) {
    if (v == ProxyPort_) return *this;
    ProxyPort_ = std::move(v);
    if (TDFeSSL* ssl = conf_.SSL()) ssl->ProxyPort(ProxyPort_);
    return *this;
}

TWebServicesConf& TWebServicesConf::ProxyUser(std::string v) {
    if (v == ProxyUser_) return *this;
    ProxyUser_ = std::move(v);
    if (TDFeSSL* ssl = conf_.SSL()) ssl->ProxyUser(ProxyUser_);
    return *this;
}

TWebServicesConf& TWebServicesConf::ProxyPass(std::string v) {
    if (v == ProxyPass_) return *this;
    ProxyPass_ = std::move(v);
    if (TDFeSSL* ssl = conf_.SSL()) ssl->ProxyPass(ProxyPass_);
    return *this;
}

TWebServicesConf& TWebServicesConf::CABundle(std::string v) {
    if (v == CABundle_) return *this;
    CABundle_ = std::move(v);
    if (TDFeSSL* ssl = conf_.SSL()) ssl->CABundle(CABundle_);
    return *this;
}

void TWebServicesConf::LerParams() {
    // The file wins when it exists and has text; an empty file falls back to the text built into
    // the program.
    std::string texto = LerParamsDeArquivo();
    if (texto.empty()) texto = LerParamsDeRecurso();
    Params_ = plat::SplitLines(texto);
}

std::string TWebServicesConf::LerParamsDeArquivo() const {
    const std::string arquivo = plat::Trim(conf_.Arquivos().IniServicos());
    // A blank name or missing file is not an error here: it just selects the built-in text.
    if (arquivo.empty() || !plat::FileExists(arquivo)) return {};
    try {
        return plat::ReadFileBytes(arquivo);
    } catch (const plat::EFileError& e) {
        throw EIbiraDFeException(e.Message());
    }
}

std::string TWebServicesConf::LerParamsDeRecurso() const {
    // The resource name is matched case-insensitively against the names that exist.
    for (std::string_view nome : plat::ResourceNames())
        if (plat::SameText(nome, ResourceName_)) return std::string(plat::GetResource(nome));
    return std::string(plat::GetResource(ResourceName_));  // raises the resource error
}

void TWebServicesConf::Assign(const TWebServicesConf& de) {
    ResourceName_ = de.ResourceName_;
    // Forwarding fields go through their setters so the facade gets the copied values.
    SSLType(de.SSLType_);
    TimeOut(de.TimeOut_);
    TimeOutPorThread(de.TimeOutPorThread_);
    TimeZoneConf_.Assign(de.TimeZoneConf_);
    Visualizar_ = de.Visualizar_;
    // UF_ and its code are copied together instead of recomputed.
    UF_ = de.UF_;
    UFCodigo_ = de.UFCodigo_;
    Ambiente_ = de.Ambiente_;
    ProxyHost(de.ProxyHost_);
    ProxyPort(de.ProxyPort_);
    ProxyUser(de.ProxyUser_);
    ProxyPass(de.ProxyPass_);
    CABundle(de.CABundle_);
    AguardarConsultaRet_ = de.AguardarConsultaRet_;
    Tentativas(de.Tentativas_);
    IntervaloTentativas(de.IntervaloTentativas_);
    AjustaAguardaConsultaRet_ = de.AjustaAguardaConsultaRet_;
    Salvar_ = de.Salvar_;
    Params_ = de.Params_;
    QuebradeLinha_ = de.QuebradeLinha_;
}

void TWebServicesConf::TrocarIni(TIniTroca& t) {
    // Going through UF() normalises the read value and recomputes its code.
    UF(t.Texto(kSecaoDFe, "UF", UF_));
    TimeZoneConf_.ModoDeteccao(t.Enum(kSecaoDFe, "TimeZone.Modo", TimeZoneConf_.ModoDeteccao(), 3));
    TimeZoneConf_.TimeZoneStr(t.Texto(kSecaoDFe, "TimeZone.Str", TimeZoneConf_.TimeZoneStr()));
    ProxyHost(t.Texto(kSecaoProxy, "Servidor", ProxyHost_));
    ProxyPort(t.Texto(kSecaoProxy, "Porta", ProxyPort_));
    ProxyUser(t.Texto(kSecaoProxy, "Usuario", ProxyUser_));
    // The proxy password is scrambled with the INI key, or with the proxy host without one.
    const std::string chave = plat::Trim(conf_.ChaveCryptINI()).empty() ? ProxyHost_ : conf_.ChaveCryptINI();
    // The current password is scrambled and exchanged as Base64; the returned bytes are scrambled
    // again with the same key before reaching ProxyPass.
    ProxyPass(ScrambleText(t.Bytes(kSecaoProxy, "Senha", ScrambleText(ProxyPass_, chave)), chave));
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    const int ambiente = t.Inteiro(s, "Ambiente", static_cast<int>(Ambiente_));
    // Only a read with validation on rejects out-of-range values; otherwise they are ignored and
    // Ambiente_ keeps its value.
    if (t.Lendo() && t.ValidarAmbiente() && (ambiente < 0 || ambiente > 1))
        throw EIbiraConversaoEnumeradoException(std::to_string(ambiente) +
                                                " não é valor válido para TIbiraTipoAmbiente");
    // Only 0 and 1 are ever stored.
    if (ambiente == 0 || ambiente == 1) Ambiente_ = static_cast<TIbiraTipoAmbiente>(ambiente);
    Salvar_ = t.Bool(s, "SalvarWS", Salvar_);
    TimeOut(t.Inteiro(s, "Timeout", TimeOut_));
    TimeOutPorThread(t.Bool(s, "TimeoutPorThread", TimeOutPorThread_));
    Visualizar_ = t.Bool(s, "Visualizar", Visualizar_);
    AjustaAguardaConsultaRet_ = t.Bool(s, "AjustaAguardaConsultaRet", AjustaAguardaConsultaRet_);
    // Negative values clamp to 0 before the unsigned cast, e.g. -5 becomes 0.
    AguardarConsultaRet_ =
        static_cast<unsigned>(std::max(0, t.Inteiro(s, "AguardarConsultaRet", static_cast<int>(AguardarConsultaRet_))));
    IntervaloTentativas(
        static_cast<unsigned>(std::max(0, t.Inteiro(s, "IntervaloTentativas", static_cast<int>(IntervaloTentativas_)))));
    Tentativas(t.Inteiro(s, "Tentativas", Tentativas_));
    SSLType(t.Enum(s, "SSLType", SSLType_, 8));
    QuebradeLinha_ = t.Texto(s, "QuebradeLinha", QuebradeLinha_);
}

// ---------------------------------------------------------------- TCertificadosConf

TCertificadosConf& TCertificadosConf::URLPFX(std::string v) {
    if (v == URLPFX_) return *this;
    URLPFX_ = std::move(v);
    if (TDFeSSL* ssl = conf_.SSL()) ssl->URLPFX(URLPFX_);
    return *this;
}

TCertificadosConf& TCertificadosConf::ArquivoPFX(std::string v) {
    if (v == ArquivoPFX_) return *this;
    ArquivoPFX_ = std::move(v);
    if (TDFeSSL* ssl = conf_.SSL()) ssl->ArquivoPFX(ArquivoPFX_);
    return *this;
}

TCertificadosConf& TCertificadosConf::DadosPFX(std::string v) {
    if (v == DadosPFX_) return *this;
    DadosPFX_ = std::move(v);
    if (TDFeSSL* ssl = conf_.SSL()) ssl->DadosPFX(DadosPFX_);
    return *this;
}

TCertificadosConf& TCertificadosConf::NumeroSerie(std::string_view v) {
    if (v == NumeroSerie_) return *this;
    // Spaces are removed and letters upper-cased, e.g. "ab 12 cd" becomes "AB12CD"; the early
    // return compares the raw input, so unnormalised input is always stored again.
    NumeroSerie_ = plat::Trim(plat::UpperAscii(plat::ReplaceAll(v, " ", "")));
    if (TDFeSSL* ssl = conf_.SSL()) ssl->NumeroSerie(NumeroSerie_);
    return *this;
}

std::string TCertificadosConf::Senha() const { return ScrambleText(SenhaCript_, ChaveSenha_); }

TCertificadosConf& TCertificadosConf::Senha(const std::string& v) {
    // A non-empty key means a password was set; the new one is skipped when it scrambles to the
    // stored text under that key.
    if (!ChaveSenha_.empty() && ScrambleText(v, ChaveSenha_) == SenhaCript_) return *this;
    // Every accepted change gets a new key from the current time of day.
    ChaveSenha_ = plat::FormatDateTime("hhnnsszzz", plat::Now());
    SenhaCript_ = ScrambleText(v, ChaveSenha_);
    // The facade receives the plain value, not the stored scrambled one.
    if (TDFeSSL* ssl = conf_.SSL()) ssl->Senha(v);
    return *this;
}

void TCertificadosConf::Assign(const TCertificadosConf& de) {
    URLPFX(de.URLPFX_);
    ArquivoPFX(de.ArquivoPFX_);
    DadosPFX(de.DadosPFX_);
    NumeroSerie(de.NumeroSerie_);
    // Goes through Senha() so the password is stored again under this object's own key.
    Senha(de.Senha());
    VerificarValidade_ = de.VerificarValidade_;
}

void TCertificadosConf::TrocarIni(TIniTroca& t) {
    URLPFX(t.Texto(kSecaoDFe, "URLPFX", URLPFX_));
    ArquivoPFX(t.Texto(kSecaoDFe, "ArquivoPFX", ArquivoPFX_));
    DadosPFX(t.Bytes(kSecaoDFe, "DadosPFX", DadosPFX_));
    // Scrambled with the INI key when there is one (an empty key leaves it plain).
    const std::string& chave = conf_.ChaveCryptINI();
    // Same exchange as the proxy password, with the INI key alone and no fallback to the host.
    Senha(ScrambleText(t.Bytes(kSecaoDFe, "Senha", ScrambleText(Senha(), chave)), chave));
    NumeroSerie(t.Texto(kSecaoDFe, "NumeroSerie", NumeroSerie_));
    VerificarValidade_ = t.Bool(kSecaoDFe, "VerificarValidade", VerificarValidade_);
}

// ---------------------------------------------------------------- TArquivosConf

namespace {

// An empty path of a component's configuration reads as the program folder + `padrao`;
// the result is trimmed, gets a trailing separator and is kept.
std::string PastaLida(std::string& campo, const TConfiguracoes& conf, const char* padrao) {
    // The default is filled only when the configuration has an owner; without one an empty path
    // stays empty. The result is cached in the field.
    if (campo.empty() && conf.Owner()) campo = plat::ProgramFolder() + padrao;
    campo = plat::Trim(campo);
    if (!campo.empty()) campo = plat::IncludeTrailingSeparator(campo);
    return campo;
}

}  // namespace

std::string TArquivosConf::PathSalvar() const { return PastaLida(PathSalvar_, conf_, "Docs"); }

std::string TArquivosConf::PathSchemas() const { return PastaLida(PathSchemas_, conf_, "Schemas"); }

std::string TArquivosConf::IniServicos() const {
    // Example: ResourceName "X" gives ProgramFolder() + "X.ini"; without an owner the name stays
    // empty and the built-in text is used.
    if (IniServicos_.empty() && conf_.Owner())
        IniServicos_ = plat::ProgramFolder() + conf_.WebServices().ResourceName() + ".ini";
    return IniServicos_;
}

TArquivosConf& TArquivosConf::SepararPorDia(bool v) {
    // Keeps the rule that day folders imply month folders.
    SepararPorDia_ = v;
    if (v) SepararPorMes_ = true;
    return *this;
}

TArquivosConf& TArquivosConf::SepararPorMes(bool v) {
    SepararPorMes_ = v;
    // Turning months off also turns days off, for the same rule.
    if (!v) SepararPorDia_ = false;
    return *this;
}

std::string TArquivosConf::GetPath(const std::string& APath, const std::string& ALiteral, const std::string& CNPJ,
                                   const std::string& IE, plat::TDateTime Data, const std::string& ModeloDescr) {
    // An empty APath starts from PathSalvar, which may itself be its default folder.
    std::string dir = APath.empty() ? PathSalvar() : APath;
    // The order is built from the flags on the first call and kept; later flag changes do not
    // alter it unless OrdenacaoPath_ is emptied. With no flag set it stays empty and is rebuilt on
    // each call.
    if (OrdenacaoPath_.empty()) {
        if (SepararPorCNPJ_) OrdenacaoPath_.push_back(TTagOrdenacaoPath::opCNPJ);
        if (SepararPorIE_) OrdenacaoPath_.push_back(TTagOrdenacaoPath::opIE);
        if (SepararPorModelo_) OrdenacaoPath_.push_back(TTagOrdenacaoPath::opModelo);
        if (SepararPorAno_ || SepararPorMes_ || SepararPorDia_) OrdenacaoPath_.push_back(TTagOrdenacaoPath::opData);
        if (AdicionarLiteral_) OrdenacaoPath_.push_back(TTagOrdenacaoPath::opLiteral);
    }
    // Empty levels are skipped, so a missing CNPJ or IE adds no folder.
    auto acrescentar = [&dir](const std::string& nivel) {
        if (!nivel.empty()) dir = plat::IncludeTrailingSeparator(dir) + nivel;
    };
    TIbiraDFe* componente = conf_.Owner();
    for (const TTagOrdenacaoPath item : OrdenacaoPath_) {
        switch (item) {
            case TTagOrdenacaoPath::opCNPJ: {
                std::string doc = plat::UpperAscii(plat::OnlyLettersAndDigits(CNPJ));
                // Without a CNPJ argument, the certificate's CNPJ from the facade is used.
                if (doc.empty() && componente) doc = plat::UpperAscii(plat::OnlyLettersAndDigits(componente->SSL().CertCNPJ()));
                acrescentar(doc);
                break;
            }
            case TTagOrdenacaoPath::opModelo:
                acrescentar(!ModeloDescr.empty() ? ModeloDescr
                                                 : (componente ? componente->GetNomeModeloDFe() : std::string()));
                break;
            case TTagOrdenacaoPath::opData: {
                // A Data of 0 means the current time.
                const plat::DateTimeParts d = plat::DecodeDateTime(Data == 0 ? plat::Now() : Data);
                if (SepararPorAno_) acrescentar(plat::ZeroFill(std::to_string(d.year), 4));
                if (SepararPorMes_) {
                    const std::string mes = plat::ZeroFill(std::to_string(d.month), 2);
                    // With the year flag the month is its own folder under the year; without it
                    // the folder is four year digits followed by two month digits.
                    acrescentar(SepararPorAno_ ? mes : plat::ZeroFill(std::to_string(d.year), 4) + mes);
                    if (SepararPorDia_) acrescentar(plat::ZeroFill(std::to_string(d.day), 2));
                }
                break;
            }
            case TTagOrdenacaoPath::opLiteral:
                // The literal is not added again when the path already ends with it, e.g. dir
                // ".../Docs/NFe" with literal "NFe".
                if (!ALiteral.empty() && !plat::EndsWith(plat::IncludeTrailingSeparator(dir), ALiteral + "/"))
                    acrescentar(ALiteral);
                break;
            case TTagOrdenacaoPath::opIE:
                acrescentar(plat::OnlyDigits(IE));
                break;
            case TTagOrdenacaoPath::opNenhum:
                break;
        }
    }
    // The whole chain is created here, so callers can write into the returned folder at once.
    if (!plat::ForceDirectories(dir)) throw EIbiraDFeException("Não foi possível criar a pasta: " + dir);
    return dir;
}

void TArquivosConf::Assign(const TArquivosConf& de) {
    PathSalvar_ = de.PathSalvar_;
    PathSchemas_ = de.PathSchemas_;
    IniServicos_ = de.IniServicos_;
    Salvar_ = de.Salvar_;
    AdicionarLiteral_ = de.AdicionarLiteral_;
    SepararPorCNPJ_ = de.SepararPorCNPJ_;
    SepararPorIE_ = de.SepararPorIE_;
    SepararPorModelo_ = de.SepararPorModelo_;
    SepararPorAno_ = de.SepararPorAno_;
    SepararPorMes_ = de.SepararPorMes_;
    SepararPorDia_ = de.SepararPorDia_;
    OrdenacaoPath_ = de.OrdenacaoPath_;
    DownloadDFe_ = de.DownloadDFe_;
}

void TArquivosConf::TrocarIni(TIniTroca& t) {
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    // The getters fill the defaults first, so writing stores the computed folders and reading
    // falls back to them.
    PathSalvar_ = t.Texto(s, "PathSalvar", PathSalvar());
    PathSchemas_ = t.Texto(s, "PathSchemas", PathSchemas());
    IniServicos_ = t.Texto(s, "IniServicos", IniServicos());
    Salvar_ = t.Bool(s, "SalvarArq", Salvar_);
    AdicionarLiteral_ = t.Bool(s, "AdicionarLiteral", AdicionarLiteral_);
    SepararPorCNPJ_ = t.Bool(s, "SepararPorCNPJ", SepararPorCNPJ_);
    SepararPorIE_ = t.Bool(s, "SepararPorIE", SepararPorIE_);
    SepararPorModelo_ = t.Bool(s, "SepararPorModelo", SepararPorModelo_);
    SepararPorAno_ = t.Bool(s, "SepararPorAno", SepararPorAno_);
    SepararPorMes_ = t.Bool(s, "SepararPorMes", SepararPorMes_);
    SepararPorDia_ = t.Bool(s, "SepararPorDia", SepararPorDia_);
    DownloadDFe_.PathDownload = t.Texto(s, "Download.PathDownload", DownloadDFe_.PathDownload);
    DownloadDFe_.SepararPorNome = t.Bool(s, "Download.SepararPorNome", DownloadDFe_.SepararPorNome);
}

// ---------------------------------------------------------------- TRespTecConf

void TRespTecConf::Assign(const TRespTecConf& de) {
    // Each field is copied only when it differs; the result equals a plain copy.
    if (de.IdCSRT_ != IdCSRT_) IdCSRT_ = de.IdCSRT_;
    if (de.CSRT_ != CSRT_) CSRT_ = de.CSRT_;
}

void TRespTecConf::TrocarIni(TIniTroca& t) {
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    IdCSRT_ = t.Inteiro(s, "IdCSRT", IdCSRT_);
    CSRT_ = t.Texto(s, "CSRT", CSRT_);
}

// ---------------------------------------------------------------- TConfiguracoes

TConfiguracoes::TConfiguracoes(TIbiraDFe* owner)
    : geral_(std::make_unique<TGeralConf>(*this)),
      webServices_(std::make_unique<TWebServicesConf>(*this)),
      certificados_(std::make_unique<TCertificadosConf>(*this)),
      arquivos_(std::make_unique<TArquivosConf>(*this)),
      respTec_(std::make_unique<TRespTecConf>(*this)),
      owner_(owner) {}

TConfiguracoes::~TConfiguracoes() = default;

// Null without an owner or before the owner has built its facade, which makes every forwarding
// setter store only.
TDFeSSL* TConfiguracoes::SSL() const { return owner_ ? owner_->SSLSeCriado() : nullptr; }

void TConfiguracoes::Assign(const TConfiguracoes& de) {
    // Each group's own Assign decides which fields reach the facade.
    geral_->Assign(*de.geral_);
    webServices_->Assign(*de.webServices_);
    certificados_->Assign(*de.certificados_);
    arquivos_->Assign(*de.arquivos_);
    respTec_->Assign(*de.respTec_);
}

void TConfiguracoes::TrocarIni(TIniTroca& t) {
    // The same fixed order runs for writing and reading, so ProxyHost and UF are already exchanged
    // when later groups need them.
    geral_->TrocarIni(t);
    webServices_->TrocarIni(t);
    certificados_->TrocarIni(t);
    arquivos_->TrocarIni(t);
    respTec_->TrocarIni(t);
}

void TConfiguracoes::GravarIni(plat::MemIniFile& ini) {
    // Built on a writable INI, t writes the current values.
    TIniTroca t(ini);
    TrocarIni(t);
}

void TConfiguracoes::LerIni(const plat::MemIniFile& ini, bool validarAmbiente) {
    // Built on a read-only INI, t reads, with validarAmbiente deciding whether a bad Ambiente
    // throws.
    TIniTroca t(ini, validarAmbiente);
    TrocarIni(t);
}

void TConfiguracoes::LerParams(const std::string& nomeArqParams) {
    // Unlike the automatic load, an explicit parameters file must exist.
    if (!plat::FileExists(nomeArqParams))
        throw EIbiraDFeException("Arquivo de Parâmetro não encontrado: " + nomeArqParams);
    try {
        // Replaces Params; the component's table takes them on its first read or on a forced
        // LerParamsIniServicos.
        webServices_->Params(plat::SplitLines(plat::ReadFileBytes(nomeArqParams)));
    } catch (const plat::EFileError& e) {
        throw EIbiraDFeException(e.Message());
    }
}
