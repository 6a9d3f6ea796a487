/*
 * Plays an NF-e authorising authority over HTTPS for tests, answering the authorization and
 * protocol-query SOAP posts with XML built by hand. Notes are kept in memory by access key and,
 * when a notes file is configured, the whole file is rewritten after each change. Each request
 * first takes the next script queued for its operation, which can force a fault, an empty or
 * non-XML body, a hang, a rejection or a mismatched key; otherwise the note is stored or looked
 * up. Protocol numbers come from one sequence that continues past the highest number among the
 * notes known. One mutex guards the notes, the script queues, the sequence and the stop flag.
 */
#include "sefaz_autorizadora.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <stdexcept>

#include "platform/base64.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/text.h"
#include "test_pki.h"

namespace fakes {

namespace {

constexpr const char* kNsNFe = "http://www.portalfiscal.inf.br/nfe";
constexpr const char* kNsDsig = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kWsdlAutorizacao = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4";
constexpr const char* kWsdlConsulta = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeConsultaProtocolo4";
constexpr const char* kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
// Fixed justification written into every cancellation event, so a signed event rebuilt for the
// same note is byte-for-byte the same each time.
constexpr const char* kXJust = "Cancelamento registrado pela autoridade de teste";

// Escapes exactly &, <, > and carriage return, the set canonical XML escapes in text. Text written
// with it is therefore already in canonical form, which Assinar relies on when it digests the text
// as written. Quotes are left as they are, so it is for element text only, not attribute values.
std::string Escapar(std::string_view texto) {
    std::string out;
    for (char c : texto) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#xD;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Elemento(const std::string& nome, const std::string& texto) {
    return "<" + nome + ">" + Escapar(texto) + "</" + nome + ">";
}

// The text of the first <nome>...</nome> at or after `de`; empty when absent.
std::string Conteudo(const std::string& xml, const std::string& nome, std::size_t de = 0) {
    const std::string abre = "<" + nome + ">";
    const std::size_t a = xml.find(abre, de);
    if (a == std::string::npos) return {};
    const std::size_t b = xml.find("</" + nome + ">", a);
    return b == std::string::npos ? std::string() : xml.substr(a + abre.size(), b - a - abre.size());
}

// The position of the start tag <nome ...> or <nome>, npos when absent.
std::size_t InicioElemento(const std::string& xml, const std::string& nome) {
    // A hit counts only when the name is followed by a space or '>'. This skips longer names that
    // merely begin with it, such as "<NFeX>" when looking for "NFe". Each miss resumes the search
    // one character further on.
    for (std::size_t p = xml.find("<" + nome); p != std::string::npos; p = xml.find("<" + nome, p + 1)) {
        const std::size_t depois = p + 1 + nome.size();
        if (depois < xml.size() && (xml[depois] == ' ' || xml[depois] == '>')) return p;
    }
    return std::string::npos;
}

// Brasília time, as the authority writes it.
std::string Agora() {
    // Fixed offset of three hours with no daylight saving. For example, 15:00:00 UTC is written as
    // "...T12:00:00-03:00".
    const std::time_t t = std::time(nullptr) - 3 * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S-03:00", &tm);
    return buf;
}

std::string Envelope(const std::string& wsdl, const std::string& resultado, bool prefixo) {
    // With prefixo the result element is written as ns2:nfeResultMsg with a prefixed namespace.
    // Without it, the element declares a default namespace, so clients can be tested against both
    // spellings of the same answer.
    const std::string abre = prefixo ? "<ns2:nfeResultMsg xmlns:ns2=\"" + wsdl + "\">"
                                     : "<nfeResultMsg xmlns=\"" + wsdl + "\">";
    const std::string fecha = prefixo ? "</ns2:nfeResultMsg>" : "</nfeResultMsg>";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<soap:Body>" +
           abre + resultado + fecha + "</soap:Body></soap:Envelope>";
}

std::string FalhaSoap(const std::string& motivo) {
    // A SOAP 1.2 fault with the Receiver code and the escaped reason text, used for malformed
    // requests and the Falha500 scenario.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault>"
           "<soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code>"
           "<soap:Reason><soap:Text xml:lang=\"pt-BR\">" +
           Escapar(motivo) + "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
}

struct EvpPkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// The certificate and key that sign the events.
struct Assinante {
    std::unique_ptr<EVP_PKEY, EvpPkeyFree> chave;
    std::string certificadoBase64;

