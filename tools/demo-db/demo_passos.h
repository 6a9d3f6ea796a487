#pragma once
// What the six steps show for the first company (the one with a point of sale) on the month the
// builder wrote, run in their order over demo_servicos with every question answered "Sim": the
// numbers of their questions and closing lines. make_demo_db prints them, so that a walk through
// the steps needs no figure counted by hand (they follow the number of notes and the length of
// the month).
//
// The builder describes what it wrote for the company (MesDosPassos); SimularPassos runs the steps
// over that description as the program runs them:
//   1  every pending contingency note (CONTINGENCIA or ERRO) ends authorised: under its row's
//      access key when the authority already authorised that key (the answer of the online
//      attempt lost; its consult brings no authorised XML), else under the key its XML holds.
//      Then a point-of-sale sale kept under the contingency key of a note authorised under its
//      access key gets that key (the correction).
//   2  the ERP keys that no local row of the company carries as its access key are absent; of
//      them the notes only the ERP has are recorded, authorised or cancelled as the ERP says,
//      when their XML proves the authorisation; the rest is refused.
//   3  the dead messages of the cloud queue, and the authorised local notes whose key the cloud
//      holds neither authorised nor cancelled; each of those goes up (replacing a note the cloud
//      holds in contingency), but for the notes without an authorised XML.
//   4  the keys only the cloud had, which step 2 may have brought already.
//   5  the authorised local notes without a sale under their key; each is rebuilt.
//   6  the authorised notes of each source (local base, point of sale, cloud) and the keys that
//      some source lacks.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace demo {

struct MesDosPassos {
    struct Nota {
        enum class Situacao { Autorizada, Pendente, Outra };
        std::string chave;     // the local row's access key
        std::string chaveXml;  // the key its XML holds (of a note issued offline, its contingency key)
        Situacao situacao = Situacao::Outra;
        bool sefazConheceChave = false;  // pending, and the authority already authorised `chave`
        bool noErp = false;              // a SaleCustody row under chaveXml
    };
    // A note of the month (model 65, the company's CNPJ) that only the ERP has, and what step 2
    // makes of it.
    struct SoNoErp {
        enum class Destino { Autorizada, Cancelada, Recusada };
        std::string chave;
        Destino destino = Destino::Recusada;
    };
    std::vector<Nota> notas;
    std::vector<SoNoErp> soNoErp;
    std::set<std::string> vendas;               // the keys of the point of sale's sales
    std::map<std::string, std::string> nuvem;   // the cloud's notes: key -> situation ("snAutorizada", ...)
    int64_t mensagensMortasNuvem = 0;           // in the cloud queue
};

// The numbers, in the order the steps show them.
struct PassosNaOrdem {
    int64_t pendentes = 0, chavesCorrigidas = 0;                     // 1
    int64_t ausentesNoLocal = 0;                                     // 2
    int64_t mensagensMortas = 0, foraDoQor = 0;                      // 3
    int64_t soNoQor = 0, soNoQorJaLocais = 0;                        // 4
    int64_t foraDoKova = 0;                                          // 5
    int64_t lantero = 0, relatorio65 = 0, qor = 0, divergencias = 0;  // 6
};

PassosNaOrdem SimularPassos(const MesDosPassos& mes);

// The lines make_demo_db prints: a title naming the company and the month, then one line per
// step with the step's own texts.
std::vector<std::string> LinhasDosPassos(const PassosNaOrdem& passos, const std::string& empresa, int year,
                                         int month);

}  // namespace demo
