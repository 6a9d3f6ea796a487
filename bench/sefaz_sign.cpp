// Signing, verifying and validating one NFC-e; a thousand notes signed, verified, and
// signed then verified one by one with one facade (the loop must cost no more than the
// two parts, and no certificate file is read again); and, beside our signer, libxmlsec1
// signing the same document with the same key in the same program.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/test_pki.h"
#include "platform/files.h"
#include "platform/format.h"
#include "sefaz/security/dfe_ssl.h"
#include "sefaz/security/dfe_xs_libxml2.h"
#include "sefaz/security/openssl_utils.h"

#ifdef ZQ_HAVE_XMLSEC1
#include "xmlsec_signer.h"
#endif

namespace {

const std::string kSchema = std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe/nfe_v4.00.xsd";

std::string Nfce() {
    std::string xml = plat::ReadFileBytes(std::string(ZQ_SOURCE_DIR) + "/tests/sefaz/data/nfce.xml");
    while (!xml.empty() && (xml.back() == '\n' || xml.back() == '\r')) xml.pop_back();
    return xml;
}

std::unique_ptr<TDFeSSL> NewSigner() {
    const auto& cert = fakes::TestPki::Shared().Company();
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SSLCryptLib(TSSLCryptLib::cryOpenSSL)
        .SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2)
        .ArquivoPFX(cert.pfx)
        .Senha(cert.password);
    ssl->CarregarCertificado();
    return ssl;
}

void BM_Sign_Ours(benchmark::State& state) {
    auto ssl = NewSigner();
    const std::string xml = Nfce();
    for (auto _ : state) benchmark::DoNotOptimize(ssl->Assinar(xml, "NFe", "infNFe"));
}
BENCHMARK(BM_Sign_Ours)->Unit(benchmark::kMicrosecond);

void BM_Verify_Ours(benchmark::State& state) {
    auto ssl = NewSigner();
    const std::string signedXml = ssl->Assinar(Nfce(), "NFe", "infNFe");
    std::string msg;
    for (auto _ : state) {
        if (!ssl->VerificarAssinatura(signedXml, msg, "infNFe")) state.SkipWithError(msg.c_str());
    }
}
BENCHMARK(BM_Verify_Ours)->Unit(benchmark::kMicrosecond);

// A thousand different notes: number and access key change from one to the next.
const std::vector<std::string>& ThousandNotes() {
    static const std::vector<std::string> notes = [] {
        const std::string base = Nfce();
        const std::string key = "35240511222333000181650010000001231123456702";
        std::vector<std::string> out;
        for (int i = 0; i < 1000; ++i) {
            const std::string number = plat::Format("%09d", 1000 + i);
            std::string note = base;
            note.replace(note.find(key), key.size(), key.substr(0, 25) + number + key.substr(34));
            note.replace(note.find("<nNF>123</nNF>"), 14, "<nNF>" + std::to_string(1000 + i) + "</nNF>");
            out.push_back(note);
        }
        return out;
    }();
    return notes;
}

struct Loop {
    bool sign = false, verify = false;
};

// One pass over the thousand notes; verification takes the signed note of the same pass,
// or, verifying alone, the note signed beforehand.
void RunThousand(benchmark::State& state, TDFeSSL& ssl, const std::vector<std::string>& signedBefore, Loop loop) {
    const auto& notes = ThousandNotes();
    std::string msg;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const std::string& xml = loop.sign ? ssl.Assinar(notes[i], "NFe", "infNFe") : signedBefore[i];
        if (loop.verify && !ssl.VerificarAssinatura(xml, msg, "infNFe")) state.SkipWithError(msg.c_str());
        benchmark::DoNotOptimize(xml);
    }
}

