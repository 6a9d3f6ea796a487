#include "app/services/comparar_relatorio65/comparar_relatorio65.h"

#include <algorithm>
#include <deque>
#include <exception>

#include "cloudclient/answer_reader.h"
#include "cloudclient/client.h"
#include "cloudclient/groups.h"
#include "cloudclient/models/modelos.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/text.h"
#include "pos/relatorio65.h"

namespace {

constexpr int32_t kNotasPorParte = 5000;

constexpr const char* kFormatoInesperado =
    "o QOR respondeu em formato inesperado (verifique autenticação e disponibilidade).";

// What the comparison takes of one authorised cloud note.
struct NotaQor {
    std::string chave;  // trimmed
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
std::deque<NotaQor> ListarNotasQor(IZarpelComponents& components, TNFCeAmbiente ambiente, const std::string& idEmpresa,
                                   plat::TDateTime inicio, plat::TDateTime fim) {
    TVelquarineClient& client = components.Client(ambiente);
    client.IdEmpresa(idEmpresa);
    std::deque<NotaQor> notas;
    try {
        client.NFCe().NotaFiscal().DataEmissaoInicio(plat::DateOf(inicio)).DataEmissaoFim(plat::DateOf(fim)).ListEach(
            [&](const vq::TVelquarineModeloNotaEletronica& nota) {
                if (nota.situacao() != vq::TVQSituacaoNota::snAutorizada) return;
                notas.push_back(NotaQor{plat::Trim(nota.chaveEletronica()), nota.valorTotal().ToDouble(),
                                        nota.numeroNota(), nota.serie(), nota.dataEmissao()});
            });
    } catch (const ERestInvalidResponseException&) {
        throw plat::Exception(kFormatoInesperado);
    }
    return notas;
}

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
        total.Consultada(false).Erro(e.what());
        Log()->Log("  %s: nao foi possivel consultar - %s", total.Nome(), std::string(e.what()));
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

    Consultar(fcLantero, "as NFC-e autorizadas no Lantero local", [this] { LerLantero(); });
    Consultar(fcRelatorio65, "o Relatorio 65 no Kova (usp_R065_Cupons)", [this] { LerRelatorio65(); });
    Consultar(fcQor, "as notas autorizadas no QOR (ate 2 min se a nuvem nao responder)", [this] { LerQor(); });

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

void TZarpelServiceCompararRelatorio65::LerRelatorio65() {
    // The report's rows are read one at a time and only what a counted row needs is kept; they
    // are counted once the whole report was read, so a report that fails part-way counts nothing.
    struct LinhaContada {
        std::string chave;
        double valor;
        double numero;
        std::string serie;
        plat::TDateTime data;
    };
    std::vector<LinhaContada> contadas;
    int32_t quantidade = 0;
    NewDAOKovaRelatorio65(FComponents)->Percorrer(*FParametros, [&](const TZarpelModeloKovaRelatorio65Linha& linha) {
        ++quantidade;
        if (!linha.NFCe()) return;
        const std::string status = plat::UpperUtf8(linha.StatusNFCe());
        if (status.find("CANCELADA") != std::string::npos || status.find("INUTILIZADA") != std::string::npos) return;
        std::string chave = ChaveAutorizada(linha.Chave());
        if (!ChaveAceita(chave)) return;
        contadas.push_back(
            LinhaContada{std::move(chave), linha.ValorTotal(), linha.Coo(), linha.SerieNotaFiscal(), linha.DataCaixaOperacao()});
    });
    FResumo->QuantidadeLinhasR65(quantidade);
    FResumo->Relatorio65().Observacao(
        plat::Format("%d linha(s) no relatorio, incluindo canceladas, inutilizadas e nao-NFC-e", quantidade));
    for (const LinhaContada& l : contadas) Contar(fcRelatorio65, l.chave, l.valor, l.numero, l.serie, l.data);
}

void TZarpelServiceCompararRelatorio65::LerQor() {
    // counted only once the whole answer was read: a malformed one counts nothing
    const std::deque<NotaQor> notas =
        ListarNotasQor(*FComponents, FAmbiente, FIdEmpresa, FParametros->DataInicial(), FParametros->DataFinal());
    for (const NotaQor& nota : notas) {
        const std::string chave = ChaveAutorizada(nota.chave);
        if (!ChaveAceita(chave)) continue;
        Contar(fcQor, chave, nota.valor, nota.numero, nota.serie, nota.data);
    }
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
