#pragma once
// The one object through which the program uses the cloud service: every setting that
// reaches the wire (base and login URLs, company id, time-out, proxy, one environment per
// document family, authentication kind, application name, version and host name), the
// three log and error hooks, and one group object per document family, each made on first
// access. Resource clients read the settings when they build a request, so a setting
// changed between two calls applies to the next one.
//
// Plain object owned by its creator; used from one thread at a time (every exchange of the
// process is serialised by the request layer's lock). Setters return the façade.
#include <functional>
#include <memory>
#include <string>

#include "cloudclient/ambiente.h"
#include "cloudclient/groups.h"
#include "platform/property.h"

class ERestStatusException;
class TVelquarineClientAuth;

// Receives each request body, or the status and answer of each exchange, as text; secrets
// are masked before they get here.
using TOnVQClientLog = std::function<void(const std::string&)>;
// Receives the HTTP error exception before it is raised again.
using TOnVQClientError = std::function<void(ERestStatusException&)>;
// Opens a file the library saved with the desktop's own program for it (the window layer
// gives one); the library itself never opens anything.
using TOnVQClientOpenFile = std::function<void(const std::string&)>;

class TVelquarineClient {
public:
    TVelquarineClient();
    ~TVelquarineClient();
    TVelquarineClient(const TVelquarineClient&) = delete;
    TVelquarineClient& operator=(const TVelquarineClient&) = delete;

    ZQ_PROPERTY(TVelquarineClient, std::string, IdEmpresa, "")
    ZQ_PROPERTY(TVelquarineClient, int, Timeout, 120000)  // milliseconds
    ZQ_PROPERTY(TVelquarineClient, std::string, ProxyHost, "")
    ZQ_PROPERTY(TVelquarineClient, int, ProxyPort, 0)
    ZQ_PROPERTY(TVelquarineClient, std::string, ProxyUsername, "")
    ZQ_PROPERTY(TVelquarineClient, std::string, ProxyPassword, "")
    ZQ_PROPERTY(TVelquarineClient, TVQAmbiente, AmbienteMDe, TVQAmbiente::taHomologacao)
    ZQ_PROPERTY(TVelquarineClient, TVQAmbiente, AmbienteNFe, TVQAmbiente::taHomologacao)
    ZQ_PROPERTY(TVelquarineClient, TVQAmbiente, AmbienteNFCe, TVQAmbiente::taHomologacao)
    ZQ_PROPERTY(TVelquarineClient, TVQAmbiente, AmbienteNFSe, TVQAmbiente::taHomologacao)
    ZQ_PROPERTY(TVelquarineClient, TVQAmbiente, AmbienteReinf, TVQAmbiente::taHomologacao)
    ZQ_PROPERTY(TVelquarineClient, TVQAuthType, AuthType, TVQAuthType::atToken)
    ZQ_PROPERTY(TVelquarineClient, std::string, BaseUrl, "")
    ZQ_PROPERTY(TVelquarineClient, std::string, NomeSistema, "")  // "app_name"; the executable's name at start
    ZQ_PROPERTY(TVelquarineClient, std::string, VersaoSistema, "")  // "app_version"
    ZQ_PROPERTY(TVelquarineClient, TOnVQClientError, OnError, nullptr)
    ZQ_PROPERTY(TVelquarineClient, TOnVQClientLog, OnRequest, nullptr)
    ZQ_PROPERTY(TVelquarineClient, TOnVQClientLog, OnResponse, nullptr)
    ZQ_PROPERTY(TVelquarineClient, TOnVQClientOpenFile, OnOpenFile, nullptr)

public:
    // The base URL of the login requests; the base URL when the stored value is empty after
    // trimming blanks and control characters.
    std::string AuthUrl() const;
    TVelquarineClient& AuthUrl(std::string value);
    // "app_hostname": the environment variable COMPUTERNAME when not empty, else the host
    // name; worked out on first use and again while it comes out empty.
    const std::string& NomeDoComputador();

    // Sets the environment of all five families.
    TVelquarineClient& AmbienteVelquarine(TVQAmbiente value);

    // Call the hook when it is assigned.
    void ExecuteOnError(ERestStatusException& e);
    void ExecuteOnRequest(const std::string& value);
    void ExecuteOnResponse(const std::string& value);

    // The bearer token of the login client (made on first use), logging in when needed.
    std::string GetToken();

    TVelquarineClientAuth& Auth();
    TVelquarineClientBrasil& Brasil();
    TVelquarineClientMDe& MDe();
    TVelquarineClientNFCe& NFCe();
    TVelquarineClientNFe& NFe();
    TVelquarineClientNFSe& NFSe();
    TVelquarineClientPAF& PAF();
    TVelquarineClientProduto& Produto();
    TVelquarineClientReinf& Reinf();
    TVelquarineClientReport& Report();

private:
    std::string authUrl_;
    std::string nomeDoComputador_;
    vq::Child<TVelquarineClientAuth> FAuth;
    vq::Child<TVelquarineClientBrasil> FBrasil;
    vq::Child<TVelquarineClientMDe> FMDe;
    vq::Child<TVelquarineClientNFCe> FNFCe;
    vq::Child<TVelquarineClientNFe> FNFe;
    vq::Child<TVelquarineClientNFSe> FNFSe;
    vq::Child<TVelquarineClientPAF> FPAF;
    vq::Child<TVelquarineClientProduto> FProduto;
    vq::Child<TVelquarineClientReinf> FReinf;
    vq::Child<TVelquarineClientReport> FReport;
};
