// Every operation of the NFS-e, product-routing, report, NF-e, recipient-document, PAF and
// Reinf clients, driven once through its typed client against the loopback service. Each
// recorded request is compared with what the service contract gives for it: verb, path,
// query, the environment and token, the extra headers, Accept and the body's shape. The
// expectations are written here by hand from that contract, apart from the operation
// tables, and every row of those tables must be exercised by one of them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "cloud_support.h"
#include "cloudclient/json/json_modelo.h"
#include "cloudclient/tables/mde.h"
#include "cloudclient/tables/nfe.h"
#include "cloudclient/tables/nfse.h"
#include "cloudclient/tables/paf.h"
#include "cloudclient/tables/reinf.h"
#include "cloudclient/tables/report.h"
#include "platform/scratch_folder.h"

using namespace cloudtest;
using Json = nlohmann::ordered_json;

namespace {

// Which environment the request carries: none (the report service) or a family's.
enum class Amb { Nenhum, NFCe, NFe, NFSe, MDe, Reinf };

struct Corpo {
    // The kind chosen here decides which check `Rodar` makes on the recorded body. Nenhum requires
    // an empty body. Exato compares byte for byte. Objeto parses the body, compares its member
    // names in order and also requires compact ASCII output. Texto only parses it and compares the
    // member names in order.
    enum class Tipo { Nenhum, Exato, Objeto, Texto } tipo = Tipo::Nenhum;
    std::string exato;                // Exato: the bytes
    std::vector<std::string> chaves;  // Objeto, Texto: the object's members, in order
};
// A value-initialised body has kind Nenhum, so `Rodar` expects the recorded body to be the empty
// string. This is the default for every `Caso`.
Corpo Sem() { return {}; }
// Exato is compared byte for byte, so spacing counts. The CCe row expects `{"textoCorrecao":
// "Troca"}` with a space after the colon, while the report rows expect `{"pathXml":"",...}` with
// none.
Corpo Exato(std::string s) { return {Corpo::Tipo::Exato, std::move(s), {}}; }
// A model's JSON object: compact ASCII, empty values left out.
Corpo Objeto(std::vector<std::string> chaves) { return {Corpo::Tipo::Objeto, {}, std::move(chaves)}; }
// A model's JSON text: every member.
template <class T>
Corpo Texto() {
    // The expected member list is read from the model's own description rather than written here
    // by hand. It keeps every member flagged `escrito`, in declaration order. Adding a written
    // member to the model therefore changes the expectation with it.
    Corpo c{Corpo::Tipo::Texto, {}, {}};
    for (const auto& m : T::Descricao().membros)
        if (m.escrito) c.chaves.emplace_back(m.nome);
    // Only the member names are recorded. Texto bodies are never compared byte for byte, so their
    // spacing and escaping are left open.
    return c;
}

// Sentinel value for `Caso::headers`. `Rodar` compares the header's value as a string against this
// text, and on a match it asserts the header is absent instead of asserting it is equal.
const char* const kAusente = "<ausente>";

// One expected request: the call to run against a fresh façade, and what the loopback service must
// record for it. Fields left at their defaults mean no query, no environment or token,
// `application/json` Accept, no body and a `{}` reply.
struct Caso {
    // Several rows may share a name, for example the four manifesto calls. The coverage check at
    // the end puts the names into a set, so such duplicates collapse there.
    std::string linha;  // the table row the call runs; empty for calls that only forward
    // The call must make exactly one request; `Rodar` asserts that the recorded count is 1. Any
    // exception it throws is turned into a test failure.
    std::function<void(TVelquarineClient&)> chamar;
    // Compared verbatim with the recorded method, so the case must match: "DELETE", not "delete".
    std::string metodo;
    std::string caminho;  // as sent; "{E}" is the company id
    // Compared as one whole string, so parameter order and encoding both count. Empty means the
    // request carries no query at all.
    std::string query = "";
    // Names the family whose environment the `ambiente` header must carry in each pass. Nenhum
    // instead requires that neither `ambiente` nor `Authorization` is sent.
    Amb amb = Amb::Nenhum;
    // Only the headers listed are checked; any other header on the request is ignored. Each listed
    // header must appear exactly once, or be absent when paired with `kAusente`.
    std::vector<std::pair<std::string, std::string>> headers = {};  // kAusente: not sent
    // The Accept header must match this value exactly and be sent once. Download rows override it
    // with the PDF, XML, ZIP or plain-text type.
    std::string accept = "application/json";
    Corpo corpo = Sem();
    // The body the loopback service replies with, always with status 200. List calls get `[]`,
    // downloads get a short content prefix, and inserts that read an id back get an object
    // carrying it.
    std::string resposta = "{}";
};

// Used by the routing and PAF rows whose expected paths are the NFC-e ones.
const std::string kK65 = kChave;
// Used wherever the expected path is the NF-e or MDe one, including the routing rows that must
// reach the NF-e client.
const std::string k55 = "35240512345678000190550010000001231000001234";

// Builds a date with no time part. The rows expect it in queries and paths as `yyyy-mm-dd`, so
// `D(2024, 3, 5)` appears as `2024-03-05`.
plat::TDateTime D(int y, int m, int d) { return plat::EncodeDate(y, m, d); }

// `ordered_json` keeps members in the order they were parsed. The list returned therefore reflects
// the order in which the client wrote them, and a reordered body fails the comparison even with
// the same members.
std::vector<std::string> Chaves(const Json& j) {
    std::vector<std::string> r;
    for (const auto& [k, v] : j.items()) r.push_back(k);
    return r;
}

// A function-local static, so the folder is created on first use and shared by every call in all
// three passes. The download rows write files with fixed names under it, which later passes
// overwrite.
testing_tmp::ScratchFolder& Pasta() {
    static testing_tmp::ScratchFolder pasta;
    return pasta;
}

// Builds the table of expected requests. The test calls it once, and all three environment passes
// reuse the same rows.
std::vector<Caso> Casos() {
    using vq::TVelquarineModeloSerie;
    // The paths keep the `{E}` placeholder literally; `Rodar` replaces it with `kEmpresa` before
    // comparing with the recorded path.
    const std::string nfse = "/nfse/v1/empresa/{E}";
    const std::string nfe = "/nfe/v1/empresa/{E}";
    const std::string mde = "/mde/v1/empresa/{E}";
    const std::string paf = "/paf/v1/empresa/{E}";
    const std::string reinf = "/reinf/v1/empresa/{E}";
    // A series model with only `serie` set. The Inserir and Alterar rows still expect `principal`
    // and `ativo` in the body, so the client writes those members even when they are not set here.
    // Alterar also takes the `1` in its path from this model.
    auto serie = [] {
        TVelquarineModeloSerie s;
        s.serie("1");
        return s;
    };
    // A transmission period built from a year and a month. Rows that pass month 0 expect the body
    // `{"ano":2024}`, with `mes` left out as an empty value, while month 12 gives
    // `{"mes":12,"ano":2024}`.
    auto envio = [](int ano, int mes) {
        vq::TVelquarineModeloReinfTransmissaoEnvio e;
        e.ano(ano).mes(mes);
        return e;
    };
    // The PAF file model for the Gerar and Download rows. Download expects its kind and both dates
    // as path segments: `/arquivo/taBlocoZ/2024-01-01/2024-01-31`.
    auto arquivo = [] {
        vq::TVelquarineModeloPAFArquivo a;
        a.tipo(vq::TVQTipoArquivoPAF::taBlocoZ).dataInicio(D(2024, 1, 1)).dataFim(D(2024, 1, 31));
        return a;
    };
    // The default range that NotasComErro is expected to query: from one month before today up to
    // today. Both ends are computed from the clock when the table is built, rather than written as
    // fixed dates.
    const std::string hoje = vq::DateArg(plat::Today());
    const std::string mesPassado = vq::DateArg(plat::IncMonth(plat::Today(), -1));
    // The whole expected query string for both NotasComErro rows: the error situation first, then
    // the start and end of the emission range, in that order.
    const std::string comErro = "situacao=sneErro&dataEmissaoInicio=" + mesPassado + "&dataEmissaoFim=" + hoje;

    // Each row is run on its own façade, so no filter set by one call carries into the next. The
    // order of the rows matters only for the shared scratch folder.
    return {
        // ---- NFS-e ----
        {"NFSe.NotaEletronica.AlterarSituacao",
         [](auto& c) {
             // Only the NFS-e number is set. The path takes `123` from it, and the body is still
             // expected to carry `situacao` and `justificativaCancelamento` as well.
             vq::TVelquarineModeloNFSeNotaEletronicaPatchSituacao p;
             p.numeroNFSe("123");
             c.NFSe().NotaEletronica().AlterarSituacao(p);
         },
         "PATCH", nfse + "/rps/123/situacao", "", Amb::NFSe, {}, "application/json",
         Objeto({"numeroNFSe", "situacao", "justificativaCancelamento"})},
        {"NFSe.NotaEletronica.BloquearRP", [](auto& c) { c.NFSe().NotaEletronica().Bloquear("A1", "77"); }, "DELETE",
         nfse + "/rps/serie/A1/rp/77", "", Amb::NFSe},
        {"NFSe.NotaEletronica.Bloquear", [](auto& c) { c.NFSe().NotaEletronica().Bloquear("123"); }, "DELETE",
         nfse + "/rps/123", "", Amb::NFSe, {{"action", "bloquear"}}},
        {"NFSe.NotaEletronica.Cancelar",
         [](auto& c) { c.NFSe().NotaEletronica().Cancelar("123", vq::TVQMotivoCancelamento::mcDuplicidade); },
         "DELETE", nfse + "/rps/123", "", Amb::NFSe,
         {{"assincrono", "true"}, {"justificativa", "mcDuplicidade"}, {"action", "cancelar"}}},
        {"NFSe.NotaEletronica.DownloadPDF", [](auto& c) { c.NFSe().NotaEletronica().DownloadPDF("123"); }, "GET",
         nfse + "/rps/123", "", Amb::NFSe, {}, "application/pdf", Sem(), "%PDF-1.4"},
        {"NFSe.NotaEletronica.DownloadXML", [](auto& c) { c.NFSe().NotaEletronica().DownloadXML("123"); }, "GET",
         nfse + "/rps/123", "", Amb::NFSe, {}, "application/xml", Sem(), R"({"fileName":"n.xml","content":"PA=="})"},
        {"NFSe.NotaEletronica.EnviarEmail", [](auto& c) { c.NFSe().NotaEletronica().EnviarEmail("123"); }, "POST",
         nfse + "/rps/email", "", Amb::NFSe, {}, "application/json", Objeto({"enviarPeriodoCompleto", "numeroNFSe"})},
        {"NFSe.Parametros.Buscar", [](auto& c) { c.NFSe().Parametros().Buscar(); }, "GET",
         "/velquarine_brasil/v1/empresa/{E}/nfseParametros", "", Amb::NFSe},
        {"NFSe.Parametros.Salvar",
         [](auto& c) {
             // Only `seriePrefeitura` is set, yet five more members are expected in the body.
             // Those are written by the model even when left at their defaults.
             vq::TVelquarineModeloNFSeParametros p;
             p.seriePrefeitura("1");
             c.NFSe().Parametros().Salvar(p);
         },
         "POST", "/velquarine_brasil/v1/empresa/{E}/nfseParametros", "", Amb::NFSe, {}, "application/json",
         Objeto({"seriePrefeitura", "usaDataAtual", "notaSequencial", "deducao", "possuiRetencao", "destacaImpFed"})},
        {"NFSe.Serie.Listar", [](auto& c) { c.NFSe().Serie().Listar(); }, "GET", nfse + "/serie", "", Amb::NFSe, {},
         "application/json", Sem(), "[]"},
        {"NFSe.Serie.Buscar", [](auto& c) { c.NFSe().Serie().Buscar("1"); }, "GET", nfse + "/serie/1", "", Amb::NFSe},
        {"NFSe.Serie.Inserir", [=](auto& c) { c.NFSe().Serie().Inserir(serie()); }, "POST", nfse + "/serie", "",
         Amb::NFSe, {}, "application/json", Objeto({"serie", "principal", "ativo"})},
        {"NFSe.Serie.Alterar", [=](auto& c) { c.NFSe().Serie().Alterar(serie()); }, "PUT", nfse + "/serie/1", "",
         Amb::NFSe, {}, "application/json", Objeto({"serie", "principal", "ativo"})},
        {"NFSe.Serie.Excluir", [](auto& c) { c.NFSe().Serie().Excluir("1"); }, "DELETE", nfse + "/serie/1", "",
         Amb::NFSe},
        {"NFSe.SerieNumeracao.Listar", [](auto& c) { c.NFSe().SerieNumeracao().Listar("1"); }, "GET",
         nfse + "/serie/1/numeracao", "", Amb::NFSe, {}, "application/json", Sem(), "[]"},
        {"NFSe.SerieNumeracao.Buscar", [](auto& c) { c.NFSe().SerieNumeracao().Buscar("1", 15); }, "GET",
         nfse + "/serie/1/numeracao/15", "", Amb::NFSe},
        {"NFSe.SerieNumeracao.Inserir",
         [](auto& c) {
             // Inserir builds its path from `serieRPS` alone: `/serie/1/numeracao`. The number
             // `15` appears only in the body.
             vq::TVelquarineModeloSerieNumeracao n;
             n.serieRPS("1").numeroRPSVelquarine(15);
             c.NFSe().SerieNumeracao().Inserir(n);
         },
         "POST", nfse + "/serie/1/numeracao", "", Amb::NFSe, {}, "application/json",
         Objeto({"serieRPS", "numeroRPSVelquarine", "bloqueado"})},
        {"NFSe.SerieNumeracao.Alterar",
         [](auto& c) {
             // Alterar adds the RPS number to the path: `/serie/1/numeracao/15`. The body keeps
             // the same three members as Inserir.
             vq::TVelquarineModeloSerieNumeracao n;
             n.serieRPS("1").numeroRPSVelquarine(15);
             c.NFSe().SerieNumeracao().Alterar(n);
         },
         "PUT", nfse + "/serie/1/numeracao/15", "", Amb::NFSe, {}, "application/json",
         Objeto({"serieRPS", "numeroRPSVelquarine", "bloqueado"})},
        {"NFSe.SerieNumeracao.Excluir", [](auto& c) { c.NFSe().SerieNumeracao().Excluir("1", 15); }, "DELETE",
         nfse + "/serie/1/numeracao/15", "", Amb::NFSe},

        // ---- Reports: no environment, no token ----
        {"Report.NFe.GerarReportNFe",
         [](auto& c) { c.Report().NFe().PathXml("c:\\a.xml").PathReport("c:\\a.pdf").GerarReportNFe(); }, "POST",
         "/velquarine_report/v1/nfe", "", Amb::Nenhum, {}, "application/json",
         Exato(R"({"pathXml":"c:\\a.xml","pathReport":"c:\\a.pdf","cancelado":false})")},
        {"Report.NFe.GerarReportCCe", [](auto& c) { c.Report().NFe().Cancelado(true).GerarReportCCe(); }, "POST",
         "/velquarine_report/v1/nfe/cce", "", Amb::Nenhum, {}, "application/json",
         Exato(R"({"pathXml":"","pathReport":"","cancelado":true})")},
        {"Report.NFCe.GerarReportNFCe", [](auto& c) { c.Report().NFCe().GerarReportNFCe(); }, "POST",
         "/velquarine_report/v1/nfce", "", Amb::Nenhum, {{"Content-Type", "application/json"}}, "application/json",
         Exato(R"({"pathXml":"","pathReport":"","cancelado":false})")},

        // ---- NF-e ----
        {"NFe.NotaFiscal.List", [](auto& c) { c.NFe().NotaFiscal().DataEmissaoInicio(D(2024, 3, 5)).List(false); },
         "GET", nfe + "/nfe", "dataEmissaoInicio=2024-03-05", Amb::NFe, {}, "application/json", Sem(), "[]"},
        {"NFe.NotaFiscal.ListOle", [](auto& c) { c.NFe().NotaFiscal().Devolucao(true).ListOle(); }, "GET",
         nfe + "/nfe", "devolucao=true", Amb::NFe, {}, "application/json", Sem(), "[]"},
        {"NFe.NotaFiscal.NotasComErro", [](auto& c) { c.NFe().NotaFiscal().NotasComErro(); }, "GET", nfe + "/nfe",
         comErro, Amb::NFe, {}, "application/json", Sem(), "[]"},
        {"NFe.NotaFiscal.NotasComErroOle", [](auto& c) { c.NFe().NotaFiscal().NotasComErroOle(); }, "GET",
         nfe + "/nfe", comErro, Amb::NFe, {}, "application/json", Sem(), "[]"},
        {"NFe.NotaFiscal.ConsultarChaveNFe", [](auto& c) { c.NFe().NotaFiscal().ConsultarChaveNFe(k55); }, "GET",
         nfe + "/nfe/" + k55, "", Amb::NFe},
        {"NFe.NotaFiscal.ConsultarPorRP", [](auto& c) { c.NFe().NotaFiscal().ConsultarPorRP("77", "1"); }, "GET",
         nfe + "/nfe/rp/77/serie/1", "", Amb::NFe},
        {"NFe.NotaFiscal.ArquivoEnvLot", [](auto& c) { c.NFe().NotaFiscal().ArquivoEnvLot("77", "1"); }, "GET",
         nfe + "/nfe/rp/77/serie/1", "", Amb::NFe, {}, "application/xml", Sem(), "<enviNFe/>"},
        {"NFe.NotaFiscal.Danfe", [](auto& c) { c.NFe().NotaFiscal().Danfe(k55); }, "GET", nfe + "/nfe/" + k55, "",
         Amb::NFe, {}, "application/pdf", Sem(), "%PDF"},
        {"NFe.NotaFiscal.XmlDestinatario", [](auto& c) { c.NFe().NotaFiscal().XmlDestinatario(k55); }, "GET",
         nfe + "/nfe/" + k55, "", Amb::NFe, {}, "application/xml", Sem(), "<nfeProc/>"},
        {"NFe.NotaFiscal.XmlDestinatario",
         [](auto& c) { c.NFe().NotaFiscal().XmlDestinatario(k55, Pasta() / "nfe.xml"); }, "GET", nfe + "/nfe/" + k55,
         "", Amb::NFe, {}, "application/xml", Sem(), "<nfeProc/>"},
        {"NFe.NotaFiscal.Cancelar", [](auto& c) { c.NFe().NotaFiscal().Cancelar(k55, "Erro"); }, "DELETE",
         nfe + "/nfe/" + k55, "justificativa=Erro", Amb::NFe},
        {"NFe.NotaFiscal.Enviar", [](auto& c) { c.NFe().NotaFiscal().App("pdv").Enviar({}); }, "POST", nfe + "/nfe",
         "", Amb::NFe, {{"app", "pdv"}}, "application/json", Texto<vq::TVelquarineModeloNotaFiscal>()},
        {"NFe.NotaFiscal.EnviarCCe", [](auto& c) { c.NFe().NotaFiscal().App("pdv").EnviarCCe(k55, "Troca"); }, "POST",
         nfe + "/nfe/" + k55 + "/cce", "", Amb::NFe, {{"app", "pdv"}}, "application/json",
         Exato(R"({"textoCorrecao": "Troca"})")},
        {"NFe.NotaFiscal.EnviarDevolucao",
         [](auto& c) { c.NFe().NotaFiscal().App("pdv").EnviarDevolucao(k55, "Avaria", {}); }, "POST",
         nfe + "/nfe/" + k55 + "/devolucao", "", Amb::NFe, {{"app", "pdv"}}, "application/json",
         Objeto({"motivo", "notaFiscal"})},
        {"NFe.NotaFiscal.EnviarEmail", [](auto& c) { c.NFe().NotaFiscal().App("pdv").EnviarEmail(k55); }, "POST",
         nfe + "/nfe/email", "", Amb::NFe, {{"app", "pdv"}}, "application/json", Texto<vq::TVelquarineModeloEmail>()},
        {"NFe.NotaFiscal.Integrar",
         [](auto& c) { c.NFe().NotaFiscal().App("pdv").AddChaveEletronica(k55).Integrar(true); }, "POST",
         nfe + "/nfe/integracao", "integrado=true", Amb::NFe, {{"app", "pdv"}}, "application/json",
         Exato("[\"" + k55 + "\"]")},
        {"NFe.Conta.Enviar", [](auto& c) { c.NFe().Conta().Enviar({}, false); }, "POST", nfe + "/conta", "", Amb::NFe,
         {{"app", "plugin"}, {"offline", "false"}}, "application/json", Texto<vq::TVelquarineModeloConta>()},
        {"NFe.Conta.AtualizarNotaEletronica", [](auto& c) { c.NFe().Conta().AtualizarNotaEletronica(15, k55); },
         "POST", nfe + "/conta/15/nfe", "", Amb::NFe, {{"app", "plugin"}}, "application/json",
         Exato(R"({"numeroEletronico": ")" + k55 + "\"}")},
        {"NFe.Serie.Listar", [](auto& c) { c.NFe().Serie().Listar(); }, "GET", nfe + "/serie", "", Amb::NFe, {},
         "application/json", Sem(), "[]"},
        {"NFe.Serie.Buscar", [](auto& c) { c.NFe().Serie().Buscar("1"); }, "GET", nfe + "/serie/1", "", Amb::NFe},
        {"NFe.Serie.Inserir", [=](auto& c) { c.NFe().Serie().Inserir(serie()); }, "POST", nfe + "/serie", "",
         Amb::NFe, {}, "application/json", Objeto({"serie", "principal", "ativo"})},
        {"NFe.Serie.Alterar", [=](auto& c) { c.NFe().Serie().Alterar(serie()); }, "PUT", nfe + "/serie/1", "",
         Amb::NFe, {}, "application/json", Objeto({"serie", "principal", "ativo"})},
        {"NFe.Serie.Excluir", [](auto& c) { c.NFe().Serie().Excluir("1"); }, "DELETE", nfe + "/serie/1", "",
         Amb::NFe},
        {"NFe.Serie.InutilizarFaixa",
         [](auto& c) {
             // The path segment `1` comes from the model's `serie`. The body is checked against
             // every written member of the range model, in order.
             vq::TVelquarineModeloFaixaInutilizacao f;
             f.serie("1");
             c.NFe().Serie().InutilizarFaixa(f);
         },
         "POST", nfe + "/serie/1/inutilizarFaixa", "", Amb::NFe, {}, "application/json",
         Texto<vq::TVelquarineModeloFaixaInutilizacao>()},

        // ---- Product routing: the key's model picks the NF-e or the NFC-e client ----
        {"", [](auto& c) { c.Produto().NotaFiscal().ConsultarChave(kK65); }, "GET", "/nfce/v1/empresa/{E}/nfce/" + kK65,
         "", Amb::NFCe},
        {"", [](auto& c) { c.Produto().NotaFiscal().Cancelar(k55, "x"); }, "DELETE", nfe + "/nfe/" + k55,
         "justificativa=x", Amb::NFe},
        {"", [](auto& c) { c.Produto().NotaFiscal().Danfe(kK65); }, "GET", "/nfce-impressao/v1/empresa/{E}/nfce/" + kK65,
         "", Amb::NFCe, {}, "application/pdf", Sem(), "%PDF"},
        {"", [](auto& c) { c.Produto().NotaFiscal().XmlDestinatario(k55); }, "GET", nfe + "/nfe/" + k55, "", Amb::NFe,
         {}, "application/xml", Sem(), "<nfeProc/>"},
        {"", [](auto& c) { c.Produto().NotaFiscal().XmlDestinatario(kK65, Pasta() / "nfce.xml"); }, "GET",
         "/nfce-impressao/v1/empresa/{E}/nfce/" + kK65, "", Amb::NFCe, {}, "application/xml", Sem(), "<nfeProc/>"},
        {"", [](auto& c) { c.Produto().NotaFiscal().AddChaveEletronica(k55).Integrar(); }, "POST", nfe + "/nfe/integracao",
         "integrado=true", Amb::NFe, {}, "application/json", Exato("[\"" + k55 + "\"]")},
        {"", [](auto& c) { c.Produto().NotaFiscal().Devolucao(true).List(false); }, "GET", nfe + "/nfe",
         "devolucao=true", Amb::NFe, {}, "application/json", Sem(), "[]"},
        {"", [](auto& c) { c.Produto().Impressora().ImprimirCupom(kK65); }, "GET", "/nfce/v1/empresa/{E}/nfce/" + kK65,
         "", Amb::NFCe, {}, "text/plain", Sem(), "CUPOM"},

        // ---- Recipient documents ----
        {"MDe.Distribuicao.ConsultaPorUltimoNSU", [](auto& c) { c.MDe().Distribuicao().ConsultaPorUltimoNSU(); }, "POST",
         mde + "/distribuicaoDFe", "", Amb::MDe},
        {"MDe.Distribuicao.ConsultaPorNSUEspecifico",
         [](auto& c) { c.MDe().Distribuicao().ConsultaPorNSUEspecifico("000123"); }, "POST",
         mde + "/distribuicaoDFe/nsu/000123", "", Amb::MDe},
        {"MDe.Distribuicao.ConsultaPorChaveEletronica",
         [](auto& c) { c.MDe().Distribuicao().ConsultaPorChaveEletronica(k55); }, "POST",
         mde + "/distribuicaoDFe/notaEletronica/" + k55, "", Amb::MDe},
        {"MDe.Distribuicao.Manifesto", [](auto& c) { c.MDe().Distribuicao().Ciencia(k55, ""); }, "POST",
         mde + "/distribuicaoDFe/notaEletronica/" + k55 + "/manifesto", "", Amb::MDe, {}, "application/json",
         Exato(R"({"tipo": "smCiencia", "justificativa": ""})")},
        {"MDe.Distribuicao.Manifesto", [](auto& c) { c.MDe().Distribuicao().Confirmacao(k55, "ok"); }, "POST",
         mde + "/distribuicaoDFe/notaEletronica/" + k55 + "/manifesto", "", Amb::MDe, {}, "application/json",
         Exato(R"({"tipo": "smConfirmacao", "justificativa": "ok"})")},
        {"MDe.Distribuicao.Manifesto", [](auto& c) { c.MDe().Distribuicao().Desconhecimento(k55, "x"); }, "POST",
         mde + "/distribuicaoDFe/notaEletronica/" + k55 + "/manifesto", "", Amb::MDe, {}, "application/json",
         Exato(R"({"tipo": "smDesconhecimento", "justificativa": "x"})")},
        {"MDe.Distribuicao.Manifesto", [](auto& c) { c.MDe().Distribuicao().OperacaoNaoRealizada(k55, "x"); }, "POST",
         mde + "/distribuicaoDFe/notaEletronica/" + k55 + "/manifesto", "", Amb::MDe, {}, "application/json",
         Exato(R"({"tipo": "smOperacaoNaoRealizada", "justificativa": "x"})")},
        {"MDe.HistoricoConsulta.ControleConsultaDistribuicao",
         [](auto& c) { c.MDe().HistoricoConsulta().ControleConsultaDistribuicao(); }, "GET",
         mde + "/controleConsultaDistribuicao", "", Amb::MDe},
        {"MDe.HistoricoConsulta.HistoricoDistribuicao",
         [](auto& c) { c.MDe().HistoricoConsulta().Page(3).Status(138).HistoricoDistribuicao(); }, "GET",
         mde + "/historicoDistribuicao", "status=138", Amb::MDe, {}, "application/json", Sem(), "[]"},
        {"MDe.HistoricoConsulta.HistoricoDistribuicaoOle",
         [](auto& c) {
             // The enum value is sent by its name, giving the query `tipo=tcdChaveEletronica`.
             c.MDe().HistoricoConsulta().AddTipo(vq::TVQTipoConsultaDistribuicao::tcdChaveEletronica)
                 .HistoricoDistribuicaoOle();
         },
         "GET", mde + "/historicoDistribuicao", "tipo=tcdChaveEletronica", Amb::MDe, {}, "application/json", Sem(), "[]"},
        {"MDe.NotaEletronica.List",
         [](auto& c) { c.MDe().NotaEletronica().AddSituacaoManifesto(vq::TVQSituacaoManifesto::smCiencia).List(); },
         "GET", mde + "/notaEletronica", "manifestoTipo=smCiencia", Amb::MDe, {}, "application/json", Sem(), "[]"},
        {"MDe.NotaEletronica.ListOle", [](auto& c) { c.MDe().NotaEletronica().Integrado(false).ListOle(); }, "GET",
         mde + "/notaEletronica", "integrado=false", Amb::MDe, {}, "application/json", Sem(), "[]"},
        {"MDe.NotaEletronica.Consultar", [](auto& c) { c.MDe().NotaEletronica().Consultar(k55); }, "GET",
         mde + "/notaEletronica/" + k55, "", Amb::MDe},
        {"MDe.NotaEletronica.NotaFiscal", [](auto& c) { c.MDe().NotaEletronica().NotaFiscal(k55); }, "GET",
         mde + "/notaEletronica/" + k55 + "/notaFiscal", "", Amb::MDe},
        {"MDe.NotaEletronica.XmlDestinatario", [](auto& c) { c.MDe().NotaEletronica().XmlDestinatario(k55); }, "GET",
         mde + "/notaEletronica/" + k55, "", Amb::MDe, {}, "application/xml", Sem(), "<nfeProc/>"},
        {"MDe.NotaEletronica.XmlDestinatario", [](auto& c) { c.MDe().NotaEletronica().XMLContent(k55); }, "GET",
         mde + "/notaEletronica/" + k55, "", Amb::MDe, {}, "application/xml", Sem(), "<nfeProc/>"},
        {"MDe.NotaEletronica.XmlDestinatario",
         [](auto& c) { c.MDe().NotaEletronica().XmlDestinatario(k55, Pasta() / "mde.xml"); }, "GET",
         mde + "/notaEletronica/" + k55, "", Amb::MDe, {}, "application/xml", Sem(), "<nfeProc/>"},
        {"MDe.NotaEletronica.PDF", [](auto& c) { c.MDe().NotaEletronica().PDF(k55); }, "GET",
         mde + "/notaEletronica/" + k55, "", Amb::MDe, {}, "application/pdf", Sem(), "%PDF"},
        {"MDe.NotaEletronica.PDF", [](auto& c) { c.MDe().NotaEletronica().PDF(k55, Pasta() / "mde.pdf", false); },
         "GET", mde + "/notaEletronica/" + k55, "", Amb::MDe, {}, "application/pdf", Sem(), "%PDF"},
        {"MDe.NotaEletronica.PedidoDevolucao", [](auto& c) { c.MDe().NotaEletronica().PedidoDevolucao(k55); }, "POST",
         mde + "/notaEletronica/" + k55 + "/devolucaoPedido", "", Amb::MDe},
        {"MDe.NotaEletronica.Conferencia",
         [](auto& c) {
             // The conference model supplies the key for the path, and its `observacao` appears in
             // the body. Together with `conferido` and `status` this gives four members, in that
             // order.
             vq::TVelquarineModeloNotaEletronicaConferencia conf;
             conf.chaveEletronica(k55).observacao("ok");
             c.MDe().NotaEletronica().Conferencia(conf);
         },
         "POST", mde + "/notaEletronica/" + k55 + "/conferencia", "", Amb::MDe, {}, "application/json",
         Objeto({"conferido", "chaveEletronica", "observacao", "status"})},
        {"MDe.NotaEletronica.Conferencia",
         [](auto& c) {
             // When the conference is built from a full received note, the body carries `itens` in
             // place of `observacao`. Adding one item keeps that member non-empty so it is
             // written.
             vq::TVelquarineModeloNotaEletronica nota;
             nota.chaveEletronica(k55);
             nota.itens().Add().numeroItem(1);
             c.MDe().NotaEletronica().Conferencia(nota);
         },
         "POST", mde + "/notaEletronica/" + k55 + "/conferencia", "", Amb::MDe, {}, "application/json",
         Objeto({"conferido", "chaveEletronica", "status", "itens"})},
        {"MDe.NotaEletronica.Conferencia",
         [](auto& c) {
             // The overload taking a fiscal note and a separate observation is expected to send
             // the same four members as the conference model, in the same order.
             vq::TVelquarineModeloNotaFiscal nota;
             nota.chaveEletronica(k55);
             c.MDe().NotaEletronica().Conferencia(nota, "obs");
         },
         "POST", mde + "/notaEletronica/" + k55 + "/conferencia", "", Amb::MDe, {}, "application/json",
         Objeto({"conferido", "chaveEletronica", "observacao", "status"})},
        {"MDe.NotaEletronica.AtualizarStatusConferencia",
         [](auto& c) {
             // The status is sent by its enum name. With an empty observation it still appears as
             // `"observacao":""`, since this body is compared exactly.
             c.MDe().NotaEletronica().AtualizarStatusConferencia(k55, vq::TVQStatusConferencia::scAprovado, "");
         },
         "PATCH", mde + "/notaEletronica/" + k55 + "/conferencia/status", "", Amb::MDe, {}, "application/json",
         Exato(R"({"observacao":"","status":"scAprovado"})")},
        {"MDe.NotaEletronica.Integrar",
         [](auto& c) { c.MDe().NotaEletronica().App("pdv").AddChaveEletronica(k55).Integrar(true); }, "PATCH",
         mde + "/notaEletronica/integrado", "", Amb::MDe, {{"app", "pdv"}}, "application/json",
         Exato(R"({"integrado":true,"chavesEletronicas":[")" + k55 + "\"]}")},
        {"MDe.NotaEletronicaAnexo.Inserir",
         [](auto& c) {
             // Inserir takes the key and item number into the path. The scripted reply returns an
             // `_id` for the call to read back.
             vq::TVelquarineModeloAnexo a;
             a.descricao("foto");
             c.MDe().NotaEletronicaAnexo().Inserir(k55, 2, a);
         },
         "POST", mde + "/notaEletronica/" + k55 + "/itemNotaFiscal/2/anexo", "", Amb::MDe, {}, "application/json",
         Objeto({"descricao"}), R"({"_id": "a1"})"},
        {"MDe.NotaEletronicaAnexo.Alterar",
         [](auto& c) {
             // Alterar appends the attachment's `_id` to the path, `/anexo/a1`, and sends `_id` in
             // the body as well.
             vq::TVelquarineModeloAnexo a;
             a._id("a1").descricao("foto");
             c.MDe().NotaEletronicaAnexo().Alterar(k55, 2, a);
         },
         "PUT", mde + "/notaEletronica/" + k55 + "/itemNotaFiscal/2/anexo/a1", "", Amb::MDe, {}, "application/json",
         Objeto({"_id", "descricao"})},
        {"MDe.NotaEletronicaAnexo.Consultar", [](auto& c) { c.MDe().NotaEletronicaAnexo().Consultar(k55, 2, "a1"); },
         "GET", mde + "/notaEletronica/" + k55 + "/itemNotaFiscal/2/anexo/a1", "", Amb::MDe},
        {"MDe.NotaEletronicaAnexo.Excluir", [](auto& c) { c.MDe().NotaEletronicaAnexo().Excluir(k55, 2, "a1"); },
         "DELETE", mde + "/notaEletronica/" + k55 + "/itemNotaFiscal/2/anexo/a1", "", Amb::MDe},
        {"MDe.Processo.GerarProcesso",
         [](auto& c) {
             // Passing `true` is expected to add the header `reprocessar: true`. The GerarLoteXML
             // row with `false` expects that header to be absent entirely.
             vq::TVelquarineModeloProcesso p;
             p.descricao("Lote");
             c.MDe().Processo().GerarProcesso(p, true);
         },
         "POST", mde + "/processo", "", Amb::NFSe, {{"reprocessar", "true"}}, "application/json",
         Objeto({"descricao", "tipo", "situacao"})},
        {"MDe.Processo.GerarProcesso",
         [](auto& c) { c.MDe().Processo().GerarLoteXML(D(2024, 3, 1), D(2024, 3, 31), false); }, "POST",
         mde + "/processo", "", Amb::NFSe, {{"reprocessar", kAusente}}, "application/json",
         Objeto({"tipo", "situacao", "dataInicio", "dataFim"})},
        {"MDe.Processo.Consultar", [](auto& c) { c.MDe().Processo().Consultar("p1"); }, "GET", mde + "/processo/p1", "",
         Amb::MDe},
        {"MDe.Processo.Download", [](auto& c) { c.MDe().Processo().Download("p1"); }, "GET", mde + "/processo/p1", "",
         Amb::MDe, {}, "application/zip", Sem(), "PK"},
        {"MDe.Processo.Download", [](auto& c) { c.MDe().Processo().Downalod("p1", Pasta() / "lote.zip"); }, "GET",
         mde + "/processo/p1", "", Amb::MDe, {}, "application/zip", Sem(), "PK"},
        {"MDe.Processo.Listar", [](auto& c) { c.MDe().Processo().Listar(D(2024, 3, 5), 0); }, "GET", mde + "/processo",
         "dataInicio=2024-03-05", Amb::MDe, {}, "application/json", Sem(), "[]"},
        {"MDe.Processo.ListarDataSet",
         [](auto& c) {
             // The overload that fills a memory table sends the same request as the plain listing.
             // Here both dates go into the query, start first.
             plat::MemoryTable t;
             c.MDe().Processo().Listar(D(2024, 3, 5), D(2024, 3, 6), t);
         },
         "GET", mde + "/processo", "dataInicio=2024-03-05&dataFim=2024-03-06", Amb::MDe, {}, "application/json", Sem(),
         "[]"},

