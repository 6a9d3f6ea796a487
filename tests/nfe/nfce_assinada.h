#pragma once
// A signed NFC-e for the tests: the fixture note gets the signature template and is signed
// by xmlsec1 with a key and self-signed certificate that openssl makes for the test, in a
// folder of its own.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "nfe/model/dfe_util.h"
#include "platform/files.h"
#include "nfe/ssl_enums.h"

namespace testing_nfe {

inline std::string FixturePath(const std::string& name) {
    return std::string(ZQ_SOURCE_DIR) + "/tests/nfe/fixtures/" + name;
}

inline std::string SchemaPath(const std::string& name) {
    return std::string(ZQ_SOURCE_DIR) + "/resources/schemas/nfe/" + name;
}

// A unique scratch folder, removed with the object.
class ScratchDir {
public:
    ScratchDir() {
        std::string t = plat::TempFolder() + "nfe_XXXXXX";
        if (mkdtemp(t.data())) path_ = t;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The fixture note signed; empty when a tool failed (the reason in `erro`).
inline std::string SignedNfce(const ScratchDir& dir, std::string& erro) {
    std::string nota = plat::ReadFileBytes(FixturePath("nfce.xml"));
    while (!nota.empty() && (nota.back() == '\n' || nota.back() == '\r')) nota.pop_back();
    const std::string uri = ExtrairURI(nota, "infNFe", "Id");
    const std::string modelo = MontarTemplateAssinatura(uri, true, "", false, "", TSSLDgst::dgstSHA1);
    nota.insert(nota.rfind("</NFe>"), modelo);
    plat::WriteFileAtomic(dir.File("in.xml"), nota);
    const std::string gera = "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + dir.File("k.pem") + "' -out '" +
                             dir.File("c.pem") + "' -subj /CN=teste -days 2 >/dev/null 2>&1";
    if (std::system(gera.c_str()) != 0) {
        erro = "openssl falhou";
        return {};
    }
    const std::string assina = "xmlsec1 --sign --privkey-pem '" + dir.File("k.pem") + "," + dir.File("c.pem") +
                               "' --id-attr:Id infNFe --output '" + dir.File("out.xml") + "' '" + dir.File("in.xml") +
                               "' >/dev/null 2>&1";
    if (std::system(assina.c_str()) != 0) {
        erro = "xmlsec1 falhou";
        return {};
    }
    return plat::ReadFileBytes(dir.File("out.xml"));
}

}  // namespace testing_nfe
