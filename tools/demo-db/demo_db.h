#pragma once
// A demonstration local database: two companies (one whose id is written braced and in upper
// case, as SQL Server hands GUIDs out), a month of NFC-e notes of each in the situations the
// program works with, their XML (well-formed NFC-e 4.00 documents with valid access keys; the
// authorised ones in an nfeProc envelope with protNFe), dead messages in both queues, and an
// ERP file whose "SaleCustody" table holds part of those notes and some the local base lacks.
//
// Files written in the output folder, each whole or not at all:
//   Velquarine_NFCe_Lantero.sqlite   the local database ("DatabaseSQLiteFile")
//   <kova>.sqlite                     the point-of-sale / ERP database ("DatabaseAliasKova")
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/types.h"
#include "platform/datetime.h"

namespace demo {

inline constexpr const char* kLocalFileName = "Velquarine_NFCe_Lantero.sqlite";
inline constexpr const char* kDefaultKova = "KOVA_DEMO";

struct Options {
    std::string folder;              // created when missing
    int year = 0, month = 0;         // the notes' month
    int notesPerCompany = 200;
    std::string kova = kDefaultKova;  // name of the point-of-sale / ERP database
};

// "--out DIR [--month YYYY-MM] [--notes N] [--kova NAME]"; the month defaults to the one
// before the current date. Raises plat::Exception (with the usage) for anything else.
Options ParseCommandLine(const std::vector<std::string>& args);
std::string Usage();

struct Company {
    std::string id;  // as stored
    std::string nome, fantasia, cnpj, ie, uf;
    int cUF = 0;
    int cMun = 0;
    std::string xMun;
    std::string cscId, csc;
};
// The two companies, in the order they are written.
const std::vector<Company>& Companies();

// How note number n (from 1) of a company is left: every state repeats every 20 notes.
enum class NoteKind { Authorised, AuthorisedAfterContingency, Contingency, Error, Cancelled };
NoteKind KindOfNote(int numero);

struct Summary {
    std::string localFile, erpFile;
    int64_t notes = 0;               // every company
    int64_t authorised = 0;          // AUTORIZADA, both kinds
    int64_t authorisedAfterContingency = 0;
    int64_t contingency = 0, error = 0, cancelled = 0;
    int64_t deadLocal = 0, deadCloud = 0;  // rows of each dead-message table
    int64_t erpRows = 0, erpAbsent = 0;    // ERP rows; keys the local base lacks (model 65, per company CNPJ)
};

// Writes both files (replacing earlier ones).
Summary Build(const Options& options);

}  // namespace demo