        // ---- PAF registers: stock and goods under the NFC-e environment, the rest as stated ----
        {"PAF.Empresa.Buscar", [](auto& c) { c.PAF().Empresa().Buscar(); }, "GET", paf, "", Amb::NFCe},
        {"PAF.Empresa.Buscar", [](auto& c) { c.PAF().Empresa().BuscarOle(); }, "GET", paf, "", Amb::NFCe},
        {"PAF.EmpresaDesenvolvedora.Buscar", [](auto& c) { c.PAF().EmpresaDesenvolvedora().Buscar(); }, "GET",
         "/paf/v1/empresaDesenvolvedora", "", Amb::NFCe},
        {"PAF.EmpresaDesenvolvedora.Buscar", [](auto& c) { c.PAF().EmpresaDesenvolvedora().BuscarOle(); }, "GET",
         "/paf/v1/empresaDesenvolvedora", "", Amb::NFCe},
        {"PAF.DAVD2.Buscar", [](auto& c) { c.PAF().DAVD2().Buscar("12"); }, "GET", paf + "/davD2/12", "", Amb::NFCe},
        {"PAF.DAVD2.Listar", [](auto& c) { c.PAF().DAVD2().Listar(D(2024, 3, 5), 0); }, "GET", paf + "/davD2",
         "dataDAVInicio=2024-03-05&dataDAVFim=2024-03-05", Amb::NFCe, {}, "application/json", Sem(), "[]"},
        {"PAF.DAVD2.ListarOle", [](auto& c) { c.PAF().DAVD2().ListarOle(0, 0); }, "GET", paf + "/davD2",
         "dataDAVInicio=1899-12-30&dataDAVFim=1899-12-30", Amb::NFCe, {}, "application/json", Sem(), "[]"},
        {"PAF.DAVD2.Salvar", [](auto& c) { c.PAF().DAVD2().Salvar({}); }, "POST", paf + "/davD2", "", Amb::NFCe, {},
         "application/json", Texto<vq::TVelquarineModeloPAFDAVD2>()},
        {"PAF.DAVD3.Buscar", [](auto& c) { c.PAF().DAVD3().Buscar("12", "i1"); }, "GET", paf + "/davD3/12/i1", "",
         Amb::NFCe},
        {"PAF.DAVD3.Listar", [](auto& c) { c.PAF().DAVD3().NumeroDAV("12").Listar(); }, "GET", paf + "/davD3",
         "numeroDAV=12", Amb::NFCe, {}, "application/json", Sem(), "[]"},
        {"PAF.DAVD3.ListarOle", [](auto& c) { c.PAF().DAVD3()._Id("x").ListarOle(); }, "GET", paf + "/davD3", "_id=x",
         Amb::NFCe, {}, "application/json", Sem(), "[]"},
        {"PAF.DAVD3.Salvar", [](auto& c) { c.PAF().DAVD3().Salvar({}); }, "POST", paf + "/davD3", "", Amb::NFCe, {},
         "application/json", Texto<vq::TVelquarineModeloPAFDAVD3>()},
        {"PAF.DAVD4.Buscar", [](auto& c) { c.PAF().DAVD4().Buscar("12", "i1"); }, "GET", paf + "/davD4/12/i1", "",
         Amb::NFCe},
        {"PAF.DAVD4.Listar", [](auto& c) { c.PAF().DAVD4().DataAlteracaoInicio(D(2024, 3, 5)).Listar(); }, "GET",
         paf + "/davD4", "dataAlteracaoInicio=2024-03-05", Amb::NFCe, {}, "application/json", Sem(), "[]"},
        {"PAF.DAVD4.ListarOle", [](auto& c) { c.PAF().DAVD4().DataAlteracaoFim(D(2024, 3, 6)).ListarOle(); }, "GET",
         paf + "/davD4", "dataAlteracaoFim=2024-03-06", Amb::NFCe, {}, "application/json", Sem(), "[]"},
        {"PAF.DAVD4.Salvar", [](auto& c) { c.PAF().DAVD4().Salvar({}); }, "POST", paf + "/davD4", "", Amb::NFCe, {},
         "application/json", Texto<vq::TVelquarineModeloPAFDAVD4>()},
        {"PAF.Arquivo.Listar", [](auto& c) { c.PAF().Arquivo().Tipo(vq::TVQTipoArquivoPAF::taNFCe).Listar(); }, "GET",
         paf + "/arquivo", "tipo=taNFCe", Amb::NFCe, {}, "application/json", Sem(), "[]"},
        {"PAF.Arquivo.ListarOle",
         [](auto& c) { c.PAF().Arquivo().DataInicio(plat::EncodeDateTime(2024, 3, 5, 14, 30, 0, 0)).ListarOle(); },
         "GET", paf + "/arquivo", "dataInicio=2024-03-05", Amb::NFCe, {}, "application/json", Sem(), "[]"},
        {"PAF.Arquivo.Gerar", [=](auto& c) { c.PAF().Arquivo().Gerar(arquivo(), false); }, "POST", paf + "/arquivo", "",
         Amb::NFCe, {{"reprocessar", "false"}}, "application/json", Texto<vq::TVelquarineModeloPAFArquivo>()},
        {"PAF.Arquivo.Download", [=](auto& c) { c.PAF().Arquivo().Download(arquivo()); }, "GET",
         paf + "/arquivo/taBlocoZ/2024-01-01/2024-01-31", "", Amb::NFCe, {}, "text/plain", Sem(), "|Z|"},
        {"PAF.EstoqueE2.Buscar", [](auto& c) { c.PAF().EstoqueE2().Buscar("abc", D(2024, 3, 5)); }, "GET",
         paf + "/estoqueE2/abc/2024-03-05", "", Amb::NFCe},
        {"PAF.EstoqueE2.Listar", [](auto& c) { c.PAF().EstoqueE2().Listar(D(2024, 3, 5)); }, "GET", paf + "/estoqueE2",
         "dataEstoque=2024-03-05", Amb::NFCe, {}, "application/json", Sem(), "[]"},
        {"PAF.EstoqueE2.ListarOle", [](auto& c) { c.PAF().EstoqueE2().ListarOle(0); }, "GET", paf + "/estoqueE2",
         "dataEstoque=1899-12-30", Amb::NFCe, {}, "application/json", Sem(), "[]"},
        {"PAF.EstoqueE2.Salvar", [](auto& c) { c.PAF().EstoqueE2().Salvar({}); }, "POST", paf + "/estoqueE2", "",
         Amb::NFCe, {}, "application/json", Texto<vq::TVelquarineModeloPAFEstoqueE2>()},
        {"PAF.PagamentoA2.Listar",
         [](auto& c) { c.PAF().PagamentoA2().MeioPagamento(vq::TVQFormaPagamento::fpPIX).Listar(); }, "GET",
         paf + "/pagamentoA2", "meioPagamento=fpPIX", Amb::NFSe, {}, "application/json", Sem(), "[]"},
        {"PAF.PagamentoA2.ListarOle", [](auto& c) { c.PAF().PagamentoA2().DataFim(D(2024, 3, 6)).ListarOle(); }, "GET",
         paf + "/pagamentoA2", "dataFim=2024-03-06", Amb::NFSe, {}, "application/json", Sem(), "[]"},
        {"PAF.MercadoriaP2.Buscar", [](auto& c) { c.PAF().MercadoriaP2().Buscar("p1"); }, "GET",
         paf + "/mercadoriaP2/p1", "", Amb::NFCe},
        {"PAF.MercadoriaP2.Listar", [](auto& c) { c.PAF().MercadoriaP2().Listar(); }, "GET", paf + "/mercadoriaP2", "",
         Amb::NFCe, {}, "application/json", Sem(), "[]"},
        {"PAF.MercadoriaP2.ListarOle", [](auto& c) { c.PAF().MercadoriaP2().ListarOle(); }, "GET",
         paf + "/mercadoriaP2", "", Amb::NFCe, {}, "application/json", Sem(), "[]"},
        {"PAF.MercadoriaP2.Salvar", [](auto& c) { c.PAF().MercadoriaP2().Salvar({}); }, "POST", paf + "/mercadoriaP2",
         "", Amb::NFCe, {}, "application/json", Texto<vq::TVelquarineModeloPAFMercadoriaP2>()},
        {"PAF.NFCeEmitidaJ1.Listar", [](auto& c) { c.PAF().NFCeEmitidaJ1().NumeroNota(123).Listar(); }, "GET",
         paf + "/nfceEmitidaJ1", "numeroNota=123", Amb::NFSe, {}, "application/json", Sem(), "[]"},
        {"PAF.NFCeEmitidaJ1.ListarOle", [](auto& c) { c.PAF().NFCeEmitidaJ1().Serie("1").ListarOle(); }, "GET",
         paf + "/nfceEmitidaJ1", "serie=1", Amb::NFSe, {}, "application/json", Sem(), "[]"},
        {"PAF.NFCeContingenciaJ2.Listar", [](auto& c) { c.PAF().NFCeContingenciaJ2().ChaveEletronica(kK65).Listar(); },
         "GET", paf + "/nfceContingenciaJ2", "chaveEletronica=" + kK65, Amb::NFSe, {}, "application/json", Sem(), "[]"},
        {"PAF.NFCeContingenciaJ2.ListarOle",
         [](auto& c) { c.PAF().NFCeContingenciaJ2().DataEmissaoInicio(D(2024, 3, 5)).ListarOle(); }, "GET",
         paf + "/nfceContingenciaJ2", "dataEmissaoInicio=2024-03-05", Amb::NFSe, {}, "application/json", Sem(), "[]"},
        {"PAF.TotalizacaoVendasZ4.Listar",
         [](auto& c) { c.PAF().TotalizacaoVendasZ4().DataEmissaoInicio(D(2024, 3, 5)).Listar(); }, "GET",
         paf + "/totalizacaoVendasZ4", "dataEmissaoInicio=2024-03-05", Amb::NFSe, {}, "application/json", Sem(), "[]"},
        {"PAF.TotalizacaoVendasZ4.ListarOle", [](auto& c) { c.PAF().TotalizacaoVendasZ4().ListarOle(); }, "GET",
         paf + "/totalizacaoVendasZ4", "", Amb::NFSe, {}, "application/json", Sem(), "[]"},
        {"PAF.TotalizacaoArquivoZ9.Buscar", [](auto& c) { c.PAF().TotalizacaoArquivoZ9().Buscar(); }, "GET",
         paf + "/totalizacaoArquivoZ9", "dataEmissaoInicio=1899-12-30&dataEmissaoFim=1899-12-30", Amb::NFSe},
        {"PAF.TotalizacaoArquivoZ9.Buscar",
         [](auto& c) { c.PAF().TotalizacaoArquivoZ9().DataEmissaoFim(D(2024, 3, 6)).BuscarOle(); }, "GET",
         paf + "/totalizacaoArquivoZ9", "dataEmissaoInicio=1899-12-30&dataEmissaoFim=2024-03-06", Amb::NFSe},

