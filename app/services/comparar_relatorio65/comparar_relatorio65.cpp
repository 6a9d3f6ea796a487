#include "app/services/comparar_relatorio65/comparar_relatorio65.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <future>
#include <utility>

#include "cloudclient/answer_reader.h"
#include "cloudclient/client.h"
#include "cloudclient/groups.h"
#include "cloudclient/models/modelos.h"
#include "core/fim_de_execucao.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/text.h"
#include "pos/relatorio65.h"

namespace {

constexpr int32_t kNotasPorParte = 5000;

constexpr const char* kFormatoInesperado =
    "o QOR respondeu em formato inesperado (verifique autenticação e disponibilidade).";

// What the comparison takes of a note a source holds: the cloud's authorised notes (their key
// trimmed), the report's rows that may count.
struct NotaDaFonte {
    std::string chave;
    double valor;
    double numero;
    std::string serie;
    plat::TDateTime data;
};

// The authorised notes among the cloud's NFC-e notes of the company issued from the first day
// to the end of the last one, through the component façade's client set to the environment,
// read one at a time. An answer that cannot be read as notes becomes kFormatoInesperado; any
// other error keeps its own message. Either way nothing is given back.
// A deque: a month's notes grow in blocks, never moved to a larger copy.
std::deque<NotaDaFonte> ListarNotasQor(IZarpelComponents& components, TNFCeAmbiente ambiente,
                                       const std::string& idEmpresa, plat::TDateTime inicio, plat::TDateTime fim) {
    TVelquarineClient& client = components.Client(ambiente);
    client.IdEmpresa(idEmpresa);
    std::deque<NotaDaFonte> notas;
    try {
        client.NFCe().NotaFiscal().DataEmissaoInicio(plat::DateOf(inicio)).DataEmissaoFim(plat::DateOf(fim)).ListEach(
            [&](const vq::TVelquarineModeloNotaEletronica& nota) {
                if (nota.situacao() != vq::TVQSituacaoNota::snAutorizada) return;
                notas.push_back(NotaDaFonte{plat::Trim(nota.chaveEletronica()), nota.valorTotal().ToDouble(),
                                            nota.numeroNota(), nota.serie(), nota.dataEmissao()});
            });
    } catch (const ERestInvalidResponseException&) {
        throw plat::Exception(kFormatoInesperado);
    }
    return notas;
}

// What the point-of-sale report gave: its row count, and what each row that may count needs
// (an NFC-e neither cancelled nor voided), in the report's order.
struct LeituraRelatorio65 {
    int32_t quantidade = 0;
    std::deque<NotaDaFonte> linhas;  // grows in blocks, never moved to a larger copy
};

LeituraRelatorio65 LerLinhasRelatorio65(std::shared_ptr<IZarpelComponents> components,
                                        const TZarpelModeloKovaRelatorio65Params& parametros) {
    LeituraRelatorio65 leitura;
    NewDAOKovaRelatorio65(std::move(components))->Percorrer(parametros, [&](const TZarpelModeloKovaRelatorio65Linha& linha) {
        ++leitura.quantidade;
        if (!linha.NFCe()) return;
        const std::string status = plat::UpperUtf8(linha.StatusNFCe());
        if (status.find("CANCELADA") != std::string::npos || status.find("INUTILIZADA") != std::string::npos) return;
        leitura.linhas.push_back(
            NotaDaFonte{linha.Chave(), linha.ValorTotal(), linha.Coo(), linha.SerieNotaFiscal(), linha.DataCaixaOperacao()});
    });
    return leitura;
}

// A log that keeps its lines for later, the ones to be written once included.
class LogGuardado final : public IZarpelComponentsLog, public std::enable_shared_from_this<LogGuardado> {
public:
    using IZarpelComponentsLog::Log;
    std::shared_ptr<IZarpelComponentsLog> OnLog(TZarpelLogCallback) override { return shared_from_this(); }
    std::shared_ptr<IZarpelComponentsLog> Log(std::string_view text) override {
        Guardar(text, false);
        return shared_from_this();
    }
    void Guardar(std::string_view text, bool umaVez) { linhas_.emplace_back(std::string(text), umaVez); }
    const std::vector<std::pair<std::string, bool>>& Linhas() const { return linhas_; }

private:
    std::vector<std::pair<std::string, bool>> linhas_;
};

// The façade a source read on a thread of its own is given: the same connections and client,
// and a log kept for later, written to the façade's own log in the source's turn.
class ComponentesDeUmaFonte final : public IZarpelComponents, public std::enable_shared_from_this<ComponentesDeUmaFonte> {
public:
    explicit ComponentesDeUmaFonte(std::shared_ptr<IZarpelComponents> componentes)
        : componentes_(std::move(componentes)), log_(std::make_shared<LogGuardado>()) {}

