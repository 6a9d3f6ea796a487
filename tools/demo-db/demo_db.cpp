/*
 * Builds the demonstration folder. It holds a local SQLite base with the companies and a month of
 * signed notes, an ERP SQLite file of sale-custody rows, certificates from a generated authority,
 * the cloud's data, the planted divergences and the pending-contingency list. Every note follows
 * from its company and number alone, and KindOfNote picks its kind from the number modulo 20. Per
 * company, SignInOrder has a SigningPool sign the notes in batches. The write callback files each
 * note in the local base, some in the ERP and the dead-message tables, and records it in CloudPlan
 * and the step simulation. Both databases are filled under temporary names and committed, the side
 * files are written, and only then are the databases renamed to their final names.
 */
#include "tools/demo-db/demo_db.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/connection.h"
#include "core/data/esquema_sqlite.h"
#include "core/data/nota_eletronica.h"
#include "core/model/classes.h"
#include "core/model/nota_json.h"
#include "app/services/preparar_emissor/caminho_certificado.h"
#include "core/configuration.h"
#include "nfe/model/chave_acesso.h"
#include "nfe/xml/xml_text.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/db/sqlite.h"
#include "platform/digest.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/guid.h"
#include "platform/text.h"
#include "sefaz/security/dfe_ssl.h"
#include "tools/demo-db/demo_conferencia.h"
#include "tools/demo-db/demo_passos.h"
#include "tools/demo-db/demo_pki.h"
#include "tools/demo-db/demo_pos.h"
#include "tools/demo-db/demo_qor.h"
#include "tools/demo-db/demo_sefaz.h"

