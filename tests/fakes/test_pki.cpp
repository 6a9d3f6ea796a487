/*
 * Builds a throwaway test PKI by running the openssl command line in a scratch folder: a trusted
 * CA and a second, unrelated "stranger" CA, each made on first use, then leaf certificates issued
 * from a CertSpec as PEM cert and key plus two PKCS#12 files. A single shared TestPki guards all
 * of it with a recursive mutex, because the locked public methods call Folder(), which locks
 * again. Server, Company, ExpiredCompany and StrangerCompany each issue once and return the cached
 * result afterwards; an empty certPem marks one not yet made.
 */
#include "test_pki.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "process.h"

namespace fakes {

namespace {

// The stream is checked after the write, so a failed open or a failed write both throw.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + path);
}

// Formats as GeneralizedTime for openssl's -startdate/-enddate, e.g. t = 0 gives
// "19700101000000Z".
std::string UtcStamp(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%SZ", &tm);
    return buf;
}

// copy_extensions = none makes the signed certificate carry only the -extfile extensions, never
// ones from the CSR. rand_serial removes the need for a serial file, and unique_subject = no lets
// the same subject be issued more than once. The policy requires only a commonName.
std::string CaConfig(const std::string& dir) {
    return "[ ca ]\n"
           "default_ca = testca\n"
           "[ testca ]\n"
           "dir = " + dir + "\n"
           "database = $dir/index.txt\n"
           "new_certs_dir = $dir/newcerts\n"
           "certificate = $dir/ca.crt\n"
           "private_key = $dir/ca.key\n"
           "rand_serial = yes\n"
           "default_md = sha256\n"
           "policy = policy_any\n"
           "unique_subject = no\n"
           "email_in_dn = no\n"
           "copy_extensions = none\n"
           "[ policy_any ]\n"
           "countryName = optional\n"
           "stateOrProvinceName = optional\n"
           "localityName = optional\n"
           "organizationName = optional\n"
           "organizationalUnitName = optional\n"
           "commonName = supplied\n"
           "emailAddress = optional\n";
}

}  // namespace

// With cnpjInCn the CNPJ is appended to the CN after a colon, e.g. name "X" and cnpj "123" give
// "CN=X:123".
std::string IcpBrasilSubject(const std::string& name, const std::string& cnpj, bool cnpjInCn) {
    return "/C=BR/O=ICP-Brasil/ST=SP/L=SAO PAULO"
           "/OU=Secretaria da Receita Federal do Brasil - RFB/OU=RFB e-CNPJ A1"
           "/OU=Certificado Digital de Teste/CN=" +
           name + (cnpjInCn ? ":" + cnpj : std::string());
}

CertSpec IcpBrasilCompanySpec(const std::string& name, const std::string& cnpj, bool cnpjInCn,
                              bool cnpjOtherName) {
    CertSpec spec;
    spec.subject = IcpBrasilSubject(name, cnpj, cnpjInCn);
    // Birth date, CPF, NIS, RG and its issuer of the responsible person.
    spec.otherNames.push_back({kOidResponsibleData,
                               "01011980" "52998224725" "00000000000" "000000000000000" "SSPSP "});
    spec.otherNames.push_back({kOidResponsible, "RESPONSAVEL DE TESTE"});
    if (cnpjOtherName) spec.otherNames.push_back({kOidCnpj, cnpj});
    // This entry is added for every company spec, whatever the flags.
    spec.otherNames.push_back({"2.16.76.1.3.7", "000000000000"});
    return spec;
}

// A function-local static, so all callers share one PKI and its initialisation is thread-safe.
TestPki& TestPki::Shared() {
    static TestPki pki;
    return pki;
}

const std::string& TestPki::Folder() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (folder_.empty()) folder_ = NewScratchFolder("pki");
    return folder_;
}

// Callers must hold mutex_; it is only called from locked methods. A non-empty cert path means
// this CA already exists, so each CA is generated at most once per process.
void TestPki::EnsureCa(bool stranger) {
    std::string& cert = stranger ? strangerCert_ : caCert_;
    std::string& key = stranger ? strangerKey_ : caKey_;
    if (!cert.empty()) return;
    const std::string dir = Folder() + (stranger ? "ca-stranger" : "ca");
    std::filesystem::create_directories(dir + "/newcerts");
    WriteText(dir + "/index.txt", "");
    WriteText(dir + "/ca.cnf", CaConfig(dir));
    const std::string subj = stranger ? "/C=BR/O=Outra Raiz de Teste/CN=AC DESCONHECIDA RFB v1"
                                      : "/C=BR/O=ICP-Brasil/OU=Autoridade de Teste/CN=AC TESTE RFB v5";
    // A self-signed root valid for 7300 days whose key usage allows signing certificates and CRLs.
    RunChecked({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                dir + "/ca.key", "-out", dir + "/ca.crt", "-days", "7300", "-subj", subj,
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"});
    key = dir + "/ca.key";
    cert = dir + "/ca.crt";
}

const std::string& TestPki::CaCertPem() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    EnsureCa(false);
    return caCert_;
}

const std::string& TestPki::CaKeyPem() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    EnsureCa(false);
    return caKey_;
}

IssuedCert TestPki::Issue(const CertSpec& spec) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return IssueLocked(spec);
}

