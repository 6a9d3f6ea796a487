#pragma once
// The settings of the emitter component, in five groups: general, web services,
// certificate, files and technical responsible. The component creates and owns one
// configuration; the setters of the back-end, certificate, proxy, time-out and TLS settings
// also hand the new value to the component's security facade, so that facade and settings
// always agree. A configuration without a component (or created before the component's
// facade exists) forwards nothing.
//
// Settings can be read from and written to an INI text (GravarIni/LerIni); the program
// never does that and sets them through the setters instead.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nfe/codes/codes.h"
#include "nfe/model/fuso_horario.h"
#include "platform/datetime.h"
#include "platform/ini.h"
#include "sefaz/security/ssl_types.h"

class TIbiraDFe;
class TDFeSSL;
class TConfiguracoes;

// The back-end set as one choice; libCustom stands for any other combination.
enum class TSSLLib { libNone, libOpenSSL, libCapicom, libCapicomDelphiSoap, libWinCrypt, libCustom };

// What a folder level of a saved document's path stands for.
enum class TTagOrdenacaoPath { opNenhum, opCNPJ, opModelo, opData, opLiteral, opIE };

// The state's IBGE code for one of the 27 state abbreviations (exact, upper case); 0 for
// any other text.
int CodigoUF(std::string_view uf);
// The abbreviation of a state code, raising EIbiraDFeException with a clear message when
// the code is not one of the 27 states: what a QR code or a send for that state relies on.
std::string SiglaUFConhecida(int cUF);

// The INI keys of a settings group are listed once and serve both ways. Writing, each call
// puts the current value into the text and gives it back; reading, each call gives the
// text's value, or the current one when the key is missing or does not read.
// Enumerations travel as their ordinals, Booleans as 1/0, byte strings as Base64.
class TIniTroca {
public:
    explicit TIniTroca(plat::MemIniFile& escrita) : escrita_(&escrita), leitura_(&escrita) {}
    TIniTroca(const plat::MemIniFile& leitura, bool validarAmbiente)
        : leitura_(&leitura), validarAmbiente_(validarAmbiente) {}

    bool Lendo() const { return escrita_ == nullptr; }
    // Reading only: an environment outside the declared ones raises instead of being ignored.
    bool ValidarAmbiente() const { return validarAmbiente_; }

    std::string Texto(std::string_view secao, std::string_view chave, const std::string& atual);
    bool Bool(std::string_view secao, std::string_view chave, bool atual);
    int Inteiro(std::string_view secao, std::string_view chave, int atual);
    std::string Bytes(std::string_view secao, std::string_view chave, const std::string& atual);
    // An ordinal outside the `quantidade` declared values keeps the current value.
    template <class E>
    E Enum(std::string_view secao, std::string_view chave, E atual, int quantidade) {
        const int ordinal = Inteiro(secao, chave, static_cast<int>(atual));
        return ordinal >= 0 && ordinal < quantidade ? static_cast<E>(ordinal) : atual;
    }

private:
    plat::MemIniFile* escrita_ = nullptr;
    const plat::MemIniFile* leitura_;
    bool validarAmbiente_ = true;
};

class TGeralConf {
public:
    explicit TGeralConf(TConfiguracoes& configuracoes) : conf_(configuracoes) {}
    virtual ~TGeralConf() = default;
    TGeralConf(const TGeralConf&) = delete;
    TGeralConf& operator=(const TGeralConf&) = delete;

    virtual void Assign(const TGeralConf& de);
    // Keys "SSLCryptLib", "SSLHttpLib", "SSLXmlSignLib" of section DFe; the others in the
    // model's section.
    virtual void TrocarIni(TIniTroca& t);

    // Setting the set chooses the three back ends (libCustom changes none); setting a back
    // end hands it to the facade first and then names the set that matches, libCustom when
    // none does.
    TSSLLib SSLLib() const { return SSLLib_; }
    TGeralConf& SSLLib(TSSLLib v);
    TSSLCryptLib SSLCryptLib() const { return SSLCryptLib_; }
    TGeralConf& SSLCryptLib(TSSLCryptLib v);
    TSSLHttpLib SSLHttpLib() const { return SSLHttpLib_; }
    TGeralConf& SSLHttpLib(TSSLHttpLib v);
    TSSLXmlSignLib SSLXmlSignLib() const { return SSLXmlSignLib_; }
    TGeralConf& SSLXmlSignLib(TSSLXmlSignLib v);