    // Reads the unencrypted PEM key first, then the certificate. If either fails to parse, the
    // certificate is freed and an error is thrown. The certificate is kept only as Base64 DER,
    // which is the form an X509Certificate element needs.
    void Carregar(const std::string& certPem, const std::string& keyPem) {
        BIO* bio = BIO_new_file(keyPem.c_str(), "r");
        if (!bio) throw std::runtime_error("fake SEFAZ: cannot read " + keyPem);
        chave.reset(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
        BIO_free(bio);
        bio = BIO_new_file(certPem.c_str(), "r");
        if (!bio) throw std::runtime_error("fake SEFAZ: cannot read " + certPem);
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        if (!chave || !cert) {
            X509_free(cert);
            throw std::runtime_error("fake SEFAZ: invalid signing certificate or key");
        }
        unsigned char* der = nullptr;
        const int n = i2d_X509(cert, &der);
        certificadoBase64 = plat::Base64Encode(std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(n)));
        OPENSSL_free(der);
        X509_free(cert);
    }

    // Uses the usual two-call EVP pattern. The first call with a null buffer gives the largest
    // signature size; the second signs and sets n to the real length, to which the buffer is
    // trimmed. Any failure leaves out empty and throws, so callers never get an empty signature.
    std::string RsaSha1(const std::string& dados) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        std::size_t n = 0;
        std::string out;
        if (EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, chave.get()) == 1 &&
            EVP_DigestSign(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(dados.data()), dados.size()) == 1) {
            out.resize(n);
            if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                               reinterpret_cast<const unsigned char*>(dados.data()), dados.size()) != 1)
                out.clear();
            out.resize(n);
        }
        EVP_MD_CTX_free(ctx);
        if (out.empty()) throw std::runtime_error("fake SEFAZ: signing failed");
        return out;
    }

    // An enveloped XML-DSig signature (C14N 1.0, RSA-SHA1) of the element whose canonical
    // form is given. The texts are written in canonical form already, so the canonical
    // SignedInfo is the written one with the signature namespace declared on it.
    std::string Assinar(const std::string& canonicoReferencia, const std::string& id) const {
        // Base64 of the SHA-1 of the referenced element's canonical bytes; it becomes the
        // DigestValue inside SignedInfo.
        const std::string digest = plat::Base64Encode(plat::Sha1(canonicoReferencia));
        const std::string corpo =
            std::string("<CanonicalizationMethod Algorithm=\"") + kC14N +
            "\"></CanonicalizationMethod><SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\">"
            "</SignatureMethod><Reference URI=\"#" + id + "\"><Transforms><Transform Algorithm=\"" + kNsDsig +
            "enveloped-signature\"></Transform><Transform Algorithm=\"" + kC14N + "\"></Transform></Transforms>"
            "<DigestMethod Algorithm=\"" + kNsDsig + "sha1\"></DigestMethod><DigestValue>" + digest +
            "</DigestValue></Reference>";
        // The SignedInfo that is signed carries the signature namespace itself. As a canonical
        // subset, it picks up the default namespace that the enclosing Signature element declares,
        // even though the written SignedInfo has no attribute.
        const std::string valor =
            plat::Base64Encode(RsaSha1(std::string("<SignedInfo xmlns=\"") + kNsDsig + "\">" + corpo + "</SignedInfo>"));
        return std::string("<Signature xmlns=\"") + kNsDsig + "\"><SignedInfo>" + corpo +
               "</SignedInfo><SignatureValue>" + valor + "</SignatureValue><KeyInfo><X509Data><X509Certificate>" +
               certificadoBase64 + "</X509Certificate></X509Data></KeyInfo></Signature>";
    }
};

// The authority's own certificate of the test PKI, made once per process.
const IssuedCert& CertificadoPadraoDaAutoridade() {
    // Function-local statics with a lock, so concurrent constructors issue the certificate once.
    // An empty certPem means it has not been issued yet. The returned reference stays valid for
    // the rest of the process.
    static std::mutex mutex;
    static IssuedCert cert;
    std::lock_guard<std::mutex> lock(mutex);
    if (cert.certPem.empty())
        cert = TestPki::Shared().Issue(IcpBrasilCompanySpec("SECRETARIA DA FAZENDA TESTE", "46377222000129"));
    return cert;
}

