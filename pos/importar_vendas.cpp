/*
 * Drives the rebuild of point-of-sale sales from local NFC-e notes, and the contingency-key
 * correction. ListarNotasFaltantes fills FChavesFaltantes and FPathXmlFaltantes, and
 * ReconstruirVendas reads them: it parses each note's XML into FNotasParseadas and adds a control
 * row. The repository then infers each row's register, and every pending row that has one goes to
 * ProcessarNota in its own transaction. ProcessarNota resolves the sale's identifiers, closing and
 * shift, then writes payments, fiscal header, discount and items, each checked for before it is
 * written. The listing must run first on the same object, because the parsed notes live only in
 * its fields.
 */
#include "pos/importar_vendas.h"

#include <cstdlib>
#include <set>

#include "core/configuration.h"
#include "core/fim_de_execucao.h"
#include "nfe/xml/tamanho_xml.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/text.h"

namespace pos {

// Removes every '{' and '}' from the new identifier text, wherever they stand, so a braced form
// loses its braces and an unbraced one comes back unchanged.
std::string NovoGuidSemChaves() {
    std::string guid = plat::NewGuidText();
    std::erase(guid, '{');
    std::erase(guid, '}');
    return guid;
}

}  // namespace pos

std::shared_ptr<IZarpelServiceImportarVendasKova> TZarpelServiceImportarVendasKova::New() {
    return std::make_shared<TZarpelServiceImportarVendasKova>();
}

std::shared_ptr<IZarpelServiceImportarVendasKova> NewServiceImportarVendasKova() {
    return TZarpelServiceImportarVendasKova::New();
}

// The id is lower-cased with LowerUtf8 before Definir stores it, and Dao passes that stored form
// to the factory.
std::shared_ptr<IZarpelServiceImportarVendasKova> TZarpelServiceImportarVendasKova::Empresa(std::string_view idEmpresa) {
    return Definir(FIdEmpresa, plat::LowerUtf8(idEmpresa));
}

// Each call builds a new repository over the components, so nothing is kept on the repository side
// between two calls; without components every point-of-sale step throws here.
std::shared_ptr<IZarpelDAOKovaVendaRepository> TZarpelServiceImportarVendasKova::Repositorio() {
    if (!FComponents) throw plat::Exception("Serviço de vendas do Kova sem componentes.");
    return NewDAOKovaVendaRepository(FComponents);
}

std::shared_ptr<IZarpelComponentsLog> TZarpelServiceImportarVendasKova::Log() {
    if (!FComponents) throw plat::Exception("Serviço de vendas do Kova sem componentes.");
    return FComponents->Log();
}

// Sets the company on the factory on every call, so the note reads below always use the current
// FIdEmpresa.
std::shared_ptr<IZarpelDAOFactory> TZarpelServiceImportarVendasKova::Dao() {
    if (!FDAO) throw plat::Exception("Serviço de vendas do Kova sem acesso aos dados.");
    return FDAO->IdEmpresa(FIdEmpresa);
}

// The transaction's result is whatever `f` returns: the bool of ProcessarNota, the header count of
// CorrigirChaveContingencia.
template <typename F>
auto TZarpelServiceImportarVendasKova::EmTransacao(F&& f) -> decltype(f()) {
    return plat::db::RunInTransaction(*FComponents->ConnectionKova()->Connection(), std::forward<F>(f));
}

// Only the hour counts: 11:59 gives 1, 12:00 and 17:59 give 2, 18:00 gives 3.
int32_t TZarpelServiceImportarVendasKova::PeriodoPorHorario(plat::TDateTime data) {
    const int hora = plat::DecodeDateTime(data).hour;
    if (hora < 12) return 1;
    if (hora >= 18) return 3;
    return 2;
}

// ---- listing ----

