// Serves the loopback cloud service on a port until it gets SIGINT or SIGTERM.
//
//   fake_qor [--porta N] [--dados ARQUIVO]
//
// --porta: 0 (the default) takes any free port. --dados: the JSON file of companies,
// certificates, series, notes and accepted credentials (tests/fakes/qor_cloud.h describes
// it); without it the service starts empty and accepts any credentials. What the program
// changes (imports, sends) lives until the service stops.
#include <csignal>
#include <iostream>
#include <map>
#include <string>

#include "fakes/qor_cloud.h"

int main(int argc, char** argv) {
    std::map<std::string, std::string> opcoes;
    for (int i = 1; i + 1 < argc; i += 2) opcoes[argv[i]] = argv[i + 1];
    if (argc % 2 == 0) {
        std::cerr << "uso: fake_qor [--porta N] [--dados ARQUIVO]\n";
        return 2;
    }
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);  // before any thread starts

    try {
        fakes::DadosNuvem dados;
        if (!opcoes["--dados"].empty()) dados = fakes::QorCloud::LerDados(opcoes["--dados"]);
        const int porta = std::stoi(opcoes.count("--porta") ? opcoes["--porta"] : "0");
        fakes::QorCloud nuvem(std::move(dados), porta);
        std::cout << "Base: " << nuvem.BaseUrl() << "\n"
                  << "pronto" << std::endl;
        int sinal = 0;
        sigwait(&sinais, &sinal);
        std::cout << "encerrado" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "fake_qor: " << e.what() << "\n";
        return 1;
    }
}
