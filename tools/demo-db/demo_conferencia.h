#pragma once
// The divergences the demonstration plants on purpose for the period comparison (step 6):
// which access keys of the first company each source holds — the authorised notes of the local
// base, the point-of-sale "Relatório 65" and the cloud — and why a key is missing from a source.
// The builder records what it writes into each source; the keys that some source lacks are the
// divergences the comparison must find, no more and no fewer.
//
// File "divergencias_planejadas.txt" beside the databases, UTF-8, written whole: lines that
// begin with "#" are comments (the company, the month and the format); then one line per key, in
// key order, six fields separated by ";":
//   chave;nota;lantero;relatorio65;qor;motivo
// the 44-digit access key, the note number, "S" or "N" for whether each source holds the key,
// and why it is missing (Portuguese, without ";"). A consistent month has no such line.
#include <map>
#include <string>
#include <vector>

namespace demo {

inline constexpr const char* kPlannedFileName = "divergencias_planejadas.txt";

struct DivergenciaPlanejada {
    std::string chave;
    int64_t numero = 0;
    bool lantero = false, relatorio65 = false, qor = false;
    std::string motivo;
};

class PlanoConferencia {
public:
    enum Fonte { Lantero, Relatorio65, Qor };
    // The key is in the source.
    void Presente(Fonte fonte, const std::string& chave, int64_t numero);
    // Why the key is missing from some source; reasons add up.
    void Motivo(const std::string& chave, const std::string& motivo);
    // The keys some source lacks, by key.
    std::vector<DivergenciaPlanejada> Divergencias() const;

private:
    struct Chave {
        int64_t numero = 0;
        bool fontes[3] = {false, false, false};
        std::vector<std::string> motivos;
    };
    std::map<std::string, Chave> chaves_;
};

// The lists planted beside the databases share one form: UTF-8, written whole, "#" comment
// lines, then one line per item of fields separated by ";" (which the fields never hold).
// EscreverListaPlanejada writes the header lines as comments, the fields' names, then the lines.
void EscreverListaPlanejada(const std::string& arquivo, const std::vector<std::string>& cabecalho,
                            const std::string& nomesDosCampos, const std::vector<std::string>& linhas);
struct LinhaPlanejada {
    std::string texto;
    std::vector<std::string> campos;
    // Field i as "S" or "N"; raises plat::Exception naming the file and the line otherwise.
    bool Presenca(const std::string& arquivo, std::size_t i) const;
};
// The item lines; raises plat::Exception for a line without exactly `campos` fields.
std::vector<LinhaPlanejada> LerListaPlanejada(const std::string& arquivo, std::size_t campos);

// Writes the file; `cabecalho` lines go first as comments.
void EscreverDivergencias(const std::string& arquivo, const std::vector<std::string>& cabecalho,
                          const std::vector<DivergenciaPlanejada>& divergencias);
// Reads a file written by EscreverDivergencias. Raises plat::Exception for a line that is not
// six fields with a 44-character key and S/N flags.
std::vector<DivergenciaPlanejada> LerDivergencias(const std::string& arquivo);

}  // namespace demo
