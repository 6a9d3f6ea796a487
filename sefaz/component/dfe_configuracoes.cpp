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

constexpr const char* kSecaoDFe = "DFe";
constexpr const char* kSecaoProxy = "Proxy";

// An enumeration's value from an ordinal read from a settings text: the value when it is
// one of the `quantidade` declared ones, otherwise `atual`.
template <class E>
E EnumDeOrdinal(int ordinal, E atual, int quantidade) {
    return ordinal >= 0 && ordinal < quantidade ? static_cast<E>(ordinal) : atual;
}

template <class E>
E LerEnum(const plat::MemIniFile& ini, std::string_view secao, std::string_view chave, E atual, int quantidade) {
    return EnumDeOrdinal(ini.ReadInteger(secao, chave, static_cast<int>(atual)), atual, quantidade);
}

template <class E>
void GravarEnum(plat::MemIniFile& ini, std::string_view secao, std::string_view chave, E valor) {
    ini.WriteInteger(secao, chave, static_cast<int>(valor));
}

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

// The byte strings of an INI text travel as Base64.
std::string SenhaParaIni(const std::string& senha, const std::string& chave) {
    return plat::Base64Encode(chave.empty() ? senha : ScrambleText(senha, chave));
}

std::string SenhaDoIni(const std::string& texto, const std::string& chave) {
    const std::string bytes = plat::Base64Decode(texto);
    return chave.empty() ? bytes : ScrambleText(bytes, chave);
}

}  // namespace

// ---------------------------------------------------------------- states

int CodigoUF(std::string_view uf) {
    if (uf.size() != 2) return 0;
    for (int codigo = 11; codigo <= 53; ++codigo)
        if (CodUFToUF(codigo) == uf) return codigo;
    return 0;
}

std::string SiglaUFConhecida(int cUF) {
    const std::string uf = CodUFToUF(cUF);
    if (uf.empty())
        throw EIbiraDFeException("Código de UF " + std::to_string(cUF) +
                                 " desconhecido: não é o código de um dos 27 estados");
    return uf;
}

// ---------------------------------------------------------------- TGeralConf

TGeralConf& TGeralConf::SSLLib(TSSLLib v) {
    CalcSSLLib_ = false;
    try {
        for (const auto& linha : kTabelaSSLLib) {
            if (linha.lib != v) continue;
            SSLCryptLib(linha.crypt);
            SSLHttpLib(linha.http);
            SSLXmlSignLib(linha.xmlSign);
        }
    } catch (...) {
        CalcSSLLib_ = true;
        throw;
    }
    CalcSSLLib_ = true;
    SSLLib_ = v;
    return *this;
}

