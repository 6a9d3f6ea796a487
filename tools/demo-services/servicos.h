#pragma once
// The demonstration's tax authority and cloud service on loopback, over a make_demo_db folder,
// and the two files that point the program of a folder at them.
//
// The authority (fakes/sefaz_autorizadora.h) answers the NFC-e authorisation and protocol consult
// over mutual TLS: it accepts client certificates issued by the demonstration authority
// (AC_Demonstracao_Lantero.pem, which issued the companies' certificates) and knows the notes of
// SEFAZ_Demonstracao.tsv, which it keeps up to date as it authorises, so what it authorised is
// still known after a restart. Its TLS certificate and the certificate that signs its events are
// made at the first start beside the data by an authority of their own
// (SEFAZ_Demonstracao_servidor.pem and .key, SEFAZ_Demonstracao_eventos.pem and .key, the keys
// owner-only): the program checks a tax-authority server's certificate only against a CA bundle
// it is given, and the demonstration gives none. The cloud (fakes/qor_cloud.h) serves
// QOR_Demonstracao.json; what the program changes there lives until the service stops.
//
// In the program folder, only over what the demonstration wrote:
//   IbiraNFeServicos.ini          the services table that replaces the built-in one: the NFC-e
//                                 sections of the demonstration companies' states, both
//                                 environments, sent to the authority here; its first line says
//                                 it is the demonstration's
//   Velquarine_NFCe_Lantero.json  the configuration (owner-only: it carries the cloud login):
//                                 "VelquarineCloud" and the demonstration installation's
//                                 "VelquarineClientId" and "VelquarineClientSecret" set, the other
//                                 members kept; a missing one is written pointing at the
//                                 demonstration databases as well
// A configuration whose local database ("DatabaseSQLiteFile", read as the program reads it) is not
// the demonstration's belongs to a real installation: then nothing is written in the folder. A
// services table without the demonstration's first line is left as it is too.
#include <memory>
#include <string>
#include <vector>

#include "tools/demo-db/demo_db.h"

namespace fakes {
class QorCloud;
class SefazAutorizadora;
}  // namespace fakes

namespace demo {

inline constexpr const char* kServicesTableFileName = "IbiraNFeServicos.ini";
inline constexpr const char* kServicesTableMark = "; Tabela de serviços da demonstração";
// The ports tried first; when one is taken, any free port.
inline constexpr int kDemoSefazPort = 47443;
inline constexpr int kDemoQorPort = 47080;
// What the authority's answers name as its application ("verAplic": 1 to 20 characters).
inline constexpr const char* kDemoVerAplic = "SEFAZ-DEMO-1.00";

struct ServicesOptions {
    std::string dataFolder;     // what make_demo_db wrote
    std::string programFolder;  // empty: nothing is written
    std::string kova = kDefaultKova;  // the point-of-sale database of a configuration written anew
    int sefazPort = kDemoSefazPort, qorPort = kDemoQorPort;  // 0: any free port
};

// "--data DIR [--program DIR] [--kova NAME] [--sefaz-port N] [--qor-port N]". Raises
// plat::Exception (with the usage) for anything else.
ServicesOptions ParseServicesCommandLine(const std::vector<std::string>& args);
std::string ServicesUsage();

class DemoServices {
public:
    // Holds the data folder's lock (demo::LockFolder) until it goes, starts both services and
    // writes the program folder's files. Raises plat::Exception when another holds the folder, it
    // lacks the demonstration or a file cannot be written; std::exception from the services
    // themselves.
    explicit DemoServices(const ServicesOptions& options);
    ~DemoServices();
    DemoServices(const DemoServices&) = delete;
    DemoServices& operator=(const DemoServices&) = delete;

    std::string SefazUrl() const;  // "https://127.0.0.1:<port>"
    std::string QorUrl() const;    // "http://127.0.0.1:<port>"
    // What was written in the program folder, or why it was left alone: one line each.
    const std::vector<std::string>& Report() const { return report_; }
    // The authority itself, for the tests that script its answers.
    fakes::SefazAutorizadora& Sefaz() { return *sefaz_; }

private:
    std::unique_ptr<plat::FileLock> lock_;  // first in, last out: held until both services stopped
    std::unique_ptr<fakes::SefazAutorizadora> sefaz_;
    std::unique_ptr<fakes::QorCloud> qor_;
    std::vector<std::string> report_;
};

}  // namespace demo
