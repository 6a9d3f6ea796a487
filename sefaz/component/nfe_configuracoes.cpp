#include "sefaz/component/nfe_configuracoes.h"

#include "platform/files.h"
#include "platform/text.h"
#include "sefaz/component/dfe_componente.h"

namespace {

template <class E>
E LerEnumNFe(const plat::MemIniFile& ini, std::string_view secao, std::string_view chave, E atual) {
    const int ordinal = ini.ReadInteger(secao, chave, static_cast<int>(atual));
    return ordinal >= 0 && static_cast<std::size_t>(ordinal) < nfecodes::EnumInfo<E>::names.size()
               ? static_cast<E>(ordinal)
               : atual;
}

}  // namespace

// ---------------------------------------------------------------- TGeralConfNFe

TGeralConfNFe& TGeralConfNFe::ModeloDF(TpcnModeloDF v) {
    ModeloDF_ = v;
    ModeloDFCodigo_ = plat::StrToIntDef(ModeloDFToStr(v), 0);
    return *this;
}

TGeralConfNFe& TGeralConfNFe::IdCSC(std::string_view v) {
    if (v == IdCSC_) return *this;
    const std::string numero = std::to_string(plat::StrToIntDef(v, 0));
    IdCSC_ = plat::ZeroFill(numero, 6).substr(0, 6);
    return *this;
}

TGeralConfNFe& TGeralConfNFe::CSC(std::string_view v) {
    if (v == CSC_) return *this;
    CSC_ = plat::Trim(v);
    return *this;
}

void TGeralConfNFe::Assign(const TGeralConf& de) {
    TGeralConf::Assign(de);
    const auto* nfe = dynamic_cast<const TGeralConfNFe*>(&de);
    if (!nfe) return;
    ModeloDF(nfe->ModeloDF_);
    VersaoDF_ = nfe->VersaoDF_;
    AtualizarXMLCancelado_ = nfe->AtualizarXMLCancelado_;
    IdCSC(nfe->IdCSC_);
    CSC(nfe->CSC_);
    VersaoQRCode_ = nfe->VersaoQRCode_;
    CamposFatObrigatorios_ = nfe->CamposFatObrigatorios_;
    ForcarGerarTagRejeicao938_ = nfe->ForcarGerarTagRejeicao938_;
    ForcarGerarTagRejeicao906_ = nfe->ForcarGerarTagRejeicao906_;
}

void TGeralConfNFe::GravarIni(plat::MemIniFile& ini) const {
    TGeralConf::GravarIni(ini);
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    ini.WriteString(s, "IdCSC", IdCSC_);
    ini.WriteString(s, "CSC", CSC_);
    ini.WriteInteger(s, "ModeloDF", static_cast<int>(ModeloDF_));
    ini.WriteInteger(s, "VersaoDF", static_cast<int>(VersaoDF_));
    ini.WriteBool(s, "AtualizarXMLCancelado", AtualizarXMLCancelado_);
    ini.WriteInteger(s, "VersaoQRCode", static_cast<int>(VersaoQRCode_));
    ini.WriteBool(s, "CamposFatObrigatorios", CamposFatObrigatorios_);
    ini.WriteInteger(s, "TagNT2018005", static_cast<int>(ForcarGerarTagRejeicao938_));
    ini.WriteInteger(s, "ForcarGerarTagRejeicao906", static_cast<int>(ForcarGerarTagRejeicao906_));
}

void TGeralConfNFe::LerIni(const plat::MemIniFile& ini) {
    TGeralConf::LerIni(ini);
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    IdCSC(ini.ReadString(s, "IdCSC", IdCSC_));
    CSC(ini.ReadString(s, "CSC", CSC_));
    ModeloDF(LerEnumNFe(ini, s, "ModeloDF", ModeloDF_));
    VersaoDF_ = LerEnumNFe(ini, s, "VersaoDF", VersaoDF_);
    AtualizarXMLCancelado_ = ini.ReadBool(s, "AtualizarXMLCancelado", AtualizarXMLCancelado_);
    VersaoQRCode_ = LerEnumNFe(ini, s, "VersaoQRCode", VersaoQRCode_);
    CamposFatObrigatorios_ = ini.ReadBool(s, "CamposFatObrigatorios", CamposFatObrigatorios_);
    ForcarGerarTagRejeicao938_ = LerEnumNFe(ini, s, "TagNT2018005", ForcarGerarTagRejeicao938_);
    ForcarGerarTagRejeicao906_ = LerEnumNFe(ini, s, "ForcarGerarTagRejeicao906", ForcarGerarTagRejeicao906_);
}

// ---------------------------------------------------------------- TArquivosConfNFe

void TArquivosConfNFe::Assign(const TArquivosConf& de) {
    TArquivosConf::Assign(de);
    const auto* nfe = dynamic_cast<const TArquivosConfNFe*>(&de);
    if (!nfe) return;
    EmissaoPathNFe_ = nfe->EmissaoPathNFe_;
    SalvarEvento_ = nfe->SalvarEvento_;
    SalvarApenasNFeProcessadas_ = nfe->SalvarApenasNFeProcessadas_;
    NormatizarMunicipios_ = nfe->NormatizarMunicipios_;
    PathNFe_ = nfe->PathNFe_;
    PathInu_ = nfe->PathInu_;
    PathEvento_ = nfe->PathEvento_;
    PathArquivoMunicipios_ = nfe->PathArquivoMunicipios_;
}

