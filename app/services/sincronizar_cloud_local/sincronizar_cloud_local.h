#pragma once
// Step 4: the cloud-to-local synchronisation. Brings into the local base, by access keys the
// operator pastes (at most 20 a batch), NFC-e notes that the cloud has and the local base
// lacks. Keys already local cost no cloud query; the others are queried one by one, at most
// 20 queries within any 60 minutes across program runs (controle_consultas.h), with a random
// pause of 10 to 20 whole seconds between two keys, in one-second slices that a cancel stops.
//
// A note is written only when the cloud holds it authorised or cancelled and its XML proves
// its authorisation (a protNFe of the note's own key with status 100 or 150, read from the
// envelope). Its file takes the XML's bytes as the cloud gave them (a signed note keeps
// them), under a name of digits only (series, RP, key: a value from the cloud that is no
// such name refuses the note), and appears only once the note's row and content, written in
// one transaction, are committed. Inside that transaction the local base is asked again
// whether it holds the key: a note recorded while the cloud was asked (by another operator
// bringing the same key) is left as it is and counted as already there.
//
// Time, pauses and chance go through the process's clock, sleeper and random generator
// (platform/clock.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/components.h"
#include "core/data/interfaces.h"
#include "core/model/types.h"
#include "core/encadeavel.h"
#include "app/services/sincronizar_cloud_local/controle_consultas.h"
#include "platform/datetime.h"

class IZarpelServiceSincronizarCloudLocal {
public:
    virtual ~IZarpelServiceSincronizarCloudLocal() = default;
    virtual std::shared_ptr<IZarpelServiceSincronizarCloudLocal> Components(std::shared_ptr<IZarpelComponents> value) = 0;
    virtual std::shared_ptr<IZarpelServiceSincronizarCloudLocal> DAO(std::shared_ptr<IZarpelDAOFactory> value) = 0;
    // Stored unchanged.
    virtual std::shared_ptr<IZarpelServiceSincronizarCloudLocal> IdEmpresa(std::string_view value) = 0;
    virtual std::shared_ptr<IZarpelServiceSincronizarCloudLocal> Ambiente(TNFCeAmbiente value) = 0;
    // The keys as pasted; the next Chaves parses them again.
    virtual std::shared_ptr<IZarpelServiceSincronizarCloudLocal> TextoChaves(std::string_view value) = 0;
    // Called once a second during the pauses (the window lets its messages run there).
    virtual std::shared_ptr<IZarpelServiceSincronizarCloudLocal> OnPulso(std::function<void()> value) = 0;
    // The parsed keys in order of first appearance (tabs, ";", ",", CR and LF separate them).
    // Raises "Chave inválida: \"<piece>\". A chave de acesso tem 44 dígitos.", "Informe ao menos
    // uma chave de acesso." or "São <n> chaves; o lote aceita no máximo 20.".
    virtual const std::vector<std::string>& Chaves() = 0;
    // The quota, from the control file read now.
    virtual int32_t ConsultasNaUltimaHora() = 0;
    virtual int32_t ConsultasDisponiveis() = 0;
    // The latest recorded query; 0 when none.
    virtual plat::TDateTime UltimaConsulta() = 0;
    // When the next query is allowed, from the times held since the last load or record.
    virtual plat::TDateTime ProximaVaga() = 0;
    // Runs the batch. Key errors raise before anything is queried; a stop for the quota or a
    // cancel is no error. A cloud that cannot be reached at all (plat::AccessFailure) stops the
    // batch at that key with one line naming its address, the key's only line about it
    // (core/fim_de_execucao.h): every later key would fail alike.
    // After "Concluído: <n> nota(s) gravada(s) na base local." a line counts the keys:
    // "<n> chave(s): <n> gravada(s), <n> já na base local, <n> não trazida(s), <n> com erro" and,
    // when the batch stopped early, ", <n> não consultada(s)".
    virtual void Executar() = 0;
    // Stops the running batch at its next check (within a second of a pause, or before the
    // next key).
    virtual void Cancelar() = 0;
    // Notes written by the current or last batch.
    virtual int32_t Sincronizadas() = 0;
};

class TZarpelServiceSincronizarCloudLocal
    : public TZarpelEncadeavel<IZarpelServiceSincronizarCloudLocal, TZarpelServiceSincronizarCloudLocal,
                               TZarpelComComponents, TZarpelComDAO, TZarpelComIdEmpresa, TZarpelComAmbiente> {
public:
    static constexpr int kMaximoChaves = 20;
    static constexpr int kTamanhoChave = 44;
    // The pause between two queries, in whole seconds, chosen at random between these.
    static constexpr int kPausaMinima = 10;
    static constexpr int kPausaMaxima = 20;

    static std::shared_ptr<IZarpelServiceSincronizarCloudLocal> New();

    std::shared_ptr<IZarpelServiceSincronizarCloudLocal> TextoChaves(std::string_view value) override;
    std::shared_ptr<IZarpelServiceSincronizarCloudLocal> OnPulso(std::function<void()> value) override;
    const std::vector<std::string>& Chaves() override;
    int32_t ConsultasNaUltimaHora() override;
    int32_t ConsultasDisponiveis() override;
    plat::TDateTime UltimaConsulta() override;
    plat::TDateTime ProximaVaga() override;
    void Executar() override;
    void Cancelar() override { FCancelado = true; }
    int32_t Sincronizadas() override { return FSincronizadas; }

private:
    void Log(std::string_view texto);
    void Pausar();
    void RegistrarConsulta();
    enum class Resultado { Gravada, JaLocal, NaoTrazida, Erro };
    // What became of the key. A failure that every later key would meet passes on.
    Resultado ProcessarChave(const std::string& chave);

    std::string FTextoChaves;
    std::vector<std::string> FChaves;
    TZarpelControleConsultasCloud FConsultas;
    bool FCancelado = false;
    std::function<void()> FOnPulso;
    int32_t FSincronizadas = 0;
};

// The same as TZarpelServiceSincronizarCloudLocal::New.
std::shared_ptr<IZarpelServiceSincronizarCloudLocal> NewServiceSincronizarCloudLocal();