    std::shared_ptr<IZarpelComponentsConnection> Connection() override { return componentes_->Connection(); }
    std::shared_ptr<IZarpelComponents> Connection(std::shared_ptr<IZarpelComponentsConnection> value) override {
        componentes_->Connection(std::move(value));
        return shared_from_this();
    }
    std::shared_ptr<IZarpelComponentsConnectionKova> ConnectionKova() override { return componentes_->ConnectionKova(); }
    std::shared_ptr<IZarpelComponents> ConnectionKova(std::shared_ptr<IZarpelComponentsConnectionKova> value) override {
        componentes_->ConnectionKova(std::move(value));
        return shared_from_this();
    }
    std::shared_ptr<IVelquarineComponentsCrypto> Crypto() override { return componentes_->Crypto(); }
    TVelquarineClient& Client(TNFCeAmbiente ambiente) override { return componentes_->Client(ambiente); }
    std::shared_ptr<IZarpelComponentsLog> Log() override { return log_; }
    void LogUmaVez(std::string_view text) override { log_->Guardar(text, true); }

    // Writes what the source logged to the façade's log, in the order it came.
    void EscreverLog() {
        for (const auto& [texto, umaVez] : log_->Linhas()) {
            if (umaVez)
                componentes_->LogUmaVez(texto);
            else
                componentes_->Log()->Log(std::string_view(texto));
        }
    }

private:
    std::shared_ptr<IZarpelComponents> componentes_;
    std::shared_ptr<LogGuardado> log_;
};

// A source read on a thread of its own from the moment it is made, with its own façade.
template <typename Resultado>
class FonteEmParalelo {
public:
    template <typename Leitura>
    FonteEmParalelo(const std::shared_ptr<IZarpelComponents>& componentes, Leitura leitura)
        : componentes_(std::make_shared<ComponentesDeUmaFonte>(componentes)),
          resultado_(std::async(std::launch::async, std::move(leitura), componentes_)) {}
    // Waits for the reading, writes what it logged, then gives what it read or raises its error.
    Resultado Lida() {
        resultado_.wait();
        componentes_->EscreverLog();
        return resultado_.get();
    }

private:
    std::shared_ptr<ComponentesDeUmaFonte> componentes_;
    std::future<Resultado> resultado_;
};

const char* NomeDaData(int32_t usarDataOperacao) {
    switch (usarDataOperacao) {
        case 1: return "Data Operacao";
        case 2: return "Data Movimento";
        default: return "Data Caixa";
    }
}

std::string Juntar(const std::vector<std::string>& partes) {
    std::string out;
    for (const std::string& p : partes) out += (out.empty() ? "" : ", ") + p;
    return out;
}

}  // namespace

std::shared_ptr<IZarpelServiceCompararRelatorio65> TZarpelServiceCompararRelatorio65::New() {
    return std::make_shared<TZarpelServiceCompararRelatorio65>();
}

std::shared_ptr<IZarpelServiceCompararRelatorio65> NewServiceCompararRelatorio65() {
    return TZarpelServiceCompararRelatorio65::New();
}