    TIbiraTipoEmissao FormaEmissao() const { return FormaEmissao_; }
    TGeralConf& FormaEmissao(TIbiraTipoEmissao v) { FormaEmissao_ = v; return *this; }
    // The tpEmis code of FormaEmissao (1 for teNormal).
    int FormaEmissaoCodigo() const;
    bool Salvar() const { return Salvar_; }
    TGeralConf& Salvar(bool v) { Salvar_ = v; return *this; }
    bool ExibirErroSchema() const { return ExibirErroSchema_; }
    TGeralConf& ExibirErroSchema(bool v) { ExibirErroSchema_ = v; return *this; }
    // The stored pattern, or the default one when the stored one is empty or holds none of
    // the markers %TAGNIVEL%, %TAG%, %ID%, %MSG%, %DESCRICAO%.
    std::string FormatoAlerta() const;
    TGeralConf& FormatoAlerta(std::string v) { FormatoAlerta_ = std::move(v); return *this; }
    bool RetirarAcentos() const { return RetirarAcentos_; }
    TGeralConf& RetirarAcentos(bool v) { RetirarAcentos_ = v; return *this; }
    bool RetirarEspacos() const { return RetirarEspacos_; }
    TGeralConf& RetirarEspacos(bool v) { RetirarEspacos_ = v; return *this; }
    bool IdentarXML() const { return IdentarXML_; }
    TGeralConf& IdentarXML(bool v) { IdentarXML_ = v; return *this; }
    bool ValidarDigest() const { return ValidarDigest_; }
    TGeralConf& ValidarDigest(bool v) { ValidarDigest_ = v; return *this; }

    static constexpr const char* kFormatoAlertaPadrao = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";

protected:
    TConfiguracoes& conf_;

private:
    void AplicarRegraSSLLib();

    TSSLLib SSLLib_ = TSSLLib::libNone;
    TSSLCryptLib SSLCryptLib_ = TSSLCryptLib::cryNone;
    TSSLHttpLib SSLHttpLib_ = TSSLHttpLib::httpNone;
    TSSLXmlSignLib SSLXmlSignLib_ = TSSLXmlSignLib::xsNone;
    bool CalcSSLLib_ = true;
    TIbiraTipoEmissao FormaEmissao_ = TIbiraTipoEmissao::teNormal;
    bool Salvar_ = true;
    bool ExibirErroSchema_ = true;
    std::string FormatoAlerta_ = kFormatoAlertaPadrao;
    bool RetirarAcentos_ = true;
    bool RetirarEspacos_ = true;
    bool IdentarXML_ = false;
    bool ValidarDigest_ = true;
};

class TWebServicesConf {
public:
    explicit TWebServicesConf(TConfiguracoes& configuracoes) : conf_(configuracoes) {}
    virtual ~TWebServicesConf() = default;
    TWebServicesConf(const TWebServicesConf&) = delete;
    TWebServicesConf& operator=(const TWebServicesConf&) = delete;

    virtual void Assign(const TWebServicesConf& de);
    virtual void TrocarIni(TIniTroca& t);
    // Fills Params with the services table: the override file Arquivos.IniServicos when it
    // exists and is not empty, else the built-in table named ResourceName.
    virtual void LerParams();

    // Name of the built-in services table and of its override file.
    const std::string& ResourceName() const { return ResourceName_; }
    TWebServicesConf& ResourceName(std::string v) { ResourceName_ = std::move(v); return *this; }
    TSSLType SSLType() const { return SSLType_; }
    TWebServicesConf& SSLType(TSSLType v);
    int TimeOut() const { return TimeOut_; }  // milliseconds
    TWebServicesConf& TimeOut(int v);
    bool TimeOutPorThread() const { return TimeOutPorThread_; }
    TWebServicesConf& TimeOutPorThread(bool v);
    TTimeZoneConf& TimeZoneConf() { return TimeZoneConf_; }
    const TTimeZoneConf& TimeZoneConf() const { return TimeZoneConf_; }
    bool Visualizar() const { return Visualizar_; }
    TWebServicesConf& Visualizar(bool v) { Visualizar_ = v; return *this; }

