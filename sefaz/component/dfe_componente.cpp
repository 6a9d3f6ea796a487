/*
 * Implements the part of the emitter component that is the same for every document type. The
 * constructor builds the configuration through a factory, then copies its certificate, proxy,
 * timeout and back-end settings into the security facade once. Failures pass through FazerLog and
 * GerarException, and the log hook can absorb them. Gravar writes XML files as UTF-8. The service
 * lookups resolve an address, namespace and action from the in-memory services table, following
 * version keys and "Usar" redirects. The table is loaded on the first lookup and kept, and the
 * schema file list is cached per schema folder.
 */
#include "sefaz/component/dfe_componente.h"

#include <algorithm>
#include <cmath>

#include "nfe/xml/codificacao.h"
#include "nfe/xml/xml_text.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "sefaz/component/dfe_exception.h"

namespace {

// Versions compare in hundredths: 3.10 read from a key and 3.1 computed are one version.
long Centesimos(double versao) { return std::lround(versao * 100.0); }

}  // namespace

// The default factory builds a plain TConfiguracoes owned by this component; document-type
// components pass their own factory through the protected constructor instead.
TIbiraDFe::TIbiraDFe() : TIbiraDFe([](TIbiraDFe& c) { return std::make_unique<TConfiguracoes>(&c); }) {}

TIbiraDFe::TIbiraDFe(const FabricaConfiguracoes& fabrica) {
    // The factory runs while ssl_ is still empty, so any forwarding setter the configuration calls
    // now finds SSLSeCriado() null and only stores its value.
    configuracoes_ = fabrica(*this);
    ssl_ = std::make_unique<TDFeSSL>();
    // The configuration was built before the facade and forwarded nothing: hand the facade
    // its settings once; from now on every forwarding setter keeps it in step. The TLS
    // version is not copied: the facade keeps its own default. A document type's
    // namespace is set by that type's constructor.
    const TCertificadosConf& cert = configuracoes_->Certificados();
    const TWebServicesConf& ws = configuracoes_->WebServices();
    const TGeralConf& geral = configuracoes_->Geral();
    ssl_->URLPFX(cert.URLPFX());
    ssl_->ArquivoPFX(cert.ArquivoPFX());
    ssl_->DadosPFX(cert.DadosPFX());
    // Virtual dispatch inside the base constructor reaches TIbiraDFe::GetNameSpaceURI, so this
    // always sets an empty namespace here.
    ssl_->NameSpaceURI(GetNameSpaceURI());
    ssl_->NumeroSerie(cert.NumeroSerie());
    ssl_->Senha(cert.Senha());
    ssl_->ProxyHost(ws.ProxyHost());
    ssl_->ProxyPass(ws.ProxyPass());
    ssl_->ProxyPort(ws.ProxyPort());
    ssl_->ProxyUser(ws.ProxyUser());
    ssl_->CABundle(ws.CABundle());
    ssl_->TimeOut(ws.TimeOut());
    ssl_->TimeOutPorThread(ws.TimeOutPorThread());
    ssl_->SSLCryptLib(geral.SSLCryptLib());
    ssl_->SSLHttpLib(geral.SSLHttpLib());
    ssl_->SSLXmlSignLib(geral.SSLXmlSignLib());
    // IniServicos() may fill its default (program folder + ResourceName + ".ini") when the
    // configuration has an owner, so the table gets that name even when none was configured.
    tabelaServicos_.FileName(configuracoes_->Arquivos().IniServicos());
}

TIbiraDFe::~TIbiraDFe() = default;

void TIbiraDFe::FazerLog(const std::string& msg, bool& tratado) {
    // Reset first so a true left in the caller's variable can never mark a failure handled when
    // there is no hook or the message is empty.
    tratado = false;
    if (!msg.empty() && OnGerarLog) OnGerarLog(msg, tratado);
}

void TIbiraDFe::GerarException(const std::string& msg, const std::exception* causa) {
    std::string texto = msg;
    // Example: msg "Erro ao salvar." with a cause whose what() is "disk full" gives "Erro ao
    // salvar.\r\ndisk full"; an empty msg gives just "disk full".
    if (causa) texto = msg.empty() ? std::string(causa->what()) : msg + "\r\n" + causa->what();
    bool tratado = false;
    FazerLog("ERRO: " + texto, tratado);
    // When the hook handled it, this returns normally, so each caller must supply its own fallback
    // result (Gravar returns false).
    if (!tratado) throw EIbiraDFeException(texto);
}