std::shared_ptr<IZarpelServiceCompararRelatorio65> TZarpelServiceCompararRelatorio65::Parametros(
    const TZarpelModeloKovaRelatorio65Params& value) {
    return Definir(FParametros, value);
}

std::shared_ptr<IZarpelServiceCompararRelatorio65> TZarpelServiceCompararRelatorio65::Serie(std::string_view value) {
    return Definir(FSerie, value);
}

const TZarpelModeloKovaComparativoR65& TZarpelServiceCompararRelatorio65::Resumo() {
    if (!FResumo) FResumo.emplace();
    return *FResumo;
}

const TZarpelModeloKovaDivergenciaR65Lista& TZarpelServiceCompararRelatorio65::Divergencias() { return FDivergencias; }

std::vector<std::string> TZarpelServiceCompararRelatorio65::SeriesDoFiltro(std::string_view texto) {
    std::vector<std::string> series;
    for (const std::string& parte : plat::Split(plat::ReplaceAll(texto, ";", ","), ',')) {
        const std::string serie = plat::Trim(parte);
        if (!serie.empty()) series.push_back(plat::ZeroFill(serie, 3));
    }
    return series;
}

std::string TZarpelServiceCompararRelatorio65::DocumentoDasChaves(std::string_view numDocumento) {
    return plat::UpperAscii(plat::OnlyLettersAndDigits(numDocumento));
}

std::shared_ptr<IZarpelComponentsLog> TZarpelServiceCompararRelatorio65::Log() const {
    if (!FComponents) throw plat::Exception("Serviço de conferência sem componentes.");
    return FComponents->Log();
}

std::shared_ptr<IZarpelDAOFactory> TZarpelServiceCompararRelatorio65::Dao() const {
    if (!FDAO) throw plat::Exception("Serviço de conferência sem acesso aos dados.");
    return FDAO;
}

void TZarpelServiceCompararRelatorio65::Limpar() {
    FDivergencias.clear();
    for (auto& chaves : FChaves) chaves.clear();
    FDadosDaChave.clear();
    FChaveAutorizadaPorContingencia.clear();
    FResumo.reset();
}

void TZarpelServiceCompararRelatorio65::PrepararFiltros() {
    FSeriesFiltradas = SeriesDoFiltro(FSerie);
    FDocumentoEmpresa.clear();
    if (const std::optional<TZarpelModeloEmpresa> empresa = Dao()->Empresa()->Buscar(FIdEmpresa))
        FDocumentoEmpresa = DocumentoDasChaves(plat::Trim(empresa->NumDocumento()));
    else
        Log()->Log("Atencao: a empresa %s nao foi encontrada na base local. Sem o CNPJ a conferencia nao consegue "
                   "separar as notas desta empresa.",
                   FIdEmpresa);
}

template <typename Leitura>
void TZarpelServiceCompararRelatorio65::Consultar(TZarpelKovaFonteComparativo fonte, const char* descricao,
                                                  Leitura leitura) {
    Log()->Log("Consultando %s...", std::string(descricao));
    TZarpelModeloKovaTotalFonte& total = FResumo->Fonte(fonte);
    try {
        leitura();
    } catch (const std::exception& e) {
        // what the source counted before the failure stays counted
        if (const plat::AccessFailure* falha = plat::AccessFailureOf(e)) {
            // a service out of reach: its address, in the words every step uses
            total.Consultada(false).Erro(app::servicos::DescricaoFalhaDeAcesso(*falha));
            Log()->Log("  %s: %s.", total.Nome(), total.Erro());
        } else {
            total.Consultada(false).Erro(e.what());
            Log()->Log("  %s: nao foi possivel consultar - %s", total.Nome(), total.Erro());
        }
        return;
    }
    total.Consultada(true);
    Log()->Log("  %s: %d nota(s), total R$ %s.", total.Nome(), total.Quantidade(),
               plat::FormatFloatBR("#,##0.00", total.Total()));
}