    // The issuer's state. The setter trims and upper-cases the abbreviation and never
    // fails: a text that is not one of the 27 states is kept as given with UFCodigo 0, and
    // VerificarUF (called before a send or a QR code is built) then refuses it, so a note is
    // never sent to, or printed for, a state other than the one asked for.
    const std::string& UF() const { return UF_; }
    TWebServicesConf& UF(std::string_view v);
    int UFCodigo() const { return UFCodigo_; }
    // Raises EIbiraDFeException with a clear message when UF is empty or unknown.
    void VerificarUF() const;

    TIbiraTipoAmbiente Ambiente() const { return Ambiente_; }
    TWebServicesConf& Ambiente(TIbiraTipoAmbiente v) { Ambiente_ = v; return *this; }
    int AmbienteCodigo() const;
    const std::string& ProxyHost() const { return ProxyHost_; }
    TWebServicesConf& ProxyHost(std::string v);
    const std::string& ProxyPort() const { return ProxyPort_; }
    TWebServicesConf& ProxyPort(std::string v);
    const std::string& ProxyUser() const { return ProxyUser_; }
    TWebServicesConf& ProxyUser(std::string v);
    const std::string& ProxyPass() const { return ProxyPass_; }
    TWebServicesConf& ProxyPass(std::string v);
    // PEM file of the certificate authorities the tax authority's server certificate must
    // chain to; with one, the HTTPS transport checks the chain and the host name and refuses
    // a server that fails either. Empty: the server's certificate is not checked (the
    // authorities' ICP-Brasil chains are in no system store).
    const std::string& CABundle() const { return CABundle_; }
    TWebServicesConf& CABundle(std::string v);
    // Receipt polling (not on the program's road).
    unsigned AguardarConsultaRet() const { return AguardarConsultaRet_; }
    TWebServicesConf& AguardarConsultaRet(unsigned v) { AguardarConsultaRet_ = v; return *this; }
    int Tentativas() const { return Tentativas_; }
    TWebServicesConf& Tentativas(int v) { Tentativas_ = v > 0 ? v : 5; return *this; }
    unsigned IntervaloTentativas() const { return IntervaloTentativas_; }
    TWebServicesConf& IntervaloTentativas(unsigned v) { IntervaloTentativas_ = v > 1000 ? v : 1000; return *this; }
    bool AjustaAguardaConsultaRet() const { return AjustaAguardaConsultaRet_; }
    TWebServicesConf& AjustaAguardaConsultaRet(bool v) { AjustaAguardaConsultaRet_ = v; return *this; }
    bool Salvar() const { return Salvar_; }
    TWebServicesConf& Salvar(bool v) { Salvar_ = v; return *this; }
    // The services table text, one line per item.
    const std::vector<std::string>& Params() const { return Params_; }
    TWebServicesConf& Params(std::vector<std::string> v) { Params_ = std::move(v); return *this; }
    const std::string& QuebradeLinha() const { return QuebradeLinha_; }
    TWebServicesConf& QuebradeLinha(std::string v) { QuebradeLinha_ = std::move(v); return *this; }

protected:
    // The two steps of LerParams: the override file's bytes (empty when there is none),
    // then the built-in table's (raises when the program carries none of that name).
    virtual std::string LerParamsDeArquivo() const;
    virtual std::string LerParamsDeRecurso() const;

    TConfiguracoes& conf_;

private:
    std::string ResourceName_ = "IbiraServicos";
    TSSLType SSLType_ = TSSLType::LT_TLSv1_2;
    int TimeOut_ = 5000;
    bool TimeOutPorThread_ = false;
    TTimeZoneConf TimeZoneConf_;
    bool Visualizar_ = false;
    std::string UF_ = "SP";
    int UFCodigo_ = 35;
    TIbiraTipoAmbiente Ambiente_ = TIbiraTipoAmbiente::taHomologacao;
    std::string ProxyHost_, ProxyPort_, ProxyUser_, ProxyPass_;
    std::string CABundle_;
    unsigned AguardarConsultaRet_ = 0;
    int Tentativas_ = 5;
    unsigned IntervaloTentativas_ = 1000;
    bool AjustaAguardaConsultaRet_ = false;
    bool Salvar_ = false;
    std::vector<std::string> Params_;
    std::string QuebradeLinha_ = "|";
};

class TCertificadosConf {
public:
    explicit TCertificadosConf(TConfiguracoes& configuracoes) : conf_(configuracoes) {}
    virtual ~TCertificadosConf() = default;
    TCertificadosConf(const TCertificadosConf&) = delete;
    TCertificadosConf& operator=(const TCertificadosConf&) = delete;