// An infEvento group whose children are given (already canonical), in the NF-e namespace.
struct GrupoAssinado {
    std::string id, filhos;
    std::string Texto(const Assinante& a, const std::string& raiz, const std::string& versao) const {
        // In the output infEvento inherits the NF-e namespace from the enclosing procEventoNFe.
        // Its canonical form therefore has to declare that namespace explicitly, or the digest
        // would not match what a verifier computes.
        const std::string canonico =
            std::string("<infEvento xmlns=\"") + kNsNFe + "\" Id=\"" + id + "\">" + filhos + "</infEvento>";
        // The Signature goes after infEvento, inside the root, making it an enveloped signature of
        // that group.
        return "<" + raiz + " versao=\"" + versao + "\"><infEvento Id=\"" + id + "\">" + filhos + "</infEvento>" +
               a.Assinar(canonico, id) + "</" + raiz + ">";
    }
};

}  // namespace

struct SefazAutorizadora::Impl {
    ConfiguracaoSefaz conf;
    Assinante assinante;
    // Guards notas, both script queues, sequencia and parando; handlers run on server threads, and
    // test code calls in from its own thread.
    mutable std::mutex mutex;
    std::condition_variable parada;
    bool parando = false;
    std::map<std::string, NotaSefaz> notas;
    std::deque<RoteiroSefaz> roteiroAutorizacao, roteiroConsulta;
    // The last sequence used; NovoNumero increments it first, so the first number of a fresh
    // service ends in 0000000001.
    long long sequencia = 0;
    // Declared last: it stops (and stops calling back) before anything above goes.
    std::unique_ptr<HttpsServer> servidor;

    // 15 digits: a type digit, the state, the year and a sequence.
    std::string NovoNumero(char tipo, const std::string& cUF) {
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char ano[8];
        std::strftime(ano, sizeof ano, "%y", &tm);
        // Example: type '1', cUF "35", year digits YY and sequence 7 give "135YY0000000007", that
        // is 1 + 2 + 2 + 10 digits. Callers must hold the mutex because the sequence is shared.
        return std::string(1, tipo) + cUF + ano + plat::ZeroFill(std::to_string(++sequencia), 10);
    }

    // New numbers follow the highest sequence of a note known, so that a protocol is never
    // given twice, also across restarts over the same file.
    void SeguirNumeros(const NotaSefaz& n) {
        // The sequence is the part after the first five digits (type, state, year). Numbers that
        // are not exactly 15 digits, including empty ones, are ignored.
        for (const std::string& numero : {n.nProt, n.nProtCancelamento})
            if (numero.size() == 15 && plat::IsAllDigits(numero))
                sequencia = std::max(sequencia, std::stoll(numero.substr(5)));
    }

    void Persistir() {
        // Without a notes file, changes live only in memory. With one, the whole set is rewritten
        // on every call, in key order. Callers hold the mutex while it reads notas.
        if (conf.arquivoNotas.empty()) return;
        std::vector<NotaSefaz> lista;
        for (const auto& [k, n] : notas) lista.push_back(n);
        GravarArquivoNotas(conf.arquivoNotas, lista);
    }

    RoteiroSefaz Proximo(std::deque<RoteiroSefaz>& fila) {
        std::lock_guard<std::mutex> lock(mutex);
        // An empty queue yields a default-constructed script, so requests made without scripting
        // get the ordinary behaviour.
        if (fila.empty()) return {};
        RoteiroSefaz r = fila.front();
        fila.pop_front();
        return r;
    }