int32_t TZarpelServiceImportarVendasKova::ListarNotasFaltantes() {
    // Both are cleared so a second listing on the same object does not keep the keys or paths of
    // the first.
    FChavesFaltantes.clear();
    FPathXmlFaltantes.clear();
    // The store number is read once and used in every existence check below.
    const int32_t loja = Repositorio()->NumeroLoja();
    const auto notas = Dao()->NotaEletronica()->ListarAutorizadas(FDataInicio, FDataFim);
    Log()->Log("%d nota(s) autorizada(s) encontrada(s) no Lantero local no periodo.", static_cast<int>(notas.size()));
    int homologacao = 0;
    for (const auto& nota : notas) {
        // Any environment other than production is counted and skipped, and is never checked
        // against the point-of-sale data.
        if (nota.Ambiente() != taProducao) {
            ++homologacao;
            continue;
        }
        const int64_t numero = static_cast<int64_t>(nota.NumeroNota());
        // A sale found under the key, or under number, series and store, means the note is not
        // missing.
        if (Repositorio()->ExisteVenda(nota.ChaveEletronica(), nota.Serie(), numero, loja)) continue;
        if (Repositorio()->ExisteEmCaixaAberto(nota.ChaveEletronica())) {
            Log()->Log("Nota %s (numero %.0f) esta no caixa ainda aberto do Kova; o fechamento do caixa leva a venda "
                       "para o Kova, nao sera importada.",
                       nota.ChaveEletronica(), nota.NumeroNota());
            continue;
        }
        // The key list keeps the listing order, and the map gives ObterXmlNota the note's own XML
        // path as its second source.
        FChavesFaltantes.push_back(nota.ChaveEletronica());
        FPathXmlFaltantes[nota.ChaveEletronica()] = nota.PathXml();
    }
    if (homologacao > 0)
        Log()->Log("%d nota(s) de homologacao ignorada(s): nota de homologacao nao gera venda no Kova.", homologacao);
    Log()->Log("%d nota(s) autorizada(s) no Lantero local nao encontrada(s) no Kova.",
               static_cast<int>(FChavesFaltantes.size()));
    // The return value is the number of keys kept, which Executar uses to decide whether to
    // rebuild.
    return static_cast<int32_t>(FChavesFaltantes.size());
}

std::string TZarpelServiceImportarVendasKova::ObterXmlNota(std::string_view chave, std::string& arquivo) {
    // Cleared first, so it stays empty when the stored XML is the one returned.
    arquivo.clear();
    std::string xml;
    // A failure reading the stored XML is logged and treated as an empty result, so the search
    // goes on to the disk.
    try {
        xml = Dao()->NotaEletronica()->XmlContent(chave);
    } catch (const std::exception& e) {
        Log()->Log("  XML content indisponivel no banco (%s). Buscando em disco.", std::string(e.what()));
        xml.clear();
    }
    // Text that is only blanks counts as no XML.
    if (!plat::Trim(xml).empty()) return xml;

    // This path is known only for keys kept by ListarNotasFaltantes, so for any other key this
    // source is skipped.
    const auto path = FPathXmlFaltantes.find(std::string(chave));
    if (path != FPathXmlFaltantes.end()) {
        std::string texto = pos::LerArquivoXml(path->second);
        if (!plat::Trim(texto).empty()) {
            Log()->Log("  XML lido do arquivo da nota: %s", path->second);
            // The file was read under the untrimmed path, but the trimmed path is what is
            // reported.
            arquivo = plat::Trim(path->second);
            return texto;
        }
    }

    const std::string pasta = TZarpelResources::PathXmlNFCe(FIdEmpresa);
    if (!plat::DirectoryExists(pasta)) return std::string();
    // Matching is by ASCII lower case: for key "ABC" the suffix is "abc-nfe.xml", which
    // "NFCe_ABC-NFe.XML" matches.
    const std::string sufixo = plat::LowerAscii(std::string(chave) + "-nfe.xml");
    for (const std::string& nome : plat::ListFiles(pasta)) {
        if (!plat::EndsWith(plat::LowerAscii(nome), sufixo)) continue;
        const std::string caminho = plat::JoinPath(pasta, nome);
        std::string texto = pos::LerArquivoXml(caminho);
        if (!plat::Trim(texto).empty()) {
            Log()->Log("  XML lido da pasta de XML: %s", caminho);
            arquivo = caminho;
        }
        // The first file that matches decides: its text is returned even when blank, in which case
        // `arquivo` stays empty, and no later file is tried.
        return texto;
    }
    return std::string();
}

// ---- rebuild ----

