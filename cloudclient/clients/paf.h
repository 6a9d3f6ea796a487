#pragma once
// The PAF registers' resource clients: the company and the program's developer company,
// the DAV documents (D2), their items (D3) and item changes (D4), the PAF files of a period,
// stock (E2), payments (A2), goods (P2), NFC-e issued (J1) and issued in contingency (J2),
// sales totals (Z4) and the file total (Z9). The operations are the rows of
// cloudclient/tables/paf.h.
//
// A single register read from an answer without a JSON object is the model at its
// constructor values. Filters apply to one listing (for Z9, one Buscar), which resets them
// afterwards, whether it succeeds or fails. The "Ole" forms give the same records as the
// data packet of their table (models/modelos.txt), BuscarOle always one row.
#include <string>
#include <utility>

#include "cloudclient/client_padrao.h"
#include "platform/property.h"

class TVelquarineClientPAFEmpresa : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    vq::TVelquarineModeloEmpresa Buscar();
    std::string BuscarOle();
};

// The developer company needs no company id.
class TVelquarineClientPAFEmpresaDesenvolvedora : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    vq::TVelquarineModeloPAFEmpresaDesenvolvedora Buscar();
    std::string BuscarOle();
};

class TVelquarineClientPAFDAVD2 : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    vq::TVelquarineModeloPAFDAVD2 Buscar(const std::string& numeroDAV);
    // Both dates are always sent, a date of 0 as 1899-12-30; an end of exactly 0 is the start.
    vq::TObjectList<vq::TVelquarineModeloPAFDAVD2> Listar(plat::TDateTime dataInicio, plat::TDateTime dataFim);
    std::string ListarOle(plat::TDateTime dataInicio, plat::TDateTime dataFim);
    // Bodies of the Salvar operations: the register's JSON text (every member).
    void Salvar(const vq::TVelquarineModeloPAFDAVD2& value);

private:
    static vq::Args Periodo(plat::TDateTime dataInicio, plat::TDateTime dataFim);
};

class TVelquarineClientPAFDAVD3 : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    ZQ_PROPERTY(TVelquarineClientPAFDAVD3, std::string, NumeroDAV, "")
    ZQ_PROPERTY(TVelquarineClientPAFDAVD3, std::string, _Id, "")
    ZQ_PROPERTY(TVelquarineClientPAFDAVD3, plat::TDateTime, DataInclusaoItemInicio, 0)
    ZQ_PROPERTY(TVelquarineClientPAFDAVD3, plat::TDateTime, DataInclusaoItemFim, 0)

public:
    vq::TVelquarineModeloPAFDAVD3 Buscar(const std::string& numeroDAV, const std::string& id);
    vq::TObjectList<vq::TVelquarineModeloPAFDAVD3> Listar();
    std::string ListarOle();
    void Salvar(const vq::TVelquarineModeloPAFDAVD3& value);

private:
    vq::Args Filtros() const;
    void Limpar();
};

class TVelquarineClientPAFDAVD4 : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    ZQ_PROPERTY(TVelquarineClientPAFDAVD4, std::string, NumeroDAV, "")
    ZQ_PROPERTY(TVelquarineClientPAFDAVD4, std::string, _Id, "")
    ZQ_PROPERTY(TVelquarineClientPAFDAVD4, plat::TDateTime, DataAlteracaoInicio, 0)
    ZQ_PROPERTY(TVelquarineClientPAFDAVD4, plat::TDateTime, DataAlteracaoFim, 0)

public:
    vq::TVelquarineModeloPAFDAVD4 Buscar(const std::string& numeroDAV, const std::string& id);
    vq::TObjectList<vq::TVelquarineModeloPAFDAVD4> Listar();
    std::string ListarOle();
    void Salvar(const vq::TVelquarineModeloPAFDAVD4& value);

private:
    vq::Args Filtros() const;
    void Limpar();
};

class TVelquarineClientPAFArquivo : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    // Each keeps the date alone (00:00 of its day).
    TVelquarineClientPAFArquivo& DataInicio(plat::TDateTime value);
    TVelquarineClientPAFArquivo& DataFim(plat::TDateTime value);
    TVelquarineClientPAFArquivo& Tipo(vq::TVQTipoArquivoPAF value);

    vq::TObjectList<vq::TVelquarineModeloPAFArquivo> Listar();
    std::string ListarOle();
    // Asks the service to generate the file of the model's period ("reprocessar" "true" or
    // "false"). Sent past the hooks: an HTTP error keeps its default text; the answer is
    // ignored. A period without start or end, or inverted, is refused before anything is
    // built: "Informe a Data Início.", "Informe a Data Fim.", "Data Fim deve ser maior que a
    // Data Início.".
    void Gerar(const vq::TVelquarineModeloPAFArquivo& arquivo, bool reprocessar);
    // The file of the model's kind and period as text (its bytes in Base64); the period is
    // checked as for Gerar.
    vq::TPluginModeloArquivo Download(const vq::TVelquarineModeloPAFArquivo& arquivo);

private:
    static void ValidarPeriodo(const vq::TVelquarineModeloPAFArquivo& arquivo);
    vq::Args Filtros() const;
    void Limpar();

    plat::TDateTime FDataInicio = 0, FDataFim = 0;
    vq::TVQTipoArquivoPAF FTipo = vq::TVQTipoArquivoPAF::taNull;
};