namespace demo {

namespace {

// The namespace declared on the NFe and nfeProc roots.
constexpr const char* kNamespace = "http://www.portalfiscal.inf.br/nfe";

// Indexed by company number, in step with CompanyTable.
struct Address {
    const char* lgr;
    const char* nro;
    const char* bairro;
    const char* cep;
    const char* fone;
    const char* qrCodeUrl;
    const char* urlChave;
};

// The companies, and where each one stands.
const std::vector<Company>& CompanyTable() {
    // Order matters: the index is the company number used by kAddresses and Certificates::pfx, and
    // the first company is the compared one, the only one with a point of sale.
    static const std::vector<Company> companies = {
        {"{6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B}", "Padaria e Confeitaria Bom Sabor Ltda", "Bom Sabor & Cia",
         "18456392000163", "111222333444", "SP", 35, 3550308, "São Paulo", "000001",
         "8F3C1D2E4A5B6C7D8E9F0A1B2C3D4E5F", "PADARIA E CONFEITARIA BOM SABOR LTDA", "BomSabor#2026"},
        {"3d0b7c52-8e14-4f6a-9b2d-61c7e8a4f905", "Mercadinho São João Eireli", "Mercadinho São João",
         "07539168000119", "9012345678", "PR", 41, 4106902, "Curitiba", "000002",
         "5E6F7A8B9C0D1E2F3A4B5C6D7E8F9A0B", "MERCADINHO SAO JOAO EIRELI", "SaoJoao#2026"},
    };
    return companies;
}

// Same order as CompanyTable.
const Address kAddresses[] = {
    {"Rua das Flores", "120", "Centro", "01001000", "1133224455", "https://www.nfce.fazenda.sp.gov.br/qrcode",
     "https://www.nfce.fazenda.sp.gov.br/NFCeConsultaPublica"},
    {"Avenida Sete de Setembro", "2450", "Rebouças", "80230010", "4133221100",
     "http://www.fazenda.pr.gov.br/nfce/qrcode", "http://www.fazenda.pr.gov.br/nfce/consulta"},
};

struct Product {
    const char* codigo;
    const char* nome;
    const char* ncm;
    const char* unidade;
    int64_t centavos;
};

// Unit prices are in cents.
const Product kProducts[] = {
    {"1001", "PÃO FRANCÊS 50G", "19059090", "UN", 75},
    {"1002", "CAFÉ TORRADO E MOÍDO 500G", "09012100", "UN", 1899},
    {"1003", "LEITE INTEGRAL UHT 1L", "04012010", "UN", 549},
    {"1004", "AÇÚCAR CRISTAL 1KG", "17019900", "UN", 489},
    {"1005", "BOLO DE CENOURA COM CHOCOLATE", "19059090", "UN", 2490},
    {"1006", "REFRIGERANTE GUARANÁ 2L", "22021000", "UN", 899},
    {"1007", "QUEIJO MUÇARELA FATIADO 150G", "04069000", "UN", 1149},
    {"1008", "SONHO DE CREME", "19059090", "UN", 650},
};
// Used to wrap product indices in MakeNote.
constexpr int kProductCount = static_cast<int>(sizeof(kProducts) / sizeof(kProducts[0]));

struct Item {
    const Product* product;
    int quantity;
    int64_t total;  // cents
};

// What one note is made of.
struct Note {
    // Index into CompanyTable and kAddresses.
    int company = 0;
    const Company* empresa = nullptr;
    int modelo = 65;
    int numero = 0;
    NoteKind kind = NoteKind::Authorised;
    plat::TDateTime emissao = 0;
    // 9 for the contingency kinds, 1 for the rest; set by MakeNote.
    int tpEmis = 1;
    int cNF = 0;
    std::string chave;          // the key the XML carries (for a contingency note, its contingency key)
    std::string chaveRegistro;  // the local row's access key: the key first tried online, or chave
    std::vector<Item> items;
    int64_t total = 0;  // cents
    std::string protocolo;
    plat::TDateTime recebimento = 0;
};

// splitmix64: the ids and codes of the demo are the same at every run.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Same seed, same id on every run. The text has the shape of a version-4 GUID: the third group
// begins with 4, and the fourth group is 0x8000 plus the top 14 bits of b, so it always falls
// between 8000 and BFFF.
std::string RowId(uint64_t seed) {
    const uint64_t a = Mix(seed), b = Mix(seed ^ 0xA5A5A5A5ull);
    return plat::Format("{%08X-%04X-4%03X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                        static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFF),
                        static_cast<unsigned>(0x8000 | (b >> 50)), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
}


// Whole units, a point, then two digits of cents: 1899 gives "18.99" and 75 gives "0.75".
std::string Money(int64_t cents) { return plat::Format("%lld.%02lld", static_cast<long long>(cents / 100), static_cast<long long>(cents % 100)); }

// Brazil's official time has no summer time since 2019: UTC-3 all year.
std::string DateTimeUtc3(plat::TDateTime t) { return plat::FormatDateTime("yyyy-mm-dd'T'hh:nn:ss", t) + "-03:00"; }

// Two digits per byte, high nibble first; byte 0xAB gives "ab", or "AB" when upper is set.
std::string Hex(std::string_view bytes, bool upper) {
    static const char* lower = "0123456789abcdef";
    static const char* upperDigits = "0123456789ABCDEF";
    const char* digits = upper ? upperDigits : lower;
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The value is appended unchanged, so callers pass text already prepared for XML.
void Tag(std::string& x, const char* name, std::string_view value) {
    x += '<';
    x += name;
    x += '>';
    x += value;
    x += "</";
    x += name;
    x += '>';
}

// The kinds issued offline, with tpEmis 9.
bool IsContingency(NoteKind kind) {
    return kind == NoteKind::Contingency || kind == NoteKind::Error || kind == NoteKind::AuthorisedAfterContingency;
}

// The kinds that get a protocol, a receipt time, the processed envelope and integrado = 1.
bool HasProtocol(NoteKind kind) {
    return kind == NoteKind::Authorised || kind == NoteKind::AuthorisedAfterContingency || kind == NoteKind::Cancelled;
}

// The children of infNFe.
std::string InfNFeBody(const Note& n) {
    const Company& c = *n.empresa;
    const Address& a = kAddresses[n.company];
    std::string x;
    x.reserve(2048);
    x += "<ide>";
    Tag(x, "cUF", std::to_string(c.cUF));
    // Zero-padded to eight digits.
    Tag(x, "cNF", plat::Format("%08d", n.cNF));
    Tag(x, "natOp", "VENDA AO CONSUMIDOR");
    Tag(x, "mod", std::to_string(n.modelo));
    Tag(x, "serie", "1");
    Tag(x, "nNF", std::to_string(n.numero));
    Tag(x, "dhEmi", DateTimeUtc3(n.emissao));
    Tag(x, "tpNF", "1");
    Tag(x, "idDest", "1");
    Tag(x, "cMunFG", std::to_string(c.cMun));
    Tag(x, "tpImp", "4");
    Tag(x, "tpEmis", std::to_string(n.tpEmis));
    // The check digit is the key's 44th character, so the key must be at least 44 characters long.
    Tag(x, "cDV", n.chave.substr(43, 1));
    Tag(x, "tpAmb", "1");
    Tag(x, "finNFe", "1");
    Tag(x, "indFinal", "1");
    Tag(x, "indPres", "1");
    Tag(x, "procEmi", "0");
    Tag(x, "verProc", "Lantero 4.2.1");
    // Only offline notes carry the contingency time, which is the issue time, and the
    // justification.
    if (n.tpEmis == 9) {
        Tag(x, "dhCont", DateTimeUtc3(n.emissao));
        Tag(x, "xJust", "Sem comunicação com a SEFAZ no momento da venda");
    }
    x += "</ide><emit>";
    Tag(x, "CNPJ", c.cnpj);
    Tag(x, "xNome", ParseTextoXml(c.nome));
    Tag(x, "xFant", ParseTextoXml(c.fantasia));
    x += "<enderEmit>";
    Tag(x, "xLgr", a.lgr);
    Tag(x, "nro", a.nro);
    Tag(x, "xBairro", a.bairro);
    Tag(x, "cMun", std::to_string(c.cMun));
    Tag(x, "xMun", c.xMun);
    Tag(x, "UF", c.uf);
    Tag(x, "CEP", a.cep);
    Tag(x, "cPais", "1058");
    Tag(x, "xPais", "Brasil");
    Tag(x, "fone", a.fone);
    x += "</enderEmit>";
    Tag(x, "IE", c.ie);
    Tag(x, "CRT", "1");
    x += "</emit>";
    int nItem = 0;
    for (const Item& item : n.items) {
        // Four decimals on a whole quantity: 2 gives "2.0000".
        const std::string quantidade = plat::Format("%d.0000", item.quantity);
        const std::string unitario = Money(item.product->centavos);
        x += plat::Format("<det nItem=\"%d\"><prod>", ++nItem);
        Tag(x, "cProd", item.product->codigo);
        Tag(x, "cEAN", "SEM GTIN");
        Tag(x, "xProd", ParseTextoXml(item.product->nome));
        Tag(x, "NCM", item.product->ncm);
        Tag(x, "CFOP", "5102");
        Tag(x, "uCom", item.product->unidade);
        Tag(x, "qCom", quantidade);
        Tag(x, "vUnCom", unitario);
        Tag(x, "vProd", Money(item.total));
        Tag(x, "cEANTrib", "SEM GTIN");
        Tag(x, "uTrib", item.product->unidade);
        Tag(x, "qTrib", quantidade);
        Tag(x, "vUnTrib", unitario);
        Tag(x, "indTot", "1");
        x += "</prod><imposto><ICMS><ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102></ICMS>"
             "<PIS><PISNT><CST>07</CST></PISNT></PIS><COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS>"
             "</imposto></det>";
    }
    // Every tax total is zero; vProd and vNF are both the note's total.
    const std::string zero = "0.00", total = Money(n.total);
    x += "<total><ICMSTot>";
    for (const char* name : {"vBC", "vICMS", "vICMSDeson", "vFCP", "vBCST", "vST", "vFCPST", "vFCPSTRet"})
        Tag(x, name, zero);
    Tag(x, "vProd", total);
    for (const char* name : {"vFrete", "vSeg", "vDesc", "vII", "vIPI", "vIPIDevol", "vPIS", "vCOFINS", "vOutro"})
        Tag(x, name, zero);
    Tag(x, "vNF", total);
    x += "</ICMSTot></total><transp><modFrete>9</modFrete></transp><pag><detPag>";
    // Payment type by parity: even numbers pay with "01", odd ones with "03" plus a card block.
    if (n.numero % 2 == 0) {
        Tag(x, "tPag", "01");
        Tag(x, "vPag", total);
    } else {
        Tag(x, "tPag", "03");
        Tag(x, "vPag", total);
        x += "<card><tpIntegra>2</tpIntegra></card>";
    }
    x += "</detPag></pag><infAdic>";
    // The same RP number, 100000 plus the note number, that Model and CloudNote use.
    Tag(x, "infCpl", plat::Format("Venda RP %d - Caixa 01 - Obrigado pela preferência!", 100000 + n.numero));
    x += "</infAdic>";
    return x;
}

// Signs the notes of one company with its certificate, loaded once for all of them.
class NoteSigner {
public:
    // The facade is configured and the certificate loaded once here; every Sign call reuses them.
    NoteSigner(const std::string& pfx, const Company& company) {
        ssl_.SSLCryptLib(TSSLCryptLib::cryOpenSSL)
            .SSLXmlSignLib(TSSLXmlSignLib::xsLibXml2)
            .DadosPFX(pfx)
            .Senha(company.certificatePassword);
        ssl_.CarregarCertificado();
        // as the emitter does before signing: the certificate belongs to the issuer's CNPJ root
        ssl_.ValidarCNPJCertificado(company.cnpj);
    }
    // Signs the infNFe element inside the NFe root.
    std::string Sign(const std::string& nfe) { return ssl_.Assinar(nfe, "NFe", "infNFe"); }

private:
    TDFeSSL ssl_;
};

// The signed NFe element with its QR-code block, and the digest its signature took of infNFe.
struct SignedNFe {
    std::string nfe;
    std::string digVal;  // Base64
};

// infNFeSupl: the QR code of version 2 (online; offline with the day, the total and the
// signature's digest) and the consult address.
std::string InfNFeSupl(const Note& n, const std::string& digVal) {
    const Company& c = *n.empresa;
    const Address& a = kAddresses[n.company];
    // stoi drops leading zeros, so an id of "000002" enters the URL and the hash as "2".
    const std::string idCsc = std::to_string(std::stoi(c.cscId));
    std::string p = plat::Format("%s|2|1|", n.chave);
    // Offline notes add the day of issue, the total and the signature's digest, written in hex, to
    // the parameters.
    if (n.tpEmis == 9) {
        // The hex case of the digest depends on the state code: lower case for cUF 35, 41 and 50,
        // upper case for the others.
        const bool lowerCase = c.cUF == 35 || c.cUF == 41 || c.cUF == 50;
        p += plat::Format("%s|%s|%s|", plat::FormatDateTime("dd", n.emissao), Money(n.total), Hex(digVal, !lowerCase));
    }
    // The hash is the upper-case hex SHA-1 of the parameters, the CSC id and the CSC. The CSC
    // itself goes into the hash only, never into the URL.
    const std::string hash = Hex(plat::Sha1(p + idCsc + c.csc), true);
    // The URL carries the parameters and the CSC id, followed by '|' and the hash.
    std::string x = std::string("<infNFeSupl><qrCode><![CDATA[") + a.qrCodeUrl + "?p=" + p + idCsc + "|" + hash +
                    "]]></qrCode>";
    Tag(x, "urlChave", a.urlChave);
    x += "</infNFeSupl>";
    return x;
}

SignedNFe BuildNFe(const Note& n, NoteSigner& signer) {
    const std::string body = InfNFeBody(n);
    std::string nfe;
    nfe.reserve(body.size() + 128);
    nfe += std::string("<NFe xmlns=\"") + kNamespace + "\">";
    // The Id attribute is "NFe" followed by the key, and it names the element the signer signs.
    nfe += plat::Format("<infNFe Id=\"NFe%s\" versao=\"4.00\">", n.chave);
    nfe += body;
    nfe += "</infNFe></NFe>";

    SignedNFe out;
    out.nfe = signer.Sign(nfe);
    const std::string open = "<DigestValue>";
    // Reads the first DigestValue of the signed text; the processed envelope's digVal and the
    // offline QR code both reuse it.
    const std::size_t digest = out.nfe.find(open);
    const std::size_t digestEnd = out.nfe.find("</DigestValue>");
    const std::size_t signature = out.nfe.find("<Signature");
    // A signed text without all three markers stops the build and names the note.
    if (digest == std::string::npos || digestEnd == std::string::npos || signature == std::string::npos)
        throw plat::Exception("Assinatura sem DigestValue na nota " + n.chave);
    out.digVal = out.nfe.substr(digest + open.size(), digestEnd - digest - open.size());
    // between infNFe and the signature, outside what is signed, as the emitter puts it after signing
    out.nfe.insert(signature, InfNFeSupl(n, out.digVal));
    return out;
}

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The note as the issuing product keeps it: the signed NFe, in the processed envelope once
// authorised.
std::string BareXml(const SignedNFe& nfe) { return kDeclaration + nfe.nfe; }

// The signed NFe plus a protNFe with the key, receipt time, protocol, digest and status 100.
// verAplic depends on the company's state.
std::string ProcessedXml(const Note& n, const SignedNFe& nfe) {
    std::string x = kDeclaration;
    x.reserve(nfe.nfe.size() + 512);
    x += std::string("<nfeProc xmlns=\"") + kNamespace + "\" versao=\"4.00\">";
    x += nfe.nfe;
    x += "<protNFe versao=\"4.00\"><infProt>";
    Tag(x, "tpAmb", "1");
    Tag(x, "verAplic", n.empresa->uf == "SP" ? "SP_NFCE_PL_009_V400" : "PR-v4_9_17");
    Tag(x, "chNFe", n.chave);
    Tag(x, "dhRecbto", DateTimeUtc3(n.recebimento));
    Tag(x, "nProt", n.protocolo);
    Tag(x, "digVal", nfe.digVal);
    Tag(x, "cStat", "100");
    Tag(x, "xMotivo", "Autorizado o uso da NF-e");
    x += "</infProt></protNFe></nfeProc>";
    return x;
}

// A pending contingency note whose sale was first tried online: its row keeps that key.
bool FirstTriedOnline(NoteKind kind, int numero) {
    // The pending kinds whose number modulo 40 is below 20 keep a row key with emission type 1.
    // Number 7, a contingency note, and number 13, in error, qualify; 27 and 33 do not.
    return (kind == NoteKind::Contingency || kind == NoteKind::Error) && numero % 40 < 20;
}

bool IsPending(NoteKind kind) { return kind == NoteKind::Contingency || kind == NoteKind::Error; }

// A pending note whose online attempt the authority authorised, the answer lost: first tried
// online and waiting for the contingency resolution (not in error).
bool AuthorisedOnlineAnswerLost(NoteKind kind, int numero) {
    // Only contingency notes, never those in error, so the numbers that are 7 modulo 40: 7, 47, 87
    // and so on.
    return kind == NoteKind::Contingency && FirstTriedOnline(kind, numero);
}

// A note of the month as the steps meet it: its row, its XML's key, whether the authority knows
// its row's key, whether the ERP has it (the pending ones under their contingency key, and every
// tenth, as written below).
MesDosPassos::Nota ParaOsPassos(const Note& n) {
    MesDosPassos::Nota p;
    p.chave = n.chaveRegistro;
    p.chaveXml = n.chave;
    p.situacao = n.kind == NoteKind::Authorised || n.kind == NoteKind::AuthorisedAfterContingency
                     ? MesDosPassos::Nota::Situacao::Autorizada
                 : IsPending(n.kind) ? MesDosPassos::Nota::Situacao::Pendente
                                     : MesDosPassos::Nota::Situacao::Outra;
    // True for 7, 47, 87 and so on, in agreement with the protocols Build plants for the pending
    // list.
    p.sefazConheceChave = AuthorisedOnlineAnswerLost(n.kind, n.numero);
    // Mirrors Build: every pending note goes into the ERP under its contingency key, and every
    // multiple of 10 goes in as well.
    p.noErp = IsPending(n.kind) || n.numero % 10 == 0;
    return p;
}

// The note follows only from its arguments; the one state it changes is protocolSeq, and only for
// the kinds with a protocol.
Note MakeNote(int company, int numero, plat::TDateTime emissao, int modelo, int64_t& protocolSeq) {
    Note n;
    n.company = company;
    n.empresa = &CompanyTable()[static_cast<std::size_t>(company)];
    n.modelo = modelo;
    n.numero = numero;
    n.kind = KindOfNote(numero);
    n.emissao = emissao;
    n.tpEmis = IsContingency(n.kind) ? 9 : 1;
    // Always between 10000000 and 99999998. Company 0 and note 1 give 10000000 + 7919 = 10007919.
    n.cNF = 10000000 + static_cast<int>((static_cast<int64_t>(numero) * 7919 + company * 104729) % 89999999);
    // Keeps the random code different from the note number.
    if (n.cNF == numero) ++n.cNF;
    n.chave = GerarChaveAcesso(n.empresa->cUF, emissao, n.empresa->cnpj, modelo, 1, numero, n.tpEmis, n.cNF);
    // The row key is built from the same fields with emission type 1 in place of 9, so it differs
    // from the XML's key.
    n.chaveRegistro = FirstTriedOnline(n.kind, numero)
                          ? GerarChaveAcesso(n.empresa->cUF, emissao, n.empresa->cnpj, modelo, 1, numero, 1, n.cNF)
                          : n.chave;
    // One to three items. For number 5 there are 3: product 5 × 3 = 2697 cents, product 0 × 1 = 75
    // and product 3 × 2 = 978, for a total of 3750 cents.
    const int count = 1 + numero % 3;
    for (int k = 0; k < count; ++k) {
        const Product& p = kProducts[(numero + k * 3) % kProductCount];
        const int quantity = 1 + (numero + k) % 3;
        n.items.push_back({&p, quantity, p.centavos * quantity});
        n.total += p.centavos * quantity;
    }
    if (HasProtocol(n.kind)) {
        const int yy = plat::DecodeDateTime(emissao).year % 100;
        // "1", the two-digit state code, the two-digit year, then the company's own sequence in
        // ten digits, starting at 1.
        n.protocolo = plat::Format("1%02d%02d%010lld", n.empresa->cUF, yy, static_cast<long long>(++protocolSeq));
        // a contingency note reaches the authority later
        n.recebimento = plat::IncSecond(emissao, n.kind == NoteKind::AuthorisedAfterContingency ? 3600 : 2);
    }
    return n;
}

// --- Signing on several threads ------------------------------------------------------------
// RSA signing is most of the cost of a big month, so the notes are signed by a few threads,
// each with its own facade holding the company's certificate (loaded once per thread), while
// the database gets the previous batch in order.

class SigningPool {
public:
    SigningPool(const std::string& pfx, const Company& company) {
        // hardware_concurrency may return 0; the clamp keeps the pool between 1 and 4 threads.
        const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
        // All signers exist before any thread starts, so signers_ never grows while a worker holds
        // a reference into it.
        for (int t = 0; t < threads; ++t) signers_.push_back(std::make_unique<NoteSigner>(pfx, company));
        for (int t = 0; t < threads; ++t) workers_.emplace_back([this, t] { Run(*signers_[static_cast<std::size_t>(t)]); });
    }
    // A worker in the middle of a batch finishes it before it sees stop_; join then waits for
    // every worker.
    ~SigningPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& w : workers_) w.join();
    }
    SigningPool(const SigningPool&) = delete;
    SigningPool& operator=(const SigningPool&) = delete;

    // Starts signing every note into `out` (same size); the two stay untouched until Wait.
    void Start(const std::vector<Note>& notes, std::vector<SignedNFe>& out) {
        // Must follow the Wait of the previous batch, as SignInOrder arranges. Bumping generation_
        // makes each waiting worker take this batch exactly once.
        std::lock_guard<std::mutex> lock(mutex_);
        notes_ = &notes;
        out_ = &out;
        next_ = 0;
        // Each worker decrements this once when it finds no index left, so Wait returns only after
        // every worker has left the batch.
        running_ = workers_.size();
        ++generation_;
        wake_.notify_all();
    }
    // Waits for the batch last started; raises the first failure of its notes.
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return running_ == 0; });
        // Only the first failure of the batch is kept. exchange clears it, so the next batch
        // starts without one.
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

private:
    void Run(NoteSigner& signer) {
        // The generation this worker last ran; a worker wakes only for a newer one.
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_) return;
                seen = generation_;
            }
            // The atomic fetch-and-increment hands each index to exactly one worker. Indices past
            // the end end the loop and are never used.
            for (std::size_t i = next_++; i < notes_->size(); i = next_++) {
                try {
                    (*out_)[i] = BuildNFe((*notes_)[i], signer);
                } catch (...) {
                    // A failed note is recorded, and the other notes of the batch are still
                    // signed.
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (!error_) error_ = std::current_exception();
                }
            }
            std::lock_guard<std::mutex> lock(mutex_);
            // Only the last worker to finish the batch wakes Wait.
            if (--running_ == 0) done_.notify_all();
        }
    }

    std::vector<std::unique_ptr<NoteSigner>> signers_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool stop_ = false;
    // Counts Start calls; the workers compare it with the generation each one last ran.
    uint64_t generation_ = 0;
    const std::vector<Note>* notes_ = nullptr;
    std::vector<SignedNFe>* out_ = nullptr;
    // Atomic because the workers advance it outside the mutex.
    std::atomic<std::size_t> next_{0};
    std::size_t running_ = 0;
    std::exception_ptr error_;
};

