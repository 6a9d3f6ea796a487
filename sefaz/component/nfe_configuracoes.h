/*
 * Declares the NF-e groups, whose setters return the group itself so calls can be chained, with
 * defaults held in the field initialisers. The general group keeps two derived things in step only
 * through its setters: the model with its numeric code, and the CSC fields with their normalised
 * forms. TConfiguracoesNFe hands out the groups already cast to these types, which holds because
 * its constructor is what creates them.
 */
#pragma once
// The NF-e settings of the emitter component: the NF-e part of the general and file
// groups, and the configuration that holds them (INI section "NFe", built-in services
// table "IbiraNFeServicos").
#include <string>
#include <string_view>

#include "sefaz/component/dfe_configuracoes.h"

class TGeralConfNFe : public TGeralConf {
public:
    using TGeralConf::TGeralConf;

    void Assign(const TGeralConf& de) override;
    void TrocarIni(TIniTroca& t) override;

    TpcnModeloDF ModeloDF() const { return ModeloDF_; }
    // Also sets ModeloDFCodigo (55 or 65).
    TGeralConfNFe& ModeloDF(TpcnModeloDF v);
    // Read-only: only the ModeloDF setter changes it.
    int ModeloDFCodigo() const { return ModeloDFCodigo_; }
    TpcnVersaoDF VersaoDF() const { return VersaoDF_; }
    TGeralConfNFe& VersaoDF(TpcnVersaoDF v) { VersaoDF_ = v; return *this; }
    bool AtualizarXMLCancelado() const { return AtualizarXMLCancelado_; }
    TGeralConfNFe& AtualizarXMLCancelado(bool v) { AtualizarXMLCancelado_ = v; return *this; }
    // Held as six digits: the integer value of the text (0 when it is no number), padded
    // with zeros on the left; a longer number keeps its first six digits.
    const std::string& IdCSC() const { return IdCSC_; }
    TGeralConfNFe& IdCSC(std::string_view v);
    // Held trimmed.
    const std::string& CSC() const { return CSC_; }
    TGeralConfNFe& CSC(std::string_view v);
    TpcnVersaoQrCode VersaoQRCode() const { return VersaoQRCode_; }
    TGeralConfNFe& VersaoQRCode(TpcnVersaoQrCode v) { VersaoQRCode_ = v; return *this; }
    bool CamposFatObrigatorios() const { return CamposFatObrigatorios_; }
    TGeralConfNFe& CamposFatObrigatorios(bool v) { CamposFatObrigatorios_ = v; return *this; }
    TForcarGeracaoTag ForcarGerarTagRejeicao938() const { return ForcarGerarTagRejeicao938_; }
    TGeralConfNFe& ForcarGerarTagRejeicao938(TForcarGeracaoTag v) { ForcarGerarTagRejeicao938_ = v; return *this; }
    TForcarGeracaoTag ForcarGerarTagRejeicao906() const { return ForcarGerarTagRejeicao906_; }
    TGeralConfNFe& ForcarGerarTagRejeicao906(TForcarGeracaoTag v) { ForcarGerarTagRejeicao906_ = v; return *this; }

private:
    // These two defaults are a matching pair, and changing one without the other breaks the
    // model-code link until ModeloDF is next set.
    TpcnModeloDF ModeloDF_ = TpcnModeloDF::moNFe;
    int ModeloDFCodigo_ = 55;
    TpcnVersaoDF VersaoDF_ = TpcnVersaoDF::ve400;
    bool AtualizarXMLCancelado_ = false;
    // Both start empty, so IdCSC("") then leaves the id empty instead of padding it with zeros.
    std::string IdCSC_, CSC_;
    TpcnVersaoQrCode VersaoQRCode_ = TpcnVersaoQrCode::veqr200;
    bool CamposFatObrigatorios_ = true;
    // Both rejection-tag options default to fgtNunca and are copied into the XML writer's options
    // before each generation.
    TForcarGeracaoTag ForcarGerarTagRejeicao938_ = TForcarGeracaoTag::fgtNunca;
    TForcarGeracaoTag ForcarGerarTagRejeicao906_ = TForcarGeracaoTag::fgtNunca;
};