void TZarpelServiceImportarVendasKova::ReconstruirVendas() {
    // With no kept keys, nothing is created or written, not even the control table.
    if (FChavesFaltantes.empty()) {
        Log()->Log("Nenhuma nota faltante para importar.");
        return;
    }
    // The control table must exist before ExisteImportacao and InserirImportacao below.
    Repositorio()->CriarTabelaImportacao();
    const int32_t loja = Repositorio()->NumeroLoja();
    Dao();  // the company on the factory, for the stored XML of every note below
    // May be null when the variable is unset; it is then written as an empty machine name.
    const char* maquina = std::getenv("COMPUTERNAME");

    std::set<std::string> comErro;  // a note that failed while read is not counted again when skipped
    for (const std::string& chave : FChavesFaltantes) {
        try {
            Log()->Log("Lendo XML local da nota %s...", chave);
            std::string arquivo;
            const std::string xml = ObterXmlNota(chave, arquivo);
            // A missing XML is raised so the catch below records the key as an error.
            if (plat::Trim(xml).empty())
                throw plat::Exception(
                    "XML nao encontrado localmente (nfce_notaeletronica_content, pathXml da nota nem pasta de XML da "
                    "empresa).");
            // read from a file, its refusals name the file
            auto nota = nfe::xml::NomeandoOArquivoXml(arquivo, [&] { return pos::ParsearNota(xml); });
            // The parsed note carries the listed key, which later goes into ChaveSefaz of the
            // written rows.
            nota->ChaveEletronica = chave;
            // A parse replaces any earlier one of the same key, and `lida` refers to the stored
            // note.
            const TZarpelKovaNotaParseada& lida = *(FNotasParseadas[chave] = std::move(nota));
            // The control row is added only once per key and starts with register 0, which the
            // inference step below is left to fill.
            if (!Repositorio()->ExisteImportacao(chave)) {
                TZarpelModeloKovaImportacaoVenda importacao;
                importacao.ChaveSefaz = chave;
                importacao.NumeroNota = static_cast<int32_t>(lida.NumeroNota);
                importacao.NumeroSerie = lida.NumeroSerie;
                importacao.NFCe = true;
                importacao.DataNota = lida.DataEmissao;
                importacao.NumeroCaixa = 0;
                importacao.NumeroLoja = loja;
                importacao.NomeMaquinaProcessamento = maquina ? maquina : "";
                Repositorio()->InserirImportacao(importacao);
            }
        } catch (const std::exception& e) {
            // The set counts a key once, even when it fails both here and in processing.
            comErro.insert(chave);
            Log()->Log("Erro ao ler/parsear nota %s: %s", chave, std::string(e.what()));
        }
    }

    Log()->Log("Inferindo o caixa das notas pelo historico do [Ecf Log]...");
    // This runs after every control row of this run exists, so the new rows can get their register
    // too.
    Repositorio()->InferirCaixaImportacoes();

    int semCaixa = 0, reconstruidas = 0;
    // Every control row is read, including rows of earlier runs; rows already imported are
    // skipped, and rows still at register 0 count as without a register.
    for (const auto& importacao : Repositorio()->ListarImportacoes()) {
        if (importacao.StatusImportacaoVenda == csiImportado) continue;
        if (importacao.NumeroCaixa != 0) {
            try {
                // Each sale gets its own transaction: a false result means ProcessarNota stopped
                // before writing and counts as an error, and a raised error rolls the sale back
                // and is logged.
                if (EmTransacao([&] { return ProcessarNota(importacao.ChaveSefaz, importacao.NumeroCaixa, loja); }))
                    ++reconstruidas;
                else
                    comErro.insert(importacao.ChaveSefaz);
            } catch (const std::exception& e) {
                comErro.insert(importacao.ChaveSefaz);
                Log()->Log("Erro ao processar nota %s: %s", importacao.ChaveSefaz, std::string(e.what()));
            }
        } else {
            ++semCaixa;
            Log()->Log("Nota %d (serie %s, loja %d): caixa nao identificado; nota nao importada.", importacao.NumeroNota,
                       importacao.NumeroSerie, importacao.NumeroLoja);
        }
    }

    Log()->Log("Atualizando a situacao das importacoes (conciliacao financeira)...");
    // Runs once, after every sale of this run has been attempted.
    Repositorio()->AtualizarSituacaoImportacoes();
    if (semCaixa > 0)
        Log()->Log("%d nota(s) ficaram sem caixa identificado. O numero do caixa e inferido do [ECF Log] do Kova, que "
                   "precisa ter vendas NFC-e da mesma serie e loja nos ultimos 6 meses; confira se a serie dessas notas "
                   "ja foi usada nesta loja.",
                   semCaixa);
    Log()->Log("Processamento concluido.");
    Log()->Log(app::servicos::LinhaContagem({{reconstruidas, "venda(s) reconstruida(s) no Kova"},
                                             {semCaixa, "sem caixa identificado"},
                                             {static_cast<int>(comErro.size()), "com erro"}}));
}