    virtual void Assign(const TCertificadosConf& de);
    virtual void TrocarIni(TIniTroca& t);

    const std::string& URLPFX() const { return URLPFX_; }
    TCertificadosConf& URLPFX(std::string v);
    const std::string& ArquivoPFX() const { return ArquivoPFX_; }
    TCertificadosConf& ArquivoPFX(std::string v);
    const std::string& DadosPFX() const { return DadosPFX_; }
    TCertificadosConf& DadosPFX(std::string v);
    // Stored without blanks, upper-cased.
    const std::string& NumeroSerie() const { return NumeroSerie_; }
    TCertificadosConf& NumeroSerie(std::string_view v);
    // Held scrambled with a key that changes with every effective change; the facade gets
    // the plain text.
    std::string Senha() const;
    TCertificadosConf& Senha(const std::string& v);
    bool VerificarValidade() const { return VerificarValidade_; }
    TCertificadosConf& VerificarValidade(bool v) { VerificarValidade_ = v; return *this; }

protected:
    TConfiguracoes& conf_;

private:
    std::string DadosPFX_, SenhaCript_, ChaveSenha_, NumeroSerie_, ArquivoPFX_, URLPFX_;
    bool VerificarValidade_ = true;
};

struct TDownloadConf {
    std::string PathDownload;
    bool SepararPorNome = false;
};

class TArquivosConf {
public:
    explicit TArquivosConf(TConfiguracoes& configuracoes) : conf_(configuracoes) {}
    virtual ~TArquivosConf() = default;
    TArquivosConf(const TArquivosConf&) = delete;
    TArquivosConf& operator=(const TArquivosConf&) = delete;

    virtual void Assign(const TArquivosConf& de);
    virtual void TrocarIni(TIniTroca& t);
    // Builds (and creates) the folder of a saved document from the base folder (PathSalvar
    // when APath is empty) and the levels of OrdenacaoPath.
    virtual std::string GetPath(const std::string& APath, const std::string& ALiteral,
                                const std::string& CNPJ = "", const std::string& IE = "",
                                plat::TDateTime Data = 0, const std::string& ModeloDescr = "");

    // Read back trimmed with a trailing separator; when empty and the configuration
    // belongs to a component, the program folder + "Docs" (respectively "Schemas").
    std::string PathSalvar() const;
    TArquivosConf& PathSalvar(std::string v) { PathSalvar_ = std::move(v); return *this; }
    std::string PathSchemas() const;
    TArquivosConf& PathSchemas(std::string v) { PathSchemas_ = std::move(v); return *this; }
    // The override file of the services table; when empty and the configuration belongs
    // to a component, the program folder + WebServices.ResourceName + ".ini".
    std::string IniServicos() const;
    TArquivosConf& IniServicos(std::string v) { IniServicos_ = std::move(v); return *this; }
    bool Salvar() const { return Salvar_; }
    TArquivosConf& Salvar(bool v) { Salvar_ = v; return *this; }
    bool AdicionarLiteral() const { return AdicionarLiteral_; }
    TArquivosConf& AdicionarLiteral(bool v) { AdicionarLiteral_ = v; return *this; }
    bool SepararPorCNPJ() const { return SepararPorCNPJ_; }
    TArquivosConf& SepararPorCNPJ(bool v) { SepararPorCNPJ_ = v; return *this; }
    bool SepararPorIE() const { return SepararPorIE_; }
    TArquivosConf& SepararPorIE(bool v) { SepararPorIE_ = v; return *this; }
    bool SepararPorModelo() const { return SepararPorModelo_; }
    TArquivosConf& SepararPorModelo(bool v) { SepararPorModelo_ = v; return *this; }
    bool SepararPorAno() const { return SepararPorAno_; }
    TArquivosConf& SepararPorAno(bool v) { SepararPorAno_ = v; return *this; }
    // True also switches SepararPorMes on.
    bool SepararPorDia() const { return SepararPorDia_; }
    TArquivosConf& SepararPorDia(bool v);
    // False also switches SepararPorDia off.
    bool SepararPorMes() const { return SepararPorMes_; }
    TArquivosConf& SepararPorMes(bool v);
    std::vector<TTagOrdenacaoPath>& OrdenacaoPath() { return OrdenacaoPath_; }
    const std::vector<TTagOrdenacaoPath>& OrdenacaoPath() const { return OrdenacaoPath_; }
    TDownloadConf& DownloadDFe() { return DownloadDFe_; }
    const TDownloadConf& DownloadDFe() const { return DownloadDFe_; }

protected:
    TConfiguracoes& conf_;

private:
    mutable std::string PathSalvar_, PathSchemas_, IniServicos_;
    bool Salvar_ = true;
    bool AdicionarLiteral_ = false, SepararPorCNPJ_ = false, SepararPorIE_ = false, SepararPorModelo_ = false;
    bool SepararPorAno_ = false, SepararPorMes_ = false, SepararPorDia_ = false;
    std::vector<TTagOrdenacaoPath> OrdenacaoPath_;
    TDownloadConf DownloadDFe_;
};

