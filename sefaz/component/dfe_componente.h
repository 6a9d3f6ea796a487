#pragma once
// The base of the emitter component: everything that does not depend on the document
// type. It owns the configuration, the security facade, the services table and the list
// of schema files; it reports failures through GerarException (offered to the log hook
// first) and answers the address questions of the services from the services table.
//
// Services table: INI text whose sections are "<model>_<state or server>_<P|H>" and whose
// keys are "<service>_<version>" (or the bare service name) with the address, "Usar" (the
// section to look in when this one has no address), "WSDL" and "SoapAction" (sections of
// namespaces and actions). It is the file Arquivos.IniServicos beside the program when that
// exists and is not empty, else the table built into the program; it is read at the first
// lookup and kept.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nfe/codes/codes.h"
#include "platform/ini.h"
#include "sefaz/component/dfe_configuracoes.h"
#include "sefaz/security/dfe_ssl.h"

class TIbiraDFe {
public:
    // Log hook: the message and a flag the handler sets when it dealt with the failure.
    using TGerarLog = std::function<void(const std::string& mensagem, bool& tratado)>;
    using TStatusChange = std::function<void(TIbiraDFe& componente)>;
    // Transport hook: does the HTTP exchange instead of the facade.
    using TTransmit = std::function<void(const std::string& Dados, const std::string& URL,
                                         const std::string& SoapAction, const std::string& MimeType,
                                         std::string& Resposta, int& HTTPResultCode, int& InternalErrorCode)>;
    // Called on a failed exchange; may ask for a new attempt or drop the failure.
    using TTransmitError = std::function<void(int HttpError, int InternalError, const std::string& URL,
                                              const std::string& DadosEnviados, const std::string& SoapAction,
                                              bool& Retentar, bool& Tratado)>;
    using TTransmitted = std::function<void(const std::string& XML, int HTTPResultCode)>;

    // A component of its own kind with a plain configuration.
    TIbiraDFe();
    virtual ~TIbiraDFe();
    TIbiraDFe(const TIbiraDFe&) = delete;
    TIbiraDFe& operator=(const TIbiraDFe&) = delete;

    TConfiguracoes& Configuracoes() { return *configuracoes_; }
    const TConfiguracoes& Configuracoes() const { return *configuracoes_; }
    TDFeSSL& SSL() { return *ssl_; }
    // The facade, or nullptr while the component is still being built.
    TDFeSSL* SSLSeCriado() const { return ssl_.get(); }

    TGerarLog OnGerarLog;
    TStatusChange OnStatusChange;
    TTransmit OnTransmit;
    TTransmitError OnTransmitError;
    TTransmitted OnTransmitted;
    // Kept in the facade.
    const TDFeSSL::TAntesDeAssinar& OnAntesDeAssinar() const { return ssl_->AntesDeAssinar(); }
    void OnAntesDeAssinar(TDFeSSL::TAntesDeAssinar v) { ssl_->AntesDeAssinar(std::move(v)); }

    // tratado := false; a non-empty message goes to OnGerarLog when there is one.
    void FazerLog(const std::string& msg, bool& tratado);
    // The text is msg, or the cause's message when msg is empty, or msg + CR LF + the
    // cause's message. Logs "ERRO: " + text; unless the log hook marked it handled,
    // raises EIbiraDFeException with the text. Returns only when it was handled.
    void GerarException(const std::string& msg, const std::exception* causa = nullptr);

    // Saves an XML text (used only when saving is switched on): the folder of the name, or
    // aPath, or Arquivos.PathSalvar; "<-><->" removed; UTF-8 with its declaration.
    bool Gravar(const std::string& NomeArquivo, const std::string& ConteudoXML, const std::string& aPath = "",
                bool ConteudoEhUTF8 = true);
    // No e-mail component exists in this program.
    virtual void EnviarEmail(const std::string& sPara, const std::string& sAssunto);

    // Model prefix of the configured model ("NFe", "NFCe"; empty here) and the namespace of
    // the layout (empty here).
    virtual std::string GetNomeModeloDFe() const { return {}; }
    virtual std::string GetNameSpaceURI() const { return {}; }

    // ---- services table

    // Reads the table text into the in-memory table; with apenasSeNaoLido, only once.
    virtual void LerParamsIniServicos(bool apenasSeNaoLido = true);
    const plat::MemIniFile& TabelaServicos() const { return tabelaServicos_; }
    // One versioned key of one section: the exact key of Versao when it holds an address,
    // else the highest version not above Versao (first in the text among equal ones), else
    // the bare key. Versao becomes the chosen version (0 for the bare key). A missing
    // section gives an empty URL and leaves Versao alone.
    void LerServicoChaveDeParams(const std::string& NomeSessao, const std::string& NomeServico, double& Versao,
                                 std::string& URL);
    // The same lookup in a namespace or action section.
    void LerDeParams(const std::string& NomeSessao, const std::string& NomeServico, double& Versao,
                     std::string& Servico);
    // The whole resolution: section "<ModeloDFe>_<UF>_<P|H>", then the "Usar" redirects;
    // Versao becomes the version of the schema file found for the service when there is
    // one, else the version of the key used.
    void LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF, TIbiraTipoAmbiente TipoAmbiente,
                            const std::string& NomeServico, double& Versao, std::string& URL,
                            std::string& Servico, std::string& SoapAction);
    void LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF, TIbiraTipoAmbiente TipoAmbiente,
                            const std::string& NomeServico, double& Versao, std::string& URL);
    virtual double LerVersaoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                     TIbiraTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                     double VersaoBase);
    virtual std::string LerURLDeParams(const std::string& ModeloDFe, const std::string& UF,
                                       TIbiraTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                       double VersaoBase);

    // ---- schema files

    // The schema base name of a service name (empty: the service has no schema).
    virtual std::string GetNomeSchemaDoServico(const std::string& NomeServico) const { return {}; }
    // The version text of a schema file name: between the first "_v" and the next ".xsd".
    virtual std::string ObterVersaoArquivoSchema(const std::string& NomeArquivo) const;
    // "4.00"; empty for 0 and below.
    virtual std::string VersaoToStr(double Versao) const;
    // "." or "," as decimal separator; 0 when not a number.
    virtual double StrToVersao(const std::string& Texto) const;
    // The full name of the schema file N_v<Versao>.xsd in Arquivos.PathSchemas, or of the
    // highest version not above Versao; Versao becomes the version found (0: none).
    virtual std::string AcharArquivoSchema(const std::string& NomeSchema, double& Versao);

protected:
    using FabricaConfiguracoes = std::function<std::unique_ptr<TConfiguracoes>(TIbiraDFe&)>;
    // For components of a document type: their configuration comes from `fabrica`.
    explicit TIbiraDFe(const FabricaConfiguracoes& fabrica);

    const std::string& SeparadorVersaoSchema() const { return separadorVersao_; }

private:
    void LerServicoSecao(const std::string& secao, const std::string& NomeServico, double& versao,
                         std::string& URL, std::string& Servico, std::string& SoapAction);

    std::string separadorVersao_ = "_v";
    std::unique_ptr<TConfiguracoes> configuracoes_;
    std::unique_ptr<TDFeSSL> ssl_;
    std::vector<std::string> arquivosSchema_;
    std::string pastaArquivosSchema_;
    plat::MemIniFile tabelaServicos_;
    bool tabelaLida_ = false;
};