    // The answers that do not depend on the operation; true when one was given.
    bool RespostaEspecial(const RoteiroSefaz& r, FakeResponse& res) {
        // Only Falha500 changes the status. Vazia and NaoXml keep whatever status res already had.
        switch (r.cenario) {
            case CenarioSefaz::Falha500:
                res.status = 500;
                res.body = FalhaSoap("Erro interno no servidor de teste");
                return true;
            case CenarioSefaz::Vazia:
                res.body.clear();
                return true;
            case CenarioSefaz::NaoXml:
                res.contentType = "text/plain; charset=utf-8";
                res.body = "Serviço temporariamente indisponível. Tente novamente mais tarde.";
                return true;
            case CenarioSefaz::ResultadoInvalido:
                // Uses the authorization namespace in both handlers. The result holds plain text
                // instead of a retEnviNFe or retConsSitNFe element.
                res.body = Envelope(kWsdlAutorizacao, "Servico em manutencao programada; tente mais tarde",
                                    r.prefixoNoResultado);
                return true;
            case CenarioSefaz::Travar: {
                std::unique_lock<std::mutex> lock(mutex);
                // Waits up to travarMs or until Parar. When stopped, it returns true and the
                // answer is left as it is. When the time runs out, it returns false and the
                // request is then processed normally.
                parada.wait_for(lock, std::chrono::milliseconds(r.travarMs), [this] { return parando; });
                return parando;
            }
            default:
                return false;
        }
    }

    std::string ProtNFe(const std::string& tpAmb, const std::string& chave, const std::string& dhRecbto,
                        const std::string& nProt, const std::string& digVal, int cStat, const std::string& xMotivo) {
        // nProt and digVal are left out when empty, as they are in rejections, and the Id
        // attribute appears only with a protocol number ("ID" followed by it).
        std::string infProt = Elemento("tpAmb", tpAmb) + Elemento("verAplic", conf.verAplic) + Elemento("chNFe", chave) +
                              Elemento("dhRecbto", dhRecbto);
        if (!nProt.empty()) infProt += Elemento("nProt", nProt);
        if (!digVal.empty()) infProt += Elemento("digVal", digVal);
        infProt += Elemento("cStat", std::to_string(cStat)) + Elemento("xMotivo", xMotivo);
        const std::string id = nProt.empty() ? std::string() : " Id=\"ID" + nProt + "\"";
        return "<protNFe versao=\"4.00\"><infProt" + id + ">" + infProt + "</infProt></protNFe>";
    }

