// The groups after the items: totals, transport, billing, payments, intermediary,
// additional information, export, purchase, sugar cane and the technical person.
#include "nfe/model/dfe_util.h"
#include "nfe/writer/regras_escrita.h"
#include "platform/text.h"

namespace nfe::escrita {

using namespace nfe::nota;

namespace {

bool Preenchido(std::initializer_list<const std::string*> textos) {
    for (const std::string* t : textos)
        if (!plat::Trim(*t).empty()) return true;
    return false;
}

}  // namespace

// Rows that depend on 4.00 test v400, and kFolga lets a stored 3.9999999999 still count as 4.00.
// Each case sets only the fields of d its row needs. A row with no case falls to default and keeps
// what the layout and the walk decided.
void TRegras::Fechamento(TDecisaoEscrita& d) {
    const bool v400 = v_ >= 4.00 - kFolga;
    switch (d.campo.chave) {
        // ---- totals
        case C::total_ISSQNtot: {
            // Pos is Raw() > 0, so a zero or negative amount counts as absent. ISSQNtot goes out
            // only when at least one of these five amounts is above zero.
            const TISSQNtot& t = Obj<TTotal>(d).ISSQNtot;
            d.escrever = Pos(t.vServ) || Pos(t.vBC) || Pos(t.vISS) || Pos(t.vPIS) || Pos(t.vCOFINS);
            break;
        }
        case C::total_retTrib: {
            // retTrib follows the same rule over its seven amounts: it is left out when every one
            // of them is zero or below.
            const TretTrib& r = Obj<TTotal>(d).retTrib;
            d.escrever = Pos(r.vRetPIS) || Pos(r.vRetCOFINS) || Pos(r.vRetCSLL) || Pos(r.vBCIRRF) || Pos(r.vIRRF) ||
                         Pos(r.vBCRetPrev) || Pos(r.vRetPrev);
            break;
        }
        case C::ISSQNtot_cRegTrib:
            // Both conditions must hold: the row's version range and a regime other than
            // RTISSNenhum. An informed regime outside the range is not written.
            d.escrever = Versao(d) && Obj<TISSQNtot>(d).cRegTrib != TRegTribISSQN::RTISSNenhum;
            break;

        // ---- transport
        case C::transp_transporta: {
            const TTransporta& t = Obj<TTransp>(d).Transporta;
            // Only the text members decide here. A carrier group whose members are all blank or
            // whitespace is left out.
            d.escrever = Preenchido({&t.CNPJCPF, &t.xNome, &t.IE, &t.xEnder, &t.xMun, &t.UF});
            break;
        }
        case C::transporta_documento:
            // The document block needs a non-blank CNPJCPF. In every case the rule names the
            // transporta_CNPJ alternative for it.
            d.escrever = !plat::Trim(Obj<TTransporta>(d).CNPJCPF).empty();
            d.escolha = C::transporta_CNPJ;
            break;
        case C::transporta_IE: {
            const TTransporta& t = Obj<TTransporta>(d);
            // A trimmed "ISENTO" passes on as the note holds it. Any other value is cut to its
            // digits, so "12.345-6" becomes "123456". The optional check gets the unconverted IE
            // with the carrier's UF.
            d.valor = plat::Trim(t.IE) == "ISENTO" ? t.IE : plat::OnlyDigits(t.IE);
            if (opcoes_.ValidarInscricoes() && !t.IE.empty())
                Checar(d, ValidarIE(t.IE, t.UF), kConteudoInvalido, {}, {}, "Inscrição Estadual");
            break;
        }
        case C::transporta_UF:
            // escrever is set before Checar because Checar writes the row as already decided.
            d.escrever = !plat::Trim(Obj<TTransporta>(d).UF).empty();
            Checar(d, ValidarUF(Obj<TTransporta>(d).UF), kConteudoInvalido, {}, {}, "Sigla da UF");
            break;
        case C::transp_retTransp: {
            const TretTransp& r = Obj<TTransp>(d).retTransp;
            // Besides the amounts, a non-blank CFOP or a municipality code of 1 or more is enough
            // to write retTransp.
            d.escrever = Pos(r.vServ) || Pos(r.vBCRet) || Pos(r.pICMSRet) || Pos(r.vICMSRet) ||
                         !plat::Trim(r.CFOP).empty() || r.cMunFG >= 1;
            break;
        }
        case C::retTransp_CFOP:
            d.tipo = TIbiraTipoCampo::tcEsp;
            break;
        case C::retTransp_cMunFG:
            // Checar writes cMunFG as decided, then records the alert when ValidarMunicipio
            // rejects the code.
            Checar(d, ValidarMunicipio(Obj<TretTransp>(d).cMunFG));
            break;
        case C::transp_veiculo:
            // every one that is present: the writer does not choose for the issuer
            Linha(d, C::transp_rodoviario);
            Linha(d, C::transp_vagao);
            Linha(d, C::transp_balsa);
            d.feito = true;
            break;
        case C::transp_veicTransp: {
            const TveicTransp& v = Obj<TTransp>(d).veicTransp;
            // veicTransp is written when the plate, its UF or the RNTC is non-blank.
            d.escrever = Preenchido({&v.placa, &v.UF, &v.RNTC});
            break;
        }
        case C::transp_reboque:
            // With six trailers the list gets one alert before its items, and the walk still
            // writes all six.
            Limite(d, 5, "Reboque");
            break;
        case C::veicTransp_UF:
            // Only an empty UF skips the check. A UF made of spaces is not empty here, so it is
            // still validated.
            if (!Obj<TveicTransp>(d).UF.empty())
                Checar(d, ValidarUF(Obj<TveicTransp>(d).UF), kConteudoInvalido, {}, {}, "Sigla da UF");
            break;
        case C::reboque_UF:
            if (!Obj<TReboqueCollectionItem>(d).UF.empty())
                Checar(d, ValidarUF(Obj<TReboqueCollectionItem>(d).UF), kConteudoInvalido, {}, {}, "Sigla da UF");
            break;

        // ---- billing
        case C::infNFe_cobr: {
            // The root reads nfe_ directly. Any duplicate is enough to write cobr, even when the
            // invoice block itself is blank.
            const TCobr& c = nfe_.Cobr;
            d.escrever = !plat::Trim(c.Fat.nFat).empty() || Pos(c.Fat.vOrig) || Pos(c.Fat.vDesc) ||
                         Pos(c.Fat.vLiq) || c.Dup.Count() > 0;
            break;
        }
        case C::cobr_fat: {
            const TFat& f = Obj<TCobr>(d).Fat;
            // Unlike the cobr test above, the duplicates do not count here. fat needs data of its
            // own.
            d.escrever = !plat::Trim(f.nFat).empty() || Pos(f.vOrig) || Pos(f.vDesc) || Pos(f.vLiq);
            break;
        }
        case C::fat_nFat: case C::fat_vOrig: case C::fat_vDesc: case C::fat_vLiq:
            // && binds before ?:, so these rows are required only when the option is on and the
            // version is 4.00 or later. Otherwise they are optional.
            d.ocorrencias = opcoes_.CamposFatObrigatorios() && v400 ? 1 : 0;
            break;
        case C::cobr_dup:
            // The rule writes the duplicates itself, then adds one alert when there are more than
            // 120.
            LimiteDepois(d, 120, "Numero do item");
            break;
        case C::dup_nDup: case C::dup_dVenc:
            d.ocorrencias = v400 ? 1 : 0;
            break;

        // ---- payments: a pag per payment before 4.00 (NFC-e only), one pag of detPag from 4.00
        case C::infNFe_pagAntes:
            // The per-payment pag goes out only inside its version range and for a model other
            // than 55. The 100-item limit alert carries the id YA01.
            d.escrever = Versao(d) && modelo_ != 55;
            LimiteDepois(d, 100, "", "YA01", "pag");
            break;
        case C::pag_detPag:
            LimiteDepois(d, 100, "", "YA01", "pag");
            break;
        case C::detPag_card:
            // The card block is left out when the integration type is tiNaoInformado.
            d.escrever = Obj<TpagCollectionItem>(d).tpIntegra != TtpIntegra::tiNaoInformado;
            break;

        // ---- closing groups
        case C::infNFe_infIntermed: {
            const TinfIntermed& i = nfe_.infIntermed;
            // The two members are joined before trimming, so the block goes out when either one
            // holds a non-blank value.
            d.escrever = Versao(d) && !plat::Trim(i.CNPJ + i.idCadIntTran).empty();
            break;
        }
        case C::infNFe_infAdic: {
            const TInfAdic& a = nfe_.InfAdic;
            // Any observation list or process reference with at least one entry writes infAdic,
            // even with both texts blank.
            d.escrever = Preenchido({&a.infAdFisco, &a.infCpl}) || a.obsCont.Count() > 0 ||
                         a.obsFisco.Count() > 0 || a.procRef.Count() > 0;
            break;
        }
        case C::infAdic_obsCont:
        case C::infAdic_obsFisco:
            // Both observation lists share the limit of 10 and use their row's own description in
            // the alert.
            Limite(d, 10, d.descricao);
            break;
        case C::obsCont_xCampo:
            // xCampo goes out as the note holds it, measured against the row's max for the size
            // alerts.
            AtributoComoEsta(d, Obj<TobsContCollectionItem>(d).xCampo, d.campo.max);
            break;
        case C::obsFisco_xCampo:
            AtributoComoEsta(d, Obj<TobsFiscoCollectionItem>(d).xCampo, d.campo.max);
            break;
        case C::infAdic_procRef:
            LimiteDepois(d, 100, d.descricao);
            break;
        case C::infNFe_exporta: {
            const TExporta& e = nfe_.exporta;
            // From 3.10 UFSaidaPais and xLocExporta decide. Before that, UFembarq and xLocEmbarq
            // do.
            d.escrever = v_ >= 3.10 - kFolga ? !plat::Trim(e.UFSaidaPais + e.xLocExporta).empty()
                                             : !plat::Trim(e.UFembarq + e.xLocEmbarq).empty();
            break;
        }
        case C::exporta_UFSaidaPais:
            Checar(d, ValidarUF(Obj<TExporta>(d).UFSaidaPais));
            break;
        case C::exporta_UFEmbarq:
            Checar(d, ValidarUF(Obj<TExporta>(d).UFembarq));
            break;
        case C::infNFe_compra: {
            const TCompra& c = nfe_.compra;
            // The three texts are joined and trimmed, so one non-blank member is enough to write
            // compra.
            d.escrever = !plat::Trim(c.xNEmp + c.xPed + c.xCont).empty();
            break;
        }
        case C::infNFe_cana: {
            const Tcana& c = nfe_.cana;
            // A safra or ref, or any daily supply or deduction entry, writes cana.
            d.escrever = Preenchido({&c.safra, &c.ref}) || c.fordia.Count() > 0 || c.deduc.Count() > 0;
            break;
        }
        case C::cana_forDia:
            // There are at most 31 daily supply entries before the alert. deduc below allows 10.
            Limite(d, 31, d.descricao);
            break;
        case C::cana_deduc:
            Limite(d, 10, d.descricao);
            break;
        case C::infNFe_infRespTec:
            // The CNPJ is tested untrimmed, so a CNPJ of spaces still satisfies this condition.
            d.escrever = Versao(d) && !nfe_.infRespTec.CNPJ.empty();
            break;
        case C::infRespTec_CNPJ:
            // The writer's own node builder makes the CNPJ element. feito is set whether or not it
            // was written, so the walk never writes this row itself.
            if (d.escrever) d.pai.AppendChild(w_.AddNodeCNPJ(d.id, Obj<TinfRespTec>(d).CNPJ, true, 1058));
            d.feito = true;
            break;
        case C::infRespTec_csrt:
            // the caller's security code, not the note's members
            d.escrever = w_.IdCSRT != 0 && !w_.CSRT.empty();
            break;
        case C::infRespTec_idCSRT:
            d.valor = w_.IdCSRT;
            break;
        case C::infRespTec_hashCSRT:
            // The hash is computed from the caller's code and w_.pChaveNFe, not from any member of
            // the note.
            d.valor = CalcularHashCSRT(w_.CSRT, w_.pChaveNFe);
            break;
        default:
            break;
    }
}

}  // namespace nfe::escrita