// Makes notes 0 .. count-1 in order (make), has the pool sign them, and hands each note with
// its signed NFe to `write` in order, signing one batch while the previous one is written.
void SignInOrder(SigningPool& pool, int count, const std::function<Note(int)>& make,
                 const std::function<void(const Note&, const SignedNFe&)>& write) {
    // With 1200 notes the batches hold 512, 512 and 176 notes.
    constexpr int kBatch = 512;
    std::vector<Note> notes[2];
    std::vector<SignedNFe> signedNotes[2];
    int made = 0;
    // Continues from `made`, so successive fills take consecutive numbers.
    auto fill = [&](int b) {
        notes[b].clear();
        for (; made < count && static_cast<int>(notes[b].size()) < kBatch; ++made) notes[b].push_back(make(made));
        // The output has one empty slot per note, as Start requires.
        signedNotes[b].assign(notes[b].size(), SignedNFe{});
    };
    bool pending = false;
    try {
        int b = 0;
        fill(b);
        pool.Start(notes[b], signedNotes[b]);
        pending = true;
        // While batch b is written, batch 1 - b is being signed. When a fill comes back empty, no
        // batch is started, and the loop ends after writing the last one. A count of 0 starts one
        // empty batch, which ends at once, and writes nothing.
        while (pending) {
            pool.Wait();
            pending = false;
            fill(1 - b);
            if (!notes[1 - b].empty()) {
                pool.Start(notes[1 - b], signedNotes[1 - b]);
                pending = true;
            }
            for (std::size_t i = 0; i < notes[b].size(); ++i) write(notes[b][i], signedNotes[b][i]);
            b = 1 - b;
        }
    } catch (...) {
        // the batch being signed refers to these vectors: let it end first
        if (pending) {
            try {
                pool.Wait();
            } catch (...) {
            }
        }
        throw;
    }
}

