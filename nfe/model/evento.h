#pragma once
// The event model of the NF-e: one event (TInfEvento, the infEvento of an evento document)
// with its detail (TDetEvento, whose members cover every event type of the layout), and the
// authority's answer to it (TRetInfEvento, the infEvento of a retEvento). Values only, but
// for the derived members of TInfEvento and the default of xCondUso.
//
// As in the note's model, coded members are nfe::TCodigo (a code the tables do not know is
// kept as read) and each date-time the layout gives with a UTC offset keeps the offset it
// was read with ("Z" as "+00:00"). Every class copies deeply (Assign or plain copy).
#include <string>

#include "nfe/codes/codes.h"
#include "nfe/model/coded.h"
#include "nfe/model/nota.h"
#include "nfe/model/object_list.h"
#include "platform/datetime.h"
#include "platform/money.h"

namespace nfe::evento {

template <class T>
struct TCopiavel {
    void Assign(const T& source) { static_cast<T&>(*this) = source; }
};

class TDestinatario : public TCopiavel<TDestinatario> {
public:
    std::string UF, CNPJCPF, idEstrangeiro, IE;
};

class TitemPedidoCollectionItem : public TCopiavel<TitemPedidoCollectionItem> {
public:
    plat::Currency qtdeItem;
    int numItem = 0;
};

// The event's own authorised person; the note's is nfe::nota::TautXMLCollectionItem.
class TautXMLCollectionItem : public TCopiavel<TautXMLCollectionItem> {
public:
    std::string CNPJCPF;
};

class TdetPagCollectionItem : public TCopiavel<TdetPagCollectionItem> {
public:
    TCodigo<TpcnIndicadorPagamento> indPag;
    TCodigo<TpcnFormaPagamento> tPag;
    std::string xPag;
    plat::Currency vPag;
    plat::TDateTime dPag = 0;
    std::string CNPJPag, UFPag, CNPJIF;
    TCodigo<TpcnBandeiraCartao> tBand;
    std::string cAut, CNPJReceb, UFReceb;
};

class TgIBSgCBS_CredPres : public TCopiavel<TgIBSgCBS_CredPres> {
public:
    double pCredPres = 0, vCredPres = 0;
};

class TgCredPresCollectionItem : public TCopiavel<TgCredPresCollectionItem> {
public:
    int nItem = 0;
    double vBCCredPres = 0;
    TgIBSgCBS_CredPres gIBSCredPres, gCBSCredPres;
    TCodigo<TcCredPres> cCredPres;
};

class TgControleEstoque {
public:
    double qConsumo = 0;
    std::string uConsumo;
};
class TgControleEstoqueZFM {
public:
    double qtde = 0;
    std::string unidade;
};
class TgControleEstoquePerecimento {
public:
    double qPerecimento = 0;
    std::string uPerecimento;
};
class TgControleEstoquePerecimentoForn {
public:
    double qPerecimento = 0;
    std::string uPerecimento;
    double vCBS = 0, vIBS = 0;
};
class TgControleEstoqueImobilizacao {
public:
    double qImobilizado = 0;
    std::string uImobilizado;
};
class TgControleEstoqueComb {
public:
    double qComb = 0;
    std::string uComb;
};
class TgControleEstoqueItemNaoFornecido {
public:
    double qNaoFornecida = 0;
    std::string uNaoFornecida;
};

// One item of a tax-reform event list: its position, the IBS and CBS amounts and its stock group.
template <class Estoque>
class TItemEstoque : public TCopiavel<TItemEstoque<Estoque>> {
public:
    int nItem = 0;
    double vIBS = 0, vCBS = 0;
    Estoque gControleEstoque;
};

class TgConsumoCollectionItem : public TCopiavel<TgConsumoCollectionItem> {
public:
    int nItem = 0;
    double vIBS = 0, vCBS = 0;
    TgControleEstoque gControleEstoque;
    nfe::nota::TDFeReferenciado DFeReferenciado;
};
using TgConsumoZFMCollectionItem = TItemEstoque<TgControleEstoqueZFM>;
using TgPerecimentoCollectionItem = TItemEstoque<TgControleEstoquePerecimento>;
using TgPerecimentoFornCollectionItem = TItemEstoque<TgControleEstoquePerecimentoForn>;
using TgImobilizacaoCollectionItem = TItemEstoque<TgControleEstoqueImobilizacao>;
using TgConsumoCombCollectionItem = TItemEstoque<TgControleEstoqueComb>;
using TgItemNaoFornecidoCollectionItem = TItemEstoque<TgControleEstoqueItemNaoFornecido>;

class TgCreditoCollectionItem : public TCopiavel<TgCreditoCollectionItem> {
public:
    int nItem = 0;
    double vCredIBS = 0, vCredCBS = 0;
};

class TDetEvento : public TCopiavel<TDetEvento> {
public:
    std::string versao, descEvento, xCorrecao;
    // The condition of use of a correction letter: writing the empty text stores the fixed text.
    const std::string& xCondUso() const { return xCondUso_; }
    void xCondUso(std::string texto);
    std::string nProt, xJust;
    int cOrgaoAutor = 0;
    TCodigo<TpcnTipoAutor> tpAutor;
    std::string verAplic;
    plat::TDateTime dhEmi = 0;
    std::string dhEmiFuso;
    TCodigo<TTipoNFe> tpNF;
    std::string IE;
    TDestinatario dest;
    plat::Currency vNF, vICMS, vST;
    TIbiraObjectList<TitemPedidoCollectionItem> itemPedido;
    std::string idPedidoCancelado, chNFeRef;
    plat::TDateTime dhEntrega = 0;
    std::string dhEntregaFuso;
    std::string nDoc, xNome;
    double latGPS = 0, longGPS = 0;
    std::string hashComprovante;
    plat::TDateTime dhHashComprovante = 0;
    std::string dhHashComprovanteFuso;
    std::string nProtEvento;
    TIbiraObjectList<TautXMLCollectionItem> autXML;
    TCodigo<TAutorizacao> tpAutorizacao;
    plat::TDateTime dhTentativaEntrega = 0;
    std::string dhTentativaEntregaFuso;
    int nTentativa = 0;
    TCodigo<TtpMotivo> tpMotivo;
    std::string xJustMotivo, hashTentativaEntrega;
    plat::TDateTime dhHashTentativaEntrega = 0;
    std::string dhHashTentativaEntregaFuso;
    std::string UF;
    TIbiraObjectList<TdetPagCollectionItem> detPag;
    std::string tpEventoAut;  // an event code
    TIbiraObjectList<TgCredPresCollectionItem> gCredPres;
    TIbiraObjectList<TgConsumoCollectionItem> gConsumo;
    TIbiraObjectList<TgPerecimentoCollectionItem> gPerecimento;
    TIbiraObjectList<TgImobilizacaoCollectionItem> gImobilizacao;
    TIbiraObjectList<TgConsumoCombCollectionItem> gConsumoComb;
    TIbiraObjectList<TgCreditoCollectionItem> gCredito;
    TCodigo<TIndAceitacao> indAceitacao;
    TIbiraObjectList<TgConsumoZFMCollectionItem> gConsumoZFM;
    TIbiraObjectList<TgPerecimentoFornCollectionItem> gPerecimentoForn;
    TIbiraObjectList<TgItemNaoFornecidoCollectionItem> gItemNaoFornecido;
    plat::TDateTime dPrevEntrega = 0;

private:
    std::string xCondUso_;
};

// The fixed condition of use of the correction letter.
extern const std::string kCondicaoUsoCCe;

class TInfEvento : public TCopiavel<TInfEvento> {
public:
    std::string id;
    TCodigo<TIbiraTipoAmbiente> tpAmb;
    std::string CNPJ;
    // The stored value when not 0; otherwise the state code at the head of chNFe (0 when
    // those two characters are no number).
    int cOrgao() const;
    void cOrgao(int valor) { cOrgao_ = valor; }
    std::string chNFe;
    plat::TDateTime dhEvento = 0;
    std::string dhEventoFuso;  // the UTC offset dhEvento was read with; empty when none
    TCodigo<TIbiraTipoEvento> tpEvento;
    int nSeqEvento = 0;
    std::string versaoEvento;
    TDetEvento detEvento;

