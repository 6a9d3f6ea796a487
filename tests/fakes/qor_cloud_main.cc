// Serves the loopback cloud service on a port until it gets SIGINT or SIGTERM.
//
//   fake_qor [--porta N] [--dados ARQUIVO]
//
// --porta: 0 (the default) takes any free port. --dados: the JSON file of companies,
// certificates, series, notes and accepted credentials (tests/fakes/qor_cloud.h describes
// it); without it the service starts empty and accepts any credentials. What the program
// changes (imports, sends) lives until the service stops.
#include <iostream>
#include <map>
#include <string>

#include "fakes/fake_program.h"
#include "fakes/qor_cloud.h"

int main(int argc, char** argv) {
    auto lidas = fakes::ProgramOptions(argc, argv);
    if (!lidas) {
        std::cerr << "uso: fake_qor [--porta N] [--dados ARQUIVO]\n";
        return 2;
    }
    std::map<std::string, std::string>& opcoes = *lidas;
    fakes::StopSignals sinais;  // before any thread starts

    try {
        fakes::DadosNuvem dados;
        if (!opcoes["--dados"].empty()) dados = fakes::QorCloud::LerDados(opcoes["--dados"]);
        const int porta = std::stoi(opcoes.count("--porta") ? opcoes["--porta"] : "0");
        fakes::QorCloud nuvem(std::move(dados), porta);
        std::cout << "Base: " << nuvem.BaseUrl() << "\n"
                  << "pronto" << std::endl;
        sinais.Wait();
        std::cout << "encerrado" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "fake_qor: " << e.what() << "\n";
        return 1;
    }
}
