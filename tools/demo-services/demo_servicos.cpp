// demo_servicos --data DIR [--program DIR] [--kova NAME] [--sefaz-port N] [--qor-port N]
// Serves the demonstration's tax authority and cloud service on loopback over a make_demo_db
// folder, points the program of a folder at them, and runs until SIGINT or SIGTERM (servicos.h).
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "fakes/fake_program.h"
#include "tools/demo-services/servicos.h"

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.empty() || args[0] == "--help" || args[0] == "-h") {
            std::cout << demo::ServicesUsage() << "\n";
            return args.empty() ? 2 : 0;
        }
        const demo::ServicesOptions options = demo::ParseServicesCommandLine(args);
        fakes::StopSignals signals;  // before any thread starts
        const demo::DemoServices services(options);
        std::cout << "SEFAZ de demonstração: " << services.SefazUrl() << "\n"
                  << "QOR de demonstração: " << services.QorUrl() << "\n";
        for (const std::string& line : services.Report()) std::cout << line << "\n";
        std::cout << "pronto" << std::endl;
        signals.Wait();
        std::cout << "encerrado" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "demo_servicos: " << e.what() << std::endl;
        return 1;
    }
}