    void Autorizacao(const FakeRequest& req, FakeResponse& res) {
        // The script is taken before the body is checked, so a malformed request still consumes
        // the next scripted answer.
        const RoteiroSefaz r = Proximo(roteiroAutorizacao);
        if (RespostaEspecial(r, res)) return;
        const std::string& corpo = req.body;
        const std::size_t envi = InicioElemento(corpo, "enviNFe");
        const std::size_t ini = InicioElemento(corpo, "NFe");
        // With no NFe start tag, fim is set to npos as well, so the single check below covers both
        // a missing start and a missing end.
        const std::size_t fim = ini == std::string::npos ? ini : corpo.find("</NFe>", ini);
        if (envi == std::string::npos || fim == std::string::npos) {
            res.status = 500;
            res.body = FalhaSoap("Requisição inválida: enviNFe com NFe não encontrado");
            return;
        }
        // The 6 is the length of "</NFe>", so the substring runs from the start tag to the end of
        // the closing tag.
        const std::string nfe = corpo.substr(ini, fim + 6 - ini);
        std::string chave;
        // The 7 is the length of Id="NFe, so the next 44 characters are taken as the key. A
        // shorter value gives fewer characters, which the check below rejects.
        if (const std::size_t id = nfe.find("Id=\"NFe"); id != std::string::npos) chave = nfe.substr(id + 7, 44);
        std::string tpAmb = Conteudo(nfe, "tpAmb");
        // Any value other than "1", including a missing one, is answered as "2".
        if (tpAmb != "1") tpAmb = "2";
        // The first two key digits are the state code. "35" is used only when the key is unusable,
        // which happens only in the schema-failure answer.
        const std::string cUF = plat::IsAllDigits(chave) && chave.size() == 44 ? chave.substr(0, 2) : "35";
        const std::string digVal = Conteudo(nfe, "DigestValue");
        const std::string agora = Agora();

        int cStatLote = 104;
        std::string xMotivoLote = "Lote processado";
        std::string corpoRet;
        // The key check comes before any scenario, so a bad key always gets the batch-level schema
        // failure, whatever was scripted.
        if (chave.size() != 44 || !plat::IsAllDigits(chave)) {
            cStatLote = 215;
            xMotivoLote = "Rejeição: Falha no schema XML";
        } else if (r.cenario == CenarioSefaz::RejeitarLote) {
            cStatLote = r.cStat ? r.cStat : 225;
            xMotivoLote = !r.xMotivo.empty() ? r.xMotivo : "Rejeição: Falha no Schema XML do lote de NFe";
        } else if (r.cenario == CenarioSefaz::Lote103) {
            cStatLote = 103;
            xMotivoLote = "Lote recebido com sucesso";
            // Locked because NovoNumero advances the shared sequence.
            std::lock_guard<std::mutex> lock(mutex);
            corpoRet = "<infRec>" + Elemento("nRec", NovoNumero('3', cUF)) + Elemento("tMed", "1") + "</infRec>";
        } else if (r.cenario == CenarioSefaz::SemProtocolo) {
            // a processed batch that omits the note's protocol
        } else if (r.cenario == CenarioSefaz::OutraChave) {
            std::string outra = chave;
            // The key is already known to be 44 digits here. Digit 25 becomes '1' when it is '9'
            // and is incremented otherwise, so the protocol names a key that differs from the one
            // sent.
            outra[25] = outra[25] == '9' ? '1' : static_cast<char>(outra[25] + 1);  // another number
            std::lock_guard<std::mutex> lock(mutex);
            corpoRet = ProtNFe(tpAmb, outra, agora, NovoNumero('1', cUF), digVal, 100, MotivoAutorizada(100));
        } else if (r.cenario == CenarioSefaz::RejeitarNota) {
            // A note rejection stores nothing and takes no protocol number, so no lock is needed.
            corpoRet = ProtNFe(tpAmb, chave, agora, "", digVal, r.cStat ? r.cStat : 704,
                               !r.xMotivo.empty() ? r.xMotivo : "Rejeição: NFC-e com Data-Hora de emissão atrasada");
        } else {
            std::lock_guard<std::mutex> lock(mutex);
            auto existente = notas.find(chave);
            // A key already held, in any situation, is rejected as a duplicate that quotes the
            // stored protocol. The stored note is left unchanged.
            if (existente != notas.end()) {
                corpoRet = ProtNFe(tpAmb, chave, agora, "", digVal, 204,
                                   "Rejeição: Duplicidade de NF-e [nProt:" + existente->second.nProt + "]");
            } else {
                NotaSefaz nota;
                nota.chave = chave;
                nota.nProt = NovoNumero('1', cUF);
                nota.dhRecbto = agora;
                nota.digVal = digVal;
                // Autorizar150 stores 150, and later queries report that same status and motive
                // for the note.
                nota.cStat = r.cenario == CenarioSefaz::Autorizar150 ? 150 : 100;
                nota.nfe = nfe;
                notas[chave] = nota;
                // Persisted before the answer is built, still under the lock, so the file and the
                // memory never disagree on a protocol that has been handed out.
                Persistir();
                corpoRet = ProtNFe(tpAmb, chave, agora, nota.nProt, digVal, nota.cStat, MotivoAutorizada(nota.cStat));
            }
        }
        // The batch-level cStat and xMotivo are separate from the note's own, which are in protNFe
        // when corpoRet has one. A receipt (Lote103) or no group at all (SemProtocolo and the
        // rejections of the batch) is also possible.
        const std::string ret = std::string("<retEnviNFe xmlns=\"") + kNsNFe + "\" versao=\"4.00\">" +
                                Elemento("tpAmb", tpAmb) + Elemento("verAplic", conf.verAplic) +
                                Elemento("cStat", std::to_string(cStatLote)) + Elemento("xMotivo", xMotivoLote) +
                                Elemento("cUF", cUF) + Elemento("dhRecbto", agora) + corpoRet + "</retEnviNFe>";
        res.body = Envelope(kWsdlAutorizacao, ret, r.prefixoNoResultado);
    }

    static std::string MotivoAutorizada(int cStat) {
        return cStat == 150 ? "Autorizado o uso da NF-e, autorização fora de prazo" : "Autorizado o uso da NF-e";
    }

