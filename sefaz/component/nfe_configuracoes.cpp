/*
 * Completes the NF-e side of the settings. Setters normalise what they store. Assign copies the
 * base group, then the NF-e fields, but only from a source of the same NF-e type. TrocarIni runs
 * the base exchange and then swaps each NF-e field with the configuration's INI section. The path
 * getters build on the base GetPath, adding a model literal or an event-type subfolder, and the
 * configuration's constructor installs both NF-e groups.
 */
#include "sefaz/component/nfe_configuracoes.h"

#include "platform/files.h"
#include "platform/text.h"
#include "sefaz/component/dfe_componente.h"

// ---------------------------------------------------------------- TGeralConfNFe

TGeralConfNFe& TGeralConfNFe::ModeloDF(TpcnModeloDF v) {
    ModeloDF_ = v;
    // The code is the model's text read as an integer, or 0 when that text is no number. It is
    // only recomputed here, so setting ModeloDF_ directly would leave the two out of step.
    ModeloDFCodigo_ = plat::StrToIntDef(ModeloDFToStr(v), 0);
    return *this;
}

TGeralConfNFe& TGeralConfNFe::IdCSC(std::string_view v) {
    // An equal value returns at once. An empty text while IdCSC_ is still empty stays empty, but
    // an empty text after a value gives 0 and so "000000". "12" becomes "000012".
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
    // A source of another group type gets only the base copy, and this object's NF-e fields keep
    // their values.
    const auto* nfe = dynamic_cast<const TGeralConfNFe*>(&de);
    if (!nfe) return;
    // This goes through the setter so that ModeloDFCodigo_ follows the model instead of being
    // copied.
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

void TGeralConfNFe::TrocarIni(TIniTroca& t) {
    TGeralConf::TrocarIni(t);
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    // Counts the names in the enum's name table, which each Enum exchange receives as the number
    // of valid values.
    auto quantos = [](auto valor) { return static_cast<int>(nfecodes::EnumInfo<decltype(valor)>::names.size()); };
    // Text read from the section goes through the setters, so it is normalised like any other
    // value that is set.
    IdCSC(t.Texto(s, "IdCSC", IdCSC_));
    CSC(t.Texto(s, "CSC", CSC_));
    ModeloDF(t.Enum(s, "ModeloDF", ModeloDF_, quantos(ModeloDF_)));
    VersaoDF_ = t.Enum(s, "VersaoDF", VersaoDF_, quantos(VersaoDF_));
    AtualizarXMLCancelado_ = t.Bool(s, "AtualizarXMLCancelado", AtualizarXMLCancelado_);
    VersaoQRCode_ = t.Enum(s, "VersaoQRCode", VersaoQRCode_, quantos(VersaoQRCode_));
    CamposFatObrigatorios_ = t.Bool(s, "CamposFatObrigatorios", CamposFatObrigatorios_);
    // The INI key is TagNT2018005, not the field's name, so existing files set this option through
    // that key.
    ForcarGerarTagRejeicao938_ =
        t.Enum(s, "TagNT2018005", ForcarGerarTagRejeicao938_, quantos(ForcarGerarTagRejeicao938_));
    ForcarGerarTagRejeicao906_ =
        t.Enum(s, "ForcarGerarTagRejeicao906", ForcarGerarTagRejeicao906_, quantos(ForcarGerarTagRejeicao906_));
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

void TArquivosConfNFe::TrocarIni(TIniTroca& t) {
    TArquivosConf::TrocarIni(t);
    const std::string& s = conf_.SessaoIni();
    if (s.empty()) return;
    SalvarEvento_ = t.Bool(s, "SalvarEvento", SalvarEvento_);
    SalvarApenasNFeProcessadas_ = t.Bool(s, "SalvarApenasNFeProcessadas", SalvarApenasNFeProcessadas_);
    EmissaoPathNFe_ = t.Bool(s, "EmissaoPathNFe", EmissaoPathNFe_);
    NormatizarMunicipios_ = t.Bool(s, "NormatizarMunicipios", NormatizarMunicipios_);
    PathNFe_ = t.Texto(s, "PathNFe", PathNFe_);
    PathInu_ = t.Texto(s, "PathInu", PathInu_);
    PathEvento_ = t.Texto(s, "PathEvento", PathEvento_);
    PathArquivoMunicipios_ = t.Texto(s, "PathArquivoMunicipios", PathArquivoMunicipios_);
}

std::string TArquivosConfNFe::GetPathNFe(plat::TDateTime Data, const std::string& CNPJ, const std::string& IE,
                                         int Modelo) {
    std::string literal;
    // Model 65 gives "NFCe". Model 55, or any model when there is no owner, gives "NFe". Any other
    // model, such as the default 0, asks the owner for its model name.
    if (Modelo == 65)
        literal = "NFCe";
    else if (Modelo == 55 || !conf_.Owner())
        literal = "NFe";
    else
        literal = conf_.Owner()->GetNomeModeloDFe();
    return GetPath(PathNFe_, literal, CNPJ, IE, Data, literal);
}

std::string TArquivosConfNFe::GetPathInu(const std::string& CNPJ, const std::string& IE, int Modelo) {
    // Unlike GetPathNFe, a model other than 55 or 65 gives an empty model text, and the owner is
    // not asked.
    const std::string modelo = Modelo == 65 ? "NFCe" : (Modelo == 55 ? "NFe" : std::string());
    return GetPath(PathInu_, "Inu", CNPJ, IE, 0, modelo);
}

std::string TArquivosConfNFe::GetPathEvento(TIbiraTipoEvento tipoEvento, const std::string& CNPJ,
                                            const std::string& IE, plat::TDateTime Data) {
    std::string dir = GetPath(PathEvento_, "Evento", CNPJ, IE, Data);
    // With AdicionarLiteral set, the event's type name becomes a subfolder, which is created on
    // disk before its path is returned.
    if (AdicionarLiteral()) {
        dir = plat::IncludeTrailingSeparator(dir) + TpEventoToStr(tipoEvento);
        plat::ForceDirectories(dir);
    }
    return dir;
}

std::string TArquivosConfNFe::PathDownloadBase(const std::string& xNome) const {
    // An empty PathDownload falls back to PathSalvar(). An empty xNome never adds a name folder,
    // even when SepararPorNome is set.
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
    // Both groups are replaced here by their NF-e types, and the header's Geral() and Arquivos()
    // downcast on that basis.
    geral_ = std::make_unique<TGeralConfNFe>(*this);
    arquivos_ = std::make_unique<TArquivosConfNFe>(*this);
    // The groups' TrocarIni read the section name from conf_ and skip their own fields while it is
    // empty, so this name lets them exchange the "NFe" section.
    SessaoIni("NFe");
    WebServices().ResourceName("IbiraNFeServicos");
}