class TVelquarineClientPAFEstoqueE2 : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    vq::TVelquarineModeloPAFEstoqueE2 Buscar(const std::string& id, plat::TDateTime dataEstoque);
    // "dataEstoque" is always sent, 0 as 1899-12-30.
    vq::TObjectList<vq::TVelquarineModeloPAFEstoqueE2> Listar(plat::TDateTime dataEstoque);
    std::string ListarOle(plat::TDateTime dataEstoque);
    void Salvar(const vq::TVelquarineModeloPAFEstoqueE2& value);
};

class TVelquarineClientPAFPagamentoA2 : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    ZQ_PROPERTY(TVelquarineClientPAFPagamentoA2, plat::TDateTime, DataInicio, 0)
    ZQ_PROPERTY(TVelquarineClientPAFPagamentoA2, plat::TDateTime, DataFim, 0)
    ZQ_PROPERTY(TVelquarineClientPAFPagamentoA2, vq::TVQFormaPagamento, MeioPagamento, vq::TVQFormaPagamento::fpNull)

public:
    vq::TObjectList<vq::TVelquarineModeloPAFPagamentoA2> Listar();
    std::string ListarOle();

private:
    vq::Args Filtros() const;
    void Limpar();
};

class TVelquarineClientPAFMercadoriaP2 : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    vq::TVelquarineModeloPAFMercadoriaP2 Buscar(const std::string& id);
    vq::TObjectList<vq::TVelquarineModeloPAFMercadoriaP2> Listar();
    std::string ListarOle();
    void Salvar(const vq::TVelquarineModeloPAFMercadoriaP2& value);
};

// The two note registers' filters: dates when set, series and key when not empty, the
// note number when not 0 (in the general form, always with a point).
template <class Self>
class TVelquarineClientPAFNotas : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    Self& DataEmissaoInicio(plat::TDateTime value) { return Com(FDataEmissaoInicio, value); }
    Self& DataEmissaoFim(plat::TDateTime value) { return Com(FDataEmissaoFim, value); }
    Self& ChaveEletronica(std::string value) { return Com(FChaveEletronica, std::move(value)); }
    Self& Serie(std::string value) { return Com(FSerie, std::move(value)); }
    Self& NumeroNota(double value) { return Com(FNumeroNota, value); }

protected:
    // Runs a listing with the filters, then resets them, whether it succeeded or failed.
    vq::Outcome Listando(const vq::Operation& operation) {
        return Consumindo(
            [&] {
                return Executar(operation, {{"dataEmissaoInicio", vq::DateArg(FDataEmissaoInicio)},
                                            {"dataEmissaoFim", vq::DateArg(FDataEmissaoFim)},
                                            {"serie", FSerie},
                                            {"chaveEletronica", FChaveEletronica},
                                            {"numeroNota", FNumeroNota != 0 ? vq::NumberArg(FNumeroNota) : std::string()}});
            },
            [&] {
                FDataEmissaoInicio = FDataEmissaoFim = FNumeroNota = 0;
                FChaveEletronica.clear();
                FSerie.clear();
            });
    }

private:
    template <class T, class V>
    Self& Com(T& campo, V&& valor) {
        campo = std::forward<V>(valor);
        return static_cast<Self&>(*this);
    }

    plat::TDateTime FDataEmissaoInicio = 0, FDataEmissaoFim = 0;
    std::string FChaveEletronica, FSerie;
    double FNumeroNota = 0;
};

class TVelquarineClientPAFNFCeEmitidaJ1 : public TVelquarineClientPAFNotas<TVelquarineClientPAFNFCeEmitidaJ1> {
public:
    using TVelquarineClientPAFNotas::TVelquarineClientPAFNotas;

    vq::TObjectList<vq::TVelquarineModeloPAFNFCeEmitidaJ1> Listar();
    std::string ListarOle();
};

class TVelquarineClientPAFNFCeContingenciaJ2
    : public TVelquarineClientPAFNotas<TVelquarineClientPAFNFCeContingenciaJ2> {
public:
    using TVelquarineClientPAFNotas::TVelquarineClientPAFNotas;

    vq::TObjectList<vq::TVelquarineModeloPAFNFCeContingenciaJ2> Listar();
    std::string ListarOle();
};

class TVelquarineClientPAFTotalizacaoVendasZ4 : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    ZQ_PROPERTY(TVelquarineClientPAFTotalizacaoVendasZ4, plat::TDateTime, DataEmissaoInicio, 0)
    ZQ_PROPERTY(TVelquarineClientPAFTotalizacaoVendasZ4, plat::TDateTime, DataEmissaoFim, 0)

public:
    vq::TObjectList<vq::TVelquarineModeloPAFTotalizacaoVendasZ4> Listar();
    std::string ListarOle();

private:
    vq::Args Filtros() const;
    void Limpar();
};

class TVelquarineClientPAFTotalizacaoArquivoZ9 : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    ZQ_PROPERTY(TVelquarineClientPAFTotalizacaoArquivoZ9, plat::TDateTime, DataEmissaoInicio, 0)
    ZQ_PROPERTY(TVelquarineClientPAFTotalizacaoArquivoZ9, plat::TDateTime, DataEmissaoFim, 0)

public:
    // Both dates are always sent, 0 as 1899-12-30.
    vq::TVelquarineModeloPAFTotalizacaoArquivoZ9 Buscar();
    std::string BuscarOle();
};
