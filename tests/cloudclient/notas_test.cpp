#include "cloudclient/tables/notas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cloudclient/tables/nfce.h"
#include "cloudclient/tables/nfe.h"

using namespace vq;

namespace {

std::string Texto(const std::vector<Param>& params) {
    std::string s;
    for (const Param& p : params) s += p.name + "=" + p.value + "/" + std::to_string(int(p.when)) + ";";
    return s;
}

// Every member of a row but its name and builder, which a family sets apart by design.
const std::vector<std::pair<std::string, std::function<std::string(const Operation&)>>> kCampos = {
    {"required",
     [](const Operation& o) {
         std::string s;
         for (const Required& r : o.required) s += r.argument + "=" + r.message + ";";
         return s;
     }},
    {"verb", [](const Operation& o) { return std::to_string(int(o.verb)); }},
    {"path", [](const Operation& o) { return o.path; }},
    {"query", [](const Operation& o) { return Texto(o.query); }},
    {"headers", [](const Operation& o) { return Texto(o.headers); }},
    {"accept", [](const Operation& o) { return o.accept; }},
    {"body", [](const Operation& o) { return std::to_string(int(o.body)) + o.bodyFormat; }},
    {"result", [](const Operation& o) { return std::to_string(int(o.result)); }},
    {"emptyGivesDefault", [](const Operation& o) { return std::to_string(o.emptyGivesDefault); }},
    {"absentGivesDefault", [](const Operation& o) { return std::to_string(o.absentGivesDefault); }},
    {"idMember", [](const Operation& o) { return o.idMember + std::to_string(o.idOptional); }},
    {"tabela", [](const Operation& o) { return std::to_string(reinterpret_cast<std::uintptr_t>(o.tabela)); }},
    {"fixedTimeoutMs", [](const Operation& o) { return std::to_string(o.fixedTimeoutMs); }},
    {"noToken", [](const Operation& o) { return std::to_string(o.noToken); }},
    {"send", [](const Operation& o) { return std::to_string(int(o.target)) + std::to_string(int(o.send)); }},
    {"requestBeforePath", [](const Operation& o) { return std::to_string(o.requestBeforePath); }},
};

// The NF-e name or path as its NFC-e twin writes it.
std::string NaNFCe(std::string s) {
    for (const auto& [nfe, nfce] : std::vector<std::pair<std::string, std::string>>{
             {"NFe.", "NFCe."}, {"ChaveNFe", "ChaveNFCe"}, {"nfe/v1/", "nfce/v1/"}, {"/nfe", "/nfce"}})
        for (std::size_t at = s.find(nfe); at != std::string::npos; at = s.find(nfe, at + nfce.size()))
            s.replace(at, nfe.size(), nfce);
    return s;
}

}  // namespace

// Each NF-e row with an NFC-e twin is that row on the NF-e paths with the NF-e builder, but
// for the differences the two families declare: a row that drifts from its twin, or a family
// choice that reaches rows it should not, shows here.
TEST(NotaRows, NFeRowsAreTheirNFCeTwinsButForTheDeclaredDifferences) {
    const std::map<std::string, std::set<std::string>> declaradas = {
        {"NFCe.NotaFiscal.List", {"query"}},     // NF-e filters on returns
        {"NFCe.NotaFiscal.ListOle", {"query"}},  // likewise
        {"NFCe.NotaFiscal.ConsultarChaveNFCe", {"requestBeforePath"}},
        {"NFCe.NotaFiscal.Danfe", {"path"}},  // NFC-e reads the print service
        {"NFCe.NotaFiscal.XmlDestinatario", {"path", "requestBeforePath"}},
        {"NFCe.NotaFiscal.Enviar", {"headers"}},  // NFC-e says whether it was issued offline
    };
    const std::set<std::string> soNFe = {"NFe.NotaFiscal.EnviarCCe", "NFe.NotaFiscal.EnviarDevolucao"};
    std::map<std::string, const Operation*> nfce;
    for (const Operation* op : vq::nfce::All()) {
        EXPECT_EQ(op->builder, Builder::NFCe) << op->name;
        nfce[op->name] = op;
    }
    for (const Operation* nfe : vq::nfe::All()) {
        EXPECT_EQ(nfe->builder, Builder::NFe) << nfe->name;
        const auto gemea = nfce.find(NaNFCe(nfe->name));
        if (soNFe.count(nfe->name)) {
            EXPECT_EQ(gemea, nfce.end()) << nfe->name;
            continue;
        }
        ASSERT_NE(gemea, nfce.end()) << nfe->name << " has no NFC-e twin";
        std::set<std::string> diferentes;
        for (const auto& [campo, valor] : kCampos) {
            const std::string deNFe = campo == "path" ? NaNFCe(valor(*nfe)) : valor(*nfe);
            if (deNFe != valor(*gemea->second)) diferentes.insert(campo);
        }
        const auto declarada = declaradas.find(gemea->first);
        EXPECT_EQ(diferentes, declarada == declaradas.end() ? std::set<std::string>{} : declarada->second)
            << gemea->first;
    }
}