// The text stored in the row's situacao column and sent through Model.
std::string Situacao(NoteKind kind) {
    switch (kind) {
        case NoteKind::Authorised:
        case NoteKind::AuthorisedAfterContingency: return SituacaoParaTexto(snAutorizada);
        case NoteKind::Contingency: return SituacaoParaTexto(snContingencia);
        case NoteKind::Error: return SituacaoParaTexto(snErro);
        case NoteKind::Cancelled: return SituacaoParaTexto(snCancelada);
    }
    return {};
}

int32_t Status(NoteKind kind) {
    switch (kind) {
        case NoteKind::Authorised:
        case NoteKind::AuthorisedAfterContingency: return 100;
        case NoteKind::Contingency: return 0;
        case NoteKind::Error: return 225;
        case NoteKind::Cancelled: return 135;
    }
    return 0;
}

// A Windows-style path under the company's CNPJ folder, as the issuing product stores them.
std::string WindowsPath(const Note& n, const char* folder, const std::string& chave, const char* suffix) {
    return plat::Format("C:\\Lantero\\NFCe\\%s\\%s\\%s%s", n.empresa->cnpj, folder, chave, suffix);
}

// The model the dead messages carry.
TZarpelModeloNotaEletronica Model(const Note& n) {
    // The total goes from cents to units, so 3750 becomes 37.5. ChaveEletronica is the row key,
    // and the contingency key and its path are set only for offline kinds.
    TZarpelModeloNotaEletronica m;
    m.IdEmpresa(plat::NormalizeCompanyId(n.empresa->id))
        .NumeroRP(std::to_string(100000 + n.numero))
        .Serie("1")
        .NumeroNota(n.numero)
        .DataEmissao(n.emissao)
        .ValorTotal(static_cast<double>(n.total) / 100.0)
        .ChaveEletronica(n.chaveRegistro)
        .Ambiente(taProducao)
        .ChaveContingencia(IsContingency(n.kind) ? n.chave : std::string())
        .PathXml(HasProtocol(n.kind) ? WindowsPath(n, "Autorizadas", n.chave, "-procNFe.xml") : std::string())
        .PathXmlEnvio(WindowsPath(n, "Enviadas", n.chaveRegistro, "-nfe.xml"))
        .PathXmlContingencia(IsContingency(n.kind) ? WindowsPath(n, "Contingencia", n.chave, "-nfe.xml")
                                                   : std::string())
        .Protocolo(n.protocolo)
        .FormaEmissao(IsContingency(n.kind) ? "OFFLINE" : "NORMAL")
        .Status(Status(n.kind));
    // Converted from the same text that InsertNote writes in the row.
    TNFCeSituacaoNotaEletronica situacao = snEmAberto;
    TextoParaSituacao(Situacao(n.kind), situacao);
    m.Situacao(situacao);
    return m;
}

void InsertCompany(plat::db::Connection& db, const Company& c) {
    auto q = db.NewQuery();
    // The homologation CSC is a fixed value; the production CSC is the company's own.
    q->Add("insert into velquarine_empresa (id, nome, nomeFantasia, numDocumento, inscricaoEstadual, UF,")
        .Add("  CscHomId, CscHomCodigo, CscProdId, CscProdCodigo, CertificadoSenha)")
        .Add("values (:id, :nome, :fantasia, :cnpj, :ie, :uf, :cscHomId, :cscHom, :cscProdId, :cscProd, :senha)")
        .ParamText("id", c.id)
        .ParamText("nome", c.nome)
        .ParamText("fantasia", c.fantasia)
        .ParamText("cnpj", c.cnpj)
        .ParamText("ie", c.ie)
        .ParamText("uf", c.uf)
        .ParamText("cscHomId", c.cscId)
        .ParamText("cscHom", "0123456789ABCDEF0123456789ABCDEF")
        .ParamText("cscProdId", c.cscId)
        .ParamText("cscProd", c.csc)
        .ParamText("senha", c.certificatePassword);
    q->ExecSQL();
}