        // ---- Reinf ----
        {"Reinf.EntidadeLigada.Incluir",
         [](auto& c) {
             // Only the name is set. The body is also expected to carry `tipoLigacao` and
             // `situacao`, which are written from their defaults.
             vq::TVelquarineModeloReinfEntidadeLigada e;
             e.nome("Fundo");
             c.Reinf().EntidadeLigada().Incluir(e);
         },
         "POST", reinf + "/entidadeLigada", "", Amb::Reinf, {}, "application/json",
         Objeto({"nome", "tipoLigacao", "situacao"})},
        {"Reinf.EntidadeLigada.Excluir", [](auto& c) { c.Reinf().EntidadeLigada().Excluir("123"); }, "DELETE",
         reinf + "/entidadeLigada/123", "", Amb::Reinf},
        {"Reinf.EntidadeLigada.Buscar", [](auto& c) { c.Reinf().EntidadeLigada().Buscar("123"); }, "GET",
         reinf + "/entidadeLigada/123", "", Amb::Reinf},
        {"Reinf.EntidadeLigada.Listar", [](auto& c) { c.Reinf().EntidadeLigada().Listar(); }, "GET",
         reinf + "/entidadeLigada", "", Amb::Reinf, {}, "application/json", Sem(), "[]"},
        {"Reinf.EntidadeLigada.ListarDataSet",
         [](auto& c) {
             // The dataset overload must produce exactly the request of the plain Listar row.
             plat::MemoryTable t;
             c.Reinf().EntidadeLigada().Listar(t);
         },
         "GET", reinf + "/entidadeLigada", "", Amb::Reinf, {}, "application/json", Sem(), "[]"},
        {"Reinf.InformeRendimento.Gravar",
         [](auto& c) {
             // The reply carries an id for the call to read after saving. The body is expected to
             // hold only `nome`.
             vq::TVelquarineModeloReinfInformeRendimento i;
             i.nome("Ana");
             c.Reinf().InformeRendimento().Gravar(i);
         },
         "POST", reinf + "/informeRendimento", "", Amb::Reinf, {}, "application/json", Objeto({"nome"}),
         R"({"id": "i1"})"},
        {"Reinf.InformeRendimento.Listar", [](auto& c) { c.Reinf().InformeRendimento().Listar(); }, "GET",
         reinf + "/informeRendimento", "", Amb::Reinf, {}, "application/json", Sem(), "[]"},
        {"Reinf.LancamentoFederal.Gravar",
         [](auto& c) {
             // A model left wholly unset still produces five members in the body, in the order
             // listed. These are the ones written from their defaults.
             vq::TVelquarineModeloReinfLancamentoFederal l;
             c.Reinf().LancamentoFederal().Gravar(l);
         },
         "POST", reinf + "/lancamentoFederal", "", Amb::Reinf, {}, "application/json",
         Objeto({"registro", "indicativoParticipacao", "situacao", "integrado", "pessoaTipoDocumento"})},
        {"Reinf.LancamentoFederal.Excluir", [](auto& c) { c.Reinf().LancamentoFederal().Excluir("l1"); }, "DELETE",
         reinf + "/lancamentoFederal/l1", "", Amb::Reinf},
        {"Reinf.LancamentoFederal.Buscar", [](auto& c) { c.Reinf().LancamentoFederal().Buscar("l1"); }, "GET",
         reinf + "/lancamentoFederal/l1", "", Amb::Reinf},
        {"Reinf.LancamentoFederal.Listar",
         [](auto& c) { c.Reinf().LancamentoFederal().DataEmissaoInicio(D(2024, 3, 1)).Listar(); }, "GET",
         reinf + "/lancamentoFederal", "dataEmissaoInicio=2024-03-01", Amb::Reinf, {}, "application/json", Sem(), "[]"},
        {"Reinf.LancamentoPrevidenciario.Gravar",
         [](auto& c) {
             // As with the federal entry, the unset model is expected to write seven members, in
             // this order.
             vq::TVelquarineModeloReinfLancamentoPrevidenciario l;
             c.Reinf().LancamentoPrevidenciario().Gravar(l);
         },
         "POST", reinf + "/lancamentoPrevidenciario", "", Amb::Reinf, {}, "application/json",
         Objeto({"pessoaTipoDocumento", "registro", "tipoServico", "indicativoCprb", "indicativoObra", "situacao",
                 "integrado"})},
        {"Reinf.LancamentoPrevidenciario.Excluir", [](auto& c) { c.Reinf().LancamentoPrevidenciario().Excluir("l1"); },
         "DELETE", reinf + "/lancamentoPrevidenciario/l1", "", Amb::Reinf},
        {"Reinf.LancamentoPrevidenciario.Buscar", [](auto& c) { c.Reinf().LancamentoPrevidenciario().Buscar("l1"); },
         "GET", reinf + "/lancamentoPrevidenciario/l1", "", Amb::Reinf},
        {"Reinf.LancamentoPrevidenciario.Listar",
         [](auto& c) { c.Reinf().LancamentoPrevidenciario().DataEmissaoFim(D(2024, 3, 31)).Listar(); }, "GET",
         reinf + "/lancamentoPrevidenciario", "dataEmissaoFim=2024-03-31", Amb::Reinf, {}, "application/json", Sem(),
         "[]"},
        {"Reinf.ResumoLancamentos.Listar", [](auto& c) { c.Reinf().ResumoLancamentos().Listar(0, 0); }, "GET",
         reinf + "/resumoLancamentos", "dataApuracaoInicio=1899-12-30&dataApuracaoFim=1899-12-30", Amb::Reinf, {},
         "application/json", Sem(), "[]"},
        {"Reinf.FechamentoReaberturaR2000.Consulta", [](auto& c) { c.Reinf().FechamentoReaberturaR2000().Consulta(2024, 3); },
         "GET", reinf + "/fechamentoR2000/ano/2024/mes/3", "", Amb::Reinf},
        {"Reinf.FechamentoReaberturaR2000.Fechamento",
         [](auto& c) { c.Reinf().FechamentoReaberturaR2000().Fechamento(2024, 12); }, "POST", reinf + "/fechamentoR2000",
         "", Amb::Reinf, {}, "application/json", Exato(R"({"mes":12,"ano":2024})")},
        {"Reinf.FechamentoReaberturaR2000.Reabertura",
         [=](auto& c) { c.Reinf().FechamentoReaberturaR2000().Reabertura(envio(2024, 0)); }, "POST",
         reinf + "/reaberturaR2000", "", Amb::Reinf, {}, "application/json", Exato(R"({"ano":2024})")},
        {"Reinf.FechamentoReaberturaR4000.Consulta", [](auto& c) { c.Reinf().FechamentoReaberturaR4000().Consulta(2024, 10); },
         "GET", reinf + "/fechamentoR4000/ano/2024/mes/10", "", Amb::Reinf},
        {"Reinf.FechamentoReaberturaR4000.Fechamento",
         [=](auto& c) { c.Reinf().FechamentoReaberturaR4000().Fechamento(envio(2024, 12)); }, "POST",
         reinf + "/fechamentoR4000", "", Amb::Reinf, {}, "application/json", Exato(R"({"mes":12,"ano":2024})")},
        {"Reinf.FechamentoReaberturaR4000.Reabertura",
         [](auto& c) { c.Reinf().FechamentoReaberturaR4000().Reabertura(2024, 0); }, "POST", reinf + "/reaberturaR4000",
         "", Amb::Reinf, {}, "application/json", Exato(R"({"ano":2024})")},
        {"Reinf.Transmissao.TransmitirPeriodo", [](auto& c) { c.Reinf().Transmissao().TransmitirPeriodo(2024, 5, "  "); },
         "POST", reinf + "/transmissao", "", Amb::Reinf, {{"filialNumeroDocumento", kAusente}}, "application/json",
         Exato(R"({"mes":5,"ano":2024})")},
        {"Reinf.Transmissao.TransmitirPeriodo",
         [=](auto& c) { c.Reinf().Transmissao().TransmitirPeriodo(envio(2024, 5), "12345678000190"); }, "POST",
         reinf + "/transmissao", "", Amb::Reinf, {{"filialNumeroDocumento", "12345678000190"}}, "application/json",
         Exato(R"({"mes":5,"ano":2024})")},
        {"Reinf.Transmissao.Consultar", [](auto& c) { c.Reinf().Transmissao().Consultar("t1"); }, "GET",
         reinf + "/transmissao/t1", "", Amb::Reinf},
        {"Reinf.Transmissao.Listar", [](auto& c) { c.Reinf().Transmissao().Listar(2024, 2); }, "GET",
         reinf + "/transmissao", "dataInicio=2024-02-01&dataFim=2024-02-29", Amb::Reinf, {}, "application/json", Sem(),
         "[]"},
        {"Reinf.Transmissao.Listar", [](auto& c) { c.Reinf().Transmissao().Listar(0.0, 0.0); }, "GET",
         reinf + "/transmissao", "", Amb::Reinf, {}, "application/json", Sem(), "[]"},
        {"Reinf.Transmissao.LancamentosFederais", [](auto& c) { c.Reinf().Transmissao().LancamentosFederais("t1", "e1"); },
         "GET", reinf + "/transmissao/t1/transmissaoEvento/e1/lancamentoFederal", "", Amb::Reinf, {}, "application/json",
         Sem(), "[]"},
        {"Reinf.Transmissao.LancamentosPrevidenciarios",
         [](auto& c) { c.Reinf().Transmissao().LancamentosPrevidenciarios("t1", "e1"); }, "GET",
         reinf + "/transmissao/t1/transmissaoEvento/e1/lancamentoPrevidenciario", "", Amb::Reinf, {}, "application/json",
         Sem(), "[]"},
        {"Reinf.TransmissaoEvento.Consultar", [](auto& c) { c.Reinf().TransmissaoEvento().Consultar("e1"); }, "GET",
         reinf + "/transmissaoEvento/e1", "", Amb::Reinf},
        {"Reinf.TransmissaoEvento.Excluir", [](auto& c) { c.Reinf().TransmissaoEvento().Excluir("e1"); }, "DELETE",
         reinf + "/transmissaoEvento/e1", "", Amb::Reinf},
        {"Reinf.TransmissaoEvento.LancamentosFederais",
         [](auto& c) { c.Reinf().TransmissaoEvento().LancamentosFederais("e1"); }, "GET",
         reinf + "/transmissaoEvento/e1/lancamentoFederal", "", Amb::Reinf, {}, "application/json", Sem(), "[]"},
        {"Reinf.TransmissaoEvento.LancamentosPrevidenciarios",
         [](auto& c) { c.Reinf().TransmissaoEvento().LancamentosPrevidenciarios("e1"); }, "GET",
         reinf + "/transmissaoEvento/e1/lancamentoPrevidenciario", "", Amb::Reinf, {}, "application/json", Sem(), "[]"},
        {"Reinf.TransmissaoR1000.Incluir", [](auto& c) { c.Reinf().TransmissaoR1000().Incluir(2024, 1); }, "POST",
         reinf + "/transmissaoR1000", "", Amb::Reinf, {}, "application/json", Exato(R"({"mes":1,"ano":2024})")},
        {"Reinf.TransmissaoR1000.Incluir", [=](auto& c) { c.Reinf().TransmissaoR1000().Incluir(envio(2024, 1)); }, "POST",
         reinf + "/transmissaoR1000", "", Amb::Reinf, {}, "application/json", Exato(R"({"mes":1,"ano":2024})")},
        {"Reinf.TransmissaoR1000.Consultar", [](auto& c) { c.Reinf().TransmissaoR1000().Consultar("r1"); }, "GET",
         reinf + "/transmissaoR1000/r1", "", Amb::Reinf},
        {"Reinf.TransmissaoR1000.ConsultarPeriodo", [](auto& c) { c.Reinf().TransmissaoR1000().Consultar(2024, 1, false); },
         "GET", reinf + "/transmissaoR1000/ano/2024/mes/1", "", Amb::Reinf, {{"periodoExato", "false"}}},
        {"Reinf.TransmissaoR1000.Excluir", [](auto& c) { c.Reinf().TransmissaoR1000().Excluir(2024, 1); }, "DELETE",
         reinf + "/transmissaoR1000/ano/2024/mes/1", "", Amb::Reinf},
        {"Reinf.TransmissaoR1000.Excluir", [=](auto& c) { c.Reinf().TransmissaoR1000().Excluir(envio(2024, 11)); },
         "DELETE", reinf + "/transmissaoR1000/ano/2024/mes/11", "", Amb::Reinf},
        {"Reinf.TransmissaoR1000.Importar", [](auto& c) { c.Reinf().TransmissaoR1000().Importar(); }, "POST",
         reinf + "/transmissaoR1000/importacao", "", Amb::Reinf},
    };
}