// Returns true after writing; returns false only when the log hook marked the failure handled,
// otherwise the failure propagates as an EIbiraDFeException.
bool TIbiraDFe::Gravar(const std::string& NomeArquivo, const std::string& ConteudoXML, const std::string& aPath,
                       bool ConteudoEhUTF8) {
    try {
        const std::string nome = plat::ExtractFileName(NomeArquivo);
        // A name that ends in a separator has no file part and is refused here.
        if (nome.empty()) throw EIbiraDFeException("Nome de arquivo não informado");
        std::string pasta = plat::ExtractFileDir(NomeArquivo);
        // Folder precedence: the folder inside NomeArquivo, then aPath, then the configured
        // PathSalvar.
        if (pasta.empty()) pasta = aPath;
        if (pasta.empty()) pasta = Configuracoes().Arquivos().PathSalvar();
        pasta = plat::IncludeTrailingSeparator(pasta);
        std::string texto = plat::ReplaceAll(ConteudoXML, "<-><->", "");
        // Text already in UTF-8 gets the UTF-8 declaration in place of the one that begins it
        // (two declarations are no XML); any other is converted. Only the start of the text is
        // looked at for a declaration.
        if (ConteudoEhUTF8 && !XmlEhUTF8(texto))
            texto = std::string(nfe::xml::kDeclaracaoUTF8) + RemoverDeclaracaoXml(RetirarBOM(texto));
        else
            texto = ConverterXmlParaUTF8(texto);
        // The whole folder chain is created before writing, so a first save into a new tree works.
        if (!plat::ForceDirectories(pasta)) throw EIbiraDFeException("Não foi possível criar a pasta: " + pasta);
        plat::WriteFileAtomic(pasta + nome, texto);
        return true;
    } catch (const EIbiraDFeException& e) {
        bool tratado = false;
        FazerLog(std::string("ERRO: ") + e.what(), tratado);
        if (!tratado) throw;
        return false;
    } catch (const std::exception& e) {
        GerarException("Erro ao salvar.", &e);
        return false;
    }
}

// The base always throws; only a subclass override can send mail.
void TIbiraDFe::EnviarEmail(const std::string&, const std::string&) {
    throw EIbiraDFeException("Componente IbiraMail não associado");
}

// ---------------------------------------------------------------- services table

void TIbiraDFe::LerParamsIniServicos(bool apenasSeNaoLido) {
    // Passing false forces the table to be rebuilt from ws.Params(), e.g. after the caller
    // replaced Params.
    if (apenasSeNaoLido && tabelaLida_) return;
    TWebServicesConf& ws = Configuracoes().WebServices();
    // Params are loaded from file or resource only when empty, so a forced rebuild still reuses
    // Params already in memory.
    if (ws.Params().empty()) ws.LerParams();
    tabelaServicos_.SetStrings(ws.Params());
    tabelaLida_ = true;
}

void TIbiraDFe::LerServicoChaveDeParams(const std::string& NomeSessao, const std::string& NomeServico,
                                        double& Versao, std::string& URL) {
    // Cleared up front so a missing section returns an empty URL and the caller can follow a
    // redirect.
    URL.clear();
    LerParamsIniServicos(true);
    if (!tabelaServicos_.SectionExists(NomeSessao)) return;
    // Example: NomeServico "NfeAutorizacao" and Versao 4 give prefix "NFEAUTORIZACAO_" and exact
    // key "NFEAUTORIZACAO_4.00"; keys are upper-cased before comparing, so key case does not
    // matter.
    const std::string prefixo = plat::UpperAscii(NomeServico + "_");
    const std::string exata = prefixo + VersaoToStr(Versao);
    double escolhida = 0;
    std::string valor;
    const auto chaves = tabelaServicos_.ReadSectionValues(NomeSessao);
    for (const auto& [chave, v] : chaves)
        if (plat::UpperAscii(chave) == exata && !v.empty()) {
            escolhida = Versao;
            valor = v;
            break;
        }
    // Second pass only when no non-empty exact key: with keys _3.10 and _4.00 and Versao 3.5, 3.10
    // is chosen; with Versao 2 none qualifies and the bare key is used.
    if (escolhida == 0) {
        for (const auto& [chave, v] : chaves) {
            const std::string maiuscula = plat::UpperAscii(chave);
            if (!plat::StartsWith(maiuscula, prefixo)) continue;
            const double versaoChave = StrToVersao(maiuscula.substr(prefixo.size()));
            // The strict > keeps the first key among equal versions, and starting from 0 excludes
            // keys whose version text does not parse.
            if (Centesimos(versaoChave) > Centesimos(escolhida) && Centesimos(versaoChave) <= Centesimos(Versao)) {
                escolhida = versaoChave;
                valor = v;
            }
        }
    }
    Versao = escolhida;
    // When no versioned key was chosen, Versao is 0 and the address comes from the bare service
    // key.
    URL = escolhida > 0 ? valor : tabelaServicos_.ReadString(NomeSessao, NomeServico, "");
}