void TArquivosConfNFe::GravarIni(plat::MemIniFile& ini) const {
    TArquivosConf::GravarIni(ini);
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    ini.WriteBool(s, "SalvarEvento", SalvarEvento_);
    ini.WriteBool(s, "SalvarApenasNFeProcessadas", SalvarApenasNFeProcessadas_);
    ini.WriteBool(s, "EmissaoPathNFe", EmissaoPathNFe_);
    ini.WriteBool(s, "NormatizarMunicipios", NormatizarMunicipios_);
    ini.WriteString(s, "PathNFe", PathNFe_);
    ini.WriteString(s, "PathInu", PathInu_);
    ini.WriteString(s, "PathEvento", PathEvento_);
    ini.WriteString(s, "PathArquivoMunicipios", PathArquivoMunicipios_);
}

void TArquivosConfNFe::LerIni(const plat::MemIniFile& ini) {
    TArquivosConf::LerIni(ini);
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    SalvarEvento_ = ini.ReadBool(s, "SalvarEvento", SalvarEvento_);
    SalvarApenasNFeProcessadas_ = ini.ReadBool(s, "SalvarApenasNFeProcessadas", SalvarApenasNFeProcessadas_);
    EmissaoPathNFe_ = ini.ReadBool(s, "EmissaoPathNFe", EmissaoPathNFe_);
    NormatizarMunicipios_ = ini.ReadBool(s, "NormatizarMunicipios", NormatizarMunicipios_);
    PathNFe_ = ini.ReadString(s, "PathNFe", PathNFe_);
    PathInu_ = ini.ReadString(s, "PathInu", PathInu_);
    PathEvento_ = ini.ReadString(s, "PathEvento", PathEvento_);
    PathArquivoMunicipios_ = ini.ReadString(s, "PathArquivoMunicipios", PathArquivoMunicipios_);
}

std::string TArquivosConfNFe::GetPathNFe(plat::TDateTime Data, const std::string& CNPJ, const std::string& IE,
                                         int Modelo) {
    std::string literal;
    if (Modelo == 65)
        literal = "NFCe";
    else if (Modelo == 55 || !conf_.Owner())
        literal = "NFe";
    else
        literal = conf_.Owner()->GetNomeModeloDFe();
    return GetPath(PathNFe_, literal, CNPJ, IE, Data, literal);
}

std::string TArquivosConfNFe::GetPathInu(const std::string& CNPJ, const std::string& IE, int Modelo) {
    const std::string modelo = Modelo == 65 ? "NFCe" : (Modelo == 55 ? "NFe" : std::string());
    return GetPath(PathInu_, "Inu", CNPJ, IE, 0, modelo);
}

std::string TArquivosConfNFe::GetPathEvento(TIbiraTipoEvento tipoEvento, const std::string& CNPJ,
                                            const std::string& IE, plat::TDateTime Data) {
    std::string dir = GetPath(PathEvento_, "Evento", CNPJ, IE, Data);
    if (AdicionarLiteral()) {
        dir = plat::IncludeTrailingSeparator(dir) + TpEventoToStr(tipoEvento);
        plat::ForceDirectories(dir);
    }
    return dir;
}

std::string TArquivosConfNFe::PathDownloadBase(const std::string& xNome) const {
    std::string base = DownloadDFe().PathDownload.empty() ? PathSalvar() : DownloadDFe().PathDownload;
    if (DownloadDFe().SepararPorNome && !xNome.empty()) {
        base = plat::IncludeTrailingSeparator(base) + plat::OnlyLettersAndDigits(xNome);
    }
    return base;
}

std::string TArquivosConfNFe::GetPathDownload(const std::string& xNome, const std::string& CNPJ,
                                              const std::string& IE, plat::TDateTime Data) {
    return GetPath(PathDownloadBase(xNome), "Down", CNPJ, IE, Data);
}

std::string TArquivosConfNFe::GetPathDownloadEvento(TIbiraTipoEvento tipoEvento, const std::string& xNome,
                                                    const std::string& CNPJ, const std::string& IE,
                                                    plat::TDateTime Data) {
    std::string dir = GetPath(PathDownloadBase(xNome), "Evento", CNPJ, IE, Data);
    if (AdicionarLiteral()) {
        dir = plat::IncludeTrailingSeparator(dir) + TpEventoToStr(tipoEvento);
        plat::ForceDirectories(dir);
    }
    return dir;
}

// ---------------------------------------------------------------- TConfiguracoesNFe

TConfiguracoesNFe::TConfiguracoesNFe(TIbiraDFe* owner) : TConfiguracoes(owner) {
    geral_ = std::make_unique<TGeralConfNFe>(*this);
    arquivos_ = std::make_unique<TArquivosConfNFe>(*this);
    SessaoIni("NFe");
    WebServices().ResourceName("IbiraNFeServicos");
}
