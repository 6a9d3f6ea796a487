// ICMS: the layout's group for the item's CST or CSOSN (the model keeps one flat record for
// every situation), and in it the blocks its values and the version call for.
#include "nfe/writer/regras_escrita.h"
#include "platform/text.h"

namespace nfe::escrita {

using namespace nfe::nota;

namespace {

// The code as the note carries it (a code the tables do not know, as read).
template <class E>
std::string Codigo(const TCodigo<E>& c, std::string (*escrever)(E)) {
    // With a code the tables do not know, the text read is kept as it stands. A known code goes
    // through the given to-string function, so the alerts quote what the note held.
    return c.TemDesconhecido() ? c.Desconhecido() : escrever(c.Valor());
}

}  // namespace

void TRegras::EscolherIcms(TDecisaoEscrita& d) {
    const TICMS& icms = Obj<TICMS>(d);
    const TCSTIcms cst = icms.CST;
    // The ICMS row always goes out. Only the alternative varies, or the element that semGrupo or
    // the cases below build in its place.
    d.escrever = true;

    // A situation the layout has no group for: an element of that name with the origin and
    // the code, which the schema rejects, and an alert that names the item's ICMS group.
    auto semGrupo = [&](std::string_view nome, C origem, C codigo, const std::string& mensagem) {
        // The element takes the name given. Its origin and code rows are forced to ocorrencias 1
        // so both appear, then it is appended to the parent. The alert uses the imposto_ICMS row's
        // id, tag and description, and feito stops the walk from writing a choice.
        auto no = w_.CreateElement(nome);
        for (C c : {origem, codigo}) {
            TDecisaoEscrita linha = leiaute::Decisao(ctx_, *no, leiaute::Campo(c), d.objeto);
            linha.ocorrencias = 1;
            leiaute::EscreverCampo(ctx_, linha);
        }
        d.pai.AppendChild(std::move(no));
        const leiaute::TCampo& grupo = leiaute::Campo(C::imposto_ICMS);
        Alerta(grupo.id, grupo.tag, grupo.descricao, mensagem);
        d.feito = true;
    };
    auto mensagem = [](std::string_view nome, const std::string& codigo) {
        // With an empty code the message reads "CST não informado". Otherwise mensagem("CST",
        // "80") gives "Nenhum grupo do leiaute para o CST [80]".
        return codigo.empty() ? std::string(nome) + " não informado"
                              : "Nenhum grupo do leiaute para o " + std::string(nome) + " [" + codigo + "]";
    };

    // These CSTs are tested before the issuer's regime, so a Simples Nacional issuer still gets
    // ICMS02, 15, 53 or 61.
    switch (cst) {
        // the single-phase fuel groups, whatever the issuer's regime
        case TCSTIcms::cst02: d.escolha = C::ICMS_ICMS02; return;
        case TCSTIcms::cst15: d.escolha = C::ICMS_ICMS15; return;
        case TCSTIcms::cst53: d.escolha = C::ICMS_ICMS53; return;
        case TCSTIcms::cst61: d.escolha = C::ICMS_ICMS61; return;
        default: break;
    }
    const TpcnCRT crt = nfe_.Emit.CRT;
    // Simples Nacional and MEI issuers are placed by CSOSN, not CST. They never reach the CST
    // switch below.
    if (crt == TpcnCRT::crtSimplesNacional || crt == TpcnCRT::crtMEI) {
        static constexpr std::pair<std::string_view, C> kSimples[] = {
            {"101", C::ICMS_ICMSSN101}, {"102", C::ICMS_ICMSSN102}, {"201", C::ICMS_ICMSSN201},
            {"202", C::ICMS_ICMSSN202}, {"500", C::ICMS_ICMSSN500}, {"900", C::ICMS_ICMSSN900},
        };
        // The CSOSN is turned into a group suffix and matched against the table, so "500" picks
        // ICMSSN500. When no suffix matches, the loop falls through to semGrupo.
        const std::string grupo = CSOSNToGrupoICMSSN(icms.CSOSN.Valor());
        for (const auto& [sufixo, chave] : kSimples)
            if (grupo == sufixo) {
                d.escolha = chave;
                return;
            }
        // The ICMSSN101 rows are used only for their origin and CSOSN members, inside an element
        // named ICMSSN.
        semGrupo("ICMSSN", C::ICMSSN101_orig, C::ICMSSN101_CSOSN, mensagem("CSOSN", Codigo(icms.CSOSN, CSOSNToStr)));
        return;
    }
    switch (cst) {
        case TCSTIcms::cst00: d.escolha = C::ICMS_ICMS00; return;
        case TCSTIcms::cst10: d.escolha = C::ICMS_ICMS10; return;
        case TCSTIcms::cst20: d.escolha = C::ICMS_ICMS20; return;
        case TCSTIcms::cst30: d.escolha = C::ICMS_ICMS30; return;
        // CSTs 40, 41 and 50 share the ICMS40 group.
        case TCSTIcms::cst40:
        case TCSTIcms::cst41:
        case TCSTIcms::cst50: d.escolha = C::ICMS_ICMS40; return;
        case TCSTIcms::cst51: d.escolha = C::ICMS_ICMS51; return;
        case TCSTIcms::cst60: d.escolha = C::ICMS_ICMS60; return;
        case TCSTIcms::cst70: d.escolha = C::ICMS_ICMS70; return;
        case TCSTIcms::cst90: d.escolha = C::ICMS_ICMS90; return;
        case TCSTIcms::cstPart10:
        // Both partilha CSTs 10 and 90 go to ICMSPart. cstPart20 has its own case below.
        case TCSTIcms::cstPart90: d.escolha = C::ICMS_ICMSPart; return;
        case TCSTIcms::cstRep41: d.escolha = C::ICMS_ICMSST; return;
        case TCSTIcms::cstRep60:
            // From 4.00 the ICMSST alternative is chosen. Before 4.00 the ICMSST group is written
            // here under the ICMS60 name, and feito marks the row done.
            if (v_ >= 4.00 - kFolga) {
                d.escolha = C::ICMS_ICMSST;
            } else {
                // before 4.00 the retained ST of the destination state goes under ICMS60
                d.pai.AppendChild(leiaute::EscreverGrupo(ctx_, leiaute::Grupo(leiaute::G::ICMSST), d.objeto, regra_,
                                                         "ICMS60"));
                d.feito = true;
            }
            return;
        case TCSTIcms::cst80:
            // CSTs 80 and 81 use the ICMS00 rows only for the origin and CST values of their
            // element.
            semGrupo("ICMS80", C::ICMS00_orig, C::ICMS00_CST, mensagem("CST", "80"));
            return;
        case TCSTIcms::cst81:
            semGrupo("ICMS81", C::ICMS00_orig, C::ICMS00_CST, mensagem("CST", "81"));
            return;
        case TCSTIcms::cstPart20: {
            // The ICMS20 group is written under the name "ICMS" and an alert is still recorded.
            // The DESON rule below lets cstPart20 keep its desoneration only from 4.00.
            d.pai.AppendChild(
                leiaute::EscreverGrupo(ctx_, leiaute::Grupo(leiaute::G::ICMS20), d.objeto, regra_, "ICMS"));
            const leiaute::TCampo& grupo = leiaute::Campo(C::imposto_ICMS);
            Alerta(grupo.id, grupo.tag, grupo.descricao, mensagem("CST", "20 (partilha)"));
            d.feito = true;
            return;
        }
        default:
            // Every other CST ends here, including codes the tables do not know, which Codigo
            // quotes as read.
            semGrupo("ICMS", C::ICMS00_orig, C::ICMS00_CST, mensagem("CST", Codigo(icms.CST, CSTICMSToStr)));
            return;
    }
}

void TRegras::Icms(TDecisaoEscrita& d) {
    switch (d.campo.chave) {
        case C::ICMS_grupo:
            EscolherIcms(d);
            break;

        // ---- blocks written when one of their values is above zero
        case C::ICMS00_FCP: case C::ICMS10_FCP: case C::ICMS20_FCP: case C::ICMS51_FCP: case C::ICMS70_FCP:
        case C::ICMS90_FCP:
        case C::ICMS10_FCPST: case C::ICMS30_FCPST: case C::ICMS70_FCPST: case C::ICMS90_FCPST:
        case C::ICMSPart_FCPST: case C::ICMSSN201_FCPST: case C::ICMSSN202_FCPST: case C::ICMSSN900_FCPST:
        case C::ICMS60_FCPSTRet: case C::ICMSSN500_FCPSTRet: case C::ICMSST_FCPSTRet:
        case C::ICMS51_FCPDIF: case C::ICMS90_FCPDIF:
            // Algum is true when some numeric member of the block's rows is above zero. The
            // version range must also hold.
            d.escrever = Versao(d) && Algum(d);
            break;
        case C::ICMS90_DIF:
            // The deferral block uses only the 4.00 test, not the row's version range.
            d.escrever = v_ >= 4.00 - kFolga && Algum(d);
            break;
        case C::ICMS20_DESON:
            // ICMS20 also serves cstPart20. For that CST the desoneration goes out only from 4.00.
            d.escrever = Versao(d) && Pos(Obj<TICMS>(d).vICMSDeson) &&
                         (Obj<TICMS>(d).CST != TCSTIcms::cstPart20 || v_ >= 4.00 - kFolga);
            break;
        case C::ICMS30_DESON: case C::ICMS40_DESON: case C::ICMS70_DESON: case C::ICMS90_DESON:
        case C::ICMSPart_DESON:
            d.escrever = Versao(d) && Pos(Obj<TICMS>(d).vICMSDeson);
            break;
        case C::ICMS10_DESONST: case C::ICMS70_DESONST: case C::ICMS90_DESONST:
            // These blocks test the ST desoneration amount, not vICMSDeson.
            d.escrever = Versao(d) && Pos(Obj<TICMS>(d).vICMSSTDeson);
            break;
        case C::ICMS40_motDesICMSAntes:
            // This block depends on vICMS being above zero.
            d.escrever = Versao(d) && Pos(Obj<TICMS>(d).vICMS);
            break;
        case C::ICMS15_REDADREM:
            // The test is Raw() != 0, not Pos, so a negative qBCMono also writes the block.
            d.escrever = Obj<TICMS>(d).qBCMono.Raw() != 0;
            break;
        case C::ICMS90_BC: case C::ICMSSN900_BC:
            d.escrever = Pos(Obj<TICMS>(d).vBC) || Pos(Obj<TICMS>(d).vICMS);
            break;
        case C::ICMS90_ST: {
            const TICMS& i = Obj<TICMS>(d);
            // ICMS90 also counts the ST rate. ICMSSN900 below counts only the base and the value.
            d.escrever = Pos(i.vBCST) || Pos(i.vICMSST) || Pos(i.pICMSST);
            break;
        }
        case C::ICMSSN900_ST:
            d.escrever = Pos(Obj<TICMS>(d).vBCST) || Pos(Obj<TICMS>(d).vICMSST);
            break;
        case C::ICMSSN900_CREDSN:
            // The Simples credit block goes out when the credit rate is above zero.
            d.escrever = Pos(Obj<TICMS>(d).pCredSN);
            break;

        // ---- the retained ST and the effective ICMS, which the forcing options may demand
        case C::ICMS60_RET: case C::ICMSSN500_RET:
            // A forcing option writes the retained ST block even when each of its values is zero.
            d.escrever = Versao(d) && (Algum(d) || Forcar938());
            break;
        case C::ICMS60_vICMSSubstituto: case C::ICMSSN500_vICMSSubstituto: case C::ICMSST_pST:
        case C::ICMSST_vICMSSubstituto:
            // Under Forcar938 these rows become required (1). Without it they are optional (0).
            d.ocorrencias = Forcar938() ? 1 : 0;
            break;
        case C::ICMS60_EFET: case C::ICMSSN500_EFET: case C::ICMSST_EFET:
            // The effective ICMS blocks follow Forcar906 the same way.
            d.escrever = Versao(d) && (Algum(d) || Forcar906());
            break;

        // ---- occurrences and decimals of their own
        case C::ICMS51_modBC:
            // With dbiNenhum only the modBC element is left out. Any other value falls through to
            // the occurrence rule shared with the deferral values.
            if (Obj<TICMS>(d).modBC == TpcnDeterminacaoBaseIcms::dbiNenhum) {
                d.escrever = false;
                break;
            }
            [[fallthrough]];
        case C::ICMS51_pRedBC: case C::ICMS51_vBC: case C::ICMS51_pICMS: case C::ICMS51_vICMSOp:
        case C::ICMS51_pDif: case C::ICMS51_vICMSDif: case C::ICMS51_vICMS: {
            // required in the states that demand the deferral's values
            const int uf = nfe_.Ide.cUF;
            // These rows are required only when the note's cUF is 33, 35 or 41. Otherwise they are
            // optional.
            d.ocorrencias = uf == 33 || uf == 35 || uf == 41 ? 1 : 0;
            break;
        }
        case C::ICMS02_qBCMono: case C::ICMS15_qBCMono: case C::ICMS15_qBCMonoReten: case C::ICMS53_qBCMono:
        case C::ICMS61_qBCMonoRet:
            d.ocorrencias = 1;
            break;
        case C::ICMS53_pDif:
            // 100 with two decimals, which fits the length that 100.0000 would exceed
            w_.FormatoAliq4ou2 = Obj<TICMS>(d).pDif == plat::Currency::FromRaw(1000000) ? TIbiraTipoCampo::tcDe2
                                                                                       : TIbiraTipoCampo::tcDe4;
            Decimais(d, w_.FormatoAliq4ou2);
            break;
        case C::ICMSPart_pRedBC: case C::ICMS90_pMVAST:
            // These rows use two decimals and a maximum length of 5.
            Decimais(d, TIbiraTipoCampo::tcDe2);
            d.max = 5;
            break;
        default:
            break;
    }
}

}  // namespace nfe::escrita