void TZarpelServiceCompararRelatorio65::Executar() {
    if (!FParametros) throw plat::Exception("Parametros do Relatorio 65 nao informados.");
    Limpar();
    Resumo();
    PrepararFiltros();

    const TZarpelModeloKovaRelatorio65Params& p = *FParametros;
    Log()->Log("Conferencia de %s a %s (ambiente %s), pela %s do Kova.", plat::FormatDateTime("dd/mm/yyyy", p.DataInicial()),
               plat::FormatDateTime("dd/mm/yyyy", p.DataFinal()), AmbienteParaTexto(FAmbiente),
               std::string(NomeDaData(p.UsarDataOperacao())));
    if (!FSeriesFiltradas.empty()) Log()->Log("Somente a(s) serie(s) %s.", Juntar(FSeriesFiltradas));

    // The point-of-sale report and the cloud's list are read at once, each on a thread of its own,
    // while the local base is read here; each is counted and logged in its turn, as if read
    // then, once the local base gave the contingency keys. The cloud client is made here first
    // (an error making it comes again from the cloud's reading, in its turn).
    try {
        FComponents->Client(FAmbiente);
    } catch (const std::exception&) {
    }
    FonteEmParalelo<LeituraRelatorio65> relatorio65(
        FComponents, [parametros = p](std::shared_ptr<IZarpelComponents> componentes) {
            return LerLinhasRelatorio65(std::move(componentes), parametros);
        });
    FonteEmParalelo<std::deque<NotaDaFonte>> qor(
        FComponents, [ambiente = FAmbiente, idEmpresa = FIdEmpresa, inicio = p.DataInicial(),
                      fim = p.DataFinal()](std::shared_ptr<IZarpelComponents> componentes) {
            return ListarNotasQor(*componentes, ambiente, idEmpresa, inicio, fim);
        });

    // the notes of a source read apart, each under its authorised key when the local base knows it
    auto contar = [this](TZarpelKovaFonteComparativo fonte, const std::deque<NotaDaFonte>& notas) {
        for (const NotaDaFonte& nota : notas) {
            const std::string chave = ChaveAutorizada(nota.chave);
            if (ChaveAceita(chave)) Contar(fonte, chave, nota.valor, nota.numero, nota.serie, nota.data);
        }
    };
    Consultar(fcLantero, "as NFC-e autorizadas no Lantero local", [this] { LerLantero(); });
    Consultar(fcRelatorio65, "o Relatorio 65 no Kova (usp_R065_Cupons)", [&] {
        // a report that failed part-way counts nothing
        const LeituraRelatorio65 leitura = relatorio65.Lida();
        FResumo->QuantidadeLinhasR65(leitura.quantidade);
        FResumo->Relatorio65().Observacao(plat::Format(
            "%d linha(s) no relatorio, incluindo canceladas, inutilizadas e nao-NFC-e", leitura.quantidade));
        contar(fcRelatorio65, leitura.linhas);
    });
    Consultar(fcQor, "as notas autorizadas no QOR (ate 2 min se a nuvem nao responder)", [&] {
        // a malformed answer counts nothing
        contar(fcQor, qor.Lida());
    });

    MontarDivergencias();
    Veredito();
}

bool TZarpelServiceCompararRelatorio65::ChaveAceita(const std::string& chave) const {
    if (chave.size() != 44) return false;
    if (FDocumentoEmpresa.size() == 14 && chave.compare(6, 14, FDocumentoEmpresa) != 0) return false;
    if (!FSeriesFiltradas.empty() &&
        std::find(FSeriesFiltradas.begin(), FSeriesFiltradas.end(), chave.substr(22, 3)) == FSeriesFiltradas.end())
        return false;
    return true;
}

std::string TZarpelServiceCompararRelatorio65::ChaveAutorizada(const std::string& chave) const {
    const auto it = FChaveAutorizadaPorContingencia.find(chave);
    return it == FChaveAutorizadaPorContingencia.end() ? chave : it->second;
}