void InsertNote(plat::db::Query& q, const Note& n, const std::string& xml) {
    const TZarpelModeloNotaEletronica m = Model(n);
    // Two rows per note: the note and its XML content, both under the row key. The row id's seed,
    // company << 32 | number, is unique for each company and number and the same on every run.
    q.Add("insert into nfce_notaeletronica (id, idEmpresa, ambiente, rp, serie, numeroNota, dataEmissao, valorTotal,")
        .Add("  formaEmissao, situacao, chaveEletronica, status, protocolo, pathXml, pathXmlEnvio, pathXmlContingencia,")
        .Add("  chaveContingencia, erro, dataErro, integrado)")
        .Add("values (:id, :idEmpresa, 'PRODUCAO', :rp, '1', :numero, :emissao, :total, :forma, :situacao, :chave,")
        .Add("  :status, :protocolo, :pathXml, :pathXmlEnvio, :pathXmlContingencia, :chaveContingencia, :erro,")
        .Add("  :dataErro, :integrado)")
        .ParamText("id", RowId((static_cast<uint64_t>(n.company) << 32) | static_cast<uint64_t>(n.numero)))
        .ParamText("idEmpresa", n.empresa->id)
        .ParamText("rp", m.NumeroRP())
        .ParamFloat("numero", n.numero)
        .ParamDateTime("emissao", n.emissao)
        .ParamFloat("total", m.ValorTotal())
        .ParamText("forma", m.FormaEmissao())
        .ParamText("situacao", Situacao(n.kind))
        .ParamText("chave", n.chaveRegistro)
        .ParamInteger("status", m.Status())
        .ParamText("protocolo", n.protocolo, true)
        .ParamText("pathXml", m.PathXml(), true)
        .ParamText("pathXmlEnvio", m.PathXmlEnvio())
        .ParamText("pathXmlContingencia", m.PathXmlContingencia(), true)
        .ParamText("chaveContingencia", m.ChaveContingencia(), true)
        .ParamInteger("integrado", HasProtocol(n.kind) ? 1 : 0);
    // Only notes in error carry an error text, dated 60 seconds after issue; every other note gets
    // nulls.
    if (n.kind == NoteKind::Error)
        q.ParamText("erro", "Rejeição 225: Falha no Schema XML do lote de NFe")
            .ParamDateTime("dataErro", plat::IncSecond(n.emissao, 60));
    else
        q.ParamNull("erro", plat::db::ParamType::Text).ParamNull("dataErro", plat::db::ParamType::DateTime);
    q.ExecSQL();

    // The XML is stored through CodificarXmlContent.
    q.Add("insert into nfce_notaeletronica_content (idEmpresa, chaveEletronica, serie, numeroNota, rp, xmlContent64)")
        .Add("values (:idEmpresa, :chave, '1', :numero, :rp, :xml)")
        .ParamText("idEmpresa", n.empresa->id)
        .ParamText("chave", n.chaveRegistro)
        .ParamFloat("numero", n.numero)
        .ParamText("rp", m.NumeroRP())
        .ParamMemo("xml", app::data::CodificarXmlContent(xml));
    q.ExecSQL();
}

void InsertDeadMessage(plat::db::Query& q, TZarpelTipoMensagem tipo, const Company& c, uint64_t seed,
                       plat::TDateTime data, const std::string& action, const std::string& mensagem) {
    // The table is chosen by the message type: local queue or cloud queue.
    q.AddFormat("insert into %s (Id, IdEmpresa, Action, Data, Mensagem)", TabelaMensagemMorta(tipo))
        .Add("values (:id, :idEmpresa, :action, :data, :mensagem)")
        .ParamText("id", RowId(seed))
        .ParamText("idEmpresa", c.id)
        .ParamText("action", action)
        .ParamDateTime("data", data)
        .ParamMemo("mensagem", mensagem);
    q.ExecSQL();
}

void InsertSaleCustody(plat::db::Query& q, const Note& n, plat::TDateTime issued, bool canceled,
                       const std::string& xml) {
    // Sale rows are keyed by the XML's key, which is the contingency key for offline notes, while
    // the local base uses the row key.
    q.Add("insert into SaleCustody (SefazKey, SerieNote, NumberNote, IssuanceDate, ValueNote, SefazProtocol,")
        .Add("  Canceled, Unused, Xml)")
        .Add("values (:key, '1', :number, :issued, :value, :protocol, :canceled, 0, :xml)")
        .ParamText("key", n.chave)
        .ParamFloat("number", n.numero)
        .ParamDateTime("issued", issued)
        .ParamFloat("value", static_cast<double>(n.total) / 100.0)
        .ParamText("protocol", n.protocolo, true)
        .ParamBoolean("canceled", canceled)
        .ParamMemo("xml", xml);
    q.ExecSQL();
}

// A SQLite file written under a temporary name and put in place once complete, with the mode of
// `access` from its creation on (SQLite gives its own files 0644, and keeps the mode of a file it
// finds).
class FileInProgress {
public:
    FileInProgress(std::string target, plat::FileAccess access) : target_(std::move(target)), temp_(target_ + ".tmp") {
        // A leftover temporary file from an earlier failed run is discarded first.
        std::filesystem::remove(temp_);
        plat::WriteFileAtomic(temp_, {}, access);  // an empty file is an empty database
        db_ = plat::db::NewSqliteConnection(temp_, 0, plat::db::SqliteOpenMode::CreateIfMissing);
        // the temporary file is thrown away on any failure: no journal needed while filling it
        auto q = db_->NewQuery();
        q->Add("pragma journal_mode = off;").Add("pragma synchronous = off;");
        q->ExecSQL();
    }
    // db_ is still set only when Finish was not reached; the partial temporary file is then closed
    // and deleted, and a target already in place is left untouched.
    ~FileInProgress() {
        if (db_) {
            db_->Close();
            std::error_code ignored;
            std::filesystem::remove(temp_, ignored);
        }
    }
    plat::db::Connection& Db() { return *db_; }
    // The connection is closed before the rename, so the file is complete when it takes the final
    // name, replacing any previous one.
    void Finish() {
        db_->Close();
        db_.reset();
        std::filesystem::rename(temp_, target_);
    }

private:
    std::string target_, temp_;
    std::shared_ptr<plat::db::Connection> db_;
};

int ParseInt(const std::string& text, const char* what) {
    int value = 0;
    // Digits only, at most nine of them so that stoi cannot overflow an int, and above zero:
    // "0000" and "12a" are both rejected.
    if (!plat::IsAllDigits(text) || text.size() > 9 || (value = std::stoi(text)) <= 0)
        throw plat::Exception(plat::Format("Valor inválido para %s: %s\n%s", what, text, Usage()));
    return value;
}

// --- Certificates -------------------------------------------------------------------------

struct Certificates {
    std::string authorityPem;
    std::vector<std::string> pfx;  // by company, in the companies' order
};

// Seconds since the epoch of 00:00:00 UTC of a day.
std::time_t UtcDay(int year, int month, int day) {
    // A zeroed tm is midnight, and timegm reads it as UTC, without the local time zone.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    return timegm(&tm);
}

// Valid from before the notes' month (or today) until a year after it (or today).
Certificates MakeCertificates(int year, int month) {
    const std::time_t now = std::time(nullptr);
    const std::time_t first = UtcDay(year, month, 1), last = UtcDay(year, month, plat::DaysInMonth(year, month));
    const std::time_t day = 86400;
    pki::Validity validity;
    // For a month that has already passed, the certificates run from 30 days before its first day
    // to 365 days after today.
    validity.notBefore = std::min(now, first) - 30 * day;
    validity.notAfter = std::max(now, last) + 365 * day;
    const pki::Authority authority(validity);
    Certificates out;
    out.authorityPem = authority.CertificatePem();
    // One PFX per company, in CompanyTable order, so the indices match the company numbers.
    for (const Company& c : CompanyTable())
        out.pfx.push_back(authority.IssueCompanyPfx({c.certificateHolder, c.cnpj, c.uf, c.xMun}, c.certificatePassword));
    return out;
}

// The authority's certificate uses default access; each company's PFX is owner-only.
void WriteCertificates(const Certificates& certificates, const Summary& s) {
    plat::WriteFileAtomic(s.authorityFile, certificates.authorityPem);
    for (std::size_t i = 0; i < CompanyTable().size(); ++i)
        plat::WriteFileAtomic(s.certificateFiles[i], certificates.pfx[i], plat::FileAccess::OwnerOnly);
}

// Copies each company's certificate to where the program of the named folder looks for it.
void InstallCertificates(const Options& o, Summary& s) {
    // Copies the PFX files this folder already holds, so it must run after WriteCertificates, or
    // on a folder left by an earlier build.
    if (o.programFolder.empty()) return;
    for (std::size_t i = 0; i < CompanyTable().size(); ++i) {
        const std::string target = ProgramCertificateFile(o.programFolder, CompanyTable()[i]);
        plat::ForceDirectories(plat::ExtractFileDir(target));
        plat::WriteFileAtomic(target, plat::ReadFileBytes(s.certificateFiles[i]), plat::FileAccess::OwnerOnly);
        s.programCertificateFiles.push_back(target);
    }
}

