#pragma once
// The cloud query quota of step 4: at most 20 queries within any 60 minutes, from this
// machine and user, across program runs. The times of the queries of the last hour live in
// the control file "consultas_cloud.txt" of the folder "Velquarine_NFCe_Lantero_Util" under
// the user's temporary folder: one local time a line, "yyyy-mm-dd hh:nn:ss", rewritten whole
// after every query. Lines that are empty or are no such time are ignored; a missing or
// unreadable file holds no query.
//
// Times come from the process's clock (platform/clock.h).
#include <string>
#include <vector>

#include "platform/datetime.h"

class TZarpelControleConsultasCloud {
public:
    static constexpr int kMaximoPorHora = 20;

    // The control file. Tests put its folder elsewhere; an empty text restores the default.
    static std::string Arquivo();
    static void DefinirPasta(const std::string& pasta);

    // Reads the file again (the held times are replaced) and prunes.
    void Carregar();
    // Drops, from the last to the first, every held time whose whole minutes from now (either
    // direction) are 60 or more.
    void Podar();
    // Fewer than 20 times held after pruning.
    bool TemVaga();
    // Appends now, prunes and rewrites the file; a folder or file that cannot be written
    // raises EFileError (the caller warns and goes on).
    void Registrar();

    const std::vector<plat::TDateTime>& Consultas() const { return FConsultas; }
    // The latest held time; 0 when none.
    plat::TDateTime Ultima() const;
    // Now when no time is held, else the earliest held time plus 60 minutes.
    plat::TDateTime ProximaVaga() const;

private:
    std::vector<plat::TDateTime> FConsultas;
};
