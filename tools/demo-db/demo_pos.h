#pragma once
// The point-of-sale part of the demonstration file (<kova>.sqlite): the point-of-sale tables
// (pos/esquema_sqlite.h) with one store, its catalogue, its cash closings and the sales of the
// first company's notes of the first half of the month, as the point-of-sale system records them,
// so that the program's steps have work on the rest: the authorised notes of the second half and
// every tenth one of the first have no sale (step 5); a note issued in contingency has its sale
// under its contingency key, which the correction replaces once the note is authorised under
// another (step 1); the sales, a cancelled account and a note cancelled in contingency make up
// the "Relatório 65" (step 6), with sales of a few notes the local base lacks. A consistent
// point of sale holds the sale of every authorised note of the month and nothing else.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/db/db.h"

namespace demo {

// A sale of a note that the local base lacks: its processed XML.
struct VendaAvulsa {
    std::string xml;
};

// What the point of sale holds besides the store and its catalogue.
struct PlanoPontoDeVenda {
    // The company whose notes the point of sale sold, as stored in the local file.
    std::string idEmpresa;
    // Every authorised note of the month has its sale and no other note has one: the point of
    // sale agrees with the local base. Otherwise the first half of the month, as above.
    bool consistente = false;
    // Sales of notes the local base lacks (ignored when consistente).
    std::vector<VendaAvulsa> avulsas;
};

struct PontoDeVenda {
    int64_t vendas = 0;              // sales written
    int64_t vendasContingencia = 0;  // of which of notes issued in contingency
    // The access key of every sale written, as its fiscal header carries it, with the note number.
    std::map<std::string, int64_t> chaves;
    // The authorised notes of the first company left without a sale, by key, with the reason.
    std::map<std::string, std::string> semVenda;
};

// The store's number in [Configurações Geral].
inline constexpr int kLojaDemo = 1;

// Writes the point-of-sale tables into `kova` from the notes already in `local` (read on the
// same connections, inside the caller's transactions).
PontoDeVenda EscreverPontoDeVenda(plat::db::Connection& local, plat::db::Connection& kova, int year, int month,
                                  const PlanoPontoDeVenda& plano = {});

}  // namespace demo