// The paths of what a build writes in the folder.
Summary PlannedFiles(const Options& o) {
    // Only paths, nothing checked; the ERP file is named after the --kova option.
    Summary s;
    s.localFile = plat::JoinPath(o.folder, kLocalFileName);
    s.erpFile = plat::JoinPath(o.folder, o.kova + ".sqlite");
    s.authorityFile = plat::JoinPath(o.folder, kAuthorityFileName);
    s.cloudFile = plat::JoinPath(o.folder, kCloudFileName);
    s.plannedFile = plat::JoinPath(o.folder, kPlannedFileName);
    s.sefazFile = plat::JoinPath(o.folder, kSefazFileName);
    s.contingencyFile = plat::JoinPath(o.folder, kContingencyListFileName);
    for (const Company& c : CompanyTable()) s.certificateFiles.push_back(CertificateFile(o.folder, c));
    return s;
}

// The authorised notes whose cloud integration failed: a dead message in the cloud queue.
bool FailedCloudIntegration(const Note& n) { return n.kind == NoteKind::Authorised && n.numero % 40 == 1; }

// The last day of the month whose notes the cloud holds when the sources disagree on purpose.
constexpr int kLastDayInTheCloud = 20;

// The note as the cloud keeps it.
NotaQor CloudNote(const Note& n, const std::string& xml) {
    NotaQor out;
    out.idEmpresa = plat::NormalizeCompanyId(n.empresa->id);
    out.chave = n.chaveRegistro;
    out.rp = std::to_string(100000 + n.numero);
    out.serie = "1";
    out.numero = n.numero;
    out.emissao = n.emissao;
    out.valor = static_cast<double>(n.total) / 100.0;
    // Error notes never get here. Notes authorised after contingency count as authorised in the
    // cloud.
    out.situacao = n.kind == NoteKind::Cancelled    ? "snCancelada"
                   : n.kind == NoteKind::Contingency ? "snContingencia"
                                                     : "snAutorizada";
    out.protocolo = n.protocolo;
    out.status = Status(n.kind);
    out.xml = xml;
    return out;
}

// What the cloud holds, and the plan of the three sources of the compared company.
class CloudPlan {
public:
    // In a consistent month, no gaps are planted and the cloud receives every note except those in
    // error.
    explicit CloudPlan(bool consistent) : consistent_(consistent) {}

    // A note of the month: authorised, pending, in error or cancelled.
    void MonthNote(const Note& n, bool compared) {
        const bool authorised = n.kind == NoteKind::Authorised || n.kind == NoteKind::AuthorisedAfterContingency;
        const std::string& key = n.chaveRegistro;
        // The local base counts as holding a key only for authorised notes, under the row key.
        if (compared && authorised) plan_.Presente(PlanoConferencia::Lantero, key, n.numero);
        // The reason for a pending note goes under its contingency key, the key its sale carries
        // in the ERP.
        if (compared && IsPending(n.kind))
            plan_.Motivo(n.chave, "contingência pendente: venda no Kova sob a chave de contingência (passo 1)");
        if (n.kind == NoteKind::Error) return;  // never reached the cloud
        NotaQor note = CloudNote(n, {});
        // Planted gaps, only for authorised notes of the compared company in an inconsistent
        // month, checked in order: a note issued after day 20 stays out of the cloud; a note whose
        // integration failed stays out; and the first Authorised note numbered 11 modulo 20, for
        // example 11, is kept but marked cancelled there.
        if (compared && authorised && !consistent_) {
            if (plat::DecodeDateTime(n.emissao).day > kLastDayInTheCloud) {
                plan_.Motivo(key, plat::Format("emitida depois do dia %d: ainda fora do QOR (passo 3)", kLastDayInTheCloud));
                return;
            }
            if (FailedCloudIntegration(n)) {
                plan_.Motivo(key, "mensagem morta na fila da nuvem: não chegou ao QOR (passo 3)");
                return;
            }
            if (!cancelledThere_ && n.kind == NoteKind::Authorised && n.numero % 20 == 11) {
                cancelledThere_ = true;
                note.situacao = "snCancelada";
                note.status = 135;
                plan_.Motivo(key, "cancelada no QOR e autorizada na base local");
            }
        }
        // Only notes the cloud holds as authorised count as present there; cancelled and
        // contingency notes do not.
        if (compared && note.situacao == "snAutorizada") plan_.Presente(PlanoConferencia::Qor, key, n.numero);
        // The cloud receives the notes of both companies, except those in error and those skipped
        // above.
        notes_.push_back(std::move(note));
    }

    // The k-th note of the compared company that only the ERP has: the point of sale sold the
    // first two; the cloud holds the first and the third, with their XML (step 4 brings them).
    void NoteTheLocalBaseLacks(const Note& n, const std::string& processed, int k) {
        // Indexed by k, which is 0, 1 or 2 here.
        static const char* const reasons[] = {
            "no Kova e no QOR, ausente na base local (base recriada: passo 4)",
            "venda no Kova sem nota na base local nem no QOR",
            "só no QOR: ausente na base local (passo 4) e no Kova",
        };
        plan_.Motivo(n.chave, reasons[k]);
        // The second note is sold by the point of sale only and never reaches the cloud.
        if (k == 1) return;
        notes_.push_back(CloudNote(n, processed));
        plan_.Presente(PlanoConferencia::Qor, n.chave, n.numero);
    }

    PlanoConferencia& Plan() { return plan_; }
    const std::vector<NotaQor>& Notes() const { return notes_; }

private:
    bool consistent_;
    bool cancelledThere_ = false;
    PlanoConferencia plan_;
    std::vector<NotaQor> notes_;
};

// The count appears only for an inconsistent month.
std::vector<std::string> PlannedHeader(const Options& o, std::size_t count) {
    const Company& c = CompanyTable().front();
    std::vector<std::string> lines = {
        "Divergências da conferência do passo 6 (base local x Relatório 65 x QOR) na demonstração.",
        plat::Format("Empresa %s - %s (CNPJ %s), mês %04d-%02d, ambiente de produção.",
                     plat::NormalizeCompanyId(c.id), c.nome, c.cnpj, o.year, o.month),
        "A segunda empresa não tem ponto de venda na demonstração: o Relatório 65 não traz vendas dela.",
        o.consistent ? std::string("Mês consistente (--consistent): as três fontes fecham, nenhuma divergência.")
                     : plat::Format("%d chave(s) plantadas de propósito.", static_cast<int>(count)),
        "Uma linha por chave, em ordem de chave: chave de acesso; número da nota; S ou N para a base local,",
        "o Relatório 65 (Kova) e o QOR (nuvem) terem a chave; o motivo da falta.",
    };
    return lines;
}

std::vector<std::string> ContingencyHeader(const Options& o, int64_t preAuthorised) {
    return {
        "Notas de contingência pendentes da demonstração (passo 1), das duas empresas, ambiente de produção.",
        plat::Format("Mês %04d-%02d. %lld já autorizada(s) pela SEFAZ de demonstração sob a chave de acesso (resposta "
                     "perdida):",
                     o.year, o.month, static_cast<long long>(preAuthorised)),
        "o passo 1 as encontra pela consulta e registra sem transmitir. As demais a SEFAZ não conhece: o passo 1",
        "transmite o XML de contingência e ela autoriza sob a chave de contingência.",
        "Uma linha por nota, em ordem de chave: CNPJ; número da nota; chave de acesso do registro; chave de",
        "contingência do XML; S quando a SEFAZ já autorizou a chave de acesso, N quando não conhece nenhuma das",
        "duas; o protocolo da autorização já dada.",
    };
}

}  // namespace

std::string Usage() {
    return "Uso: make_demo_db --out PASTA [--month AAAA-MM] [--notes N] [--kova NOME] [--program PASTA] [--if-missing]\n"
           "                   [--consistent]\n"
           "  --out         pasta onde gravar Velquarine_NFCe_Lantero.sqlite, NOME.sqlite e os certificados\n"
           "  --month       mês das notas (padrão: o mês anterior ao atual)\n"
           "  --notes       notas por empresa (padrão: 200)\n"
           "  --kova        nome do banco do ponto de venda / ERP (padrão: KOVA_DEMO)\n"
           "  --program     pasta do programa onde instalar o certificado de cada empresa\n"
           "  --if-missing  só gerar quando a pasta ainda não tem as empresas de demonstração\n"
           "  --consistent  um mês em que base local, Relatório 65 e QOR fecham (sem divergências plantadas)";
}

