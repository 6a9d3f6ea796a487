// make_demo_db --out DIR [--month YYYY-MM] [--notes N] [--kova NAME] [--program DIR] [--if-missing]
//              [--consistent]
// Writes a demonstration SQLite local database, its ERP and point-of-sale file, the companies'
// certificates, the cloud's data and the divergences planted for the period comparison (see
// demo_db.h), and prints what it wrote and what the six steps will show on it (demo_passos.h).
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/demo-db/demo_db.h"

// Exit codes: 2 when run with no arguments (usage printed), 0 for --help or a finished run, 1 for
// any std::exception, whose message goes to stderr.
int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.empty() || args[0] == "--help" || args[0] == "-h") {
            std::printf("%s\n", demo::Usage().c_str());
            return args.empty() ? 2 : 0;
        }
        // Parsing and Build both report their failures by throwing, which the catch at the end
        // turns into exit code 1.
        const demo::Options options = demo::ParseCommandLine(args);
        const demo::Summary s = demo::Build(options);
        auto installed = [&s] {
            for (const std::string& file : s.programCertificateFiles)
                std::printf("Certificado instalado no programa: %s\n", file.c_str());
        };
        // When Build reports that it did not build, the folder already held the demonstration:
        // only the local file and the program's installed certificates are printed, still with
        // exit code 0.
        if (!s.built) {
            std::printf("A demonstração já está em %s: nada foi refeito.\n", s.localFile.c_str());
            installed();
            return 0;
        }
        std::printf("Banco local: %s\n", s.localFile.c_str());
        std::printf("Banco do ponto de venda / ERP: %s\n", s.erpFile.c_str());
        std::printf("Mês %04d-%02d: %lld notas (%lld autorizadas, %lld delas após contingência; %lld em contingência, "
                    "%lld com erro, %lld canceladas)\n",
                    options.year, options.month, static_cast<long long>(s.notes), static_cast<long long>(s.authorised),
                    static_cast<long long>(s.authorisedAfterContingency), static_cast<long long>(s.contingency),
                    static_cast<long long>(s.error), static_cast<long long>(s.cancelled));
        std::printf("Mensagens mortas: %lld locais, %lld da nuvem; SaleCustody: %lld linhas (%lld de notas em "
                    "contingência pendentes), %lld notas ausentes da base local\n",
                    static_cast<long long>(s.deadLocal), static_cast<long long>(s.deadCloud),
                    static_cast<long long>(s.erpRows), static_cast<long long>(s.erpContingency),
                    static_cast<long long>(s.erpAbsent));
        std::printf("Ponto de venda: %lld vendas; QOR (nuvem): %lld notas em %s (demo_servicos)\n",
                    static_cast<long long>(s.posSales), static_cast<long long>(s.cloudNotes), s.cloudFile.c_str());
        std::printf("Conferência (passo 6): %lld divergência(s) plantada(s), listadas em %s\n",
                    static_cast<long long>(s.planned), s.plannedFile.c_str());
        // The pending count is the contingency notes plus the notes in error, because both stay
        // pending for step 1; preAuthorised is the share of those the demonstration authority
        // already knows.
        std::printf("Contingência (passo 1): %lld nota(s) pendente(s), %lld já autorizada(s) na SEFAZ de demonstração "
                    "(%s), listadas em %s\n",
                    static_cast<long long>(s.contingency + s.error), static_cast<long long>(s.preAuthorised),
                    s.sefazFile.c_str(), s.contingencyFile.c_str());
        // The step lines are written for the first company in Companies() and for the month that
        // was built.
        for (const std::string& line :
             demo::LinhasDosPassos(s.passos, demo::Companies().front().nome, options.year, options.month))
            std::printf("%s\n", line.c_str());
        std::printf("Autoridade certificadora de demonstração: %s\n", s.authorityFile.c_str());
        // Each certificate file is paired with the company at the same index in Companies().
        for (std::size_t i = 0; i < s.certificateFiles.size(); ++i)
            std::printf("Certificado de %s: %s (senha em velquarine_empresa.CertificadoSenha)\n",
                        demo::Companies()[i].fantasia.c_str(), s.certificateFiles[i].c_str());
        // Prints the two configuration members a program needs to use the databases just written.
        std::printf("Configuração: \"DatabaseSQLiteFile\": \"%s\", \"DatabaseAliasKova\": \"%s\"\n",
                    demo::kLocalFileName, options.kova.c_str());
        // The program's installed certificates are listed last on both paths, the rebuilt one and
        // the untouched one.
        installed();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
