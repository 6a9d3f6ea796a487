/*
 * Each destructor frees its group's leaves one by one in declaration order, whereas members left
 * to the compiler would go in reverse order. A leaf never accessed costs nothing, because Free on
 * an empty Child moves out a null pointer. By the time the members' own destructors run, every
 * Child is already empty, so no leaf is destroyed twice.
 */
#include "cloudclient/groups.h"

TVelquarineClientBrasil::~TVelquarineClientBrasil() {
    FConta.Free();
    FContaLog.Free();
    FEmpresa.Free();
    FImposto.Free();
    FItem.Free();
    FProdutoParametros.Free();
    FRegraFiscal.Free();
    FTipoDebCred.Free();
    FUsuarioSistema.Free();
}

TVelquarineClientMDe::~TVelquarineClientMDe() {
    FDistribuicao.Free();
    FHistoricoConsulta.Free();
    FNotaEletronica.Free();
    FNotaEletronicaAnexo.Free();
    FProcesso.Free();
}

TVelquarineClientNFCe::~TVelquarineClientNFCe() {
    FConta.Free();
    FIBPT.Free();
    FIntegracao.Free();
    FNotaFiscal.Free();
    FSerie.Free();
}

TVelquarineClientNFe::~TVelquarineClientNFe() {
    FConta.Free();
    FNotaFiscal.Free();
    FSerie.Free();
}

TVelquarineClientNFSe::~TVelquarineClientNFSe() {
    FNotaEletronica.Free();
    FParametros.Free();
    FSerie.Free();
    FSerieNumeracao.Free();
}

TVelquarineClientPAF::~TVelquarineClientPAF() {
    FEmpresa.Free();
    FEmpresaDesenvolvedora.Free();
    FDAVD2.Free();
    FDAVD3.Free();
    FDAVD4.Free();
    FArquivo.Free();
    FEstoqueE2.Free();
    FPagamentoA2.Free();
    FMercadoriaP2.Free();
    FNFCeEmitidaJ1.Free();
    FNFCeContingenciaJ2.Free();
    FTotalizacaoVendasZ4.Free();
    FTotalizacaoArquivoZ9.Free();
}

TVelquarineClientProduto::~TVelquarineClientProduto() {
    FImpressora.Free();
    FNotaFiscal.Free();
}

TVelquarineClientReinf::~TVelquarineClientReinf() {
    FEntidadeLigada.Free();
    FFechamentoReaberturaR2000.Free();
    FFechamentoReaberturaR4000.Free();
    FInformeRendimento.Free();
    FLancamentoFederal.Free();
    FLancamentoPrevidenciario.Free();
    FResumoLancamentos.Free();
    FTransmissao.Free();
    FTransmissaoEvento.Free();
    FTransmissaoR1000.Free();
}

// The NFe report leaf is freed before the NFCe one, matching their field order.
TVelquarineClientReport::~TVelquarineClientReport() {
    FNFe.Free();
    FNFCe.Free();
}
