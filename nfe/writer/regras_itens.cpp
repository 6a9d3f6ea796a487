// The items: det, the product with its import, export, traceability, vehicle, medicine,
// weapon and fuel groups, and the item's taxes other than ICMS and the tax-reform groups.
#include "nfe/model/chave_acesso.h"
#include "nfe/model/dfe_util.h"
#include "nfe/writer/regras_escrita.h"
#include "platform/text.h"

namespace nfe::escrita {

using namespace nfe::nota;

namespace {

constexpr int kGLP = 210203001;  // the ANP code of liquefied petroleum gas

// Soma adds the raw values, so one form of calculation counts as present when the sum is above
// zero. For example, -5 and 10 give true.
bool Soma(plat::Currency a, plat::Currency b) { return a.Raw() + b.Raw() > 0; }

std::string MensagemGtin(const std::string& gtin) {
    const std::string t = plat::Trim(gtin);
    // An empty message means the GTIN is accepted: blank, the literal "SEM GTIN", or one that
    // passes ValidarGTIN. Otherwise the message quotes the trimmed value.
    if (t.empty() || t == "SEM GTIN" || ValidarGTIN(t)) return {};
    return "GTIN inválido [" + t + "]";
}

bool PisNaoTributadoOuOutras(TCSTPis cst) {
    // This relies on the enum's order: every CST from pis04 through pis09, plus pis49 and pis99.
    return (cst >= TCSTPis::pis04 && cst <= TCSTPis::pis09) || cst == TCSTPis::pis49 || cst == TCSTPis::pis99;
}

bool CofinsNaoTributadoOuOutras(TCSTCofins cst) {
    return (cst >= TCSTCofins::cof04 && cst <= TCSTCofins::cof09) || cst == TCSTCofins::cof49 ||
           cst == TCSTCofins::cof99;
}

bool IpiTributado(TpcnCstIpi cst) {
    // These four CSTs pick IPITrib in IPI_situacao. Any other CST picks IPINT.
    return cst == TpcnCstIpi::ipi00 || cst == TpcnCstIpi::ipi49 || cst == TpcnCstIpi::ipi50 || cst == TpcnCstIpi::ipi99;
}

}  // namespace

void TRegras::Itens(TDecisaoEscrita& d) {
    switch (d.campo.chave) {
        // ---- the item
        case C::det_prod:
            // det_ is stored here for the tax rows of the same item that read *det_. Until a prod
            // row has passed, it stays null.
            det_ = &Obj<TDetCollectionItem>(d);
            break;
        case C::det_impostoDevol:
            // The returned-goods tax block goes out when pDevol is above zero.
            d.escrever = Pos(Obj<TDetCollectionItem>(d).pDevol);
            break;
        case C::det_obsItem: {
            const auto& det = Obj<TDetCollectionItem>(d);
            // The texts are tested untrimmed, so an observation made of spaces still writes
            // obsItem.
            d.escrever = !det.obsCont.xTexto.empty() || !det.obsFisco.xTexto.empty();
            break;
        }
        case C::obsItem_obsCont:
            d.escrever = !Obj<TDetCollectionItem>(d).obsCont.xTexto.empty();
            break;
        case C::obsItem_obsFisco:
            d.escrever = !Obj<TDetCollectionItem>(d).obsFisco.xTexto.empty();
            break;
        case C::obsItemCont_xCampo:
        case C::obsItemFisco_xCampo:
            // Both item observation kinds read xCampo through TobsItem and keep it as the note
            // holds it.
            AtributoComoEsta(d, Obj<TobsItem>(d).xCampo, d.campo.max);
            break;
        case C::det_DFeReferenciado:
            // The referenced document goes out when its access key is non-blank.
            d.escrever = !plat::Trim(Obj<TDetCollectionItem>(d).DFeReferenciado.chaveAcesso).empty();
            break;
        case C::DFeReferenciado_chaveAcesso:
            // ValidarChave checks the key after the row is written.
            Checar(d, ValidarChave(Obj<TDFeReferenciado>(d).chaveAcesso));
            break;

        // ---- the product
        case C::prod_cEAN:
        case C::prod_cEANTrib: {
            // The GTIN is read from d.valor, the value the row is about to write. The alert then
            // carries MensagemGtin's text with the rejected code.
            const std::string mensagem = MensagemGtin(d.valor.AsString());
            Checar(d, mensagem.empty(), mensagem);
            break;
        }
        case C::prod_NCM:
            // NCM is required from 2.00 and optional before that.
            d.ocorrencias = v_ >= 2.00 - kFolga ? 1 : 0;
            break;
        case C::prod_NVE:
            Limite(d, 8, "Numero do item");
            break;
        case C::NVE_NVE:
            Checar(d, ValidarNVE(Obj<TNVECollectionItem>(d).NVE));
            break;
        case C::prod_especificacao:
            // OnlyDigits is used, so a CEST with no digits, such as "--", leaves especificacao
            // out.
            d.escrever = Versao(d) && !plat::OnlyDigits(Obj<TProd>(d).CEST).empty();
            break;
        case C::prod_gCred:
            Limite(d, 4, "Quantidade de Documento Fiscal");
            break;
        case C::prod_indBemMovelUsado:
            // This row is written only for tieSim.
            d.escrever = Versao(d) && Obj<TProd>(d).indBemMovelUsado == TIndicadorEx::tieSim;
            break;
        case C::prod_DI:
            Limite(d, 100, "Numero do item");
            break;
        case C::prod_detExport:
        case C::prod_rastro:
        case C::prod_arma:
            Limite(d, 500, "Numero do item");
            break;
        case C::prod_med:
            // From 4.00 the alert comes after one medicine. Before 4.00 it comes after 500.
            Limite(d, v_ >= 4.00 - kFolga ? 1 : 500, "Numero do item");
            break;
        case C::prod_especifico: {
            // every one whose data is present: the writer does not choose for the issuer
            const TProd& p = Obj<TProd>(d);
            // Each specific group whose data is present goes to Linha, in this order. feito then
            // stops the walk from writing the choice row.
            if (!plat::Trim(p.veicProd.chassi).empty()) Linha(d, C::prod_veicProd);
            if (p.med.Count() > 0) Linha(d, C::prod_med);
            if (p.arma.Count() > 0) Linha(d, C::prod_arma);
            if (p.comb.cProdANP >= 1) Linha(d, C::prod_comb);
            if (!plat::Trim(p.nRECOPI).empty()) Linha(d, C::prod_nRECOPI);
            d.feito = true;
            break;
        }
        case C::prod_nRECOPI:
            // nRECOPI is optional and checked by ValidarRECOPI.
            d.ocorrencias = 0;
            Checar(d, ValidarRECOPI(Obj<TProd>(d).nRECOPI));
            break;

        // ---- import and export
        case C::DI_UFDesemb:
            Checar(d, ValidarUF(Obj<TDICollectionItem>(d).UFDesemb));
            break;
        case C::DI_vAFRMM:
            // The AFRMM value is required only for maritime transport.
            d.ocorrencias = Obj<TDICollectionItem>(d).tpViaTransp == TpcnTipoViaTransp::tvMaritima ? 1 : 0;
            break;
        case C::DI_CNPJ:
            // The acquirer's CNPJ is always optional in the import declaration.
            d.ocorrencias = 0;
            break;
        case C::DI_UFTerceiro: {
            const std::string& uf = Obj<TDICollectionItem>(d).UFTerceiro;
            // An empty third-party UF is not checked.
            if (!uf.empty()) Checar(d, ValidarUF(uf));
            break;
        }
        case C::DI_adi:
            Limite(d, 999, "Numero do item");
            break;
        case C::adi_nDraw: {
            const std::string& n = Obj<TAdiCollectionItem>(d).nDraw;
            // A blank drawback number skips the check, here and for the export detail below.
            if (!plat::Trim(n).empty()) Checar(d, ValidarNumeroDrawback(n));
            break;
        }
        case C::detExport_nDraw: {
            const std::string& n = Obj<TdetExportCollectionItem>(d).nDraw;
            if (!plat::Trim(n).empty()) Checar(d, ValidarNumeroDrawback(n));
            break;
        }
        case C::detExport_exportInd: {
            const auto& e = Obj<TdetExportCollectionItem>(d);
            // The indirect export block goes out when either the RE number or the key is
            // non-empty.
            d.escrever = !e.nRE.empty() || !e.chNFe.empty();
            break;
        }
        case C::exportInd_nRE:
            Checar(d, ValidarNumeroRE(Obj<TdetExportCollectionItem>(d).nRE));
            break;
        case C::exportInd_chNFe:
            // The key is written without its prefix. The check still gets the member as the note
            // holds it.
            d.valor = RetirarPrefixoChave(Obj<TdetExportCollectionItem>(d).chNFe);
            Checar(d, ValidarChave(Obj<TdetExportCollectionItem>(d).chNFe));
            break;

        // ---- vehicle and fuel
        case C::prod_veicProd:
            d.escrever = Versao(d) && !plat::Trim(Obj<TProd>(d).veicProd.chassi).empty();
            break;
        case C::prod_comb:
            // cProdANP of 1 or more writes comb, matching the test in prod_especifico.
            d.escrever = Versao(d) && Obj<TProd>(d).comb.cProdANP >= 1;
            break;
        case C::comb_pGLP:
        case C::comb_pGNn:
        case C::comb_pGNi: {
            // only for liquefied petroleum gas; 100 goes with two decimals, which fits the
            // length that 100.0000 would exceed
            const TComb& comb = Obj<TComb>(d);
            // All three percentage rows require kGLP. A value of raw 1000000 is written with tcDe2
            // and becomes optional. Any other value uses tcDe4 and is required.
            d.escrever = Versao(d) && comb.cProdANP == kGLP;
            const bool cem = d.campo.obter(d.objeto).fixo == plat::Currency::FromRaw(1000000);
            Decimais(d, cem ? TIbiraTipoCampo::tcDe2 : TIbiraTipoCampo::tcDe4);
            d.ocorrencias = cem ? 0 : 1;
            break;
        }
        case C::comb_CODIF:
            // The CODIF row goes out when its text is non-blank.
            d.escrever = !plat::Trim(Obj<TComb>(d).CODIF).empty();
            break;
        case C::comb_UFCons:
            // The alert names the tag "UFcons".
            Checar(d, ValidarUF(Obj<TComb>(d).UFcons), kConteudoInvalido, {}, "UFcons");
            break;
        case C::comb_CIDE: {
            const TCIDE& c = Obj<TComb>(d).CIDE;
            // CIDE goes out when one of its amounts is above zero.
            d.escrever = Versao(d) && (Pos(c.qBCProd) || Pos(c.vAliqProd) || Pos(c.vCIDE));
            break;
        }
        case C::comb_encerrante:
            // The pump block goes out when nBico is above zero.
            d.escrever = Versao(d) && Obj<TComb>(d).encerrante.nBico > 0;
            break;
        case C::comb_origComb:
            // After 30 origins an alert is recorded with an empty description.
            Limite(d, 30, "");
            break;
        case C::ICMSCons_UFCons:
            // The consumption UF of ICMSCons goes through the same UF check.
            Checar(d, ValidarUF(Obj<TICMSCons>(d).UFcons), kConteudoInvalido, {}, "UFcons");
            break;
        default:
            break;
    }
}

void TRegras::Tributos(TDecisaoEscrita& d) {
    switch (d.campo.chave) {
        // ---- which taxes the item carries
        case C::imposto_tributos:
            d.escrever = TributosComuns();
            // The goods or service alternative is chosen from *det_, the item that its prod row
            // stored.
            d.escolha = Servico(*det_) ? C::imposto_servico : C::imposto_mercadoria;
            break;
        case C::imposto_IPI:
        case C::imposto_IPIServico:
            // EscreveIPI is also used by the substitutions, so both paths decide IPI the same way.
            d.escrever = Versao(d) && EscreveIPI(*det_);
            break;
        case C::imposto_II: {
            const TII& ii = Obj<TImposto>(d).II;
            // A CFOP starting with "3" writes II even when each of its amounts is zero.
            d.escrever = Pos(ii.vBc) || Pos(ii.vDespAdu) || Pos(ii.vII) || Pos(ii.vIOF) ||
                         plat::StartsWith(det_->Prod.CFOP, "3");
            break;
        }
        case C::imposto_PIS: {
            const TPIS& p = Obj<TImposto>(d).PIS;
            const bool zerado = p.vBC.Raw() == 0 && p.pPIS.Raw() == 0 && p.vPIS.Raw() == 0 && p.qBCProd.Raw() == 0 &&
                                p.vAliqProd.Raw() == 0;
            // For a model other than 55, an all-zero PIS is left out unless its CST is non-taxed
            // or "outras". CST 01 with zeros is dropped, while CST 07 with zeros is written.
            d.escrever = TributosComuns() && !(modelo_ != 55 && zerado && !PisNaoTributadoOuOutras(p.CST));
            break;
        }
        case C::imposto_COFINS: {
            const TCOFINS& c = Obj<TImposto>(d).COFINS;
            const bool zerado = c.vBC.Raw() == 0 && c.pCOFINS.Raw() == 0 && c.vCOFINS.Raw() == 0 &&
                                c.qBCProd.Raw() == 0 && c.vAliqProd.Raw() == 0;
            // COFINS follows the same rule as PIS above.
            d.escrever = TributosComuns() && !(modelo_ != 55 && zerado && !CofinsNaoTributadoOuOutras(c.CST));
            break;
        }
        case C::imposto_PISST: {
            const TPISST& p = Obj<TImposto>(d).PISST;
            // When both forms hold data the group is still written, and the alert is added.
            const bool taxa = Soma(p.pPis, p.vBc), quantidade = Soma(p.vAliqProd, p.qBCProd);
            d.escrever = TributosComuns() && (taxa || quantidade);
            if (d.escrever && taxa && quantidade)
                Alerta("R01", "PISST",
                       "Grupo PIS outras operações",
                       "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>");
            break;
        }
        case C::imposto_COFINSST: {
            const TCOFINSST& c = Obj<TImposto>(d).COFINSST;
            const bool taxa = Soma(c.pCOFINS, c.vBC), quantidade = Soma(c.vAliqProd, c.qBCProd);
            d.escrever = TributosComuns() && (taxa || quantidade);
            if (d.escrever && taxa && quantidade)
                Alerta("T01", "COFINSST", "Grupo de COFINS Substituição Tributária",
                       "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG <qBCProd> e "
                       "<vAliqProd>");
            break;
        }
        case C::imposto_ICMSUFDest:
            // The destination-state ICMS goes out when pICMSInterPart is above zero.
            d.escrever = TributosComuns() && Pos(Obj<TImposto>(d).ICMSUFDest.pICMSInterPart);
            break;
        case C::imposto_ISSQN: {
            const TISSQN& i = Obj<TImposto>(d).ISSQN;
            // ISSQN is also written for a municipality code above zero or a non-empty service
            // list.
            d.escrever = Pos(i.vBC) || Pos(i.vAliq) || Pos(i.vISSQN) || i.cMunFG > 0 || !i.cListServ.empty();
            break;
        }

        // ---- IPI: the taxed group in its rate or its unit form (the unit form wins), or IPINT
        case C::IPI_situacao: {
            const TIPI& ipi = Obj<TIPI>(d);
            const bool tributado = IpiTributado(ipi.CST);
            d.escolha = tributado ? C::IPI_IPITrib : C::IPI_IPINT;
            // The alert is only recorded. IPITrib_calculo below then picks the unit form.
            if (tributado && Soma(ipi.pIPI, ipi.vBC) && Soma(ipi.vUnid, ipi.qUnid))
                Alerta("O07", "IPITrib", "IPI Tributável",
                       "As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG <qUnid> e <vUnid>");
            break;
        }
        case C::IPITrib_calculo: {
            const TIPI& ipi = Obj<TIPI>(d);
            // Any positive vUnid plus qUnid selects the unit form, whatever the rate members hold.
            d.escolha = Soma(ipi.vUnid, ipi.qUnid) ? C::IPITrib_unidade : C::IPITrib_aliquota;
            break;
        }

        // ---- PIS and COFINS: the group of the CST; "outras" in its rate or its quantity form
        case C::PIS_situacao: {
            const TPIS& p = Obj<TPIS>(d);
            const TCSTPis cst = p.CST;
            // The chain relies on the enum's order: up to 02 is PISAliq, 03 is PISQtde, 04 to 09
            // is PISNT, and everything above is PISOutr, for example pis49.
            d.escolha = cst <= TCSTPis::pis02   ? C::PIS_PISAliq
                        : cst == TCSTPis::pis03 ? C::PIS_PISQtde
                        : cst <= TCSTPis::pis09 ? C::PIS_PISNT
                                                : C::PIS_PISOutr;
            if (d.escolha == C::PIS_PISOutr && Soma(p.pPIS, p.vBC) && Soma(p.vAliqProd, p.qBCProd))
                Alerta("Q05", "PISOutr", "Grupo PIS outras operações",
                       "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>");
            break;
        }
        case C::PISOutr_calculo: {
            const TPIS& p = Obj<TPIS>(d);
            // The quantity form wins whenever its pair sums above zero.
            d.escolha = Soma(p.vAliqProd, p.qBCProd) ? C::PISOutr_quantidade : C::PISOutr_aliquota;
            break;
        }
        case C::PISST_calculo: {
            const TPISST& p = Obj<TPISST>(d);
            d.escolha = Soma(p.vAliqProd, p.qBCProd) ? C::PISST_quantidade : C::PISST_aliquota;
            break;
        }
        case C::COFINS_situacao: {
            const TCOFINS& c = Obj<TCOFINS>(d);
            const TCSTCofins cst = c.CST;
            // The same order-based split as PIS applies here for COFINS.
            d.escolha = cst <= TCSTCofins::cof02   ? C::COFINS_COFINSAliq
                        : cst == TCSTCofins::cof03 ? C::COFINS_COFINSQtde
                        : cst <= TCSTCofins::cof09 ? C::COFINS_COFINSNT
                                                   : C::COFINS_COFINSOutr;
            if (d.escolha == C::COFINS_COFINSOutr && Soma(c.pCOFINS, c.vBC) && Soma(c.vAliqProd, c.qBCProd))
                Alerta("S05", "COFINSOutr", "Grupo PIS outras operações",
                       "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG <qBCProd> e "
                       "<vAliqProd>");
            break;
        }
        case C::COFINSOutr_calculo: {
            const TCOFINS& c = Obj<TCOFINS>(d);
            d.escolha = Soma(c.vAliqProd, c.qBCProd) ? C::COFINSOutr_quantidade : C::COFINSOutr_aliquota;
            break;
        }
        case C::COFINSST_calculo: {
            const TCOFINSST& c = Obj<TCOFINSST>(d);
            d.escolha = Soma(c.vAliqProd, c.qBCProd) ? C::COFINSST_quantidade : C::COFINSST_aliquota;
            break;
        }

        // ---- ISSQN
        case C::ISSQN_cMunFG:
            Checar(d, ValidarMunicipio(Obj<TISSQN>(d).cMunFG));
            break;
        case C::ISSQN_cListServ:
        case C::ISSQN_cListServAntes: {
            const std::string& lista = Obj<TISSQN>(d).cListServ;
            // Nothing is checked when the option is off or the list is empty.
            if (!opcoes_.ValidarListaServicos() || lista.empty()) break;
            // from 3.10 the item is written with its dot ("14.01" is item 1401)
            const std::string numero =
                v_ >= 3.10 - kFolga ? lista.substr(0, 2) + (lista.size() > 3 ? lista.substr(3, 2) : "") : lista;
            Checar(d, ValidarListaServicos(plat::StrToIntDef(numero, 0)));
            break;
        }
        default:
            break;
    }
}

}  // namespace nfe::escrita
