#pragma once
// A program folder for the synchronisation steps: the demonstration databases of one month
// (demo_program.h), each company's certificate where the program looks for it, the schema
// set unpacked, a loopback tax authority (mutual TLS, trusting the demonstration authority
// that issued the companies' certificates) named by the services table beside the program,
// and a loopback cloud service named by the configuration. Everything the steps reach is on
// the loopback address.
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/configuration.h"
#include "app/controller.h"
#include "app/schemas.h"
#include "app/services/sincronizar_cloud_local/controle_consultas.h"
#include "cloudclient/client_auth.h"
#include "demo_program.h"
#include "fakes/loopback_listener.h"
#include "fakes/process.h"
#include "fakes/qor_cloud.h"
#include "fakes/sefaz_autorizadora.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/text.h"
#include "tools/demo-db/demo_db.h"

namespace testing_app {

// A loopback port on which nothing answers: a service that is down.
inline int PortaFechada() {
    const fakes::LoopbackListener escuta;
    return escuta.Port();
}

// The process's clock, sleeper and random generator replaced for one test: the clock stands
// still until a pause moves it, and a number asked for in a range is the one scripted (the
// last one repeated; the range's top when none), while the 32-bit numbers behind names and
// identifiers stay random. Everything is restored at the end.
class TempoManual {
public:
    class Acaso : public plat::IRandom {
    public:
        int32_t Next(int32_t range) override {
            pedidos.push_back(range);
            if (range <= 0) return 0;
            const int32_t v = roteiro.empty() ? range - 1 : roteiro[std::min(pedidos.size(), roteiro.size()) - 1];
            return std::min(std::max(v, 0), range - 1);
        }
        uint32_t NextUInt32() override { return static_cast<uint32_t>(gerador()); }
        std::vector<int32_t> roteiro, pedidos;
        std::mt19937 gerador{std::random_device{}()};
    };

    explicit TempoManual(plat::TDateTime inicio)
        : clock(std::make_shared<plat::ManualClock>(inicio)), sleeper(std::make_shared<plat::ManualSleeper>(clock)),
          acaso(std::make_shared<Acaso>()) {
        plat::SetClock(clock);
        plat::SetSleeper(sleeper);
        plat::SetRandom(acaso);
    }
    ~TempoManual() {
        plat::SetClock(nullptr);
        plat::SetSleeper(nullptr);
        plat::SetRandom(nullptr);
    }
    TempoManual(const TempoManual&) = delete;
    TempoManual& operator=(const TempoManual&) = delete;

    std::shared_ptr<plat::ManualClock> clock;
    std::shared_ptr<plat::ManualSleeper> sleeper;
    std::shared_ptr<Acaso> acaso;
};

// The control file in a folder of the test's own.
class PastaControle {
public:
    PastaControle() : pasta(fakes::NewScratchFolder("controle")) { TZarpelControleConsultasCloud::DefinirPasta(pasta); }
    ~PastaControle() { TZarpelControleConsultasCloud::DefinirPasta(""); }
    std::vector<std::string> Linhas() const {
        const std::string arquivo = TZarpelControleConsultasCloud::Arquivo();
        if (!plat::FileExists(arquivo)) return {};
        std::vector<std::string> linhas;
        for (const std::string& l : plat::Split(plat::ReadFileBytes(arquivo), '\n'))
            if (!plat::Trim(l).empty()) linhas.push_back(plat::Trim(l));
        return linhas;
    }
    void Gravar(const std::vector<plat::TDateTime>& horarios, const std::string& formato = "yyyy-mm-dd hh:nn:ss") const {
        std::string t;
        for (const plat::TDateTime h : horarios) t += plat::FormatDateTime(formato, h) + "\r\n";
        plat::ForceDirectories(pasta);
        plat::WriteFileAtomic(TZarpelControleConsultasCloud::Arquivo(), t);
    }
    std::string pasta;
};

// Two runs side by side, each on a thread of its own, that meet at their numbered marks: neither
// goes past its mark n before the other has reached its own mark n (or ended), so that both work
// on the same item at the same moment. `LadoALado` runs them and passes on the first error of
// either once both have ended.
class Encontro {
public:
    void Marco(int lado, int n) {
        std::unique_lock<std::mutex> trava(mutex_);
        marco_[lado] = n;
        cv_.notify_all();
        cv_.wait(trava, [&] { return fim_[1 - lado] || marco_[1 - lado] >= n; });
    }
    void Fim(int lado) {
        const std::lock_guard<std::mutex> trava(mutex_);
        fim_[lado] = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int marco_[2] = {0, 0};
    bool fim_[2] = {false, false};
};

inline void LadoALado(Encontro& encontro, const std::function<void()>& a, const std::function<void()>& b) {
    std::exception_ptr erros[2];
    auto lado = [&](int i, const std::function<void()>& f) {
        try {
            f();
        } catch (...) {
            erros[i] = std::current_exception();
        }
        encontro.Fim(i);
    };
    std::thread primeiro(lado, 0, std::cref(a));
    std::thread segundo(lado, 1, std::cref(b));
    primeiro.join();
    segundo.join();
    for (const std::exception_ptr& e : erros)
        if (e) std::rethrow_exception(e);
}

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