    std::string ProcEventoCancelamento(const NotaSefaz& n, const std::string& tpAmb) {
        // Assumes a known note whose key holds at least 20 characters. The state code is its first
        // two, and the CNPJ written is the 14 from position 6.
        const std::string cUF = n.chave.substr(0, 2);
        GrupoAssinado evento;
        // The Id is "ID", then the event type, the key and the two-digit sequence "01", matching
        // tpEvento and nSeqEvento below.
        evento.id = "ID110111" + n.chave + "01";
        evento.filhos = Elemento("cOrgao", cUF) + Elemento("tpAmb", tpAmb) + Elemento("CNPJ", n.chave.substr(6, 14)) +
                        Elemento("chNFe", n.chave) + Elemento("dhEvento", n.dhCancelamento) +
                        Elemento("tpEvento", "110111") + Elemento("nSeqEvento", "1") + Elemento("verEvento", "1.00") +
                        "<detEvento versao=\"1.00\">" + Elemento("descEvento", "Cancelamento") +
                        Elemento("nProt", n.nProt) + Elemento("xJust", kXJust) + "</detEvento>";
        GrupoAssinado retorno;
        // The authority's answer is identified by its own protocol number, the one Cancelar
        // assigned.
        retorno.id = "ID" + n.nProtCancelamento;
        retorno.filhos = Elemento("tpAmb", tpAmb) + Elemento("verAplic", conf.verAplic) + Elemento("cOrgao", cUF) +
                         Elemento("cStat", "135") + Elemento("xMotivo", "Evento registrado e vinculado a NF-e") +
                         Elemento("chNFe", n.chave) + Elemento("tpEvento", "110111") +
                         Elemento("xEvento", "Cancelamento registrado") + Elemento("nSeqEvento", "1") +
                         Elemento("dhRegEvento", n.dhCancelamento) + Elemento("nProt", n.nProtCancelamento);
        // Both groups are signed by the same signing certificate. The event date and the
        // registration date are both the cancellation time stored with the note.
        return std::string("<procEventoNFe versao=\"1.00\" xmlns=\"") + kNsNFe + "\">" +
               evento.Texto(assinante, "evento", "1.00") + retorno.Texto(assinante, "retEvento", "1.00") +
               "</procEventoNFe>";
    }

    void Consulta(const FakeRequest& req, FakeResponse& res) {
        const RoteiroSefaz r = Proximo(roteiroConsulta);
        if (RespostaEspecial(r, res)) return;
        const std::string& corpo = req.body;
        const std::size_t cons = InicioElemento(corpo, "consSitNFe");
        // chNFe is searched from consSitNFe onwards, so an element of the same name earlier in the
        // envelope is not taken.
        const std::string chave = Conteudo(corpo, "chNFe", cons == std::string::npos ? 0 : cons);
        // An absent consSitNFe or a key that is not 44 digits gets a SOAP fault, not a
        // retConsSitNFe.
        if (cons == std::string::npos || chave.size() != 44 || !plat::IsAllDigits(chave)) {
            res.status = 500;
            res.body = FalhaSoap("Requisição inválida: consSitNFe com chNFe não encontrado");
            return;
        }
        std::string tpAmb = Conteudo(corpo, "tpAmb", cons);
        if (tpAmb != "1") tpAmb = "2";
        int cStat = 217;
        std::string xMotivo = "Rejeição: NF-e não consta na base de dados da SEFAZ";
        std::string grupos;
        // Both rejection scenarios give a query rejection without looking at the notes; the
        // default status is 656 with the "Consumo Indevido" motive.
        if (r.cenario == CenarioSefaz::RejeitarNota || r.cenario == CenarioSefaz::RejeitarLote) {
            cStat = r.cStat ? r.cStat : 656;
            xMotivo = !r.xMotivo.empty() ? r.xMotivo : "Rejeição: Consumo Indevido";
        } else {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = notas.find(chave);
            if (it != notas.end()) {
                const NotaSefaz& n = it->second;
                // A known note always carries its original authorisation protocol. The
                // cancellation, when there is one, is added after it as a signed procEventoNFe,
                // and the status changes to 101.
                grupos = ProtNFe(tpAmb, chave, n.dhRecbto, n.nProt, n.digVal, n.cStat, MotivoAutorizada(n.cStat));
                cStat = n.cStat;
                xMotivo = MotivoAutorizada(n.cStat);
                // Cancellation comes from the note's stored data. EventoIlegivel only affects
                // notes that are not cancelled, adding an empty event with the same 101 status.
                if (n.Cancelada()) {
                    cStat = 101;
                    xMotivo = "Cancelamento de NF-e homologado";
                    grupos += ProcEventoCancelamento(n, tpAmb);
                } else if (r.cenario == CenarioSefaz::EventoIlegivel) {
                    cStat = 101;
                    xMotivo = "Cancelamento de NF-e homologado";
                    grupos += std::string("<procEventoNFe versao=\"1.00\" xmlns=\"") + kNsNFe + "\"></procEventoNFe>";
                }
            }
        }
        const std::string ret = std::string("<retConsSitNFe xmlns=\"") + kNsNFe + "\" versao=\"4.00\">" +
                                Elemento("tpAmb", tpAmb) + Elemento("verAplic", conf.verAplic) +
                                Elemento("cStat", std::to_string(cStat)) + Elemento("xMotivo", xMotivo) +
                                Elemento("cUF", chave.substr(0, 2)) + Elemento("dhRecbto", Agora()) +
                                Elemento("chNFe", chave) + grupos + "</retConsSitNFe>";
        res.body = Envelope(kWsdlConsulta, ret, r.prefixoNoResultado);
    }
};