void TIbiraDFe::LerDeParams(const std::string& NomeSessao, const std::string& NomeServico, double& Versao,
                            std::string& Servico) {
    LerServicoChaveDeParams(NomeSessao, NomeServico, Versao, Servico);
}

void TIbiraDFe::LerServicoSecao(const std::string& secao, const std::string& NomeServico, double& versao,
                                std::string& URL, std::string& Servico, std::string& SoapAction) {
    // versao is in/out: after the address lookup it holds the chosen key's version, so the
    // namespace and action are looked up for that same version (0 sends them to their bare keys).
    LerServicoChaveDeParams(secao, NomeServico, versao, URL);
    // Cleared so values from an earlier section in a redirect chain cannot survive into a section
    // that lacks WSDL or SoapAction.
    Servico.clear();
    SoapAction.clear();
    const std::string secaoWsdl = tabelaServicos_.ReadString(secao, "WSDL", "");
    // The WSDL and SoapAction values name other sections of the same table, searched with the same
    // versioned-key rule.
    if (!secaoWsdl.empty()) LerDeParams(secaoWsdl, NomeServico, versao, Servico);
    const std::string secaoAcao = tabelaServicos_.ReadString(secao, "SoapAction", "");
    if (!secaoAcao.empty()) LerDeParams(secaoAcao, NomeServico, versao, SoapAction);
}

void TIbiraDFe::LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                   TIbiraTipoAmbiente TipoAmbiente, const std::string& NomeServico, double& Versao,
                                   std::string& URL, std::string& Servico, std::string& SoapAction) {
    if (ModeloDFe.empty()) throw EIbiraDFeException("ModeloDFe não pode ser vazio");
    if (UF.empty()) throw EIbiraDFeException("UF não pode ser vazia");
    LerParamsIniServicos(true);
    const std::string& recurso = Configuracoes().WebServices().ResourceName();
    // Example: ModeloDFe "NFe", UF "SP" and production give section "NFe_SP_P"; every environment
    // other than taProducao maps to "H".
    std::string secao = ModeloDFe + "_" + UF + "_" + (TipoAmbiente == TIbiraTipoAmbiente::taProducao ? "P" : "H");
    // Works on a copy so each redirected section is searched again with the caller's requested
    // version (reset below).
    double versao = Versao;
    LerServicoSecao(secao, NomeServico, versao, URL, Servico, SoapAction);
    std::vector<std::string> visitadas;
    while (URL.empty()) {
        // Example: A uses B and B uses A; the third pass finds A already visited and throws
        // instead of looping forever.
        if (std::find(visitadas.begin(), visitadas.end(), secao) != visitadas.end())
            throw EIbiraDFeException("Redirecionamento circular detectado: Sessão \"" + secao + "\" no arquivo \"" +
                                     recurso + "\"");
        visitadas.push_back(secao);
        // Also reached for the first section when it does not exist, since it then gave no URL.
        if (!tabelaServicos_.SectionExists(secao))
            throw EIbiraDFeException("Sessão \"" + secao + "\", não encontrada no arquivo \"" + recurso + "\"");
        const std::string destino = tabelaServicos_.ReadString(secao, "Usar", "");
        if (destino.empty())
            throw EIbiraDFeException("URL para o serviço \"" + NomeServico + "\" não encontrada na sessão \"" + secao +
                                     "\" no arquivo \"" + recurso + "\"");
        secao = destino;
        versao = Versao;
        LerServicoSecao(secao, NomeServico, versao, URL, Servico, SoapAction);
    }
    // A schema version, when found, takes precedence over the version of the key that supplied the
    // address.
    const std::string schema = GetNomeSchemaDoServico(NomeServico);
    if (!schema.empty()) {
        // The schema is searched with the caller's version, not the key's, so both pick
        // independently the highest version not above it.
        double versaoSchema = Versao;
        AcharArquivoSchema(schema, versaoSchema);
        if (versaoSchema > 0) versao = versaoSchema;
    }
    // With a bare key and no schema both are 0, and the caller's Versao is left unchanged.
    if (versao > 0) Versao = versao;
}

void TIbiraDFe::LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                   TIbiraTipoAmbiente TipoAmbiente, const std::string& NomeServico, double& Versao,
                                   std::string& URL) {
    std::string servico, soapAction;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, Versao, URL, servico, soapAction);
}

