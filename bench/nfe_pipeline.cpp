// The per-note road of a note the program takes in and sends on, on one core: its text read
// into the model, the model written, the writer's document signed and validated against the
// official schema where it stands, for the 5-item NFC-e; the same road through the text
// (written out, parsed to sign, parsed again to validate); each stage alone, so that their
// shares show; and the anchors it is read against in the same run: the RSA-2048 signature
// alone (the floor of any signer), our signature of the note's text, and libxmlsec1's. The
// whole road of the program, through the emitter component's notes collection, beside them;
// and a note followed by 5 MB of declarations beside one followed by 5 MB of comments.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "fakes/test_pki.h"
#include "nfe/reader/nfe_xml_reader.h"
#include "nfe/writer/nfe_xml_writer.h"
#include "nfe/writer/notas_sinteticas.h"
#include "sefaz/component/nfe_componente.h"
#include "nfe/xml/xml_document.h"
#include "sefaz/component/nfe_notas_fiscais.h"
#include "sefaz/security/dfe_ssl.h"

#include "ancora.h"

#ifdef ZQ_HAVE_XMLSEC1
#include "xmlsec_signer.h"
#endif

namespace {

const std::string kSchema = std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe/nfe_v4.00.xsd";

// The 5-item NFC-e as our writer writes it, unsigned.
const std::string& Entrada() {
    static const std::string texto = [] {
        nfe::nota::TNFe nfe;
        notas::NFCe(nfe, 5);
        TNFeXmlWriter w(nfe);
        w.GerarXml();
        return w.Document().Xml();
    }();
    return texto;
}

TDFeSSL& Assinador() {
    static const std::unique_ptr<TDFeSSL> ssl = [] {
        const auto& cert = fakes::TestPki::Shared().Company();
        auto s = std::make_unique<TDFeSSL>();
        s->SSLCryptLib(TSSLCryptLib::cryOpenSSL).SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        s->ArquivoPFX(cert.pfx).Senha(cert.password);
        s->CarregarCertificado();
        return s;
    }();
    return *ssl;
}

void Ler(const std::string& xml, nfe::nota::TNFe& nfe) {
    TNFeXmlReader leitor(&nfe);
    leitor.Arquivo(xml);
    leitor.LerXml();
}

std::string Escrever(nfe::nota::TNFe& nfe) {
    TNFeXmlWriter w(nfe);
    w.GerarXml();
    return w.Document().Xml();
}

void PorNota(benchmark::State& state) {
    state.counters["notas/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["us/nota"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The road as the notes collection takes it: the writer's document signed and validated in
// memory, its signed text the one thing written out.
void BM_LerEscreverAssinarValidar(benchmark::State& state) {
    const notas::FusoFixo fuso;
    TDFeSSL& ssl = Assinador();
    std::string erro;
    for (auto _ : state) {
        nfe::nota::TNFe nfe;
        Ler(Entrada(), nfe);
        TNFeXmlWriter w(nfe);
        w.GerarXml();
        const std::string assinada = ssl.AssinarDocumento(w.Document(), "NFe", "infNFe");
        if (!ssl.ValidarDocumento(w.Document(), kSchema, erro)) state.SkipWithError(erro.c_str());
        benchmark::DoNotOptimize(assinada.data());
    }
    PorNota(state);
}
BENCHMARK(BM_LerEscreverAssinarValidar)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// The same road through the text: written out, parsed to be signed, the signed text
// parsed again to be validated.
void BM_LerEscreverAssinarValidar_PeloTexto(benchmark::State& state) {
    const notas::FusoFixo fuso;
    TDFeSSL& ssl = Assinador();
    std::string erro;
    for (auto _ : state) {
        nfe::nota::TNFe nfe;
        Ler(Entrada(), nfe);
        const std::string assinada = ssl.Assinar(Escrever(nfe), "NFe", "infNFe");
        if (!ssl.Validar(assinada, kSchema, erro)) state.SkipWithError(erro.c_str());
    }
    PorNota(state);
}
BENCHMARK(BM_LerEscreverAssinarValidar_PeloTexto)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// The road as the program takes it: the note's text loaded into the notes collection of
// the emitter component (SP homologation, NFC-e 4.00, the company's certificate and CSC),
// signed (written, signed, given its QR code, written again) and validated.
void Configurar(TIbiraNFe& componente) {
    const auto& cert = fakes::TestPki::Shared().Company();
    TConfiguracoesNFe& conf = componente.Configuracoes();
    conf.Geral().SSLLib(TSSLLib::libOpenSSL);
    conf.Geral().ModeloDF(TpcnModeloDF::moNFCe).VersaoDF(TpcnVersaoDF::ve400);
    conf.Geral().Salvar(false);
    conf.Geral().IdCSC("1").CSC("A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6");
    conf.Arquivos().Salvar(false);
    conf.Arquivos().PathSchemas(std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe/");
    conf.WebServices().UF("SP");
    conf.WebServices().Ambiente(TIbiraTipoAmbiente::taHomologacao);
    conf.Certificados().ArquivoPFX(cert.pfx);
    conf.Certificados().Senha(cert.password);
}

void BM_NotasFiscais_CarregarAssinarValidar(benchmark::State& state) {
    TIbiraNFe componente;
    Configurar(componente);
    TNotasFiscais& notas = componente.NotasFiscais();
    for (auto _ : state) {
        notas.Clear();
        notas.LoadFromString(Entrada());
        notas.Assinar();
        notas.Validar();
        benchmark::DoNotOptimize(notas.Items(0).XMLAssinado().data());
    }
    PorNota(state);
}
BENCHMARK(BM_NotasFiscais_CarregarAssinarValidar)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// A note followed by as much as puts the text just under the 5 MB it may hold of what holds
// no further note, loaded into the notes collection: 8-byte XML declarations (argument 1)
// beside 8-byte comments (0), each gone through a bounded number of times, whatever the number
// of forms an end tag is looked for in; the anchors measured in the same run are the note
// alone (`ms_nota`) and one memchr over the same text for a byte it does not hold
// (`ms_memchr`), the least a pass over it costs.
void BM_NotasFiscais_NotaSeguidaDe(benchmark::State& state) {
    TIbiraNFe componente;
    Configurar(componente);
    TNotasFiscais& notas = componente.NotasFiscais();
    const std::string peca = state.range(0) ? "<?xml ?>" : "<!-- -->";
    std::string texto = Entrada();
    while (texto.size() + peca.size() <= nfe::xml::kTamanhoMaximoXml) texto += peca;
    const auto carregar = [&notas](const std::string& t) {
        notas.Clear();
        notas.LoadFromString(t);
        return notas.Count();
    };
    static const double ancora = bench::MediaUs([&] { return carregar(Entrada()); }) / 1000;
    static std::map<std::int64_t, double> umaPassada;
    if (!umaPassada.count(state.range(0)))
        umaPassada[state.range(0)] =
            bench::MediaUs([&] { return std::memchr(texto.data(), '\x01', texto.size()); }) / 1000;
    int lidas = 0;
    for (auto _ : state) {
        lidas = carregar(texto);
        benchmark::DoNotOptimize(lidas);
    }
    if (lidas != 1) state.SkipWithError("the note was not loaded alone");
    state.counters["ms_nota"] = ancora;
    state.counters["ms_memchr"] = umaPassada[state.range(0)];
    state.counters["MB"] = static_cast<double>(texto.size()) / (1024.0 * 1024.0);
    state.SetLabel(state.range(0) ? "declarations" : "comments");
}
BENCHMARK(BM_NotasFiscais_NotaSeguidaDe)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A lot (an enviNFe) of state.range(0) small notes of about 480 bytes each (500, 2,000 and
// 8,000 notes: 0.24, 0.96 and 3.8 MB), loaded into the notes collection: the lot is parsed once
// and each note cut out where that parse found it, so the time per note (`us_nota`) stays flat;
// `us_nota_1` is the anchor measured in the same run, a lot of one note.
std::string Lote(int notas) {
    std::string t = "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><idLote>1</idLote>";
    for (int i = 1; i <= notas; ++i)
        t += "<NFe><infNFe Id=\"NFe" + std::to_string(i) + "\" versao=\"4.00\"><ide><nNF>" + std::to_string(i) +
             "</nNF></ide><infAdic><infCpl>" + std::string(400, 'x') + "</infCpl></infAdic></infNFe></NFe>";
    return t + "</enviNFe>";
}
void BM_NotasFiscais_Lote(benchmark::State& state) {
    TIbiraNFe componente;
    Configurar(componente);
    TNotasFiscais& notas = componente.NotasFiscais();
    const int quantas = static_cast<int>(state.range(0));
    const std::string texto = Lote(quantas);
    const auto carregar = [&notas](const std::string& t) {
        notas.Clear();
        notas.LoadFromString(t);
        return notas.Count();
    };
    static const double ancora = bench::MediaUs([&, um = Lote(1)] { return carregar(um); });
    int lidas = 0;
    for (auto _ : state) {
        lidas = carregar(texto);
        benchmark::DoNotOptimize(lidas);
    }
    if (lidas != quantas) state.SkipWithError("not every note of the lot was loaded");
    state.counters["us_nota"] = bench::UsPorUnidade(state, quantas);
    state.counters["us_nota_1"] = ancora;
    state.counters["MB"] = static_cast<double>(texto.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_NotasFiscais_Lote)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_Ler(benchmark::State& state) {
    for (auto _ : state) {
        nfe::nota::TNFe nfe;
        Ler(Entrada(), nfe);
        benchmark::DoNotOptimize(nfe.Det.Count());
    }
}
BENCHMARK(BM_Ler)->Unit(benchmark::kMicrosecond);

// A new writer over the note read, as the notes collection writes a note it loaded.
void BM_Escrever(benchmark::State& state) {
    const notas::FusoFixo fuso;
    nfe::nota::TNFe nfe;
    Ler(Entrada(), nfe);
    for (auto _ : state) benchmark::DoNotOptimize(Escrever(nfe));
}
BENCHMARK(BM_Escrever)->Unit(benchmark::kMicrosecond);

// Anchor: our signature of the note's text (parse, sign, write out).
void BM_Assinar(benchmark::State& state) {
    TDFeSSL& ssl = Assinador();
    for (auto _ : state) benchmark::DoNotOptimize(ssl.Assinar(Entrada(), "NFe", "infNFe"));
}
BENCHMARK(BM_Assinar)->Unit(benchmark::kMicrosecond);

void BM_Validar(benchmark::State& state) {
    TDFeSSL& ssl = Assinador();
    const std::string assinada = ssl.Assinar(Entrada(), "NFe", "infNFe");
    std::string erro;
    for (auto _ : state)
        if (!ssl.Validar(assinada, kSchema, erro)) state.SkipWithError(erro.c_str());
}
BENCHMARK(BM_Validar)->Unit(benchmark::kMicrosecond);

// Anchor: the RSA-2048 PKCS#1 v1.5 signature of a SHA-1 digest with the same key, alone.
void BM_AssinaturaRSA2048(benchmark::State& state) {
    const auto& cert = fakes::TestPki::Shared().Company();
    std::FILE* f = std::fopen(cert.keyPem.c_str(), "rb");
    if (!f) throw std::runtime_error("chave de teste");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr),
                                                            EVP_PKEY_free);
    std::fclose(f);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    EVP_PKEY_CTX_free);
    if (!key || !ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) != 1)
        throw std::runtime_error("RSA");
    unsigned char digest[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    unsigned char sig[512];
    for (auto _ : state) {
        std::size_t len = sizeof sig;
        if (EVP_PKEY_sign(ctx.get(), sig, &len, digest, sizeof digest) != 1) state.SkipWithError("RSA");
        benchmark::DoNotOptimize(sig);
    }
}
BENCHMARK(BM_AssinaturaRSA2048)->Unit(benchmark::kMicrosecond);

#ifdef ZQ_HAVE_XMLSEC1
// Anchor: libxmlsec1 signing the same text with the same key.
void BM_AssinarXmlsec1(benchmark::State& state) {
    static bench::XmlsecSigner signer;
    for (auto _ : state) benchmark::DoNotOptimize(signer.Sign(Entrada()));
}
BENCHMARK(BM_AssinarXmlsec1)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