SefazAutorizadora::SefazAutorizadora(ConfiguracaoSefaz conf) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    // A configuration without a signing certificate gets the process-wide one issued by the test
    // PKI, both as certificate and key.
    d.conf = std::move(conf);
    if (d.conf.assinaturaCertPem.empty()) {
        const IssuedCert& c = CertificadoPadraoDaAutoridade();
        d.conf.assinaturaCertPem = c.certPem;
        d.conf.assinaturaKeyPem = c.keyPem;
    }
    d.assinante.Carregar(d.conf.assinaturaCertPem, d.conf.assinaturaKeyPem);
    // Notes from the file are loaded first and notes given in the configuration then replace any
    // with the same key.
    if (!d.conf.arquivoNotas.empty() && plat::FileExists(d.conf.arquivoNotas))
        for (auto& n : LerArquivoNotas(d.conf.arquivoNotas)) d.notas[n.chave] = std::move(n);
    for (const auto& n : d.conf.notas) d.notas[n.chave] = n;
    // Runs after all notes are loaded, so the first new number follows the highest one in either
    // source.
    for (const auto& [chave, n] : d.notas) d.SeguirNumeros(n);

    HttpsServer::Options opcoes;
    opcoes.certPem = d.conf.certPem;
    opcoes.keyPem = d.conf.keyPem;
    opcoes.clientCaPem = d.conf.caConfiavelPem;
    opcoes.port = d.conf.port;
    opcoes.keepAlive = d.conf.manterConexoes;
    d.servidor = std::make_unique<HttpsServer>(opcoes);
    // A port that is not positive is taken as a failure to listen, and it throws before any
    // handler is registered.
    if (d.servidor->Port() <= 0) throw std::runtime_error("fake SEFAZ: cannot listen");
    // The handlers capture the heap Impl by reference, whose address stays fixed while the object
    // lives. The servidor member is reset first in the destructor so the callbacks stop before
    // that Impl goes.
    d.servidor->Handle("POST", kCaminhoAutorizacao, [&d](const FakeRequest& q, FakeResponse& r) { d.Autorizacao(q, r); });
    d.servidor->Handle("POST", kCaminhoConsulta, [&d](const FakeRequest& q, FakeResponse& r) { d.Consulta(q, r); });
}

SefazAutorizadora::~SefazAutorizadora() {
    // Parar first wakes handlers waiting in a Travar script, so they return before the server is
    // stopped and destroyed.
    Parar();
    impl_->servidor.reset();
}

void SefazAutorizadora::Parar() {
    {
        // The flag is set under the lock so that a waiter testing its predicate cannot miss it
        // between the test and the wait.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->parando = true;
    }
    impl_->parada.notify_all();
    impl_->servidor->Stop();
}

int SefazAutorizadora::Port() const { return impl_->servidor->Port(); }
std::string SefazAutorizadora::UrlAutorizacao() const { return impl_->servidor->Url(kCaminhoAutorizacao); }
std::string SefazAutorizadora::UrlConsulta() const { return impl_->servidor->Url(kCaminhoConsulta); }

