/*
 * A fake of a cloud NFC-e service, served over plain HTTP on loopback. Every method and path goes
 * to Impl::Dispatch, which records the request, answers from the first matching scripted response
 * if there is one, and otherwise routes through Answer to handlers that read and change the
 * in-memory DadosNuvem (companies, certificates, series, notes). One mutex guards all of that
 * state, including the login tokens, the counters and the per-note JSON text cache; handlers run
 * while holding it, and only a scripted delay waits with it released. Tests seed data through the
 * constructor or LerDados, script answers with Roteirizar, and inspect requests and state through
 * the getters.
 */
#include "qor_cloud.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "listen_thread.h"
#include "loopback_port.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/text.h"

namespace fakes {

namespace {

using Json = JsonNuvem;

// Decodes %XX escapes with hex digits of either case; a '%' not followed by two hex digits is kept
// as it is. With plusIsBlank, as for query strings, "a+b%21" gives "a b!".
std::string PercentDecode(std::string_view text, bool plusIsBlank) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else if (text[i] == '+' && plusIsBlank) {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// The path's segments, each decoded on its own: an encoded "/" stays inside its segment.
std::vector<std::string> Segments(const std::string& rawPath) {
    // The path is split before decoding, so "empresa/a%2Fb" yields the segments "empresa" and
    // "a/b"; empty segments are dropped, so doubled or trailing slashes do not change a match.
    std::vector<std::string> out;
    for (const std::string& s : plat::Split(rawPath, '/'))
        if (!s.empty()) out.push_back(PercentDecode(s, false));
    return out;
}

// Local time with no zone or fraction, the form the handlers store in dataEmissao and
// dataCancelamento.
std::string Now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

// Missing and null members give ""; other non-strings give their JSON text, so a number 5 reads
// "5" and a boolean true reads "true", which is how the filters compare them with strings.
std::string Member(const Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// The text of the first <name>...</name> at or after `from`.
std::string XmlText(const std::string& xml, const std::string& name, std::size_t from = 0) {
    // Only an opening tag with no attributes matches; the closing tag is searched for from the
    // opening one, and when it is missing the result is "".
    const std::string open = "<" + name + ">";
    const std::size_t a = xml.find(open, from);
    if (a == std::string::npos) return {};
    const std::size_t b = xml.find("</" + name + ">", a);
    return b == std::string::npos ? std::string() : xml.substr(a + open.size(), b - a - open.size());
}

Json Message(const std::string& text) { return Json{{"message", text}}; }

std::string NewId() { return plat::NormalizeCompanyId(plat::NewGuidText()); }

}  // namespace

bool RequisicaoNuvem::HasHeader(const std::string& name) const { return HeaderCount(name) > 0; }

// Returns the first header whose name matches without regard to case, or "" when there is none, so
// callers use HasHeader to tell an empty value from an absent header.
std::string RequisicaoNuvem::Header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (plat::SameText(k, name)) return v;
    return {};
}

int RequisicaoNuvem::HeaderCount(const std::string& name) const {
    return static_cast<int>(
        std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return plat::SameText(h.first, name); }));
}

// Decodes the raw path as one string, so "%2F" becomes a slash here, unlike in Segments; scripted
// routes are compared against this form.
std::string RequisicaoNuvem::DecodedPath() const { return PercentDecode(path, false); }

std::vector<std::pair<std::string, std::string>> RequisicaoNuvem::QueryParams() const {
    std::vector<std::pair<std::string, std::string>> out;
    if (query.empty()) return out;
    // Each '&'-separated part splits at its first '='; a part without '=' gets an empty value, so
    // "a&b=1" yields ("a","") and ("b","1"). Repeated names are all kept, in order.
    for (const std::string& part : plat::Split(query, '&')) {
        const std::size_t eq = part.find('=');
        out.emplace_back(PercentDecode(part.substr(0, eq), true),
                         eq == std::string::npos ? std::string() : PercentDecode(part.substr(eq + 1), true));
    }
    return out;
}

// The first occurrence wins; an absent name and an empty value both give "", which HasQueryParam
// tells apart.
std::string RequisicaoNuvem::QueryParam(const std::string& name) const {
    for (const auto& [k, v] : QueryParams())
        if (k == name) return v;
    return {};
}

bool RequisicaoNuvem::HasQueryParam(const std::string& name) const {
    for (const auto& [k, v] : QueryParams())
        if (k == name) return true;
    return false;
}