// Replaces every occurrence of `de` with `por`. The next search starts just after the inserted
// text, so a replacement that itself contains the pattern is not replaced again. `de` must be
// non-empty, since an empty pattern matches at every position.
std::string Substituir(std::string s, const std::string& de, const std::string& por) {
    for (std::size_t at = s.find(de); at != std::string::npos; at = s.find(de, at + por.size())) s.replace(at, de.size(), por);
    return s;
}

}  // namespace

// Runs each `Caso` against the loopback `service` and checks the single request it records. The
// `client` and `service` members come from `CloudTest`.
class SurfaceCoverage : public CloudTest {
protected:
    // Fetches the token once, before any case runs. The per-case façades then draw on the
    // process's token cache instead of requesting a token inside a call. Every request is expected
    // to carry a Bearer value starting `token-1-`.
    SurfaceCoverage() { client.GetToken(); }

    // One façade per call, so that no filter or option of one call reaches the next; the
    // token cache is the process's.
    void Rodar(const Caso& caso, const std::map<Amb, TVQAmbiente>& ambientes) {
        // A new façade for each case, so filters and options such as `App`, `Devolucao` or `Page`
        // set by one call never reach another.
        TVelquarineClient c;
        c.BaseUrl(service.BaseUrl()).IdEmpresa(kEmpresa).Timeout(10000);
        // Every family's environment is set, not just the one the call uses. A request built with
        // another family's builder then carries a different `ambiente` value in at least one pass.
        c.AmbienteNFCe(ambientes.at(Amb::NFCe)).AmbienteNFe(ambientes.at(Amb::NFe)).AmbienteNFSe(ambientes.at(Amb::NFSe));
        c.AmbienteMDe(ambientes.at(Amb::MDe)).AmbienteReinf(ambientes.at(Amb::Reinf));
        // Both the recorded requests and the scripted replies are cleared first. After that, the
        // request log holds only what this case's call sent.
        service.LimparRequisicoes();
        service.LimparRoteiros();
        // Scripts one reply with status 200 and the case's body, so the call can parse its result.
        service.Roteirizar({"", "", {200, caso.resposta}});
        // Turns any exception into a failure. `FAIL()` also returns from `Rodar`, so no checks run
        // on a call that threw.
        try {
            caso.chamar(c);
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }

        const std::vector<fakes::RequisicaoNuvem> feitas = service.Requisicoes();
        // Exactly one request per call. A call that sent none or several stops here, before
        // `feitas[0]` is read.
        ASSERT_EQ(feitas.size(), 1u);
        const fakes::RequisicaoNuvem& r = feitas[0];
        EXPECT_EQ(r.method, caso.metodo);
        // `{E}` in the expected path is replaced with the company id the façade was given.
        EXPECT_EQ(r.path, Substituir(caso.caminho, "{E}", kEmpresa));
        EXPECT_EQ(r.query, caso.query);
        // Report rows must send neither the environment nor a token.
        if (caso.amb == Amb::Nenhum) {
            EXPECT_FALSE(r.HasHeader("ambiente"));
            EXPECT_FALSE(r.HasHeader("Authorization"));
        } else {
            // The header must hold the named family's environment for this pass. The count check
            // catches the header being added twice.
            EXPECT_EQ(r.Header("ambiente"), AmbienteToText(ambientes.at(caso.amb)));
            EXPECT_EQ(r.HeaderCount("ambiente"), 1);
            // Only the prefix is checked; whatever follows `token-1-` is left open.
            EXPECT_TRUE(plat::StartsWith(r.Header("Authorization"), "Bearer token-1-"));
        }
        // Accept must be exactly the case's type and be sent once.
        EXPECT_EQ(r.Header("Accept"), caso.accept);
        EXPECT_EQ(r.HeaderCount("Accept"), 1);
        // Content-Type must appear exactly once on every request, including GETs and DELETEs with
        // no body.
        EXPECT_EQ(r.HeaderCount("Content-Type"), 1);
        // Only the listed headers are checked. `kAusente` turns the check into one of absence.
        for (const auto& [nome, valor] : caso.headers) {
            if (valor == kAusente) {
                EXPECT_FALSE(r.HasHeader(nome)) << nome;
            } else {
                EXPECT_EQ(r.Header(nome), valor) << nome;
                EXPECT_EQ(r.HeaderCount(nome), 1) << nome;
            }
        }
        // The body check follows the expectation's kind, as built by `Sem`, `Exato`, `Objeto` or
        // `Texto`.
        switch (caso.corpo.tipo) {
            case Corpo::Tipo::Nenhum: EXPECT_EQ(r.body, ""); break;
            case Corpo::Tipo::Exato: EXPECT_EQ(r.body, caso.corpo.exato); break;
            case Corpo::Tipo::Objeto:
            case Corpo::Tipo::Texto: {
                // `parse` throws on a body that is not JSON, which gtest reports as a failure of
                // the test.
                const Json j = Json::parse(r.body);
                ASSERT_TRUE(j.is_object()) << r.body;
                // Member names must match both in number and in order.
                EXPECT_EQ(Chaves(j), caso.corpo.chaves) << r.body;
                // For Objeto, re-dumping the parsed body with no indent and ASCII escaping must
                // reproduce it byte for byte. A body like `{"a": 1}` fails because of the space,
                // and so does a raw non-ASCII character.
                if (caso.corpo.tipo == Corpo::Tipo::Objeto) { EXPECT_EQ(r.body, j.dump(-1, ' ', true)); }
                break;
            }
        }
    }
};

