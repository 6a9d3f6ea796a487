#pragma once
// What a synchronisation step works with, as the main window hands it over once the step's
// frame is open (the company and period checked, the buttons locked, the log routed to the
// step memo, the title line written): the company, the period and the environment picked, the
// service façade whose services do the work, the log its lines go to, and the operator who
// answers its questions.
//
// Each step asks its services what there is to do, asks the operator to confirm with the
// counts found (only Sim goes on; Não logs the step's cancel line and ends it as no error),
// runs them, and logs what it decided. A service's error passes on to the caller, which
// closes the frame and shows it. Steps 4 and 6 open a window of their own and have no
// service here.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/components.h"
#include "core/model/types.h"
#include "app/services/dialogos.h"
#include "app/services/service.h"
#include "platform/datetime.h"

struct TZarpelPasso {
    std::shared_ptr<IZarpelService> Service;
    std::shared_ptr<IZarpelComponentsLog> Log;
    std::shared_ptr<app::servicos::IDialogs> Dialogs;
    std::string IdEmpresa;
    TNFCeAmbiente Ambiente = taProducao;
    plat::TDateTime DataInicio = 0;  // the period as picked
    plat::TDateTime DataFim = 0;
};

namespace app::passos {

// The shape every step with a question shares: with nothing found it logs `nenhuma`;
// otherwise it asks `pergunta` and runs `executar` on Sim, or logs `cancelada` on Não.
inline void ConfirmarEExecutar(const TZarpelPasso& passo, int32_t encontradas, std::string_view nenhuma,
                               const std::string& pergunta, std::string_view cancelada,
                               const std::function<void()>& executar) {
    if (encontradas == 0)
        passo.Log->Log(nenhuma);
    else if (passo.Dialogs->Confirm(pergunta))
        executar();
    else
        passo.Log->Log(cancelada);
}

}  // namespace app::passos