struct QorCloud::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    DadosNuvem dados;
    // Scripted answers in the order they were added; each one answers at most one request.
    std::deque<RoteiroNuvem> roteiros;
    std::vector<RequisicaoNuvem> requisicoes;
    // Every token ever issued stays valid for as long as the server lives.
    std::set<std::string> tokens;
    int logins = 0;
    // Requests inside Dispatch right now, including those waiting out a scripted delay;
    // maximoSimultaneas keeps the peak.
    int emCurso = 0;
    int maximoSimultaneas = 0;
    // Shared by Enviar's note numbers and Protocolo, so each call of either one advances the
    // other's next value.
    int sequencia = 0;
    // Each note's JSON text as the listings write it, made once: valid until anything may
    // change the notes (any request but a GET, a note added), which empties it.
    std::unordered_map<const NotaNuvem*, std::string> textos;

    // The request is copied and recorded before any answer is chosen, so tests also see requests
    // that got a 4xx or a scripted error.
    void Dispatch(const httplib::Request& req, httplib::Response& res) {
        RequisicaoNuvem r;
        r.method = req.method;
        // The target is split at its first '?', with path and query both kept raw; decoding
        // happens where they are read.
        const std::size_t q = req.target.find('?');
        r.path = req.target.substr(0, q);
        r.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
        for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
        r.body = req.body;

        RespostaNuvem out;
        {
            std::lock_guard<std::mutex> lock(mutex);
            maximoSimultaneas = std::max(maximoSimultaneas, ++emCurso);
            requisicoes.push_back(r);
            // The earliest script whose method and decoded path both match, an empty field
            // matching anything, takes the request and is removed; a scripted answer skips the
            // token check and changes no data.
            auto script = std::find_if(roteiros.begin(), roteiros.end(), [&](const RoteiroNuvem& s) {
                return (s.metodo.empty() || s.metodo == r.method) && (s.caminho.empty() || s.caminho == r.DecodedPath());
            });
            if (script != roteiros.end()) {
                out = script->resposta;
                roteiros.erase(script);
            } else {
                // Parse and conversion errors thrown by a handler, such as a body that is not
                // JSON, become a 400 instead of escaping into httplib.
                try {
                    out = Answer(r);
                } catch (const std::exception& e) {
                    out = Responder(400, Message(std::string("Requisição inválida: ") + e.what()));
                }
            }
        }
        // The delay waits on the condition variable, which releases the mutex, so other requests
        // go on meanwhile; the destructor's stopping flag cuts the wait short.
        if (out.atrasoMs > 0) {
            std::unique_lock<std::mutex> lock(mutex);
            stopped.wait_for(lock, std::chrono::milliseconds(out.atrasoMs), [this] { return stopping; });
        }
        res.status = out.status;
        // set_content sets the content-type header; the body is then moved in rather than copied.
        res.set_content("", 0, out.contentType);
        res.body = std::move(out.body);  // a listing's answer runs to megabytes
        std::lock_guard<std::mutex> lock(mutex);
        --emCurso;
    }

    static RespostaNuvem Responder(int status, const fakes::Json& body) {
        RespostaNuvem out;
        out.status = status;
        out.body = body.dump();
        return out;
    }

    static RespostaNuvem Bytes(const std::string& bytes, const std::string& contentType) {
        RespostaNuvem out;
        out.body = bytes;
        out.contentType = contentType;
        return out;
    }

    // Everything below runs under the mutex.

    RespostaNuvem Answer(const RequisicaoNuvem& r) {
        const std::vector<std::string> s = Segments(r.path);
        const std::string& m = r.method;
        // The segment list must match in length, with "*" accepting any segment:
        // {"nfce","v1","empresa","*","serie"} matches "/nfce/v1/empresa/42/serie" but not
        // ".../serie/1".
        auto is = [&](std::initializer_list<const char*> pattern) {
            if (s.size() != pattern.size()) return false;
            std::size_t i = 0;
            for (const char* p : pattern) {
                if (std::string(p) != "*" && s[i] != p) return false;
                ++i;
            }
            return true;
        };
        // Login is answered before the token check and without emptying the text cache, since it
        // touches no notes.
        if (m == "POST" && is({"velquarine_auth", "v1", "authenticate"})) return Login(r);
        // Any method but GET may change the notes or reallocate their vector, which would leave
        // cached texts stale or keyed by addresses that have moved.
        if (m != "GET") textos.clear();
        // Ping is accepted under any first segment and needs no token.
        if (m == "GET" && s.size() == 3 && s[1] == "v1" && s[2] == "ping") return Responder(200, fakes::Json::object());

        // With exigirToken set, the Authorization header must be "Bearer " followed by a token
        // this server issued; anything else gets 401.
        if (dados.exigirToken) {
            const std::string auth = r.Header("Authorization");
            if (!plat::StartsWith(auth, "Bearer ") || !tokens.count(auth.substr(7)))
                return Responder(401, Message("Token inválido ou expirado."));
        }
        // Requests without an ambiente header see the taHomologacao notes.
        const std::string ambiente = r.HasHeader("ambiente") ? r.Header("ambiente") : "taHomologacao";

        // NFC-e notes.
        if (is({"nfce", "v1", "empresa", "*", "nfce"})) {
            if (m == "GET") return Listar(s[3], ambiente, r);
            if (m == "POST") return Enviar(s[3], ambiente, r);
        }
        // The fixed six-segment routes must come before the "*" route of the same length below,
        // which would otherwise take "importacao" or "integracao" as a note key.
        if (m == "POST" && is({"nfce", "v1", "empresa", "*", "nfce", "importacao"})) return Importar(s[3], ambiente, r);
        if (m == "POST" && is({"nfce", "v1", "empresa", "*", "nfce", "integracao"})) return Integrar(s[3], ambiente, r);
        if (m == "POST" && is({"nfce", "v1", "empresa", "*", "nfce", "email"})) return Responder(200, fakes::Json::object());
        if (is({"nfce", "v1", "empresa", "*", "nfce", "*"})) {
            NotaNuvem* nota = Encontrar(s[3], ambiente, s[5]);
            if (!nota) return Responder(404, Message("Nota fiscal não encontrada: " + s[5]));
            // When the Accept header contains text/plain, the answer is a plain-text receipt
            // instead of the note's JSON.
            if (m == "GET" && plat::ContainsText(r.Header("Accept"), "text/plain"))
                return Bytes("CUPOM NFC-e " + s[5] + "\r\n", "text/plain; charset=utf-8");
            if (m == "GET") return Responder(200, nota->nota);
            // Cancelling sets situacao, status 135, the current time and the justificativa query
            // parameter, whatever state the note was in.
            if (m == "DELETE") {
                nota->nota["situacao"] = "snCancelada";
                nota->nota["status"] = 135;
                nota->nota["dataCancelamento"] = Now();
                nota->nota["justificativaCancelamento"] = r.QueryParam("justificativa");
                return Responder(200, nota->nota);
            }
        }
        if (m == "POST" && is({"nfce", "v1", "empresa", "*", "nfce", "*", "contingencia"})) {
            NotaNuvem* nota = Encontrar(s[3], ambiente, s[5]);
            if (!nota) return Responder(404, Message("Nota fiscal não encontrada: " + s[5]));
            // Only a note in contingency becomes authorised with a new protocol; any other note is
            // returned unchanged, so repeating the call changes nothing.
            if (Member(nota->nota, "situacao") == "snContingencia") {
                nota->nota["situacao"] = "snAutorizada";
                nota->nota["status"] = 100;
                nota->nota["protocolo"] = Protocolo();
            }
            return Responder(200, nota->nota);
        }
        if (m == "GET" && is({"nfce", "v1", "empresa", "*", "nfce", "rp", "*", "serie", "*"})) {
            // Answers with the first note of this company and environment whose RP and serie, as
            // read by Member, equal the path's; a numeric RP 7 in the JSON matches "7".
            for (NotaNuvem& n : dados.notas) {
                if (n.idEmpresa != s[3] || n.ambiente != ambiente || Member(n.nota, "RP") != s[6] ||
                    Member(n.nota, "serie") != s[8])
                    continue;
                if (plat::ContainsText(r.Header("Accept"), "application/xml")) return Xml(n);
                return Responder(200, n.nota);
            }
            return Responder(404, Message("Nota fiscal não encontrada: RP " + s[6] + " série " + s[8]));
        }
        if (m == "GET" && is({"nfce-impressao", "v1", "empresa", "*", "nfce", "*"})) {
            NotaNuvem* nota = Encontrar(s[3], ambiente, s[5]);
            if (!nota) return Responder(404, Message("Nota fiscal não encontrada: " + s[5]));
            // A PDF asked for through Accept gets a small stub document; any other request gets
            // the stored XML, or 404 when the note has none.
            if (plat::ContainsText(r.Header("Accept"), "application/pdf"))
                return Bytes("%PDF-1.4\n% DANFE NFC-e " + s[5] + "\n%%EOF\n", "application/pdf");
            return Xml(*nota);
        }

        // NFC-e series.
        if (is({"nfce", "v1", "empresa", "*", "serie"})) {
            // An unknown company reads as an empty list, so GET answers [] rather than 404.
            auto& lista = dados.series[s[3]];
            if (m == "GET") return Responder(200, fakes::Json(lista));
            if (m == "POST") {
                const fakes::Json serie = fakes::Json::parse(r.body);
                // Gives 409 when a series with the same serie value already exists; otherwise the
                // body is stored exactly as sent.
                for (const auto& x : lista)
                    if (Member(x, "serie") == Member(serie, "serie"))
                        return Responder(409, Message("Série já existe: " + Member(serie, "serie")));
                lista.push_back(serie);
                return Responder(201, serie);
            }
        }
        if (is({"nfce", "v1", "empresa", "*", "serie", "*"})) {
            auto& lista = dados.series[s[3]];
            auto it = std::find_if(lista.begin(), lista.end(), [&](const fakes::Json& x) { return Member(x, "serie") == s[5]; });
            if (it == lista.end()) return Responder(404, Message("Série não encontrada: " + s[5]));
            if (m == "GET") return Responder(200, *it);
            if (m == "PUT") {
                *it = fakes::Json::parse(r.body);
                return Responder(200, *it);
            }
            if (m == "DELETE") {
                lista.erase(it);
                // The 204 still carries "{}" as its body, because Responder always writes one.
                return Responder(204, fakes::Json::object());
            }
        }

        // Company and certificate.
        if (m == "POST" && is({"velquarine_brasil", "v1", "empresa"})) {
            // The body is stored as sent with a newly generated _id, and only that id is returned.
            fakes::Json empresa = fakes::Json::parse(r.body);
            const std::string id = NewId();
            empresa["_id"] = id;
            dados.empresas.push_back(empresa);
            return Responder(201, fakes::Json{{"_id", id}});
        }
        if (is({"velquarine_brasil", "v1", "empresa", "*"})) {
            auto it = std::find_if(dados.empresas.begin(), dados.empresas.end(),
                                   [&](const fakes::Json& e) { return Member(e, "_id") == s[3]; });
            if (it == dados.empresas.end()) return Responder(404, Message("Empresa não encontrada: " + s[3]));
            if (m == "GET") return Responder(200, *it);
            if (m == "PUT") {
                *it = fakes::Json::parse(r.body);
                (*it)["_id"] = s[3];
                return Responder(200, *it);
            }
        }
        if (is({"velquarine_brasil", "v1", "empresa", "*", "certificadoDigital"})) {
            if (m == "GET") {
                auto it = dados.certificados.find(s[3]);
                if (it == dados.certificados.end()) return Responder(404, Message("Certificado não encontrado: " + s[3]));
                return Responder(200, it->second);
            }
            if (m == "POST") {
                const fakes::Json envio = fakes::Json::parse(r.body);
                // Creates the entry for a new company; only password and certificado are set, so
                // other members of an existing entry stay as they were.
                fakes::Json& info = dados.certificados[s[3]];
                if (!info.is_object()) info = fakes::Json::object();
                info["password"] = Member(envio, "password");
                info["certificado"] = Member(envio, "certificado");
                return Responder(200, fakes::Json::object());
            }
        }
        if (m == "GET" && is({"vqmanager", "v1", "empresa"})) return Responder(200, fakes::Json(dados.empresas));

        // Anything unmatched ends here, including a known path called with a method it does not
        // handle.
        return Responder(404, Message("Recurso não encontrado: " + r.method + " " + r.DecodedPath()));
    }

    RespostaNuvem Login(const RequisicaoNuvem& r) {
        // Parsed without exceptions: invalid JSON gives a discarded value, which is not an object,
        // so the answer is 400.
        const fakes::Json body = fakes::Json::parse(r.body, nullptr, false);
        if (!body.is_object()) return Responder(400, Message("Corpo do login não é JSON."));
        // Credentials are checked only when a clientId is configured; otherwise any JSON object
        // logs in.
        if (!dados.clientId.empty() &&
            (Member(body, "clientId") != dados.clientId || Member(body, "clientSecret") != dados.clientSecret ||
             Member(body, "username") != dados.username || Member(body, "password") != dados.password))
            return Responder(401, fakes::Json{{"message", "Unauthorized"}, {"messageInfo", "Credenciais inválidas."}});
        ++logins;
        // The third login, for example, gives "token-3-" followed by a new id.
        const std::string token = "token-" + std::to_string(logins) + "-" + NewId();
        tokens.insert(token);
        // A short expiry of its own, which the client is expected to ignore.
        return Responder(200, fakes::Json{{"token", token}, {"expirationDate", "2000-01-01T00:01:00"}, {"creationDate", Now()}});
    }

    // A linear search by company, environment and chaveEletronica; the pointer points into
    // dados.notas and is valid only until that vector next changes.
    NotaNuvem* Encontrar(const std::string& empresa, const std::string& ambiente, const std::string& chave) {
        for (NotaNuvem& n : dados.notas)
            if (n.idEmpresa == empresa && n.ambiente == ambiente && Member(n.nota, "chaveEletronica") == chave) return &n;
        return nullptr;
    }

    RespostaNuvem Xml(const NotaNuvem& nota) {
        if (nota.xml.empty()) return Responder(404, Message("XML da nota não encontrado."));
        return Bytes(nota.xml, "application/xml");
    }

    // With a fresh server, the first online Enviar takes numero 1 and then this call takes 2, so
    // the next note sent gets number 3.
    std::string Protocolo() { return "135" + plat::ZeroFill(std::to_string(++sequencia), 12); }

    // Caches by note address. Values in an unordered_map keep their address when later insertions
    // rehash it, so pointers Listar has already taken stay valid.
    const std::string& Texto(const NotaNuvem& n) {
        auto [it, novo] = textos.try_emplace(&n);
        if (novo) it->second = n.nota.dump();
        return it->second;
    }

    // The notes' JSON array written note by note, the query read once: a month's listing runs
    // to tens of thousands of notes.
    RespostaNuvem Listar(const std::string& empresa, const std::string& ambiente, const RequisicaoNuvem& r) {
        // The query is parsed once and looked up by pointer, instead of through QueryParam, which
        // would parse it again for every note.
        const std::vector<std::pair<std::string, std::string>> params = r.QueryParams();
        auto param = [&](const char* name) -> const std::string* {
            for (const auto& [k, v] : params)
                if (k == name) return &v;
            return nullptr;
        };
        // Dates compare as text on their first ten characters (YYYY-MM-DD), with both bounds
        // inclusive; when either bound is given, a note without that date is left out.
        auto between = [&](const fakes::Json& nota, const char* member, const char* inicio, const char* fim) {
            const std::string* de = param(inicio);
            const std::string* ate = param(fim);
            if (!de && !ate) return true;
            const std::string data = Member(nota, member).substr(0, 10);
            if (de && (data.empty() || data < *de)) return false;
            if (ate && (data.empty() || data > *ate)) return false;
            return true;
        };
        const std::string* id = param("_id");
        const std::string* integrado = param("integrado");
        const std::string* situacao = param("situacao");
        // situacao takes a comma-separated list, and a note matches when its situacao equals any
        // entry.
        const std::vector<std::string> situacoes = situacao ? plat::Split(*situacao, ',') : std::vector<std::string>{};
        std::vector<const std::string*> escolhidas;
        // Starts at 2 for the brackets; each note adds its text length plus one for a comma, so
        // the reserve covers the whole array.
        std::size_t tamanho = 2;
        for (const NotaNuvem& n : dados.notas) {
            if (n.idEmpresa != empresa || n.ambiente != ambiente) continue;
            if (!between(n.nota, "dataEmissao", "dataEmissaoInicio", "dataEmissaoFim")) continue;
            if (!between(n.nota, "dataCancelamento", "dataCancelamentoInicio", "dataCancelamentoFim")) continue;
            if (id && Member(n.nota, "_id") != *id) continue;
            // integrado compares as booleans through text: only "true" counts as true, so "1" or
            // "" select the notes not integrated.
            if (integrado && (Member(n.nota, "integrado") == "true") != (*integrado == "true")) continue;
            if (!situacoes.empty() &&
                std::find(situacoes.begin(), situacoes.end(), Member(n.nota, "situacao")) == situacoes.end())
                continue;
            escolhidas.push_back(&Texto(n));
            tamanho += escolhidas.back()->size() + 1;
        }
        RespostaNuvem out;
        out.body.reserve(tamanho);  // written once, never moved while it grows
        out.body = "[";
        for (const std::string* t : escolhidas) {
            // A comma goes before every text after the first, because the body grows past "[" only
            // once a text has been written.
            if (out.body.size() > 1) out.body += ',';
            out.body += *t;
        }
        out.body += ']';
        return out;
    }

    RespostaNuvem Importar(const std::string& empresa, const std::string& ambiente, const RequisicaoNuvem& r) {
        const fakes::Json body = fakes::Json::parse(r.body);
        const std::string chave = Member(body, "chaveEletronica");
        // a note held authorised or cancelled is there already; one held in error, pending or
        // the like gives way to the authorised note imported
        if (NotaNuvem* existente = Encontrar(empresa, ambiente, chave)) {
            const std::string situacao = Member(existente->nota, "situacao");
            if (situacao == "snAutorizada" || situacao == "snCancelada")
                return Responder(409, Message("Nota já existe no QOR: " + chave));
            // The index is recovered from the pointer's offset in the vector so that the entry can
            // be erased.
            dados.notas.erase(dados.notas.begin() + (existente - dados.notas.data()));
        }
        NotaNuvem nota;
        nota.idEmpresa = empresa;
        nota.ambiente = ambiente;
        // The stored xml keeps the decoded bytes as sent; only the copy read here is converted to
        // UTF-8 when it is not valid UTF-8.
        nota.xml = plat::Base64Decode(Member(body, "xmlAutorizado"));
        const std::string xml = plat::IsValidUtf8(nota.xml) ? nota.xml : plat::AnsiToUtf8(nota.xml);
        // nProt and cStat are searched for from <protNFe onward, so only tags from the protocol
        // part on are read.
        const std::size_t prot = xml.find("<protNFe");
        fakes::Json& n = nota.nota;
        // Every body member except xmlAutorizado is copied first, and the fields set below then
        // overwrite any the body also had.
        for (const auto& [k, v] : body.items())
            if (k != "xmlAutorizado") n[k] = v;
        n["_id"] = NewId();
        n["RP"] = Member(body, "RP");
        n["chaveEletronica"] = chave;
        // stod throws on text that is not a number, and Dispatch turns that into a 400.
        if (!XmlText(xml, "nNF").empty()) n["numeroNota"] = std::stod(XmlText(xml, "nNF"));
        if (!XmlText(xml, "serie").empty()) n["serie"] = XmlText(xml, "serie");
        // dhEmi keeps only its first 19 characters, dropping any zone offset, so it has the same
        // form as Now().
        if (!XmlText(xml, "dhEmi").empty()) n["dataEmissao"] = XmlText(xml, "dhEmi").substr(0, 19);
        if (!XmlText(xml, "vNF").empty()) n["valorTotal"] = std::stod(XmlText(xml, "vNF"));
        if (prot != std::string::npos) {
            n["protocolo"] = XmlText(xml, "nProt", prot);
            n["status"] = plat::StrToIntDef(XmlText(xml, "cStat", prot), 0);
        }
        n["situacao"] = "snAutorizada";
        n["modelo"] = "meNFCe";
        n["xmlContent"] = xml;
        n["integrado"] = false;
        dados.notas.push_back(nota);
        // The note JSON returned includes the whole XML text in xmlContent.
        return Responder(201, nota.nota);
    }

    RespostaNuvem Enviar(const std::string& empresa, const std::string& ambiente, const RequisicaoNuvem& r) {
        const fakes::Json venda = fakes::Json::parse(r.body);
        // With the offline header set to "true", the note is stored in contingency with status 0
        // and no protocol, for the contingencia route to authorise later.
        const bool offline = r.Header("offline") == "true";
        NotaNuvem nota;
        nota.idEmpresa = empresa;
        nota.ambiente = ambiente;
        fakes::Json& n = nota.nota;
        // Taken before the duplicate check, so a 409 still advances the counter.
        const int numero = ++sequencia;
        n["RP"] = Member(venda, "RP").empty() ? std::to_string(numero) : Member(venda, "RP");
        // A numeroNota given as a non-zero number is kept; when it is absent, zero or not a
        // number, the counter is used.
        n["numeroNota"] = venda.contains("numeroNota") && venda["numeroNota"].is_number() && venda["numeroNota"] != 0
                              ? venda["numeroNota"]
                              : fakes::Json(numero);
        n["serie"] = Member(venda, "serie");
        n["_id"] = NewId();
        n["dataEmissao"] = Member(venda, "dataEmissao").empty() ? Now() : Member(venda, "dataEmissao");
        n["valorTotal"] = venda.contains("valorTotalNF") ? venda["valorTotalNF"] : fakes::Json(0);
        n["situacao"] = offline ? "snContingencia" : "snAutorizada";
        n["status"] = offline ? 0 : 100;
        n["protocolo"] = offline ? std::string() : Protocolo();
        // Without a chaveEletronica in the sale, one is built from "3524" and the zero-filled
        // counter.
        n["chaveEletronica"] = Member(venda, "chaveEletronica").empty()
                                   ? "3524" + plat::ZeroFill(std::to_string(numero), 40)
                                   : Member(venda, "chaveEletronica");
        n["modelo"] = "meNFCe";
        n["integrado"] = false;
        // The duplicate check uses the key just chosen, so two sends with the same explicit key
        // give 201 and then 409.
        if (Encontrar(empresa, ambiente, Member(n, "chaveEletronica")))
            return Responder(409, Message("Nota já existe no QOR: " + Member(n, "chaveEletronica")));
        dados.notas.push_back(nota);
        return Responder(201, n);
    }

    RespostaNuvem Integrar(const std::string& empresa, const std::string& ambiente, const RequisicaoNuvem& r) {
        const fakes::Json chaves = fakes::Json::parse(r.body);
        // integrado=true sets the flag on each listed key and any other value, or none, clears it;
        // keys with no matching note are skipped.
        const bool integrado = r.QueryParam("integrado") == "true";
        for (const auto& chave : chaves)
            if (NotaNuvem* n = Encontrar(empresa, ambiente, chave.get<std::string>())) n->nota["integrado"] = integrado;
        return Responder(200, fakes::Json::object());
    }
};