// Runs all cases three times with different environment settings, then checks that the cases and
// the operation tables name the same rows.
TEST_F(SurfaceCoverage, EveryOperationSendsWhatItsContractSays) {
    // Three passes with the families' environments set so that any two families differ in
    // one of them: a request built with another family's builder shows.
    const std::map<Amb, int> codigo = {{Amb::NFCe, 1}, {Amb::NFe, 2}, {Amb::NFSe, 3}, {Amb::MDe, 4}, {Amb::Reinf, 5}};
    // Built once, so the NotasComErro range is the same in all three passes.
    const std::vector<Caso> casos = Casos();
    for (int bit = 0; bit < 3; ++bit) {
        std::map<Amb, TVQAmbiente> ambientes;
        for (const auto& [amb, cod] : codigo)
            ambientes[amb] = (cod >> bit) & 1 ? TVQAmbiente::taProducao : TVQAmbiente::taHomologacao;
        for (const Caso& caso : casos) {
            // Forwarded rows have no table name, so the trace labels them `(forwarded)`. The path
            // is added so rows sharing a name can be told apart.
            SCOPED_TRACE((caso.linha.empty() ? std::string("(forwarded)") : caso.linha) + " " + caso.caminho);
            Rodar(caso, ambientes);
        }
    }

    // Every row of these families' tables is exercised by some call above.
    std::set<std::string> exercidas, linhas;
    // Forwarded rows, which have an empty name, are left out. They route to other clients and do
    // not stand for a row of their own.
    for (const Caso& caso : casos)
        if (!caso.linha.empty()) exercidas.insert(caso.linha);
    // Each table's `All()` yields the operations of one family. Their names form the set of rows
    // these cases must cover.
    for (const auto& familia : {vq::nfse::All(), vq::report::All(), vq::nfe::All(), vq::mde::All(), vq::paf::All(),
                                vq::reinf::All()})
        for (const vq::Operation* op : familia) {
            linhas.insert(op->name);
            // Every table row must be exercised by at least one case.
            EXPECT_TRUE(exercidas.count(op->name)) << op->name << " not driven";
        }
    // The reverse check: every name a case gives must exist in some table. This catches a
    // misspelled row name that would otherwise count as coverage.
    for (const std::string& linha : exercidas) EXPECT_TRUE(linhas.count(linha)) << linha << " is no row";
}