// Expects mutex_ held, so the lazy getters can issue while keeping their check and store under the
// same lock.
IssuedCert TestPki::IssueLocked(const CertSpec& spec) {
    EnsureCa(spec.strangerCa);
    const std::string caDir = Folder() + (spec.strangerCa ? "ca-stranger" : "ca");
    // The counter gives each issue its own file names: the first is cert1.crt, cert1.key, and so
    // on.
    const std::string base = Folder() + "cert" + std::to_string(++counter_);
    IssuedCert out;
    out.certPem = base + ".crt";
    out.keyPem = base + ".key";
    out.pfx = base + ".pfx";
    out.pfxLegacy = base + "-legacy.pfx";
    out.password = spec.password;

    std::string ext = "[ ext ]\nbasicConstraints = CA:FALSE\nauthorityKeyIdentifier = keyid\n";
    if (spec.server) {
        ext += "keyUsage = critical, digitalSignature, keyEncipherment\n"
               "extendedKeyUsage = serverAuth\n";
    } else {
        ext += "keyUsage = critical, digitalSignature, nonRepudiation, keyEncipherment\n"
               "extendedKeyUsage = clientAuth, emailProtection\n";
    }
    if (!spec.otherNames.empty() || !spec.altNames.empty()) {
        ext += "subjectAltName = @alt\n[ alt ]\n";
        int i = 0;
        for (const auto& [oid, value] : spec.otherNames)
            ext += "otherName." + std::to_string(++i) + " = " + oid + ";OCTETSTRING:" + value + "\n";
        int ip = 0, dns = 0;
        for (const auto& n : spec.altNames) {
            if (n.rfind("IP:", 0) == 0) ext += "IP." + std::to_string(++ip) + " = " + n.substr(3) + "\n";
            if (n.rfind("DNS:", 0) == 0) ext += "DNS." + std::to_string(++dns) + " = " + n.substr(4) + "\n";
        }
    }
    WriteText(base + ".ext", ext);

    RunChecked({"openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-utf8", "-keyout",
                out.keyPem, "-out", base + ".csr", "-subj", spec.subject});
    // -preserveDN keeps the subject's fields in the order given instead of the policy's order.
    std::vector<std::string> ca = {"openssl", "ca", "-batch", "-notext", "-utf8", "-preserveDN",
                                   "-config", caDir + "/ca.cnf", "-in", base + ".csr", "-out",
                                   out.certPem, "-subj", spec.subject, "-extfile", base + ".ext",
                                   "-extensions", "ext"};
    // By default validity starts one day before now and ends spec.days days after now.
    const std::string notBefore =
        spec.notBefore.empty() ? UtcStamp(std::time(nullptr) - 86400) : spec.notBefore;
    ca.insert(ca.end(), {"-startdate", notBefore});
    if (!spec.notAfter.empty()) {
        ca.insert(ca.end(), {"-enddate", spec.notAfter});
    } else {
        ca.insert(ca.end(), {"-enddate", UtcStamp(std::time(nullptr) + 86400L * spec.days)});
    }
    RunChecked(ca);
    const std::string chain = caDir + "/ca.crt";
    // Both PKCS#12 files carry the CA certificate as the chain. The second uses openssl's -legacy
    // algorithms, for readers that cannot open the default encryption.
    RunChecked({"openssl", "pkcs12", "-export", "-in", out.certPem, "-inkey", out.keyPem,
                "-certfile", chain, "-out", out.pfx, "-passout", "pass:" + spec.password});
    RunChecked({"openssl", "pkcs12", "-export", "-legacy", "-in", out.certPem, "-inkey",
                out.keyPem, "-certfile", chain, "-out", out.pfxLegacy, "-passout",
                "pass:" + spec.password});
    return out;
}

const IssuedCert& TestPki::Server() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (server_.certPem.empty()) {
        CertSpec spec;
        spec.subject = "/C=BR/O=Servidor de Teste/CN=127.0.0.1";
        spec.server = true;
        spec.altNames = {"IP:127.0.0.1", "DNS:localhost"};
        server_ = IssueLocked(spec);
    }
    return server_;
}

const IssuedCert& TestPki::Company() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (company_.certPem.empty()) company_ = IssueLocked(IcpBrasilCompanySpec(kCompanyName, kCompanyCnpj));
    return company_;
}

const IssuedCert& TestPki::ExpiredCompany() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (expired_.certPem.empty()) {
        CertSpec spec = IcpBrasilCompanySpec("EMPRESA VENCIDA LTDA", kCompanyCnpj);
        // In UTCTime two-digit years, 99 means 1999 and 01 means 2001, so this certificate is
        // always expired.
        spec.notBefore = "990101000000Z";
        spec.notAfter = "010101000000Z";
        expired_ = IssueLocked(spec);
    }
    return expired_;
}

// Issued by the stranger CA, so a server that trusts only the test CA rejects it.
const IssuedCert& TestPki::StrangerCompany() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (stranger_.certPem.empty()) {
        CertSpec spec = IcpBrasilCompanySpec("EMPRESA ESTRANHA LTDA", kCompanyCnpj);
        spec.strangerCa = true;
        stranger_ = IssueLocked(spec);
    }
    return stranger_;
}

}  // namespace fakes