TGeralConf& TGeralConf::SSLCryptLib(TSSLCryptLib v) {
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

void TGeralConf::AplicarRegraSSLLib() {
    if (!CalcSSLLib_) return;
    SSLLib_ = TSSLLib::libCustom;
    for (const auto& linha : kTabelaSSLLib)
        if (linha.crypt == SSLCryptLib_ && linha.http == SSLHttpLib_ && linha.xmlSign == SSLXmlSignLib_) {
            SSLLib_ = linha.lib;
            return;
        }
}

int TGeralConf::FormaEmissaoCodigo() const { return plat::StrToIntDef(TpEmisToStr(FormaEmissao_), 0); }

std::string TGeralConf::FormatoAlerta() const {
    if (FormatoAlerta_.empty()) return kFormatoAlertaPadrao;
    for (const char* marca : {"%TAGNIVEL%", "%TAG%", "%ID%", "%MSG%", "%DESCRICAO%"})
        if (FormatoAlerta_.find(marca) != std::string::npos) return FormatoAlerta_;
    return kFormatoAlertaPadrao;
}

void TGeralConf::Assign(const TGeralConf& de) {
    SSLCryptLib(de.SSLCryptLib_);
    SSLHttpLib(de.SSLHttpLib_);
    SSLXmlSignLib(de.SSLXmlSignLib_);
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

void TGeralConf::GravarIni(plat::MemIniFile& ini) const {
    GravarEnum(ini, kSecaoDFe, "SSLCryptLib", SSLCryptLib_);
    GravarEnum(ini, kSecaoDFe, "SSLHttpLib", SSLHttpLib_);
    GravarEnum(ini, kSecaoDFe, "SSLXmlSignLib", SSLXmlSignLib_);
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    GravarEnum(ini, s, "FormaEmissao", FormaEmissao_);
    ini.WriteBool(s, "SalvarGer", Salvar_);
    ini.WriteBool(s, "ExibirErroSchema", ExibirErroSchema_);
    ini.WriteString(s, "FormatoAlerta", FormatoAlerta_);
    ini.WriteBool(s, "RetirarAcentos", RetirarAcentos_);
    ini.WriteBool(s, "RetirarEspacos", RetirarEspacos_);
    ini.WriteBool(s, "IdentarXML", IdentarXML_);
    ini.WriteBool(s, "ValidarDigest", ValidarDigest_);
}

void TGeralConf::LerIni(const plat::MemIniFile& ini) {
    SSLCryptLib(LerEnum(ini, kSecaoDFe, "SSLCryptLib", SSLCryptLib_, 5));
    SSLHttpLib(LerEnum(ini, kSecaoDFe, "SSLHttpLib", SSLHttpLib_, 5));
    SSLXmlSignLib(LerEnum(ini, kSecaoDFe, "SSLXmlSignLib", SSLXmlSignLib_, 5));
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    FormaEmissao_ = LerEnum(ini, s, "FormaEmissao", FormaEmissao_,
                            static_cast<int>(nfecodes::EnumInfo<TIbiraTipoEmissao>::names.size()));
    Salvar_ = ini.ReadBool(s, "SalvarGer", Salvar_);
    ExibirErroSchema_ = ini.ReadBool(s, "ExibirErroSchema", ExibirErroSchema_);
    FormatoAlerta_ = ini.ReadString(s, "FormatoAlerta", FormatoAlerta_);
    RetirarAcentos_ = ini.ReadBool(s, "RetirarAcentos", RetirarAcentos_);
    RetirarEspacos_ = ini.ReadBool(s, "RetirarEspacos", RetirarEspacos_);
    IdentarXML_ = ini.ReadBool(s, "IdentarXML", IdentarXML_);
    ValidarDigest_ = ini.ReadBool(s, "ValidarDigest", ValidarDigest_);
}

// ---------------------------------------------------------------- TWebServicesConf

TWebServicesConf& TWebServicesConf::SSLType(TSSLType v) {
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
    UF_ = plat::UpperAscii(plat::Trim(v));
    UFCodigo_ = CodigoUF(UF_);
    return *this;
}

void TWebServicesConf::VerificarUF() const {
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

void TWebServicesConf::LerParams() {
    std::string texto = LerParamsDeArquivo();
    if (texto.empty()) texto = LerParamsDeRecurso();
    Params_ = plat::SplitLines(texto);
}

std::string TWebServicesConf::LerParamsDeArquivo() const {
    const std::string arquivo = plat::Trim(conf_.Arquivos().IniServicos());
    if (arquivo.empty() || !plat::FileExists(arquivo)) return {};
    try {
        return plat::ReadFileBytes(arquivo);
    } catch (const plat::EFileError& e) {
        throw EIbiraDFeException(e.Message());
    }
}

std::string TWebServicesConf::LerParamsDeRecurso() const {
    for (std::string_view nome : plat::ResourceNames())
        if (plat::SameText(nome, ResourceName_)) return std::string(plat::GetResource(nome));
    return std::string(plat::GetResource(ResourceName_));  // raises the resource error
}

void TWebServicesConf::Assign(const TWebServicesConf& de) {
    ResourceName_ = de.ResourceName_;
    SSLType(de.SSLType_);
    TimeOut(de.TimeOut_);
    TimeOutPorThread(de.TimeOutPorThread_);
    TimeZoneConf_.Assign(de.TimeZoneConf_);
    Visualizar_ = de.Visualizar_;
    UF_ = de.UF_;
    UFCodigo_ = de.UFCodigo_;
    Ambiente_ = de.Ambiente_;
    ProxyHost(de.ProxyHost_);
    ProxyPort(de.ProxyPort_);
    ProxyUser(de.ProxyUser_);
    ProxyPass(de.ProxyPass_);
    AguardarConsultaRet_ = de.AguardarConsultaRet_;
    Tentativas(de.Tentativas_);
    IntervaloTentativas(de.IntervaloTentativas_);
    AjustaAguardaConsultaRet_ = de.AjustaAguardaConsultaRet_;
    Salvar_ = de.Salvar_;
    Params_ = de.Params_;
    QuebradeLinha_ = de.QuebradeLinha_;
}

void TWebServicesConf::GravarIni(plat::MemIniFile& ini) const {
    ini.WriteString(kSecaoDFe, "UF", UF_);
    GravarEnum(ini, kSecaoDFe, "TimeZone.Modo", TimeZoneConf_.ModoDeteccao());
    ini.WriteString(kSecaoDFe, "TimeZone.Str", TimeZoneConf_.TimeZoneStr());
    ini.WriteString(kSecaoProxy, "Servidor", ProxyHost_);
    ini.WriteString(kSecaoProxy, "Porta", ProxyPort_);
    ini.WriteString(kSecaoProxy, "Usuario", ProxyUser_);
    const std::string chave = plat::Trim(conf_.ChaveCryptINI()).empty() ? ProxyHost_ : conf_.ChaveCryptINI();
    ini.WriteString(kSecaoProxy, "Senha", SenhaParaIni(ProxyPass_, chave));
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    GravarEnum(ini, s, "Ambiente", Ambiente_);
    ini.WriteBool(s, "SalvarWS", Salvar_);
    ini.WriteInteger(s, "Timeout", TimeOut_);
    ini.WriteBool(s, "TimeoutPorThread", TimeOutPorThread_);
    ini.WriteBool(s, "Visualizar", Visualizar_);
    ini.WriteBool(s, "AjustaAguardaConsultaRet", AjustaAguardaConsultaRet_);
    ini.WriteInteger(s, "AguardarConsultaRet", static_cast<int>(AguardarConsultaRet_));
    ini.WriteInteger(s, "IntervaloTentativas", static_cast<int>(IntervaloTentativas_));
    ini.WriteInteger(s, "Tentativas", Tentativas_);
    GravarEnum(ini, s, "SSLType", SSLType_);
    ini.WriteString(s, "QuebradeLinha", QuebradeLinha_);
}

void TWebServicesConf::LerIni(const plat::MemIniFile& ini, bool validarAmbiente) {
    UF(ini.ReadString(kSecaoDFe, "UF", UF_));
    TimeZoneConf_.ModoDeteccao(LerEnum(ini, kSecaoDFe, "TimeZone.Modo", TimeZoneConf_.ModoDeteccao(), 3));
    TimeZoneConf_.TimeZoneStr(ini.ReadString(kSecaoDFe, "TimeZone.Str", TimeZoneConf_.TimeZoneStr()));
    ProxyHost(ini.ReadString(kSecaoProxy, "Servidor", ProxyHost_));
    ProxyPort(ini.ReadString(kSecaoProxy, "Porta", ProxyPort_));
    ProxyUser(ini.ReadString(kSecaoProxy, "Usuario", ProxyUser_));
    const std::string chave = plat::Trim(conf_.ChaveCryptINI()).empty() ? ProxyHost_ : conf_.ChaveCryptINI();
    if (ini.ValueExists(kSecaoProxy, "Senha"))
        ProxyPass(SenhaDoIni(ini.ReadString(kSecaoProxy, "Senha", ""), chave));
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    const int ambiente = ini.ReadInteger(s, "Ambiente", static_cast<int>(Ambiente_));
    if (validarAmbiente && (ambiente < 0 || ambiente > 1))
        throw EIbiraConversaoEnumeradoException(std::to_string(ambiente) +
                                                " não é valor válido para TIbiraTipoAmbiente");
    Ambiente_ = EnumDeOrdinal(ambiente, Ambiente_, 2);
    Salvar_ = ini.ReadBool(s, "SalvarWS", Salvar_);
    TimeOut(ini.ReadInteger(s, "Timeout", TimeOut_));
    TimeOutPorThread(ini.ReadBool(s, "TimeoutPorThread", TimeOutPorThread_));
    Visualizar_ = ini.ReadBool(s, "Visualizar", Visualizar_);
    AjustaAguardaConsultaRet_ = ini.ReadBool(s, "AjustaAguardaConsultaRet", AjustaAguardaConsultaRet_);
    AguardarConsultaRet_ = static_cast<unsigned>(
        std::max(0, ini.ReadInteger(s, "AguardarConsultaRet", static_cast<int>(AguardarConsultaRet_))));
    IntervaloTentativas(static_cast<unsigned>(
        std::max(0, ini.ReadInteger(s, "IntervaloTentativas", static_cast<int>(IntervaloTentativas_)))));
    Tentativas(ini.ReadInteger(s, "Tentativas", Tentativas_));
    SSLType(LerEnum(ini, s, "SSLType", SSLType_, 8));
    QuebradeLinha_ = ini.ReadString(s, "QuebradeLinha", QuebradeLinha_);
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
    NumeroSerie_ = plat::Trim(plat::UpperAscii(plat::ReplaceAll(v, " ", "")));
    if (TDFeSSL* ssl = conf_.SSL()) ssl->NumeroSerie(NumeroSerie_);
    return *this;
}

std::string TCertificadosConf::Senha() const { return ScrambleText(SenhaCript_, ChaveSenha_); }

TCertificadosConf& TCertificadosConf::Senha(const std::string& v) {
    if (!ChaveSenha_.empty() && ScrambleText(v, ChaveSenha_) == SenhaCript_) return *this;
    ChaveSenha_ = plat::FormatDateTime("hhnnsszzz", plat::Now());
    SenhaCript_ = ScrambleText(v, ChaveSenha_);
    if (TDFeSSL* ssl = conf_.SSL()) ssl->Senha(v);
    return *this;
}

void TCertificadosConf::Assign(const TCertificadosConf& de) {
    URLPFX(de.URLPFX_);
    ArquivoPFX(de.ArquivoPFX_);
    DadosPFX(de.DadosPFX_);
    NumeroSerie(de.NumeroSerie_);
    Senha(de.Senha());
    VerificarValidade_ = de.VerificarValidade_;
}

void TCertificadosConf::GravarIni(plat::MemIniFile& ini) const {
    ini.WriteString(kSecaoDFe, "URLPFX", URLPFX_);
    ini.WriteString(kSecaoDFe, "ArquivoPFX", ArquivoPFX_);
    ini.WriteString(kSecaoDFe, "DadosPFX", plat::Base64Encode(DadosPFX_));
    ini.WriteString(kSecaoDFe, "Senha", SenhaParaIni(Senha(), conf_.ChaveCryptINI()));
    ini.WriteString(kSecaoDFe, "NumeroSerie", NumeroSerie_);
    ini.WriteBool(kSecaoDFe, "VerificarValidade", VerificarValidade_);
}

void TCertificadosConf::LerIni(const plat::MemIniFile& ini) {
    URLPFX(ini.ReadString(kSecaoDFe, "URLPFX", URLPFX_));
    ArquivoPFX(ini.ReadString(kSecaoDFe, "ArquivoPFX", ArquivoPFX_));
    if (ini.ValueExists(kSecaoDFe, "DadosPFX")) DadosPFX(plat::Base64Decode(ini.ReadString(kSecaoDFe, "DadosPFX", "")));
    if (ini.ValueExists(kSecaoDFe, "Senha"))
        Senha(SenhaDoIni(ini.ReadString(kSecaoDFe, "Senha", ""), conf_.ChaveCryptINI()));
    NumeroSerie(ini.ReadString(kSecaoDFe, "NumeroSerie", NumeroSerie_));
    VerificarValidade_ = ini.ReadBool(kSecaoDFe, "VerificarValidade", VerificarValidade_);
}

// ---------------------------------------------------------------- TArquivosConf

namespace {

// An empty path of a component's configuration reads as the program folder + `padrao`;
// the result is trimmed, gets a trailing separator and is kept.
std::string PastaLida(std::string& campo, const TConfiguracoes& conf, const char* padrao) {
    if (campo.empty() && conf.Owner()) campo = plat::ProgramFolder() + padrao;
    campo = plat::Trim(campo);
    if (!campo.empty()) campo = plat::IncludeTrailingSeparator(campo);
    return campo;
}

}  // namespace

std::string TArquivosConf::PathSalvar() const { return PastaLida(PathSalvar_, conf_, "Docs"); }

std::string TArquivosConf::PathSchemas() const { return PastaLida(PathSchemas_, conf_, "Schemas"); }

std::string TArquivosConf::IniServicos() const {
    if (IniServicos_.empty() && conf_.Owner())
        IniServicos_ = plat::ProgramFolder() + conf_.WebServices().ResourceName() + ".ini";
    return IniServicos_;
}

TArquivosConf& TArquivosConf::SepararPorDia(bool v) {
    SepararPorDia_ = v;
    if (v) SepararPorMes_ = true;
    return *this;
}

TArquivosConf& TArquivosConf::SepararPorMes(bool v) {
    SepararPorMes_ = v;
    if (!v) SepararPorDia_ = false;
    return *this;
}

std::string TArquivosConf::GetPath(const std::string& APath, const std::string& ALiteral, const std::string& CNPJ,
                                   const std::string& IE, plat::TDateTime Data, const std::string& ModeloDescr) {
    std::string dir = APath.empty() ? PathSalvar() : APath;
    if (OrdenacaoPath_.empty()) {
        if (SepararPorCNPJ_) OrdenacaoPath_.push_back(TTagOrdenacaoPath::opCNPJ);
        if (SepararPorIE_) OrdenacaoPath_.push_back(TTagOrdenacaoPath::opIE);
        if (SepararPorModelo_) OrdenacaoPath_.push_back(TTagOrdenacaoPath::opModelo);
        if (SepararPorAno_ || SepararPorMes_ || SepararPorDia_) OrdenacaoPath_.push_back(TTagOrdenacaoPath::opData);
        if (AdicionarLiteral_) OrdenacaoPath_.push_back(TTagOrdenacaoPath::opLiteral);
    }
    auto acrescentar = [&dir](const std::string& nivel) {
        if (!nivel.empty()) dir = plat::IncludeTrailingSeparator(dir) + nivel;
    };
    TIbiraDFe* componente = conf_.Owner();
    for (const TTagOrdenacaoPath item : OrdenacaoPath_) {
        switch (item) {
            case TTagOrdenacaoPath::opCNPJ: {
                std::string doc = plat::UpperAscii(plat::OnlyLettersAndDigits(CNPJ));
                if (doc.empty() && componente) doc = plat::UpperAscii(plat::OnlyLettersAndDigits(componente->SSL().CertCNPJ()));
                acrescentar(doc);
                break;
            }
            case TTagOrdenacaoPath::opModelo:
                acrescentar(!ModeloDescr.empty() ? ModeloDescr
                                                 : (componente ? componente->GetNomeModeloDFe() : std::string()));
                break;
            case TTagOrdenacaoPath::opData: {
                const plat::DateTimeParts d = plat::DecodeDateTime(Data == 0 ? plat::Now() : Data);
                if (SepararPorAno_) acrescentar(plat::ZeroFill(std::to_string(d.year), 4));
                if (SepararPorMes_) {
                    const std::string mes = plat::ZeroFill(std::to_string(d.month), 2);
                    acrescentar(SepararPorAno_ ? mes : plat::ZeroFill(std::to_string(d.year), 4) + mes);
                    if (SepararPorDia_) acrescentar(plat::ZeroFill(std::to_string(d.day), 2));
                }
                break;
            }
            case TTagOrdenacaoPath::opLiteral:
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

void TArquivosConf::GravarIni(plat::MemIniFile& ini) const {
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    ini.WriteString(s, "PathSalvar", PathSalvar());
    ini.WriteString(s, "PathSchemas", PathSchemas());
    ini.WriteString(s, "IniServicos", IniServicos());
    ini.WriteBool(s, "SalvarArq", Salvar_);
    ini.WriteBool(s, "AdicionarLiteral", AdicionarLiteral_);
    ini.WriteBool(s, "SepararPorCNPJ", SepararPorCNPJ_);
    ini.WriteBool(s, "SepararPorIE", SepararPorIE_);
    ini.WriteBool(s, "SepararPorModelo", SepararPorModelo_);
    ini.WriteBool(s, "SepararPorAno", SepararPorAno_);
    ini.WriteBool(s, "SepararPorMes", SepararPorMes_);
    ini.WriteBool(s, "SepararPorDia", SepararPorDia_);
    ini.WriteString(s, "Download.PathDownload", DownloadDFe_.PathDownload);
    ini.WriteBool(s, "Download.SepararPorNome", DownloadDFe_.SepararPorNome);
}

void TArquivosConf::LerIni(const plat::MemIniFile& ini) {
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    PathSalvar_ = ini.ReadString(s, "PathSalvar", PathSalvar());
    PathSchemas_ = ini.ReadString(s, "PathSchemas", PathSchemas());
    IniServicos_ = ini.ReadString(s, "IniServicos", IniServicos());
    Salvar_ = ini.ReadBool(s, "SalvarArq", Salvar_);
    AdicionarLiteral_ = ini.ReadBool(s, "AdicionarLiteral", AdicionarLiteral_);
    SepararPorCNPJ_ = ini.ReadBool(s, "SepararPorCNPJ", SepararPorCNPJ_);
    SepararPorIE_ = ini.ReadBool(s, "SepararPorIE", SepararPorIE_);
    SepararPorModelo_ = ini.ReadBool(s, "SepararPorModelo", SepararPorModelo_);
    SepararPorAno_ = ini.ReadBool(s, "SepararPorAno", SepararPorAno_);
    SepararPorMes_ = ini.ReadBool(s, "SepararPorMes", SepararPorMes_);
    SepararPorDia_ = ini.ReadBool(s, "SepararPorDia", SepararPorDia_);
    DownloadDFe_.PathDownload = ini.ReadString(s, "Download.PathDownload", DownloadDFe_.PathDownload);
    DownloadDFe_.SepararPorNome = ini.ReadBool(s, "Download.SepararPorNome", DownloadDFe_.SepararPorNome);
}

// ---------------------------------------------------------------- TRespTecConf

void TRespTecConf::Assign(const TRespTecConf& de) {
    if (de.IdCSRT_ != IdCSRT_) IdCSRT_ = de.IdCSRT_;
    if (de.CSRT_ != CSRT_) CSRT_ = de.CSRT_;
}

void TRespTecConf::GravarIni(plat::MemIniFile& ini) const {
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    ini.WriteInteger(s, "IdCSRT", IdCSRT_);
    ini.WriteString(s, "CSRT", CSRT_);
}

void TRespTecConf::LerIni(const plat::MemIniFile& ini) {
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    IdCSRT_ = ini.ReadInteger(s, "IdCSRT", IdCSRT_);
    CSRT_ = ini.ReadString(s, "CSRT", CSRT_);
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

TDFeSSL* TConfiguracoes::SSL() const { return owner_ ? owner_->SSLSeCriado() : nullptr; }

void TConfiguracoes::Assign(const TConfiguracoes& de) {
    geral_->Assign(*de.geral_);
    webServices_->Assign(*de.webServices_);
    certificados_->Assign(*de.certificados_);
    arquivos_->Assign(*de.arquivos_);
    respTec_->Assign(*de.respTec_);
}

void TConfiguracoes::GravarIni(plat::MemIniFile& ini) const {
    geral_->GravarIni(ini);
    webServices_->GravarIni(ini);
    certificados_->GravarIni(ini);
    arquivos_->GravarIni(ini);
    respTec_->GravarIni(ini);
}

void TConfiguracoes::LerIni(const plat::MemIniFile& ini, bool validarAmbiente) {
    geral_->LerIni(ini);
    webServices_->LerIni(ini, validarAmbiente);
    certificados_->LerIni(ini);
    arquivos_->LerIni(ini);
    respTec_->LerIni(ini);
}

void TConfiguracoes::LerParams(const std::string& nomeArqParams) {
    if (!plat::FileExists(nomeArqParams))
        throw EIbiraDFeException("Arquivo de Parâmetro não encontrado: " + nomeArqParams);
    try {
        webServices_->Params(plat::SplitLines(plat::ReadFileBytes(nomeArqParams)));
    } catch (const plat::EFileError& e) {
        throw EIbiraDFeException(e.Message());
    }
}