void TZarpelServiceImportarVendasKova::Executar() {
    // The rebuild runs only when the listing kept at least one note.
    if (ListarNotasFaltantes() > 0) ReconstruirVendas();
}

bool TZarpelServiceImportarVendasKova::ProcessarNota(const std::string& chave, int32_t numeroCaixa, int32_t loja) {
    const auto achada = FNotasParseadas.find(chave);
    // A control row of an earlier run whose note this object never parsed ends here, before
    // anything is written.
    if (achada == FNotasParseadas.end() || !achada->second) {
        Log()->Log("XML da nota %s nao foi baixado/parseado; pulando.", chave);
        return false;
    }
    const TZarpelKovaNotaParseada& nota = *achada->second;
    const int numero = static_cast<int>(nota.NumeroNota);
    Log()->Log("Processando nota %d (%s), caixa %d...", numero, chave, numeroCaixa);
    Log()->Log("  nota %d: recuperando chaves da venda...", numero);
    // A coupon number that is not an integer becomes 0.
    const int32_t cupom = plat::StrToIntDef(nota.NumeroCupom, 0);
    // Identifiers already in the point-of-sale data are reused. Otherwise both GUIDs are new, and
    // ChaveVenda is the one found for the sale, or a new GUID when that lookup is blank.
    auto ids = Repositorio()->BuscarIdChaves(nota.NumeroSerie, numeroCaixa, static_cast<int32_t>(nota.NumeroNota), cupom);
    if (!ids) {
        ids.emplace();
        ids->GuidNfe = pos::NovoGuidSemChaves();
        ids->GuidVenda = pos::NovoGuidSemChaves();
        const std::string chaveVenda = Repositorio()->BuscarChaveVenda(nota.NumeroSerie, numeroCaixa, nota.NumeroNota, cupom);
        ids->ChaveVenda = plat::Trim(chaveVenda).empty() ? pos::NovoGuidSemChaves() : chaveVenda;
    }

    Log()->Log("  nota %d: buscando o fechamento do caixa...", numero);
    // A counter of 0 falls back to the closing number, and a shift of 0 falls back to the note's
    // time of day.
    int32_t fechamento = Repositorio()->BuscarContadorFechamento(numeroCaixa, loja, nota.DataEmissao);
    if (fechamento == 0) fechamento = Repositorio()->BuscarNumeroFechamento(numeroCaixa, loja, nota.DataEmissao);
    int32_t periodo = Repositorio()->BuscarPeriodo(numeroCaixa, loja, nota.DataEmissao, fechamento);
    if (periodo == 0) periodo = PeriodoPorHorario(nota.DataEmissao);

    Log()->Log("  nota %d: gravando Caixa, Ecf Log e Descontos...", numero);
    // Payments and the fiscal header come before the sale-header step and the item lines.
    GravarPagamentos(nota, *ids, numeroCaixa, loja, fechamento, periodo);

    Log()->Log("  nota %d: integridade da CapaVenda...", numero);
    Repositorio()->CriarCapaVendaFaltante(nota.DataEmissao, numeroCaixa, loja);

    Log()->Log("  nota %d: carregando a venda...", numero);
    // Only the sale under this ChaveVenda is read back, and each row returned gets the note's
    // items.
    const std::vector<std::string> chaves = {ids->ChaveVenda};
    for (const auto& venda : Repositorio()->ListarVendas(numeroCaixa, loja, chaves, nota.DataEmissao))
        GravarItens(venda, nota);
    Log()->Log("  nota %d: concluida.", numero);
    return true;
}

