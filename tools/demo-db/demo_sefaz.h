#pragma once
// The tax-authority side of the demonstration, for step 1 (the contingency transmission): the
// notes the loopback authority of the demonstration (demo_servicos, tools/demo-services) knows
// when it first starts, and the list of what step 1 meets.
//
// Every pending contingency note of both companies (CONTINGENCIA or ERRO) is in the list. Those
// still pending whose sale was first tried online and whose row keeps that key (not the
// contingency key its XML holds), and that are waiting for the contingency resolution (not in
// error), reached the authority: it authorised their access key and the answer was lost. Step 1
// must find them by consulting that key and record them without transmitting. The authority knows
// neither key of every other pending note: step 1 transmits its contingency XML and the authority
// authorises it under the contingency key.
//
// Files beside the databases, each written whole:
//   SEFAZ_Demonstracao.tsv        the notes the authority knows: the file of known notes of the
//                                 loopback authority (fakes/sefaz_autorizadora.h), which keeps it
//                                 up to date as it authorises
//   contingencias_planejadas.txt  the list, in the form of the planted lists (demo_conferencia.h):
//                                 one line per note in access-key order,
//                                   cnpj;nota;chave;contingencia;sefaz;protocolo
//                                 the company's CNPJ, the note number, the row's access key, the
//                                 contingency key its XML holds (the same key when the note was
//                                 issued offline from the start), "S" when the authority already
//                                 authorised the access key under the protocol of the last field,
//                                 "N" (and no protocol) when it knows neither key.
#include <cstdint>
#include <string>
#include <vector>

namespace demo {

inline constexpr const char* kSefazFileName = "SEFAZ_Demonstracao.tsv";
inline constexpr const char* kContingencyListFileName = "contingencias_planejadas.txt";

struct ContingenciaPlanejada {
    std::string cnpj;
    int64_t numero = 0;
    std::string chave, contingencia;
    bool naSefaz = false;
    std::string protocolo;
    std::string dhRecbto;  // when the authority received it ("2026-03-07T10:15:31-03:00"); not listed
};

// Writes the authority's file (the notes with naSefaz, authorised with status 100) and the list.
void EscreverContingencias(const std::string& arquivoSefaz, const std::string& arquivoLista,
                           const std::vector<std::string>& cabecalho, std::vector<ContingenciaPlanejada> notas);
// Reads a list written by EscreverContingencias (dhRecbto stays empty). Raises plat::Exception for
// a line that is not six fields with 44-digit keys and an S/N flag.
std::vector<ContingenciaPlanejada> LerContingencias(const std::string& arquivo);

}  // namespace demo