// The two flags take no value; every other option takes the next argument, and a repeated option
// overwrites the earlier value.
Options ParseCommandLine(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--if-missing") {
            o.onlyWhenMissing = true;
            continue;
        }
        if (a == "--consistent") {
            o.consistent = true;
            continue;
        }
        if (i + 1 >= args.size()) throw plat::Exception(plat::Format("Falta o valor de %s\n%s", a, Usage()));
        const std::string& v = args[++i];
        if (a == "--out") {
            o.folder = v;
        } else if (a == "--month") {
            // Both widths are required, so a month written with one digit is rejected.
            const auto parts = plat::Split(v, '-');
            if (parts.size() != 2 || parts[0].size() != 4 || parts[1].size() != 2)
                throw plat::Exception(plat::Format("Mês inválido: %s\n%s", v, Usage()));
            o.year = ParseInt(parts[0], "--month");
            o.month = ParseInt(parts[1], "--month");
            // ParseInt has already rejected 0, so this limits the month to 1-12 and the year to
            // 2000 or later.
            if (o.month > 12 || o.year < 2000) throw plat::Exception(plat::Format("Mês inválido: %s\n%s", v, Usage()));
        } else if (a == "--notes") {
            o.notesPerCompany = ParseInt(v, "--notes");
        } else if (a == "--kova") {
            o.kova = v;
        } else if (a == "--program") {
            o.programFolder = v;
        } else {
            throw plat::Exception(plat::Format("Opção desconhecida: %s\n%s", a, Usage()));
        }
    }
    if (o.folder.empty()) throw plat::Exception("Informe a pasta de saída (--out).\n" + Usage());
    // A year of 0 means --month was not given; the month before today's is used.
    if (o.year == 0) {
        const auto today = plat::DecodeDateTime(plat::IncMonth(plat::Today(), -1));
        o.year = today.year;
        o.month = today.month;
    }
    if (!app::NomeDeBancoValido(o.kova)) throw plat::Exception(plat::Format("Nome de banco inválido: %s", o.kova));
    return o;
}

const std::vector<Company>& Companies() { return CompanyTable(); }

std::string CertificateFile(const std::string& folder, const Company& company) {
    return plat::JoinPath(folder, "Certificado_Demonstracao_" + company.cnpj + ".pfx");
}

std::string ProgramCertificateFile(const std::string& programFolder, const Company& company) {
    TZarpelModeloEmpresa empresa;
    empresa.NumDocumento(company.cnpj).InscricaoEstadual(company.ie);
    // the program's own rule, taken relative to its folder
    const std::string inProgram = CaminhoCertificado(empresa).substr(TZarpelResources::AppPath().size());
    return plat::JoinPath(programFolder, inProgram);
}

// Per run of 20 numbers, 16 are authorised and one each is cancelled (3), contingency (7), error
// (13) and authorised after contingency (17).
NoteKind KindOfNote(int numero) {
    switch (numero % 20) {
        case 3: return NoteKind::Cancelled;
        case 7: return NoteKind::Contingency;
        case 13: return NoteKind::Error;
        case 17: return NoteKind::AuthorisedAfterContingency;
        default: return NoteKind::Authorised;
    }
}

std::unique_ptr<plat::FileLock> LockFolder(const std::string& folder) {
    // TryLock returns null when another process holds the lock; the lock lasts as long as the
    // returned pointer.
    auto lock = plat::FileLock::TryLock(plat::JoinPath(folder, kLockFileName));
    if (!lock)
        throw plat::Exception(plat::Format("A pasta da demonstração %s está em uso por outro demo_servicos ou "
                                           "make_demo_db: encerre-o ou use outra pasta.",
                                           folder));
    return lock;
}

bool HoldsDemonstration(const Options& o) {
    // Every planned file must exist, and the local base must list each company with the same
    // normalised id and CNPJ.
    const Summary planned = PlannedFiles(o);
    for (const std::string& file : {planned.localFile, planned.erpFile, planned.authorityFile, planned.cloudFile,
                                    planned.plannedFile, planned.sefazFile, planned.contingencyFile})
        if (!plat::FileExists(file)) return false;
    for (const std::string& file : planned.certificateFiles)
        if (!plat::FileExists(file)) return false;
    try {
        auto db = plat::db::NewSqliteConnection(planned.localFile);
        auto q = db->NewQuery();
        q->Add("select id, numDocumento from velquarine_empresa");
        std::vector<std::pair<std::string, std::string>> rows;
        for (auto ds = q->Open(); !ds->Eof(); ds->Next())
            rows.emplace_back(plat::NormalizeCompanyId(ds->FieldByName("id").AsString()),
                              ds->FieldByName("numDocumento").AsString());
        db->Close();
        for (const Company& c : CompanyTable()) {
            const std::pair<std::string, std::string> wanted(plat::NormalizeCompanyId(c.id), c.cnpj);
            if (std::find(rows.begin(), rows.end(), wanted) == rows.end()) return false;
        }
        return true;
    } catch (const std::exception&) {
        // Any failure to open or read the base counts as no demonstration, so the folder is
        // rebuilt.
        return false;  // not a database, or not one with the companies table
    }
}