    // Puts the demonstration's cloud notes (its data file) into the loopback cloud.
    void CarregarNuvemDaDemonstracao() {
        for (fakes::NotaNuvem& nota : fakes::QorCloud::LerDados(demo.summary.cloudFile).notas)
            qor.AdicionarNota(std::move(nota));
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

    // A note's stored content as its bytes (Base64 decoded, nothing removed); nothing without
    // a row.
    std::optional<std::string> Conteudo(const std::string& chave) const {
        auto q = demo.Local()->NewQuery();
        q->Add("select xmlContent64 from nfce_notaeletronica_content where chaveEletronica = :c").ParamText("c", chave);
        const auto ds = q->Open();
        if (ds->Eof()) return std::nullopt;
        return plat::Base64Decode(ds->FieldByName("xmlContent64").AsString());
    }
    // The files in the first company's XML folder.
    static std::vector<std::string> ArquivosXml() { return plat::ListFiles(TZarpelResources::PathXmlNFCe(IdEmpresa())); }

    // A trigger that makes every `acao` ("insert", "delete"...) on `tabela` fail, as a database
    // error in the middle of a note would; DesfazerFalha removes it.
    void InjetarFalha(const std::string& acao, const std::string& tabela) const {
        demo.Exec("create trigger falha_injetada before " + acao + " on " + tabela +
                  " begin select raise(abort, 'falha injetada em " + tabela + "'); end");
    }
    void DesfazerFalha() const { demo.Exec("drop trigger falha_injetada"); }

    // xmlsec1's verdict on a note signed with a demonstration certificate.
    bool XmlsecVerifica(const std::string& xml, std::string* saida = nullptr) const {
        const std::string arquivo = fakes::NewScratchFolder("xmlsec") + "nota.xml";
        plat::WriteFileAtomic(arquivo, xml);
        const auto r = fakes::RunCommand({"xmlsec1", "--verify", "--trusted-pem", AutoridadePem(), "--id-attr:Id",
                                          "http://www.portalfiscal.inf.br/nfe:infNFe", arquivo});
        if (saida) *saida = r.output;
        return r.exitCode == 0;
    }

    // A note's row, as far as the steps write it; nothing without one.
    struct LinhaNota {
        std::string situacao, rp, forma, pathXml, ambiente, serie;
        int32_t status = 0;
        double valor = 0;
    };
    std::optional<LinhaNota> Linha(const std::string& chave) const {
        auto q = demo.Local()->NewQuery();
        q->Add("select situacao, status, rp, formaEmissao, pathXml, ambiente, serie, valorTotal from nfce_notaeletronica")
            .Add("where chaveEletronica = :c")
            .ParamText("c", chave);
        const auto ds = q->Open();
        if (ds->Eof()) return std::nullopt;
        return LinhaNota{ds->FieldByName("situacao").AsString(), ds->FieldByName("rp").AsString(),
                         ds->FieldByName("formaEmissao").AsString(), ds->FieldByName("pathXml").AsString(),
                         ds->FieldByName("ambiente").AsString(),     ds->FieldByName("serie").AsString(),
                         ds->FieldByName("status").AsInteger(),      ds->FieldByName("valorTotal").AsFloat()};
    }
    // The first company's keys whose rows meet the condition, by note number.
    std::vector<std::string> ChavesOnde(const std::string& condicao) const {
        auto q = demo.Local()->NewQuery();
        q->Add("select chaveEletronica from nfce_notaeletronica where zq_id(idEmpresa) = zq_id(:id) and " + condicao)
            .Add("order by numeroNota")
            .ParamText("id", IdEmpresa());
        std::vector<std::string> chaves;
        for (auto ds = q->Open(); !ds->Eof(); ds->Next()) chaves.push_back(ds->FieldByName("chaveEletronica").AsString());
        return chaves;
    }

    // The processed envelope of a note of the first company signed by xmlsec1 with the
    // company's certificate as written: line breaks between the elements and inside a text
    // (which the signature covers), followed by `protNFe`.
    std::string EnvelopeComQuebras(const std::string& chave, int numero, const std::string& protNFe) const {
        const demo::Company& empresa = demo::Companies()[0];
        const std::string dir = fakes::NewScratchFolder("quebras");
        const std::string modelo =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">\n  <infNFe Id=\"NFe" + chave + "\" versao=\"4.00\">\n"
            "    <ide>\n      <cUF>35</cUF>\n      <tpAmb>1</tpAmb>\n      <nNF>" + std::to_string(numero) + "</nNF>\n    </ide>\n"
            "    <infAdic>\n      <infCpl>Troco: R$ 0,00\nVolte sempre!\n  Padaria Bom Sabor, São Paulo</infCpl>\n    </infAdic>\n"
            "  </infNFe>\n"
            "  <Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">\n    <SignedInfo>\n"
            "      <CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>\n"
            "      <SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>\n"
            "      <Reference URI=\"#NFe" + chave + "\">\n        <Transforms>\n"
            "          <Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>\n"
            "          <Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>\n        </Transforms>\n"
            "        <DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>\n        <DigestValue/>\n"
            "      </Reference>\n    </SignedInfo>\n    <SignatureValue/>\n    <KeyInfo>\n      <X509Data/>\n"
            "    </KeyInfo>\n  </Signature>\n</NFe>\n";
        plat::WriteFileAtomic(dir + "modelo.xml", modelo);
        fakes::RunChecked({"xmlsec1", "--sign", "--pkcs12", demo::CertificateFile(demo.folder.Path(), empresa), "--pwd",
                           empresa.certificatePassword, "--id-attr:Id", "http://www.portalfiscal.inf.br/nfe:infNFe",
                           "--output", dir + "assinada.xml", dir + "modelo.xml"});
        const std::string assinada = plat::ReadFileBytes(dir + "assinada.xml");
        const std::string nfe = assinada.substr(assinada.find("<NFe"));
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nfeProc versao=\"4.00\" "
               "xmlns=\"http://www.portalfiscal.inf.br/nfe\">\n" +
               nfe.substr(0, nfe.rfind("</NFe>") + 6) + "\n" + protNFe + "\n</nfeProc>\n";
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

// A note's XML that its reading refuses, made from the note's NFe element: a character XML
// forbids (the XML layer's refusal), an NFe the reader of notes cannot take and a date that does
// not read (the reader's). Read from the database it is refused for `motivo` alone; from a file,
// the refusal names the file (Recusa).
struct XmlRecusado {
    const char* oque;
    std::function<std::string(const std::string& nfe)> conteudo;
    std::string motivo;
    bool doLeitor = false;

    std::string Recusa(const std::string& arquivo) const {
        return doLeitor ? "A nota do arquivo \"" + arquivo + "\" não pôde ser lida: " + motivo
                        : "O arquivo \"" + arquivo + "\" não pôde ser lido como XML: " + motivo;
    }
};
inline std::vector<XmlRecusado> XmlsRecusados() {
    return {
        {"a character XML forbids",
         [](const std::string& nfe) { return plat::ReplaceAll(nfe, "<infCpl>", "<infCpl>\x01"); },
         "O XML contém um caractere que o XML não permite", false},
        {"an NFe the reader cannot take",
         [](const std::string&) { return std::string("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><x/></NFe>"); },
         "Arquivo xml incorreto.", true},
        {"a date that does not read",
         [](const std::string& nfe) {
             const std::size_t a = nfe.find("<dhEmi>") + 7;
             return std::string(nfe).replace(a, nfe.find("</dhEmi>") - a, "ontem");
         },
         "'ontem' não é uma data válida", true},
    };
}

}  // namespace testing_app