QorCloud::QorCloud(DadosNuvem dados, int port) : impl_(std::make_unique<Impl>()) {
    impl_->dados = std::move(dados);
    // Fills the text cache for the seeded notes, so the first listing does not have to serialise
    // them.
    for (const NotaNuvem& n : impl_->dados.notas) impl_->Texto(n);
    // One handler for every method and path: routing happens in Answer, not in httplib.
    auto dispatch = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->Dispatch(req, res); };
    impl_->server.Get(".*", dispatch);
    impl_->server.Post(".*", dispatch);
    impl_->server.Put(".*", dispatch);
    impl_->server.Delete(".*", dispatch);
    impl_->server.Patch(".*", dispatch);
    // Binding happens before the listen thread starts, so Port is known when the constructor
    // returns, and a port that is taken raises an error here.
    impl_->port = BindOnLoopback(impl_->server, port, "fake cloud");
    impl_->thread = ListenThread(impl_->server);
}

QorCloud::~QorCloud() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Set under the mutex and followed by the wake-up, so a request waiting out a delay sees
        // it and answers at once instead of holding up the stop.
        impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    // ListenThread waited for the listen loop to begin, so this stop cannot be lost.
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

DadosNuvem QorCloud::LerDados(const std::string& arquivo) {
    const Json doc = Json::parse(plat::ReadFileBytes(arquivo));
    const std::string pasta = plat::ExtractFileDir(arquivo);
    // Relative file names resolve against the data file's folder; empty and absolute names are
    // kept as they are.
    auto caminho = [&](const std::string& nome) { return nome.empty() || nome[0] == '/' ? nome : plat::JoinPath(pasta, nome); };
    DadosNuvem d;
    if (doc.contains("credenciais")) {
        const Json& c = doc["credenciais"];
        d.clientId = Member(c, "clientId");
        d.clientSecret = Member(c, "clientSecret");
        d.username = Member(c, "username");
        d.password = Member(c, "password");
    }
    if (doc.contains("exigirToken")) d.exigirToken = doc["exigirToken"].get<bool>();
    if (doc.contains("empresas"))
        for (const Json& e : doc["empresas"]) d.empresas.push_back(e);
    if (doc.contains("certificados")) {
        for (const auto& [id, c] : doc["certificados"].items()) {
            Json info = c;
            // A certificate given as a file is read and stored base64-encoded under certificado,
            // and the file name member is removed.
            if (info.contains("arquivoCertificado")) {
                info["certificado"] = plat::Base64Encode(plat::ReadFileBytes(caminho(Member(info, "arquivoCertificado"))));
                info.erase("arquivoCertificado");
            }
            d.certificados[id] = info;
        }
    }
    if (doc.contains("series"))
        for (const auto& [id, lista] : doc["series"].items())
            for (const Json& s : lista) d.series[id].push_back(s);
    if (doc.contains("notas")) {
        for (const Json& n : doc["notas"]) {
            NotaNuvem nota;
            nota.idEmpresa = Member(n, "idEmpresa");
            if (n.contains("ambiente")) nota.ambiente = Member(n, "ambiente");
            if (n.contains("nota")) nota.nota = n["nota"];
            // The XML comes from arquivoXml when present, otherwise from the inline xml member,
            // which gives "" when that is missing too.
            nota.xml = n.contains("arquivoXml") ? plat::ReadFileBytes(caminho(Member(n, "arquivoXml"))) : Member(n, "xml");
            d.notas.push_back(std::move(nota));
        }
    }
    return d;
}

