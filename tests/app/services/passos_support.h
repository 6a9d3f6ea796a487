#pragma once
// A program folder for the synchronisation steps: the demonstration databases of one month
// (demo_program.h), each company's certificate where the program looks for it, the schema
// set unpacked, a loopback tax authority (mutual TLS, trusting the demonstration authority
// that issued the companies' certificates) named by the services table beside the program,
// and a loopback cloud service named by the configuration. Everything the steps reach is on
// the loopback address.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/configuration.h"
#include "app/core/controller.h"
#include "app/schemas.h"
#include "cloudclient/client_auth.h"
#include "demo_program.h"
#include "fakes/process.h"
#include "fakes/qor_cloud.h"
#include "fakes/sefaz_autorizadora.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/text.h"
#include "tools/demo-db/demo_db.h"

namespace testing_app {

class ProgramaPassos {
public:
    explicit ProgramaPassos(int notasPorEmpresa = 40, std::vector<fakes::NotaSefaz> conhecidas = {},
                            fakes::DadosNuvem nuvem = {})
        : demo(notasPorEmpresa), sefaz(ConfiguracaoSefaz(demo, std::move(conhecidas))), qor(std::move(nuvem)) {
        for (const demo::Company& c : demo::Companies()) {
            const std::string destino = demo::ProgramCertificateFile(demo.folder.Path(), c);
            plat::ForceDirectories(plat::ExtractFileDir(destino));
            plat::WriteFileAtomic(destino, plat::ReadFileBytes(demo::CertificateFile(demo.folder.Path(), c)),
                                  plat::FileAccess::OwnerOnly);
        }
        std::string tabela;
        for (const char* uf : {"SP", "PR"})
            for (char ambiente : {'P', 'H'}) tabela += sefaz.SecaoTabelaServicos(uf, ambiente);
        plat::WriteFileAtomic(demo.folder / "IbiraNFeServicos.ini", tabela);
        demo.folder.Config(std::string(R"({"DatabaseSQLiteFile": ")") + demo::kLocalFileName +
                           R"(", "DatabaseAliasKova": ")" + DemoProgram::kKova + R"(", "VelquarineCloud": ")" +
                           qor.BaseUrl() + "\"}");
        TZarpelResources::ReleaseInstance();
        TZarpelResourcesEsquemas::Config();
        TVelquarineClientAuth::ClearTokenCache();
        controller->Components()->Log()->OnLog([this](const std::string& t) { log.push_back(t); });
    }

    // The first company, as the window names it: lower case, no braces.
    static std::string IdEmpresa(int i = 0) { return plat::NormalizeCompanyId(demo::Companies()[i].id); }
    std::string AutoridadePem() const { return demo.summary.authorityFile; }

    // Whether the log holds a line with that text.
    bool Logou(const std::string& texto) const {
        for (const std::string& l : log)
            if (l.find(texto) != std::string::npos) return true;
        return false;
    }
    std::string Log() const {
        std::string t;
        for (const std::string& l : log) t += l + "\n";
        return t;
    }

    // Every row of the local tables a step writes, as text, in a fixed order: what a rerun
    // must leave as it was.
    std::string Retrato() const {
        std::string t;
        for (const char* sql :
             {"select * from nfce_notaeletronica order by id", "select * from nfce_notaeletronica_content order by idEmpresa, chaveEletronica",
              "select * from nfce_mensagem_morta order by Id", "select * from nfce_mensagemcloud_morta order by Id",
              "select * from nfce_mensagemcloud order by Id"}) {
            auto q = demo.Local()->NewQuery();
            q->Add(sql);
            for (auto ds = q->Open(); !ds->Eof(); ds->Next()) {
                for (int i = 0; i < ds->FieldCount(); ++i) t += ds->FieldByIndex(i).AsValue().Describe() + "|";
                t += "\n";
            }
        }
        return t;
    }

    // xmlsec1's verdict on a note signed with a demonstration certificate.
    bool XmlsecVerifica(const std::string& xml, std::string* saida = nullptr) const {
        const std::string arquivo = fakes::NewScratchFolder("xmlsec") + "nota.xml";
        plat::WriteFileAtomic(arquivo, xml);
        const auto r = fakes::RunCommand({"xmlsec1", "--verify", "--trusted-pem", AutoridadePem(), "--id-attr:Id",
                                          "http://www.portalfiscal.inf.br/nfe:infNFe", arquivo});
        if (saida) *saida = r.output;
        return r.exitCode == 0;
    }

    DemoProgram demo;
    fakes::SefazAutorizadora sefaz;
    fakes::QorCloud qor;
    std::shared_ptr<IZarpelController> controller = TZarpelController::New();
    std::vector<std::string> log;

private:
    static fakes::ConfiguracaoSefaz ConfiguracaoSefaz(const DemoProgram& demo, std::vector<fakes::NotaSefaz> conhecidas) {
        fakes::ConfiguracaoSefaz c;
        c.caConfiavelPem = demo.summary.authorityFile;
        c.notas = std::move(conhecidas);
        return c;
    }
};

}  // namespace testing_app