Summary Build(const Options& o) {
    // Checked again here because Options may come from somewhere other than ParseCommandLine.
    if (o.notesPerCompany <= 0) throw plat::Exception("O número de notas por empresa deve ser positivo.");
    if (!app::NomeDeBancoValido(o.kova)) throw plat::Exception(plat::Format("Nome de banco inválido: %s", o.kova));
    // The folder is kept as it is, but the certificates are still copied into the program folder.
    auto kept = [&o] {
        Summary s = PlannedFiles(o);
        s.built = false;
        InstallCertificates(o, s);
        return s;
    };
    if (o.onlyWhenMissing && HoldsDemonstration(o)) return kept();
    plat::ForceDirectories(o.folder);
    const auto lock = LockFolder(o.folder);
    // another make_demo_db may have finished it between the look above and the lock
    if (o.onlyWhenMissing && HoldsDemonstration(o)) return kept();
    Summary s = PlannedFiles(o);
    // Made from the month before either database exists; every company's notes are signed with
    // these.
    const Certificates certificates = MakeCertificates(o.year, o.month);

    // the local database holds the companies' certificate passwords
    FileInProgress local(s.localFile, plat::FileAccess::OwnerOnly), erp(s.erpFile, plat::FileAccess::Shared);
    app::data::CriarTabelasLocaisSqlite(local.Db());
    app::data::CriarTabelaSaleCustodySqlite(erp.Db());
    // One transaction per database, committed only after every note and sale has been written.
    local.Db().StartTransaction();
    erp.Db().StartTransaction();
    auto q = local.Db().NewQuery();
    auto e = erp.Db().NewQuery();

    const plat::TDateTime first = plat::EncodeDate(o.year, o.month, 1);
    const int days = plat::DaysInMonth(o.year, o.month);
    // from 00:00:00 of the first day to 23:59:59 of the last, evenly
    const int64_t span = static_cast<int64_t>(days) * 86400 - 1;
    const int n = o.notesPerCompany;
    auto emissao = [&](int64_t i, int64_t count) {
        return plat::IncSecond(first, count <= 1 ? 0 : i * span / (count - 1));
    };

    // the three sources of the period comparison, for the company that has a point of sale
    CloudPlan cloud(o.consistent);
    PlanoPontoDeVenda pontoDeVenda;
    pontoDeVenda.consistente = o.consistent;
    pontoDeVenda.idEmpresa = CompanyTable().front().id;
    // what the authority knows of the pending notes (step 1); its protocols far above the month's
    std::vector<ContingenciaPlanejada> contingencias;
    // what the six steps meet for the company that has a point of sale
    MesDosPassos passos;
    int64_t protocolosPerdidos = 9000000000;

    for (int c = 0; c < static_cast<int>(CompanyTable().size()); ++c) {
        const Company& company = CompanyTable()[static_cast<std::size_t>(c)];
        // Only the first company is compared and planned.
        const bool compared = c == 0;
        InsertCompany(local.Db(), company);
        // One pool per company, with its own certificate; its threads are joined at the end of
        // each pass.
        SigningPool signer(certificates.pfx[static_cast<std::size_t>(c)], company);
        int64_t protocolSeq = 0;
        // Message seeds start at (c + 1) << 40, far from the note rows' seeds of company << 32 |
        // number.
        uint64_t messageSeed = (static_cast<uint64_t>(c) + 1) << 40;

        // Numbers run from 1 to n, while i runs from 0.
        auto monthNote = [&](int i) { return MakeNote(c, i + 1, emissao(i, n), 65, protocolSeq); };
        SignInOrder(signer, n, monthNote, [&](const Note& note, const SignedNFe& nfe) {
            const std::string xml = HasProtocol(note.kind) ? ProcessedXml(note, nfe) : BareXml(nfe);
            InsertNote(*q, note, xml);
            ++s.notes;
            switch (note.kind) {
                case NoteKind::Authorised: ++s.authorised; break;
                case NoteKind::AuthorisedAfterContingency: ++s.authorised, ++s.authorisedAfterContingency; break;
                case NoteKind::Contingency: ++s.contingency; break;
                case NoteKind::Error: ++s.error; break;
                case NoteKind::Cancelled: ++s.cancelled; break;
            }
            const plat::TDateTime failedAt = plat::IncSecond(note.emissao, 300);
            // the contingency resolution failed on the notes still waiting or in error
            if (IsPending(note.kind)) {
                // Each message takes two seeds: one for the id inside its JSON and the next for
                // the row's Id, so the two differ.
                const std::string id = RowId(++messageSeed);
                InsertDeadMessage(*q, tmLocal, company, ++messageSeed, failedAt, "AC_TRANSMITIR_CONTINGENCIA",
                                  app::NotaEletronicaParaJson(Model(note), id));
                ++s.deadLocal;
                // the sale of a note issued offline carries the key printed on its receipt
                InsertSaleCustody(*e, note, note.emissao, false, xml);
                ++s.erpRows;
                ++s.erpContingency;
                ContingenciaPlanejada planejada;
                planejada.cnpj = company.cnpj;
                planejada.numero = note.numero;
                planejada.chave = note.chaveRegistro;
                planejada.contingencia = note.chave;
                // Only contingency notes first tried online get a lost protocol, counted upward
                // from 9000000001.
                if (AuthorisedOnlineAnswerLost(note.kind, note.numero)) {
                    planejada.naSefaz = true;
                    planejada.protocolo = plat::Format("1%02d%02d%010lld", company.cUF,
                                                       plat::DecodeDateTime(note.emissao).year % 100,
                                                       static_cast<long long>(++protocolosPerdidos));
                    planejada.dhRecbto = DateTimeUtc3(plat::IncSecond(note.emissao, 2));
                    ++s.preAuthorised;
                }
                contingencias.push_back(std::move(planejada));
            }
            // and the cloud integration on some authorised ones
            if (FailedCloudIntegration(note)) {
                const std::string id = RowId(++messageSeed);
                InsertDeadMessage(*q, tmCloud, company, ++messageSeed, failedAt, "AC_INTEGRAR_NOTA_ELETRONICA",
                                  app::NotaEletronicaParaJson(Model(note), id));
                ++s.deadCloud;
                if (compared) ++passos.mensagensMortasNuvem;
            }
            // the ERP keeps a part of the notes the local base has too
            if (note.numero % 10 == 0) {
                InsertSaleCustody(*e, note, note.emissao, false, xml);
                ++s.erpRows;
            }
            cloud.MonthNote(note, compared);
            if (compared) passos.notas.push_back(ParaOsPassos(note));
        });
        // Only the second company gets this message.
        if (c == 1) {
            // a message the cloud integration could not even write as JSON
            InsertDeadMessage(*q, tmCloud, company, ++messageSeed, emissao(0, n), "AC_INTEGRAR_NOTA_ELETRONICA",
                              "Falha ao serializar a nota: tempo esgotado");
            ++s.deadCloud;
        }

        // Notes only the ERP has (numbers 20j + 1: authorised notes): the first with a second,
        // cancelled row; the second without its processed envelope. Then an NF-e (model 55) of
        // the same issuer, never a candidate. Of the compared company the point of sale sold the
        // first two and the cloud holds the first and the third.
        const int absent = std::max(3, n / 100);
        // For n = 200, firstFree is 20 × (10 + 1) = 220, so the ERP-only notes are 221, 241 and
        // 261, all authorised by KindOfNote, and the NF-e is 282.
        const int firstFree = 20 * ((n + 19) / 20 + 1);  // past every local number, on a multiple of 20
        // ERP-only notes take the odd slots of 2 × absent + 1 times spread over the month; the
        // NF-e falls in mid-month.
        auto erpNote = [&](int k) {
            return k < absent ? MakeNote(c, firstFree + 20 * k + 1, emissao(2 * k + 1, 2 * absent + 1), 65, protocolSeq)
                              : MakeNote(c, firstFree + 20 * absent + 2, emissao(1, 3), 55, protocolSeq);
        };
        int k = 0;
        // absent model-65 notes plus one model-55 note.
        SignInOrder(signer, absent + 1, erpNote, [&](const Note& note, const SignedNFe& nfe) {
            const std::string processed = ProcessedXml(note, nfe);
            // The second note is stored without its processed envelope.
            InsertSaleCustody(*e, note, note.emissao, false, k == 1 ? BareXml(nfe) : processed);
            ++s.erpRows;
            if (k == 0) {
                // The first note gets a second, cancelled row 600 seconds later.
                InsertSaleCustody(*e, note, plat::IncSecond(note.emissao, 600), true, processed);
                ++s.erpRows;
            }
            // The NF-e is not counted among the absent notes.
            if (k < absent) ++s.erpAbsent;
            // step 2 records the first as cancelled (its second row), refuses the second (no
            // protocol in its XML) and records the others authorised
            if (compared && k < absent)
                passos.soNoErp.push_back({note.chave, k == 0   ? MesDosPassos::SoNoErp::Destino::Cancelada
                                                      : k == 1 ? MesDosPassos::SoNoErp::Destino::Recusada
                                                               : MesDosPassos::SoNoErp::Destino::Autorizada});
            // Only the first three notes, only for the compared company, and only in an
            // inconsistent month; the point of sale sells the first two.
            if (compared && !o.consistent && k < 3) {
                if (k < 2) pontoDeVenda.avulsas.push_back({processed});
                cloud.NoteTheLocalBaseLacks(note, processed, k);
            }
            ++k;
        });
    }
    // Written into both databases after every company, and before the commits.
    const PontoDeVenda vendas = EscreverPontoDeVenda(local.Db(), erp.Db(), o.year, o.month, pontoDeVenda);
    s.posSales = vendas.vendas;
    // Relatório 65's presence comes from the sales the point of sale actually recorded.
    for (const auto& [chave, numero] : vendas.chaves) cloud.Plan().Presente(PlanoConferencia::Relatorio65, chave, numero);
    for (const auto& [chave, motivo] : vendas.semVenda) cloud.Plan().Motivo(chave, motivo);
    // Computed only now, once all three sources have been recorded.
    const std::vector<DivergenciaPlanejada> divergencias = cloud.Plan().Divergencias();
    for (const auto& [chave, numero] : vendas.chaves) passos.vendas.insert(chave);
    const std::string idComparada = plat::NormalizeCompanyId(CompanyTable().front().id);
    // The step simulation sees only the compared company's cloud notes.
    for (const NotaQor& n : cloud.Notes())
        if (n.idEmpresa == idComparada) passos.nuvem[n.chave] = n.situacao;
    s.passos = SimularPassos(passos);
    s.cloudNotes = static_cast<int64_t>(cloud.Notes().size());
    s.planned = static_cast<int64_t>(divergencias.size());
    // Both commits come before the side files are written and before the renames in Finish.
    local.Db().Commit();
    erp.Db().Commit();
    // the certificates that signed the notes, the cloud's data and the planted divergences, put
    // in place with the databases
    WriteCertificates(certificates, s);
    EscreverDadosQor(s.cloudFile, cloud.Notes());
    EscreverDivergencias(s.plannedFile, PlannedHeader(o, divergencias.size()), divergencias);
    EscreverContingencias(s.sefazFile, s.contingencyFile, ContingencyHeader(o, s.preAuthorised), contingencias);
    local.Finish();
    erp.Finish();
    // Copies from the certificate files written just above.
    InstallCertificates(o, s);
    return s;
}

}  // namespace demo
