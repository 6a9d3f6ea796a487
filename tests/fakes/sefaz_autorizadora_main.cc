// Serves the loopback tax authority on a port until it gets SIGINT or SIGTERM.
//
//   fake_sefaz [--porta N] [--cert PEM --chave PEM] [--ca PEM]
//              [--cert-assinatura PEM --chave-assinatura PEM] [--notas ARQUIVO]
//              [--tabela-servicos ARQUIVO --uf UF]
//
// --porta: 0 (the default) takes any free port. --cert/--chave: the TLS certificate of
// 127.0.0.1; --ca: the CA whose client certificates are accepted; --cert-assinatura /
// --chave-assinatura: what signs the events. Left out, each comes from a test PKI made in a
// temporary folder for this run (its CA is printed). --notas: the file of known notes,
// read at start and kept up to date. --tabela-servicos: writes a services table whose NFC-e
// sections of UF (both environments) point here, to put beside the program as its
// override table.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>

#include "fakes/fake_program.h"
#include "fakes/sefaz_autorizadora.h"
#include "fakes/test_pki.h"
#include "platform/files.h"

int main(int argc, char** argv) {
    auto lidas = fakes::ProgramOptions(argc, argv);
    if (!lidas) {
        std::cerr << "uso: fake_sefaz [--porta N] [--cert PEM --chave PEM] [--ca PEM] [--cert-assinatura PEM "
                     "--chave-assinatura PEM] [--notas ARQUIVO] [--tabela-servicos ARQUIVO --uf UF]\n";
        return 2;
    }
    std::map<std::string, std::string>& opcoes = *lidas;
    fakes::StopSignals sinais;  // before any thread starts

    try {
        fakes::ConfiguracaoSefaz conf;
        conf.port = std::stoi(opcoes.count("--porta") ? opcoes["--porta"] : "0");
        conf.certPem = opcoes["--cert"];
        conf.keyPem = opcoes["--chave"];
        conf.caConfiavelPem = opcoes["--ca"];
        conf.assinaturaCertPem = opcoes["--cert-assinatura"];
        conf.assinaturaKeyPem = opcoes["--chave-assinatura"];
        conf.arquivoNotas = opcoes["--notas"];
        if (conf.caConfiavelPem.empty()) std::cout << "CA: " << fakes::TestPki::Shared().CaCertPem() << "\n";
        fakes::SefazAutorizadora sefaz(conf);
        if (!opcoes["--tabela-servicos"].empty()) {
            const std::string uf = opcoes.count("--uf") ? opcoes["--uf"] : "SP";
            plat::WriteFileAtomic(opcoes["--tabela-servicos"],
                                  sefaz.SecaoTabelaServicos(uf, 'P') + "\n" + sefaz.SecaoTabelaServicos(uf, 'H'));
        }
        std::cout << "Autorizacao: " << sefaz.UrlAutorizacao() << "\n"
                  << "Consulta: " << sefaz.UrlConsulta() << "\n"
                  << "pronto" << std::endl;
        sinais.Wait();
        std::cout << "encerrado" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "fake_sefaz: " << e.what() << "\n";
        return 1;
    }
}