void TZarpelServiceImportarVendasKova::GravarPagamentos(const TZarpelKovaNotaParseada& nota,
                                                       const TZarpelModeloKovaIdChaves& ids, int32_t numeroCaixa,
                                                       int32_t loja, int32_t fechamento, int32_t periodo) {
    // Codes "01", "02", and "03" or "04" feed the cash, cheque and card totals, and other codes
    // feed none. Payments of 01:50, 03:30 and 05:20 give cash 50 and card 30, but all three still
    // get a payment row.
    double dinheiro = 0, cheque = 0, cartao = 0;
    for (const auto& p : nota.Pagamentos) {
        if (p.CodigoPagamento == "01") dinheiro += p.Valor;
        else if (p.CodigoPagamento == "02") cheque += p.Valor;
        else if (p.CodigoPagamento == "03" || p.CodigoPagamento == "04") cartao += p.Valor;
    }

    // What the payment rows and the fiscal header of the sale share.
    const auto DadosDaVenda = [&](auto& alvo) {
        alvo.DataOperacao = nota.DataEmissao;
        alvo.NumeroCupom = nota.NumeroCupom;
        alvo.Periodo = periodo;
        alvo.NumeroFechamento = fechamento;
        alvo.NumeroLoja = loja;
        alvo.NumeroCaixa = numeroCaixa;
        alvo.NumeroNota = nota.NumeroNota;
        alvo.GuidNfe = ids.GuidNfe;
        alvo.GuidVenda = ids.GuidVenda;
        alvo.ChaveVenda = ids.ChaveVenda;
        alvo.ChaveSefaz = nota.ChaveEletronica;
        alvo.SerieNota = nota.NumeroSerie;
    };

    // The payments are written as a whole, with the change taken off once: a sale that has
    // payment rows already (a repeated run) gets neither again. So two equal payments of one
    // note each get their row, and a row the change has lowered is not written a second time.
    const bool pagamentosGravados = Repositorio()->ExistemPagamentos(ids.ChaveVenda);
    if (!pagamentosGravados) {
        for (const auto& p : nota.Pagamentos) {
            TZarpelModeloKovaInputCaixa entrada;
            DadosDaVenda(entrada);
            entrada.DescricaoPagamento = p.TipoPagamento;
            entrada.ValorPagamento = p.Valor;
            Repositorio()->InserirCaixa(entrada);
        }
    }

    // The fiscal header is written only when [Ecf Log] has no row under this ChaveVenda.
    if (!Repositorio()->ExisteChaveVenda("[Ecf Log]", ids.ChaveVenda)) {
        TZarpelModeloKovaInputEcfLog e;
        DadosDaVenda(e);
        e.SubTotalDocumento = nota.ValorProdutos;
        e.DescontoSubTotal = nota.ValorDescontoTotal;
        e.TotalDocumento = nota.ValorTotalNota;
        e.ValorDinheiro = dinheiro;
        e.ValorCheque = cheque;
        e.ValorCartao = cartao;
        e.ProtocoloSefaz = nota.Protocolo;
        Repositorio()->InserirEcfLog(e);
    }

    // A discount row is written only for a positive note discount, and only when Descontos has
    // none for the sale.
    if (nota.ValorDescontoTotal > 0 && !Repositorio()->ExisteChaveVenda("Descontos", ids.ChaveVenda))
        Repositorio()->InserirDesconto(ids.ChaveVenda, nota.NumeroCupom, numeroCaixa, loja, fechamento, periodo,
                                      nota.DataEmissao, nota.ValorDescontoTotal, ids.GuidVenda);

    // Uses the check made before the inserts above, so the change is taken off only in the run
    // that wrote the payment rows.
    if (nota.ValorTroco > 0 && !pagamentosGravados) Repositorio()->DescontarTroco(ids.ChaveVenda, nota.ValorTroco);
}

void TZarpelServiceImportarVendasKova::GravarItens(const TZarpelModeloKovaVendaBase& venda,
                                                  const TZarpelKovaNotaParseada& nota) {
    const int numero = static_cast<int>(nota.NumeroNota);
    Log()->Log("  nota %d: gravando %d item(ns) em Ecf Item Log...", numero, static_cast<int>(nota.Itens.size()));
    for (const auto& item : nota.Itens) {
        // An item already stored with the same number, store, unit value, register, quantity, date
        // and Coo is skipped.
        if (Repositorio()->ExisteEcfItemLog(item.NumeroItem, venda.NumeroLoja, item.ValorUnitario, venda.NumeroCaixa,
                                           item.Quantidade, nota.DataEmissao, venda.Coo))
            continue;
        const auto modelo = Repositorio()->BuscarEcfItemLogModelo(venda.NumeroLoja, item.CodigoProduto);
        // Raising here aborts the whole sale: ProcessarNota runs inside EmTransacao, so the
        // payment and header rows written before are rolled back too.
        if (modelo->Eof())
            throw plat::Exception(plat::Format(
                "Nenhum registro em [Ecf Item Log] com caracteristicas semelhantes para o produto %d (loja %d): sem ele "
                "nao da para compor o item da venda.",
                static_cast<long long>(item.CodigoProduto), venda.NumeroLoja));
        TZarpelModeloKovaEcfItemLog linha;
        linha.DataMovimento = nota.DataEmissao;
        linha.CodigoItem = item.CodigoProduto;
        linha.NumeroItem = item.NumeroItem;
        linha.Quantidade = item.Quantidade;
        linha.ValorUnitario = item.ValorUnitario;
        linha.ValorDesconto = item.ValorDesconto;
        linha.ChaveVenda = venda.ChaveVenda;
        linha.StatusVenda = 2;
        Repositorio()->InserirEcfItemLog(linha, *modelo, venda);
    }
    Log()->Log("  nota %d: removendo duplicidades...", numero);
    // Duplicates are removed after the inserts, then products are ensured, then ICMS is adjusted,
    // and only then are the header taxes updated.
    Repositorio()->RemoverDuplicidadeEcfLog(venda.ChaveVenda);
    Repositorio()->RemoverDuplicidadeEcfItemLog(venda.ChaveVenda);
    Log()->Log("  nota %d: integridade de Produto...", numero);
    Repositorio()->GarantirProdutos(venda.ChaveVenda, venda.NumeroLoja);
    Log()->Log("  nota %d: ajustando ICMS e impostos da CapaVenda...", numero);
    AjustarIcmsProdutos(venda, nota);
    Repositorio()->AtualizarImpostosCapaVenda(venda.ChaveVenda, venda.NumeroLoja);
}