void TZarpelServiceCompararRelatorio65::Contar(TZarpelKovaFonteComparativo fonte, const std::string& chave, double valor,
                                               double numero, const std::string& serie, plat::TDateTime data) {
    if (chave.empty()) return;
    if (!FChaves[fonte].try_emplace(chave, valor).second) return;  // the first occurrence's value counts
    TZarpelModeloKovaTotalFonte& total = FResumo->Fonte(fonte);
    total.Quantidade(total.Quantidade() + 1).Total(total.Total() + valor);
    if (!FDadosDaChave.count(chave)) {
        TZarpelModeloKovaDivergenciaR65 dados;
        dados.ChaveEletronica(chave).NumeroNota(numero).Serie(serie).DataEmissao(data).ValorTotal(valor);
        FDadosDaChave.emplace(chave, std::move(dados));
    }
}

void TZarpelServiceCompararRelatorio65::LerLantero() {
    // a busy month's notes are never held whole: kNotasPorParte at a time
    Dao()->IdEmpresa(FIdEmpresa)->NotaEletronica()->PercorrerAutorizadas(
        FParametros->DataInicial(), FParametros->DataFinal(), kNotasPorParte, [this](const TZarpelModeloNotaEletronica& nota) {
            if (nota.Ambiente() != FAmbiente) return;
            const std::string chave = plat::Trim(nota.ChaveEletronica());
            if (!ChaveAceita(chave)) return;
            const std::string contingencia = plat::Trim(nota.ChaveContingencia());
            if (!contingencia.empty() && !plat::SameText(contingencia, chave))
                FChaveAutorizadaPorContingencia[contingencia] = chave;  // a later note replaces an earlier one
            Contar(fcLantero, chave, nota.ValorTotal(), nota.NumeroNota(), nota.Serie(), nota.DataEmissao());
        });
}

void TZarpelServiceCompararRelatorio65::MontarDivergencias() {
    int consultadas = 0;
    for (int f = fcLantero; f <= fcQor; ++f) consultadas += FResumo->Fonte(f).Consultada() ? 1 : 0;
    if (consultadas < 2) return;
    auto presenca = [this](TZarpelKovaFonteComparativo fonte, const std::string& chave) {
        if (!FResumo->Fonte(fonte).Consultada()) return pfDesconhecida;
        return FChaves[fonte].count(chave) ? pfPresente : pfAusente;
    };
    for (const auto& [chave, dados] : FDadosDaChave) {
        TZarpelModeloKovaDivergenciaR65 d = dados;
        d.NoLantero(presenca(fcLantero, chave)).NoRelatorio65(presenca(fcRelatorio65, chave)).NoQor(presenca(fcQor, chave));
        if (d.NoLantero() == pfAusente || d.NoRelatorio65() == pfAusente || d.NoQor() == pfAusente)
            FDivergencias.push_back(std::move(d));
    }
    // the same order at every run, whatever the order the keys were seen in
    std::sort(FDivergencias.begin(), FDivergencias.end(),
              [](const auto& a, const auto& b) { return a.ChaveEletronica() < b.ChaveEletronica(); });
}

void TZarpelServiceCompararRelatorio65::Veredito() {
    std::vector<std::string> naoConsultadas;
    for (int f = fcLantero; f <= fcQor; ++f)
        if (!FResumo->Fonte(f).Consultada()) naoConsultadas.push_back(FResumo->Fonte(f).Nome());
    const int32_t divergencias = static_cast<int32_t>(FDivergencias.size());
    if (!naoConsultadas.empty())
        Log()->Log("CONFERENCIA INCOMPLETA: %s nao foi consultada. %d chave(s) divergem entre as fontes que "
                   "responderam; o periodo NAO esta conferido.",
                   Juntar(naoConsultadas), divergencias);
    else if (FResumo->Fechado() && FDivergencias.empty())
        // equal counts and totals alone may hide two sources that lack different keys of one value
        Log()->Log("As tres fontes fecham no periodo.");
    else
        Log()->Log("%d chave(s) nao aparecem nas tres fontes.", divergencias);
}
