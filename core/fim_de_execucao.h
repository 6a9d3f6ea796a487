#pragma once
// How a step's run ends, so that its last lines never pass a failure for a success: the
// step's own closing line is followed by one that counts what the run did and what failed.
// The steps that go note by note against a service stop at the first failure that every later
// note would repeat (plat::AccessFailure: the service cannot be reached at all, the
// certificate cannot be opened, the trusted authorities' file cannot serve), with one line
// naming the cause and the address or file, instead of their closing line; that line alone
// says it (the note that met it gets no error line of its own), in Portuguese, the driver's
// own text only within its parentheses. Failures of one note (a rejection, an unreadable XML)
// go on to the next note.
//
// Shared by the services of the steps and the point-of-sale sale rebuild.
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"

namespace app::servicos {

// "não foi possível conectar a <address> (<reason>)" for a service, "não foi possível abrir o
// certificado <file> (<reason>)" for a certificate, "não foi possível usar o arquivo das
// autoridades certificadoras confiáveis da SEFAZ <file> (<reason>)" for the trusted authorities.
std::string DescricaoFalhaDeAcesso(const plat::AccessFailure& falha);

// The line that takes the place of a note-by-note run's closing line when it stopped there:
// "Processamento interrompido: <DescricaoFalhaDeAcesso>. As <n> nota(s) seguintes não foram
// tentadas."
std::string LinhaInterrupcao(const plat::AccessFailure& falha, int naoTentadas);

// The line that counts what a step's run did and what failed: "<n> <what>" joined by ", ",
// with a full stop ("15 nota(s) autorizada(s), 0 não autorizada(s), 5 com erro.").
struct TItemContagem {
    int quantidade;
    std::string texto;  // "nota(s) autorizada(s)", "com erro"...
};
std::string LinhaContagem(const std::vector<TItemContagem>& itens);

// The last lines of a note-by-note run: its closing line `concluido`, or, when it stopped at
// `interrupcao` (also before its first note), LinhaInterrupcao in its place with "<n> não
// tentada(s)" added to the counts; then LinhaContagem.
std::vector<std::string> LinhasDeEncerramento(std::string_view concluido, std::vector<TItemContagem> contagem,
                                              const plat::AccessFailure* interrupcao, int naoTentadas);

}  // namespace app::servicos