void TZarpelServiceImportarVendasKova::AjustarIcmsProdutos(const TZarpelModeloKovaVendaBase& venda,
                                                          const TZarpelKovaNotaParseada& nota) {
    bool alterou = false;
    for (const auto& item : nota.Itens) {
        // Items without ICMS are skipped whole, so their exempted ICMS is not adjusted either.
        if (item.ValorIcms == 0) continue;
        const auto produto =
            Repositorio()->BuscarProduto(item.QuantidadeTexto, venda.NumeroLoja, item.CodigoProduto, venda.ChaveVenda);
        if (produto->Eof()) {
            Log()->Log("Produto %d (quantidade %s) nao encontrado para ajuste de ICMS; pulando.",
                       static_cast<long long>(item.CodigoProduto), item.QuantidadeTexto);
            continue;
        }
        // Compared exactly as doubles: any difference rewrites the product's base and ICMS and
        // marks the total for update.
        if (produto->FieldByName("ValorICMS").AsFloat() != item.ValorIcms) {
            Repositorio()->AtualizarIcmsProduto(venda.NumeroLoja, venda.ChaveVenda, item.CodigoProduto,
                                                item.QuantidadeTexto, item.BaseCalculoIcms, item.ValorIcms);
            alterou = true;
        }
        // The exempted ICMS is checked on its own and does not mark the total for update.
        if (item.ValorIcmsDesonerado != 0 &&
            produto->FieldByName("ValorIcmsDesonerado").AsFloat() != item.ValorIcmsDesonerado)
            Repositorio()->AtualizarIcmsDesonerado(venda.NumeroLoja, venda.ChaveVenda, item.CodigoProduto,
                                                   item.QuantidadeTexto, item.ValorIcmsDesonerado,
                                                   item.MotivoIcmsDesonerado);
    }
    // The note's total ICMS is written only when at least one item's ICMS was changed.
    if (alterou) Repositorio()->AtualizarValorTotalIcms(venda.NumeroLoja, venda.ChaveVenda, nota.ValorTotalIcms);
}

// ---- contingency keys ----

int32_t TZarpelServiceImportarVendasKova::CorrigirChavesContingencia() {
    const auto notas = Dao()->NotaEletronica()->ListarAutorizadasComContingencia(FDataInicio, FDataFim);
    int32_t corrigidas = 0;
    for (const auto& nota : notas) {
        const std::string contingencia = plat::Trim(nota.ChaveContingencia());
        const std::string autorizada = plat::Trim(nota.ChaveEletronica());
        // Keys equal apart from letter case, once trimmed, need no change.
        if (plat::SameText(contingencia, autorizada)) continue;
        // the sale header and the fiscal header change together or not at all
        const int32_t capas = EmTransacao([&] {
            return Repositorio()->CorrigirChaveContingencia(contingencia, autorizada, plat::Trim(nota.Protocolo()));
        });
        // A correction that changed no sale header is not counted, so the result is the number of
        // notes that changed at least one header.
        if (capas == 0) continue;
        ++corrigidas;
        Log()->Log("  Nota %.0f: chave de contingência %s trocada pela autorizada %s.", nota.NumeroNota(), contingencia,
                   autorizada);
    }
    return corrigidas;
}