class TRespTecConf {
public:
    explicit TRespTecConf(TConfiguracoes& configuracoes) : conf_(configuracoes) {}
    virtual ~TRespTecConf() = default;
    TRespTecConf(const TRespTecConf&) = delete;
    TRespTecConf& operator=(const TRespTecConf&) = delete;

    virtual void Assign(const TRespTecConf& de);
    virtual void TrocarIni(TIniTroca& t);

    int IdCSRT() const { return IdCSRT_; }
    TRespTecConf& IdCSRT(int v) { IdCSRT_ = v; return *this; }
    const std::string& CSRT() const { return CSRT_; }
    TRespTecConf& CSRT(std::string v) { CSRT_ = std::move(v); return *this; }

protected:
    TConfiguracoes& conf_;

private:
    int IdCSRT_ = 0;
    std::string CSRT_;
};

class TConfiguracoes {
public:
    // The owner is the component whose facade hears of the forwarded settings; nullptr
    // for a configuration of its own.
    explicit TConfiguracoes(TIbiraDFe* owner = nullptr);
    virtual ~TConfiguracoes();
    TConfiguracoes(const TConfiguracoes&) = delete;
    TConfiguracoes& operator=(const TConfiguracoes&) = delete;

    TGeralConf& Geral() { return *geral_; }
    const TGeralConf& Geral() const { return *geral_; }
    TWebServicesConf& WebServices() { return *webServices_; }
    const TWebServicesConf& WebServices() const { return *webServices_; }
    TCertificadosConf& Certificados() { return *certificados_; }
    const TCertificadosConf& Certificados() const { return *certificados_; }
    TArquivosConf& Arquivos() { return *arquivos_; }
    const TArquivosConf& Arquivos() const { return *arquivos_; }
    TRespTecConf& RespTec() { return *respTec_; }
    const TRespTecConf& RespTec() const { return *respTec_; }

    // INI section of the model's own keys (empty: none are read or written).
    const std::string& SessaoIni() const { return SessaoIni_; }
    TConfiguracoes& SessaoIni(std::string v) { SessaoIni_ = std::move(v); return *this; }
    // Key of the passwords written to an INI text (empty: none).
    const std::string& ChaveCryptINI() const { return ChaveCryptINI_; }
    TConfiguracoes& ChaveCryptINI(std::string v) { ChaveCryptINI_ = std::move(v); return *this; }

    virtual void Assign(const TConfiguracoes& de);
    // Groups in the order Geral, WebServices, Certificados, Arquivos, RespTec.
    // Writing fills the default paths first, as reading them would.
    virtual void GravarIni(plat::MemIniFile& ini);
    // With validarAmbiente, an "Ambiente" outside the environments raises
    // EIbiraConversaoEnumeradoException (settings read before it stay changed); without it
    // such a value keeps the current environment.
    virtual void LerIni(const plat::MemIniFile& ini, bool validarAmbiente = true);
    // Groups in the order Geral, WebServices, Certificados, Arquivos, RespTec.
    void TrocarIni(TIniTroca& t);
    // The file's lines become WebServices.Params; a missing file raises.
    void LerParams(const std::string& nomeArqParams);

    TIbiraDFe* Owner() const { return owner_; }
    // The owner's security facade; nullptr without an owner or before it has one.
    TDFeSSL* SSL() const;

protected:
    // Groups of a derived configuration replace the base ones in its constructor.
    std::unique_ptr<TGeralConf> geral_;
    std::unique_ptr<TWebServicesConf> webServices_;
    std::unique_ptr<TCertificadosConf> certificados_;
    std::unique_ptr<TArquivosConf> arquivos_;
    std::unique_ptr<TRespTecConf> respTec_;

private:
    TIbiraDFe* owner_;
    std::string SessaoIni_, ChaveCryptINI_;
};