int QorCloud::Port() const { return impl_->port; }

// Plain http: this server has no TLS.
std::string QorCloud::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void QorCloud::Roteirizar(RoteiroNuvem roteiro) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->roteiros.push_back(std::move(roteiro));
}

void QorCloud::RoteirizarErro(const std::string& metodo, const std::string& caminho, int status,
                              const std::string& message, const std::string& messageInfo) {
    Json body{{"message", message}};
    if (!messageInfo.empty()) body["messageInfo"] = messageInfo;
    // The RespostaNuvem gets only a status and a body, with defaults for the rest; the body holds
    // the message and, when given, messageInfo.
    Roteirizar({metodo, caminho, RespostaNuvem{status, body.dump()}});
}

std::vector<RequisicaoNuvem> QorCloud::Requisicoes() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requisicoes;
}

void QorCloud::LimparRequisicoes() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->requisicoes.clear();
}

void QorCloud::LimparRoteiros() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->roteiros.clear();
}

int QorCloud::Logins() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->logins;
}

int QorCloud::MaximoSimultaneas() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->maximoSimultaneas;
}

void QorCloud::ExigirToken(bool exigir) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->dados.exigirToken = exigir;
}

void QorCloud::AdicionarNota(NotaNuvem nota) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The cache is cleared before the push because a reallocation would move every note it keys by
    // address.
    impl_->textos.clear();
    impl_->dados.notas.push_back(std::move(nota));
}

