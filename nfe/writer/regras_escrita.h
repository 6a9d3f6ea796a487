#pragma once
// The writer's rules over the layout walks: one object per GerarXml, asked by the walk
// once for every row of every group it is about to write (see nfe/model/layout.h). A rule
// decides what the layout leaves open: whether an optional group or block goes out, which
// alternative of a choice, the occurrence and decimals the writer gives an element, the
// checks recorded after it, the limits of lists. The element lists themselves are the
// table's.
#include <string>
#include <string_view>

#include "nfe/model/layout.h"
#include "nfe/model/layout_generated.h"
#include "nfe/writer/nfe_xml_writer.h"
#include "platform/money.h"

namespace nfe::escrita {

using leiaute::C;
using leiaute::TDecisaoEscrita;

inline constexpr std::string_view kConteudoInvalido = "Conteúdo inválido";
inline constexpr std::string_view kNenhumValor = "Nenhum valor informado";
// Layout versions are doubles (4.00): compared with this margin.
inline constexpr double kFolga = 1e-9;

// The object a row reads from, as the class of its group.
template <class T>
const T& Obj(const TDecisaoEscrita& d) {
    return *static_cast<const T*>(d.objeto);
}
// Above zero, for the fixed-point amounts of the older groups.
inline bool Pos(plat::Currency c) { return c.Raw() > 0; }

class TRegras {
public:
    TRegras(TNFeXmlWriter& w, leiaute::TContextoEscrita& ctx);
    TRegras(const TRegras&) = delete;
    TRegras& operator=(const TRegras&) = delete;

    void operator()(TDecisaoEscrita& d);
    const leiaute::TRegraEscrita& Regra() const { return regra_; }

    // The values the writer sets in the note before it writes it (see nfe_xml_writer.h).
    void Substituir();
    // protNFe into the nfeProc element: the element as the authority sent it, when the note
    // keeps it, else built from the protocol record.
    void EscreverProtNFe(TIbiraXmlNode& nfeProc);

    // Decisions the substitutions share with the rows.
    bool EscreveDest() const;
    bool EscreveIPI(const nota::TDetCollectionItem& det) const;

private:
    // ---- one handler per family of groups (regras_*.cpp)
    void Documento(TDecisaoEscrita& d);   // NFe, infNFe, infNFeSupl
    void Cabecalho(TDecisaoEscrita& d);   // ide and its references
    void Participantes(TDecisaoEscrita& d);
    void Itens(TDecisaoEscrita& d);       // det, prod and the product's groups
    void Tributos(TDecisaoEscrita& d);    // imposto and the taxes other than ICMS
    void Icms(TDecisaoEscrita& d);
    void Reforma(TDecisaoEscrita& d);     // IS, IBSCBS and their totals, gCompraGov
    void Fechamento(TDecisaoEscrita& d);  // total, transp, cobr, pag and the closing groups
    void Protocolo(TDecisaoEscrita& d);

    void EscolherIcms(TDecisaoEscrita& d);

    // ---- what the rows ask of the note
    bool TributosComuns() const;
    bool CompraGovernamental() const;
    bool Servico(const nota::TDetCollectionItem& det) const;
    bool Forcar938() const;
    bool Forcar906() const;
    struct TMunicipio {
        int cMun = 0;
        std::string xMun, UF;
    };
    TMunicipio AjustarMunicipioUF(int cMun, const std::string& xMun, const std::string& uf, int cPais) const;

    // ---- helpers of the rules
    bool Versao(const TDecisaoEscrita& d) const;  // the row's writing range holds
    // Some numeric member of the rows of the block the row opens is above zero.
    static bool Algum(const TDecisaoEscrita& d);
    // Writes the row as decided, then records `mensagem` when the check failed.
    void Checar(TDecisaoEscrita& d, bool ok, std::string_view mensagem = kConteudoInvalido, std::string_view id = {},
                std::string_view tag = {}, std::string_view descricao = {});
    // Another row of the group the decision stands in, written into the same element.
    void Linha(TDecisaoEscrita& d, C chave);
    // A list longer than its limit: one alert before the items (the walk writes them).
    void Limite(TDecisaoEscrita& d, int limite, std::string_view descricao, std::string_view id = {},
                std::string_view tag = {});
    // The same alert after the items, which the rule writes itself.
    void LimiteDepois(TDecisaoEscrita& d, int limite, std::string_view descricao, std::string_view id = {},
                      std::string_view tag = {});
    // The row written with another number of decimals, rounded on the member's own value.
    void Decimais(TDecisaoEscrita& d, TIbiraTipoCampo tipo);
    // An attribute written as the note holds it, with the size alerts of its row.
    void AtributoComoEsta(TDecisaoEscrita& d, const std::string& valor, int max);
    void Alerta(std::string_view id, std::string_view tag, std::string_view descricao, std::string_view mensagem);

    TNFeXmlWriter& w_;
    TNFeXmlWriterOptions& opcoes_;
    leiaute::TContextoEscrita& ctx_;
    nota::TNFe& nfe_;
    leiaute::TRegraEscrita regra_;
    double v_ = 4.00;
    int modelo_ = 0;
    // The item being written (set by its prod row) and the address of the group being
    // written, as AjustarMunicipioUF gave it.
    const nota::TDetCollectionItem* det_ = nullptr;
    TMunicipio endereco_;
    std::string ufDest_;
};

}  // namespace nfe::escrita