// The certificate is read once, before the first note; the counter shows every read after.
void Thousand(benchmark::State& state, Loop loop) {
    auto ssl = NewSigner();
    std::vector<std::string> signedBefore;
    for (const auto& note : ThousandNotes()) signedBefore.push_back(ssl->Assinar(note, "NFe", "infNFe"));
    const std::uint64_t loads = sefaz::sec::Pkcs12Loads();
    for (auto _ : state) RunThousand(state, *ssl, signedBefore, loop);
    state.counters["pfx_reads"] = static_cast<double>(sefaz::sec::Pkcs12Loads() - loads);
    state.counters["per_note"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_Thousand_SignAlone(benchmark::State& state) { Thousand(state, {true, false}); }
void BM_Thousand_VerifyAlone(benchmark::State& state) { Thousand(state, {false, true}); }
void BM_Thousand_SignThenVerify(benchmark::State& state) { Thousand(state, {true, true}); }
BENCHMARK(BM_Thousand_SignAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thousand_VerifyAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thousand_SignThenVerify)->Unit(benchmark::kMillisecond);

// The three passes side by side in each iteration, so that a busy machine weighs on all
// of them alike: `ratio` is the loop's time over the sum of the two parts (at most 1.1).
void BM_Thousand_LoopOverParts(benchmark::State& state) {
    auto ssl = NewSigner();
    std::vector<std::string> signedBefore;
    for (const auto& note : ThousandNotes()) signedBefore.push_back(ssl->Assinar(note, "NFe", "infNFe"));
    const std::uint64_t loads = sefaz::sec::Pkcs12Loads();
    using Clock = std::chrono::steady_clock;
    double sign = 0, verify = 0, both = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        RunThousand(state, *ssl, signedBefore, {true, false});
        auto t1 = Clock::now();
        RunThousand(state, *ssl, signedBefore, {false, true});
        auto t2 = Clock::now();
        RunThousand(state, *ssl, signedBefore, {true, true});
        auto t3 = Clock::now();
        sign += std::chrono::duration<double>(t1 - t0).count();
        verify += std::chrono::duration<double>(t2 - t1).count();
        both += std::chrono::duration<double>(t3 - t2).count();
    }
    const double notes = static_cast<double>(state.iterations()) * 1000;
    state.counters["sign_us"] = sign / notes * 1e6;
    state.counters["verify_us"] = verify / notes * 1e6;
    state.counters["loop_us"] = both / notes * 1e6;
    state.counters["ratio"] = both / (sign + verify);
    state.counters["pfx_reads"] = static_cast<double>(sefaz::sec::Pkcs12Loads() - loads);
}
BENCHMARK(BM_Thousand_LoopOverParts)->Unit(benchmark::kMillisecond)->Iterations(3);

void Validate(benchmark::State& state, bool reuse) {
    auto ssl = NewSigner();
    const std::string signedXml = ssl->Assinar(Nfce(), "NFe", "infNFe");
    dynamic_cast<TDFeSSLXmlSignLibXml2&>(ssl->SSLXmlSignClass()).ReutilizarSchemas(reuse);
    std::string msg;
    for (auto _ : state) {
        if (!ssl->Validar(signedXml, kSchema, msg)) state.SkipWithError(msg.c_str());
    }
}
void BM_Validate_SchemaReused(benchmark::State& state) { Validate(state, true); }
void BM_Validate_SchemaParsedEachTime(benchmark::State& state) { Validate(state, false); }
BENCHMARK(BM_Validate_SchemaReused)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Validate_SchemaParsedEachTime)->Unit(benchmark::kMicrosecond);

#ifdef ZQ_HAVE_XMLSEC1
void BM_Sign_Xmlsec1(benchmark::State& state) {
    static bench::XmlsecSigner signer;
    const std::string xml = Nfce();
    // Both signers produce a signature that our verification accepts.
    auto ssl = NewSigner();
    std::string msg;
    if (!ssl->VerificarAssinatura(signer.Sign(xml), msg, "infNFe")) state.SkipWithError(msg.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(signer.Sign(xml));
}
BENCHMARK(BM_Sign_Xmlsec1)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