    // The short description of tpEvento; empty for a type without one.
    std::string DescEvento() const;
    // The six-digit code of tpEvento; a code the tables do not know, as it was read.
    std::string TipoEvento() const;
    // The long description of any event type ("Não Definido" for a type without one).
    static std::string DescricaoTipoEvento(TIbiraTipoEvento tipo);

private:
    int cOrgao_ = 0;
};

class TRetchNFePendCollectionItem : public TCopiavel<TRetchNFePendCollectionItem> {
public:
    std::string ChavePend;
};

class TRetInfEvento : public TCopiavel<TRetInfEvento> {
public:
    std::string Id, NomeArquivo;
    TCodigo<TIbiraTipoAmbiente> tpAmb;
    std::string verAplic;
    int cOrgao = 0, cStat = 0;
    std::string xMotivo, chNFe;
    TCodigo<TIbiraTipoEvento> tpEvento;
    std::string xEvento;
    int nSeqEvento = 0;
    std::string CNPJDest, emailDest;
    int cOrgaoAutor = 0;
    plat::TDateTime dhRegEvento = 0;
    std::string dhRegEventoFuso;  // the UTC offset dhRegEvento was read with
    std::string nProt;
    TIbiraObjectList<TRetchNFePendCollectionItem> chNFePend;
    std::string XML;  // the answer element as received
};

class TRetInfEventoCollectionItem : public TCopiavel<TRetInfEventoCollectionItem> {
public:
    TRetInfEvento RetInfEvento;
};
using TRetInfEventoCollection = TIbiraObjectList<TRetInfEventoCollectionItem>;

// The exception class of the event unit; nothing here raises it.
class EventoException : public EIbiraException {
public:
    using EIbiraException::EIbiraException;
};

}  // namespace nfe::evento