class TArquivosConfNFe : public TArquivosConf {
public:
    using TArquivosConf::TArquivosConf;

    void Assign(const TArquivosConf& de) override;
    void TrocarIni(TIniTroca& t) override;

    // Folders of saved notes, voidings, events and downloads (saving is off in the program).
    std::string GetPathNFe(plat::TDateTime Data = 0, const std::string& CNPJ = "", const std::string& IE = "",
                           int Modelo = 0);
    // With the default model 0, the model text passed to GetPath is empty.
    std::string GetPathInu(const std::string& CNPJ = "", const std::string& IE = "", int Modelo = 0);
    // The event type decides a subfolder only when AdicionarLiteral is on.
    std::string GetPathEvento(TIbiraTipoEvento tipoEvento, const std::string& CNPJ = "",
                              const std::string& IE = "", plat::TDateTime Data = 0);
    // With an empty xNome, the base is the download path or the save path alone.
    std::string GetPathDownload(const std::string& xNome = "", const std::string& CNPJ = "",
                                const std::string& IE = "", plat::TDateTime Data = 0);
    std::string GetPathDownloadEvento(TIbiraTipoEvento tipoEvento, const std::string& xNome = "",
                                      const std::string& CNPJ = "", const std::string& IE = "",
                                      plat::TDateTime Data = 0);

    bool EmissaoPathNFe() const { return EmissaoPathNFe_; }
    TArquivosConfNFe& EmissaoPathNFe(bool v) { EmissaoPathNFe_ = v; return *this; }
    bool SalvarEvento() const { return SalvarEvento_; }
    TArquivosConfNFe& SalvarEvento(bool v) { SalvarEvento_ = v; return *this; }
    bool SalvarApenasNFeProcessadas() const { return SalvarApenasNFeProcessadas_; }
    TArquivosConfNFe& SalvarApenasNFeProcessadas(bool v) { SalvarApenasNFeProcessadas_ = v; return *this; }
    bool NormatizarMunicipios() const { return NormatizarMunicipios_; }
    TArquivosConfNFe& NormatizarMunicipios(bool v) { NormatizarMunicipios_ = v; return *this; }
    const std::string& PathNFe() const { return PathNFe_; }
    TArquivosConfNFe& PathNFe(std::string v) { PathNFe_ = std::move(v); return *this; }
    const std::string& PathInu() const { return PathInu_; }
    TArquivosConfNFe& PathInu(std::string v) { PathInu_ = std::move(v); return *this; }
    const std::string& PathEvento() const { return PathEvento_; }
    TArquivosConfNFe& PathEvento(std::string v) { PathEvento_ = std::move(v); return *this; }
    const std::string& PathArquivoMunicipios() const { return PathArquivoMunicipios_; }
    TArquivosConfNFe& PathArquivoMunicipios(std::string v) { PathArquivoMunicipios_ = std::move(v); return *this; }

private:
    // The shared base of both download getters: the download path, or the save path when that is
    // empty, plus the name folder when one is asked for.
    std::string PathDownloadBase(const std::string& xNome) const;

    // All four flags start off.
    bool EmissaoPathNFe_ = false, SalvarEvento_ = false, SalvarApenasNFeProcessadas_ = false;
    bool NormatizarMunicipios_ = false;
    // These are empty by default, and an empty path is handed to GetPath as it stands.
    std::string PathNFe_, PathInu_, PathEvento_, PathArquivoMunicipios_;
};

class TConfiguracoesNFe : public TConfiguracoes {
public:
    // With no owner, GetPathNFe names any model other than 65 "NFe" instead of asking the owner.
    explicit TConfiguracoesNFe(TIbiraDFe* owner = nullptr);

    // This is a static_cast, not a dynamic_cast, so it relies on the constructor having put NF-e
    // groups into geral_ and arquivos_.
    TGeralConfNFe& Geral() { return static_cast<TGeralConfNFe&>(*geral_); }
    const TGeralConfNFe& Geral() const { return static_cast<const TGeralConfNFe&>(*geral_); }
    TArquivosConfNFe& Arquivos() { return static_cast<TArquivosConfNFe&>(*arquivos_); }
    const TArquivosConfNFe& Arquivos() const { return static_cast<const TArquivosConfNFe&>(*arquivos_); }
};