std::string SefazAutorizadora::SecaoTabelaServicos(const std::string& uf, char ambiente) const {
    // Example: uf "SP" and ambiente '2' give the header "[NFCe_SP_2]", followed by four key=URL
    // lines for authorization, protocol query, QR code and NFC-e query, all on this server.
    return "[NFCe_" + uf + "_" + std::string(1, ambiente) + "]\n" + "NfeAutorizacao_4.00=" + UrlAutorizacao() + "\n" +
           "NfeConsultaProtocolo_4.00=" + UrlConsulta() + "\n" + "URL-QRCode=" + impl_->servidor->Url("/qrcode") +
           "\n" + "URL-ConsultaNFCe=" + impl_->servidor->Url("/consulta") + "\n";
}

void SefazAutorizadora::RoteirizarAutorizacao(RoteiroSefaz roteiro) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Scripts are consumed one per request, in the order added; the authorization and query queues
    // are independent.
    impl_->roteiroAutorizacao.push_back(std::move(roteiro));
}

void SefazAutorizadora::RoteirizarConsulta(RoteiroSefaz roteiro) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->roteiroConsulta.push_back(std::move(roteiro));
}

void SefazAutorizadora::Conhecer(NotaSefaz nota) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const std::string chave = nota.chave;
    // Advancing the sequence past the note's protocols keeps later numbers from repeating them.
    impl_->SeguirNumeros(nota);
    // A note with the same key is replaced, and it is persisted at once when a notes file is
    // configured.
    impl_->notas[chave] = std::move(nota);
    impl_->Persistir();
}

// Returns false only for an unknown key. A note already cancelled gets a new cancellation number
// and time. The state digits come from the key.
bool SefazAutorizadora::Cancelar(const std::string& chave) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->notas.find(chave);
    if (it == impl_->notas.end()) return false;
    it->second.nProtCancelamento = impl_->NovoNumero('1', chave.substr(0, 2));
    it->second.dhCancelamento = Agora();
    impl_->Persistir();
    return true;
}

std::vector<NotaSefaz> SefazAutorizadora::Notas() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<NotaSefaz> out;
    for (const auto& [k, n] : impl_->notas) out.push_back(n);
    return out;
}

std::optional<NotaSefaz> SefazAutorizadora::Nota(const std::string& chave) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->notas.find(chave);
    if (it == impl_->notas.end()) return std::nullopt;
    return it->second;
}

std::vector<FakeRequest> SefazAutorizadora::Requisicoes() const { return impl_->servidor->Requests(); }

std::vector<NotaSefaz> SefazAutorizadora::LerArquivoNotas(const std::string& caminho) {
    std::vector<NotaSefaz> notas;
    // Blank lines and lines starting with '#' are skipped, which includes the header that
    // GravarArquivoNotas writes.
    for (const std::string& linha : plat::Split(plat::ReadFileBytes(caminho), '\n')) {
        const std::string limpa = plat::TrimRight(linha);
        if (limpa.empty() || limpa[0] == '#') continue;
        std::vector<std::string> campos = plat::Split(limpa, '\t');
        // Missing trailing fields become empty strings, so older or shorter lines still load.
        // Extra fields beyond eight are dropped.
        campos.resize(8);
        NotaSefaz n;
        n.chave = campos[0];
        n.nProt = campos[1];
        n.dhRecbto = campos[2];
        n.digVal = campos[3];
        // An unparsable cStat is given 100 as the default.
        n.cStat = plat::StrToIntDef(campos[4], 100);
        n.nProtCancelamento = campos[5];
        n.dhCancelamento = campos[6];
        n.nfe = plat::Base64Decode(campos[7]);
        notas.push_back(std::move(n));
    }
    return notas;
}

void SefazAutorizadora::GravarArquivoNotas(const std::string& caminho, const std::vector<NotaSefaz>& notas) {
    // The NF-e XML is stored in Base64 so that tabs or line breaks inside it cannot break the
    // one-line, tab-separated record.
    std::string texto = "# chave\tnProt\tdhRecbto\tdigVal\tcStat\tnProt do cancelamento\tdhRegEvento\tNFe (Base64)\n";
    for (const auto& n : notas)
        texto += n.chave + "\t" + n.nProt + "\t" + n.dhRecbto + "\t" + n.digVal + "\t" + std::to_string(n.cStat) +
                 "\t" + n.nProtCancelamento + "\t" + n.dhCancelamento + "\t" + plat::Base64Encode(n.nfe) + "\n";
    plat::WriteFileAtomic(caminho, texto);
}

}  // namespace fakes
