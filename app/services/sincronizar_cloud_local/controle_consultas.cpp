/*
 * Keeps the quota's query times in memory and in the control file. Carregar replaces the held list
 * with the file's times, Podar drops times an hour or more from now, and Registrar appends now,
 * prunes and rewrites the file whole. TemVaga, Ultima and ProximaVaga answer only from the held
 * list, so a caller calls Carregar first to see queries that other runs recorded. The folder
 * override is one process-wide string that every instance shares.
 */
#include "app/services/sincronizar_cloud_local/controle_consultas.h"

#include <algorithm>
#include <cstdio>

#include "core/configuration.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

// A function-local static, so the override is one value for every instance and for Arquivo,
// whichever of them runs first.
std::string& PastaDefinida() {
    static std::string pasta;
    return pasta;
}

std::string Pasta() {
    if (!PastaDefinida().empty()) return plat::IncludeTrailingSeparator(PastaDefinida());
    return plat::TempFolder() + "Velquarine_NFCe_Lantero_Util/";
}

// "yyyy-mm-dd hh:nn:ss" (the seconds, or the whole time, may be missing); false for anything else.
bool LerHorario(const std::string& texto, plat::TDateTime& out) {
    // fim receives, through %n, how many characters the successful scan consumed, so trailing text
    // can be refused below.
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, fim = 0;
    const char* c = texto.c_str();
    // The longest form is tried first. The comma expressions reset the fields a longer, failed
    // scan may already have filled. For a line holding only the date, the first two scans fall
    // short and the third matches 3 fields, with hour, minute and second all 0.
    if (std::sscanf(c, "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &m, &d, &h, &n, &s, &fim) == 6 ||
        (s = 0, std::sscanf(c, "%4d-%2d-%2d %2d:%2d%n", &y, &m, &d, &h, &n, &fim) == 5) ||
        (h = n = 0, std::sscanf(c, "%4d-%2d-%2d%n", &y, &m, &d, &fim) == 3)) {
        // Refuses a line with anything after the time, such as "…:05x", because %n stops before
        // the "x".
        if (static_cast<std::size_t>(fim) != texto.size()) return false;
        // the date is written with its separators where they belong: "yyyy-mm-dd"
        if (texto.size() < 10 || texto[4] != '-' || texto[7] != '-') return false;
        return plat::TryEncodeDateTime(y, m, d, h, n, s, 0, out);
    }
    return false;
}

// Whole minutes, truncated: a time 59 minutes 59 seconds away counts as 59, so Podar still keeps
// it.
int64_t MinutosEntre(plat::TDateTime a, plat::TDateTime b) { return plat::MilliSecondsBetween(a, b) / 60000; }

}  // namespace

std::string TZarpelControleConsultasCloud::Arquivo() { return Pasta() + "consultas_cloud.txt"; }

void TZarpelControleConsultasCloud::DefinirPasta(const std::string& pasta) { PastaDefinida() = pasta; }

void TZarpelControleConsultasCloud::Carregar() {
    FConsultas.clear();
    const std::string arquivo = Arquivo();
    std::string texto;
    try {
        // A missing file returns with the list already cleared, which means no query is held.
        if (!plat::FileExists(arquivo)) return;
        texto = TZarpelResources::DecodeFileText(plat::ReadFileBytes(arquivo));
    } catch (const std::exception&) {
        return;  // unreadable: no query recorded
    }
    for (const std::string& linha : plat::Split(plat::ReplaceAll(texto, "\r", ""), '\n')) {
        plat::TDateTime horario = 0;
        if (LerHorario(plat::Trim(linha), horario)) FConsultas.push_back(horario);
    }
    // Times in the file that are an hour or more old are dropped at once, so Consultas counts only
    // the last hour.
    Podar();
}

void TZarpelControleConsultasCloud::Podar() {
    const plat::TDateTime agora = plat::Now();
    // Walks from the end so that erasing index i does not shift the elements still to be visited.
    for (std::size_t i = FConsultas.size(); i-- > 0;)
        if (MinutosEntre(FConsultas[i], agora) >= 60) FConsultas.erase(FConsultas.begin() + static_cast<std::ptrdiff_t>(i));
}

bool TZarpelControleConsultasCloud::TemVaga() {
    Podar();
    // With 20 times held this is false; with 19 it is true.
    return static_cast<int>(FConsultas.size()) < kMaximoPorHora;
}

void TZarpelControleConsultasCloud::Registrar() {
    // Prunes after appending, so the rewritten file holds the last hour plus this query.
    FConsultas.push_back(plat::Now());
    Podar();
    const std::string arquivo = Arquivo();
    if (!plat::ForceDirectories(plat::ExtractFileDir(arquivo)))
        throw plat::EFileError(plat::Format("Não foi possível criar a pasta \"%s\".", plat::ExtractFileDir(arquivo)));
    std::string texto;
    for (const plat::TDateTime horario : FConsultas) texto += plat::FormatDateTime("yyyy-mm-dd hh:nn:ss", horario) + "\r\n";
    // Afterwards the file holds exactly the held list, one time a line with CRLF endings.
    plat::WriteFileAtomic(arquivo, texto);
}

plat::TDateTime TZarpelControleConsultasCloud::Ultima() const {
    // Uses max_element rather than the last element because Carregar keeps the file's order, which
    // need not be sorted.
    return FConsultas.empty() ? 0 : *std::max_element(FConsultas.begin(), FConsultas.end());
}

plat::TDateTime TZarpelControleConsultasCloud::ProximaVaga() const {
    if (FConsultas.empty()) return plat::Now();
    // The earliest time is the first to leave the window: if it is 10:15, a slot opens at 11:15.
    return plat::IncSecond(*std::min_element(FConsultas.begin(), FConsultas.end()), 60 * 60);
}
