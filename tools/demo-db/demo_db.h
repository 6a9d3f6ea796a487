#pragma once
// A demonstration local database: two companies (one whose id is written braced and in upper
// case, as SQL Server hands GUIDs out), a month of NFC-e notes of each in the situations the
// program works with, their XML (NFC-e 4.00 documents with valid access keys, signed with the
// company's demonstration certificate, their QR code made from the signature's digest; the
// authorised ones in an nfeProc envelope with protNFe), dead messages in both queues, and an
// ERP file whose "SaleCustody" table holds part of those notes, the sales of the pending
// contingency notes under their contingency key, and some notes the local base lacks.
//
// A pending contingency note's XML carries the key it was issued under offline (its
// contingency key); some of these rows keep as their access key the key first tried online.
//
// Files written in the output folder, each whole or not at all:
//   Velquarine_NFCe_Lantero.sqlite   the local database ("DatabaseSQLiteFile")
//   <kova>.sqlite                     the point-of-sale / ERP database ("DatabaseAliasKova")
//   AC_Demonstracao_Lantero.pem       the demonstration authority that issued the certificates
//   Certificado_Demonstracao_<CNPJ>.pfx  each company's certificate (owner-only), protected by
//                                     the password its company row holds ("CertificadoSenha")
//   QOR_Demonstracao.json             the cloud's notes, for the loopback cloud (demo_qor.h)
//   divergencias_planejadas.txt       the keys the period comparison must find missing from a
//                                     source, with the reason (demo_conferencia.h)
//   SEFAZ_Demonstracao.tsv            the notes the loopback tax authority knows: some pending
//                                     contingency notes authorised under their access key
//                                     (demo_sefaz.h)
//   contingencias_planejadas.txt      every pending contingency note and whether the authority
//                                     already knows it, for step 1 (demo_sefaz.h)
//   Demonstracao.lock                 the folder's lock (LockFolder), empty
// The local database (it holds each company's certificate password) and the cloud's data (it
// holds the client secret) are owner-only, as the certificates are.
//
// The three sources of the period comparison disagree on purpose for the first company: the
// point of sale has the first half of the month and sales of notes the local base lacks (see
// demo_pos.h); the cloud has the authorised notes up to day 20 except those whose cloud
// integration failed, one of them cancelled there, the pending contingency notes and the
// cancelled ones, and two notes the local base lacks. With `consistent` the point of sale and
// the cloud hold exactly the authorised notes of the month and the three sources agree.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/types.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "tools/demo-db/demo_passos.h"

namespace demo {

inline constexpr const char* kLocalFileName = "Velquarine_NFCe_Lantero.sqlite";
inline constexpr const char* kDefaultKova = "KOVA_DEMO";
inline constexpr const char* kAuthorityFileName = "AC_Demonstracao_Lantero.pem";
inline constexpr const char* kLockFileName = "Demonstracao.lock";

// The demonstration folder for this process alone while the lock lives: make_demo_db holds it
// while it writes the folder, demo_servicos while it serves it, so that neither runs over a
// folder another one is using. Raises plat::Exception (one line) when another holds it.
std::unique_ptr<plat::FileLock> LockFolder(const std::string& folder);

struct Options {
    std::string folder;              // created when missing
    int year = 0, month = 0;         // the notes' month
    int notesPerCompany = 200;
    std::string kova = kDefaultKova;  // name of the point-of-sale / ERP database
    // When set, each company's certificate is also put where the program of this folder
    // looks for it (its companies folder), so that the program signs with it unasked.
    std::string programFolder;
    // Build only when the folder lacks the demonstration (see HoldsDemonstration).
    bool onlyWhenMissing = false;
    // A month on which the three sources of the period comparison agree.
    bool consistent = false;
};

// "--out DIR [--month YYYY-MM] [--notes N] [--kova NAME] [--program DIR] [--if-missing]
// [--consistent]"; the month defaults to the one before the current date. Raises
// plat::Exception (with the usage) for anything else.
Options ParseCommandLine(const std::vector<std::string>& args);
std::string Usage();

struct Company {
    std::string id;  // as stored
    std::string nome, fantasia, cnpj, ie, uf;
    int cUF = 0;
    int cMun = 0;
    std::string xMun;
    std::string cscId, csc;
    std::string certificateHolder;    // the certificate's name: upper case, without accents
    std::string certificatePassword;  // stored in the company row
};
// The two companies, in the order they are written.
const std::vector<Company>& Companies();

// How note number n (from 1) of a company is left: every state repeats every 20 notes.
enum class NoteKind { Authorised, AuthorisedAfterContingency, Contingency, Error, Cancelled };
NoteKind KindOfNote(int numero);

// The company's certificate beside the demonstration database in `folder`.
std::string CertificateFile(const std::string& folder, const Company& company);
// Where the program of `programFolder` looks for the company's certificate.
std::string ProgramCertificateFile(const std::string& programFolder, const Company& company);

struct Summary {
    bool built = true;  // false: the folder already held the demonstration, left as it was
    std::string localFile, erpFile;
    std::string authorityFile;
    std::string cloudFile, plannedFile;
    std::string sefazFile, contingencyFile;
    std::vector<std::string> certificateFiles;         // beside the database, by company
    std::vector<std::string> programCertificateFiles;  // put in the program's folder, by company
    int64_t notes = 0;               // every company
    int64_t authorised = 0;          // AUTORIZADA, both kinds
    int64_t authorisedAfterContingency = 0;
    int64_t contingency = 0, error = 0, cancelled = 0;
    int64_t deadLocal = 0, deadCloud = 0;  // rows of each dead-message table
    int64_t erpRows = 0, erpAbsent = 0;    // ERP rows; keys the local base lacks (model 65, per company CNPJ)
    int64_t erpContingency = 0;            // ERP rows of pending contingency notes
    int64_t posSales = 0;                  // sales in the point-of-sale tables
    int64_t cloudNotes = 0;                // notes in the cloud's data file
    int64_t planned = 0;                   // divergences planted for the period comparison
    int64_t preAuthorised = 0;             // pending notes the authority already authorised
    PassosNaOrdem passos;                  // what the six steps show for the first company
};

// True when the folder holds a local database with the demonstration companies, the ERP file,
// the certificates, the cloud's and the authority's data and the planted lists: what a build
// writes.
bool HoldsDemonstration(const Options& options);

// Writes every file (replacing earlier ones), or with `onlyWhenMissing` only when the folder
// lacks the demonstration; then puts the certificates in the program folder when one is named.
// Writing holds the folder's lock (LockFolder): raises plat::Exception when another holds it.
Summary Build(const Options& options);

}  // namespace demo
