// The tax-reform groups: the item's selective tax (IS) and IBS/CBS with their sub-groups,
// and their totals.
#include "nfe/writer/regras_escrita.h"
#include "platform/text.h"

namespace nfe::escrita {

using namespace nfe::nota;

namespace {

// Above zero, for the floating amounts of the reform groups.
bool P(double v) { return v > 0; }

}  // namespace

// Sets d.escrever for the reform groups from whether their fields hold data, and d.escolha where a
// group chooses among alternatives; a key not listed reaches default and leaves d as it came.
void TRegras::Reforma(TDecisaoEscrita& d) {
    switch (d.campo.chave) {
        // ---- the selective tax: the codes alone, or with their values
        case C::imposto_IS:
            // Only a non-empty CSTIS writes the IS group; amounts without it are not enough.
            d.escrever = !Obj<TImposto>(d).ISel.CSTIS.empty();
            break;
        case C::IS_valores: {
            const TgIS& is = Obj<TgIS>(d);
            // P is strictly above zero, so zero or negative amounts count as absent; a unit alone
            // is enough.
            d.escrever = P(is.vBCIS) || P(is.pIS) || P(is.pISEspec) || P(is.qTrib) || P(is.vIS) || !is.uTrib.empty();
            break;
        }
        case C::IS_unidade:
            // A positive quantity without a unit still writes the unit pair.
            d.escrever = !Obj<TgIS>(d).uTrib.empty() || P(Obj<TgIS>(d).qTrib);
            break;

        // ---- IBS and CBS: written with its CST and classification; a group that holds
        // values without them is not written, and the alert says so
        case C::imposto_IBSCBS: {
            const TIBSCBS& g = Obj<TImposto>(d).IBSCBS;
            const bool cst = g.CST != TCSTIBSCBS::cstNenhum, classificacao = !g.cClassTrib.empty();
            if (cst && classificacao) {
                d.escrever = true;
                // The flag is only set here, never cleared in this method, and total_IBSCBSTot
                // reads it, so the totals group needs at least one item that passed this check,
                // decided before the totals.
                w_.pGerarGrupoIBSCBSTot = true;
                break;
            }
            // The alert is raised only when d.escrever came in true, meaning the group held data;
            // an empty group is dropped silently.
            if (d.escrever) {
                // Example: a CST with an empty cClassTrib gives "Grupo não gerado: falta
                // cClassTrib".
                const std::string falta = !cst && !classificacao ? "faltam CST e cClassTrib"
                                          : !cst                 ? "falta CST"
                                                                 : "falta cClassTrib";
                Alerta(d.id, d.campo.tag, d.descricao, "Grupo não gerado: " + falta);
            }
            d.escrever = false;
            break;
        }
        case C::IBSCBS_indDoacao:
            d.escrever = Obj<TIBSCBS>(d).indDoacao == TIndicadorEx::tieSim;
            break;
        case C::IBSCBS_tributacao: {
            const bool nfe = modelo_ == 55;
            d.escrever = true;
            // Example: CST 550 in a model other than 55 still chooses gIBSCBS but is not written.
            switch (Obj<TIBSCBS>(d).CST.Valor()) {
                case TCSTIBSCBS::cst000: case TCSTIBSCBS::cst200: case TCSTIBSCBS::cst220: case TCSTIBSCBS::cst510:
                    d.escolha = C::IBSCBS_gIBSCBS;
                    break;
                case TCSTIBSCBS::cst515: case TCSTIBSCBS::cst550: case TCSTIBSCBS::cst830:
                    d.escolha = C::IBSCBS_gIBSCBS;
                    d.escrever = nfe;
                    break;
                case TCSTIBSCBS::cst620:
                    d.escolha = C::IBSCBS_gIBSCBSMono;
                    break;
                case TCSTIBSCBS::cst800:
                    d.escolha = C::IBSCBS_gTransfCred;
                    d.escrever = nfe;
                    break;
                case TCSTIBSCBS::cst811:
                    d.escolha = C::IBSCBS_gAjusteCompet;
                    d.escrever = nfe;
                    break;
                // Any other CST, cstNenhum included, writes none of the alternatives.
                default:
                    d.escrever = false;
                    break;
            }
            break;
        }
        case C::IBSCBS_gEstornoCred: {
            const TgEstornoCred& e = Obj<TIBSCBS>(d).gEstornoCred;
            // For a model 55 debit note of type tdPerdaEmEstoque, the reversal group is written
            // even with zero amounts.
            d.escrever = P(e.vIBSEstCred) || P(e.vCBSEstCred) ||
                         (modelo_ == 55 && nfe_.Ide.tpNFDebito == TtpNFDebito::tdPerdaEmEstoque);
            break;
        }
        case C::IBSCBS_creditoPresumido: {
            const TIBSCBS& g = Obj<TIBSCBS>(d);
            d.escrever = true;
            // When both are set, the operation's presumed credit wins over the ZFM one.
            if (g.gCredPresOper.cCredPres != TcCredPres::cpNenhum)
                d.escolha = C::IBSCBS_gCredPresOper;
            else if (g.gCredPresIBSZFM.tpCredPresIBSZFM != TTpCredPresIBSZFM::tcpNenhum)
                d.escolha = C::IBSCBS_gCredPresIBSZFM;
            else
                d.escrever = false;
            break;
        }
        case C::gIBSCBS_gTribRegular:
            d.escrever = Obj<TgIBSCBS>(d).gTribRegular.CSTReg != TCSTIBSCBS::cstNenhum;
            break;
        case C::gIBSCBS_gTribCompraGov:
            // Written exactly when CompraGovernamental() returns true, whatever the group's
            // values.
            d.escrever = CompraGovernamental();
            break;
        case C::gIBSUF_gDif:
            // Deferral is written only with a positive pDif, in each of the three groups.
            d.escrever = P(Obj<TgIBSUF>(d).gDif.pDif);
            break;
        case C::gIBSMun_gDif:
            d.escrever = P(Obj<TgIBSMun>(d).gDif.pDif);
            break;
        case C::gCBS_gDif:
            d.escrever = P(Obj<TgCBS>(d).gDif.pDif);
            break;
        case C::gIBSUF_gDevTrib:
            // Returned tax is written only with a positive vDevTrib.
            d.escrever = P(Obj<TgIBSUF>(d).gDevTrib.vDevTrib);
            break;
        case C::gIBSMun_gDevTrib:
            d.escrever = P(Obj<TgIBSMun>(d).gDevTrib.vDevTrib);
            break;
        case C::gCBS_gDevTrib:
            d.escrever = P(Obj<TgCBS>(d).gDevTrib.vDevTrib);
            break;
        case C::gIBSUF_gRed:
        case C::gIBSMun_gRed:
        case C::gCBS_gRed: {
            // a government purchase always carries the reduction, zero rates included
            const TgRed& r = d.campo.chave == C::gIBSUF_gRed    ? Obj<TgIBSUF>(d).gRed
                             : d.campo.chave == C::gIBSMun_gRed ? Obj<TgIBSMun>(d).gRed
                                                                : Obj<TgCBS>(d).gRed;
            d.escrever = P(r.pRedAliq) || P(r.pAliqEfet) || CompraGovernamental();
            break;
        }
        case C::gCBS_gALCZFMCBS: {
            const TgALCZFMCBS& a = Obj<TgCBS>(d).gALCZFMCBS;
            // Either a positive rate or a positive value writes the ZFM CBS group.
            d.escrever = P(a.pAliqEfetRegCBS) || P(a.vTribRegCBS);
            break;
        }
        case C::gIBSCBSMono_gMonoPadrao: {
            const TgMonoPadrao& m = Obj<TgIBSCBSMono>(d).gMonoPadrao;
            // Each monophasic sub-group is written when any one of its four amounts is positive.
            d.escrever = P(m.adRemIBS) || P(m.adRemCBS) || P(m.vIBSMono) || P(m.vCBSMono);
            break;
        }
        case C::gIBSCBSMono_gMonoReten: {
            const TgMonoReten& m = Obj<TgIBSCBSMono>(d).gMonoReten;
            d.escrever = P(m.adRemIBSReten) || P(m.vIBSMonoReten) || P(m.adRemCBSReten) || P(m.vCBSMonoReten);
            break;
        }
        case C::gIBSCBSMono_gMonoRet: {
            const TgMonoRet& m = Obj<TgIBSCBSMono>(d).gMonoRet;
            d.escrever = P(m.adRemIBSRet) || P(m.vIBSMonoRet) || P(m.adRemCBSRet) || P(m.vCBSMonoRet);
            break;
        }
        case C::gIBSCBSMono_gMonoDif: {
            const TgMonoDif& m = Obj<TgIBSCBSMono>(d).gMonoDif;
            d.escrever = P(m.pDifIBS) || P(m.vIBSMonoDif) || P(m.pDifCBS) || P(m.vCBSMonoDif);
            break;
        }
        case C::gCredPresOper_gIBSCredPres:
            // Each presumed-credit sub-group follows its own percentage alone.
            d.escrever = P(Obj<TgCredPresOper>(d).gIBSCredPres.pCredPres);
            break;
        case C::gCredPresOper_gCBSCredPres:
            d.escrever = P(Obj<TgCredPresOper>(d).gCBSCredPres.pCredPres);
            break;
        case C::gIBSCredPres_valor:
            // A positive vCredPresCondSus selects the suspended-condition field; otherwise
            // vCredPres is chosen, even when it is zero. d.escrever is left as it came.
            d.escolha = P(Obj<TgIBSCBSCredPres>(d).vCredPresCondSus) ? C::gIBSCredPres_vCredPresCondSus
                                                                     : C::gIBSCredPres_vCredPres;
            break;
        case C::gCBSCredPres_valor:
            d.escolha = P(Obj<TgIBSCBSCredPres>(d).vCredPresCondSus) ? C::gCBSCredPres_vCredPresCondSus
                                                                     : C::gCBSCredPres_vCredPres;
            break;

        // ---- totals
        case C::total_ISTot:
            // The IS total follows its value alone.
            d.escrever = P(Obj<TTotal>(d).ISTot.vIS);
            break;
        case C::total_IBSCBSTot:
            d.escrever = w_.pGerarGrupoIBSCBSTot;
            break;
        case C::IBSCBSTot_gIBS: {
            const TgIBSTot& g = Obj<TIBSCBSTot>(d).gIBS;
            // Any one of these seven positive amounts writes the IBS totals.
            d.escrever = P(g.vIBS) || P(g.gIBSUFTot.vDif) || P(g.gIBSMunTot.vDif) || P(g.gIBSUFTot.vDevTrib) ||
                         P(g.gIBSMunTot.vDevTrib) || P(g.vCredPres) || P(g.vCredPresCondSus);
            break;
        }
        case C::IBSCBSTot_gCBS: {
            const TgCBSTot& g = Obj<TIBSCBSTot>(d).gCBS;
            // Any one of these five positive amounts writes the CBS totals.
            d.escrever = P(g.vCBS) || P(g.vDif) || P(g.vDevTrib) || P(g.vCredPres) || P(g.vCredPresCondSus);
            break;
        }
        case C::IBSCBSTot_gMono: {
            const TgMono& g = Obj<TIBSCBSTot>(d).gMono;
            // Any one of these six positive amounts writes the monophasic totals.
            d.escrever = P(g.vIBSMono) || P(g.vCBSMono) || P(g.vIBSMonoReten) || P(g.vCBSMonoReten) ||
                         P(g.vIBSMonoRet) || P(g.vCBSMonoRet);
            break;
        }
        case C::IBSCBSTot_gEstornoCred: {
            const TgEstornoCred& e = Obj<TIBSCBSTot>(d).gEstornoCred;
            // Unlike the item's reversal group, the totals follow only their amounts, with no
            // debit-note case.
            d.escrever = P(e.vIBSEstCred) || P(e.vCBSEstCred);
            break;
        }
        // Fields without a reform rule keep the decision they came with.
        default:
            break;
    }
}

}  // namespace nfe::escrita