void QorCloud::AdicionarEmpresa(JsonNuvem empresa) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->dados.empresas.push_back(std::move(empresa));
}

void QorCloud::DefinirCertificado(const std::string& idEmpresa, JsonNuvem certificado) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->dados.certificados[idEmpresa] = std::move(certificado);
}

std::vector<NotaNuvem> QorCloud::Notas() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->dados.notas;
}

std::optional<NotaNuvem> QorCloud::Nota(const std::string& idEmpresa, const std::string& ambiente,
                                        const std::string& chave) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Returns a copy, which stays valid after the lock is released.
    if (NotaNuvem* n = impl_->Encontrar(idEmpresa, ambiente, chave)) return *n;
    return std::nullopt;
}

std::optional<JsonNuvem> QorCloud::Empresa(const std::string& id) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (const Json& e : impl_->dados.empresas)
        if (Member(e, "_id") == id) return e;
    return std::nullopt;
}

std::optional<JsonNuvem> QorCloud::Certificado(const std::string& idEmpresa) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->dados.certificados.find(idEmpresa);
    if (it == impl_->dados.certificados.end()) return std::nullopt;
    return it->second;
}

std::vector<JsonNuvem> QorCloud::Series(const std::string& idEmpresa) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->dados.series.find(idEmpresa);
    return it == impl_->dados.series.end() ? std::vector<JsonNuvem>{} : it->second;
}

}  // namespace fakes