double TIbiraDFe::LerVersaoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                    TIbiraTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                    double VersaoBase) {
    std::string url;
    // VersaoBase is a by-value parameter, so the lookup updates only this copy, which is then
    // returned.
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, VersaoBase, url);
    return VersaoBase;
}

std::string TIbiraDFe::LerURLDeParams(const std::string& ModeloDFe, const std::string& UF,
                                      TIbiraTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                      double VersaoBase) {
    std::string url;
    LerServicoDeParams(ModeloDFe, UF, TipoAmbiente, NomeServico, VersaoBase, url);
    return url;
}

// ---------------------------------------------------------------- schema files

std::string TIbiraDFe::ObterVersaoArquivoSchema(const std::string& NomeArquivo) const {
    // Only the first occurrence of the separator counts; e.g. "nfe_v4.00.xsd" yields "4.00".
    const std::size_t inicio = NomeArquivo.find(separadorVersao_);
    if (inicio == std::string::npos) return {};
    const std::size_t de = inicio + separadorVersao_.size();
    const std::size_t fim = NomeArquivo.find(".xsd", de);
    // Without ".xsd" after the separator, the rest of the name is returned.
    return NomeArquivo.substr(de, fim == std::string::npos ? std::string::npos : fim - de);
}

std::string TIbiraDFe::VersaoToStr(double Versao) const {
    // Example: 3.1 becomes "3.10", matching keys and file names written with two decimals.
    return Versao > 0 ? plat::Format("%.2f", Versao) : std::string();
}

double TIbiraDFe::StrToVersao(const std::string& Texto) const {
    double v = 0;
    // Example: " 4,00 " becomes 4.0; text that does not parse gives 0, which every caller treats
    // as no version.
    return plat::TryStrToFloat(plat::ReplaceAll(plat::Trim(Texto), ",", "."), v) ? v : 0;
}

std::string TIbiraDFe::AcharArquivoSchema(const std::string& NomeSchema, double& Versao) {
    if (NomeSchema.empty()) return {};
    const std::string pasta = Configuracoes().Arquivos().PathSchemas();
    // Changing PathSchemas invalidates the cached list.
    if (pastaArquivosSchema_ != pasta) {
        arquivosSchema_.clear();
        pastaArquivosSchema_ = pasta;
    }
    // The folder is listed only once per path, so schema files added later are not seen until the
    // path changes; an empty folder throws and is listed again on the next call.
    if (arquivosSchema_.empty()) {
        for (const auto& nome : plat::ListFiles(pasta))
            if (plat::EndsWith(plat::LowerAscii(nome), ".xsd")) arquivosSchema_.push_back(nome);
        if (arquivosSchema_.empty())
            throw EIbiraDFeException("Nenhum arquivo de Schema encontrado na pasta: \r\n" + pasta);
        // Case-insensitive sorting fixes the scan order, so among files of equal version the first
        // in this order wins the fallback.
        std::stable_sort(arquivosSchema_.begin(), arquivosSchema_.end(),
                         [](const std::string& a, const std::string& b) {
                             return plat::LowerAscii(a) < plat::LowerAscii(b);
                         });
    }
    double encontrada = 0;
    std::string resultado;
    const std::string desejado =
        Versao > 0 ? NomeSchema + separadorVersao_ + VersaoToStr(Versao) + ".xsd" : NomeSchema + ".xsd";
    for (const auto& nome : arquivosSchema_)
        if (plat::SameText(nome, desejado)) {
            resultado = nome;
            encontrada = Versao;
            break;
        }
    // With Versao 0 or below, no fallback is tried, so Versao comes back 0 with an empty name.
    if (resultado.empty() && Versao > 0) {
        const std::string prefixo = NomeSchema + separadorVersao_;
        for (const auto& nome : arquivosSchema_) {
            if (!plat::StartsWith(nome, prefixo)) continue;
            const double v = StrToVersao(ObterVersaoArquivoSchema(nome));
            // Example: files nfe_v3.10.xsd and nfe_v4.00.xsd with Versao 3.5 choose nfe_v3.10.xsd
            // and set Versao to 3.1.
            if (Centesimos(v) > 0 && Centesimos(v) > Centesimos(encontrada) && Centesimos(v) <= Centesimos(Versao)) {
                resultado = nome;
                encontrada = v;
            }
        }
    }
    // Versao is 0 whenever no file matched, which LerServicoDeParams reads as no schema version.
    Versao = encontrada;
    return resultado.empty() ? std::string() : pasta + resultado;
}
