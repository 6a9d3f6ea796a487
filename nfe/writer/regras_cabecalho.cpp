// The header (ide with its references) and the participants: issuer, fiscal issuer,
// recipient, pick-up and delivery places, authorised downloaders, agricultural group.
#include "nfe/model/chave_acesso.h"
#include "nfe/model/dfe_util.h"
#include "nfe/writer/regras_escrita.h"
#include "platform/text.h"

namespace nfe::escrita {

using namespace nfe::nota;

namespace {

// "ISENTO" as it is; any other registration by its digits.
std::string Inscricao(const std::string& ie) { return plat::Trim(ie) == "ISENTO" ? ie : plat::OnlyDigits(ie); }

}  // namespace

// Handles the ide rows and the referenced documents; any key not listed falls to default and
// leaves d as it came.
void TRegras::Cabecalho(TDecisaoEscrita& d) {
    switch (d.campo.chave) {
        // ---- ide
        case C::ide_cUF:
            // Checar writes cUF at once, adds an alert when the code is not a valid state code,
            // and marks the row done so the walk does not write it again.
            Checar(d, ValidarCodigoUF(Obj<TIde>(d).cUF));
            break;
        case C::ide_cNF:
            // the code the key holds (a code of eight zeros is kept by its mark in the note)
            d.valor = w_.CodigoNumerico();
            break;
        case C::ide_hSaiEnt:
            // hSaiEnt goes only in the versions its row lists and only when an exit date is set; a
            // zero date writes nothing.
            d.escrever = Versao(d) && Obj<TIde>(d).dSaiEnt > 0;
            break;
        case C::ide_dhSaiEnt:
            // The combined exit date-time goes only on model 55; an NFC-e never carries it, even
            // with a date.
            d.escrever = Versao(d) && modelo_ == 55 && Obj<TIde>(d).dSaiEnt != 0;
            break;
        case C::ide_cMunFG:
            Checar(d, ValidarMunicipio(Obj<TIde>(d).cMunFG));
            break;
        case C::ide_cMunFGIBS:
            // escrever is set before Checar because Checar does nothing for a row not written: a
            // cMunFGIBS of 0 gives neither element nor alert, while an invalid code gives the
            // alert with id B12.
            d.escrever = Versao(d) && Obj<TIde>(d).cMunFGIBS > 0;
            Checar(d, ValidarMunicipio(Obj<TIde>(d).cMunFGIBS), kConteudoInvalido, "B12");
            break;
        case C::ide_tpNFDebito:
            // The debit and credit types each appear only on a note of the matching purpose, so at
            // most one of the two is written.
            d.escrever = Versao(d) && Obj<TIde>(d).finNFe == TpcnFinalidadeNFe::fnDebito;
            break;
        case C::ide_tpNFCredito:
            d.escrever = Versao(d) && Obj<TIde>(d).finNFe == TpcnFinalidadeNFe::fnCredito;
            break;
        case C::ide_contingencia:
            // The contingency group goes when either the entry time or the justification is
            // filled; either one alone is enough.
            d.escrever = Obj<TIde>(d).dhCont > 0 || !Obj<TIde>(d).xJust.empty();
            break;
        case C::ide_NFref:
        case C::ide_NFrefAntes:
            // More than 999 references give an alert, but Limite does not stop the walk, so every
            // reference is still written.
            Limite(d, 999, "Quantidade de Documento Fiscal");
            break;
        case C::ide_gCompraGov:
            d.escrever = CompraGovernamental();
            break;
        case C::ide_gPagAntecipado:
            // The advance-payment group is written only when it lists at least one key.
            d.escrever = Obj<TIde>(d).gPagAntecipado.refNFe.Count() > 0;
            break;

        // ---- references: every one the item holds, in layout order
        case C::NFref_referencia: {
            // refNFe wins over refNFeSig when both are filled; the other kinds are tested
            // independently, so an item holding both refNF and refCTe writes both, and feito keeps
            // the walk from writing the item's rows a second time.
            const auto& r = Obj<TNFrefCollectionItem>(d);
            if (!r.refNFe.empty())
                Linha(d, C::NFref_refNFe);
            else if (!r.refNFeSig.empty())
                Linha(d, C::NFref_refNFeSig);
            if (r.RefNF.nNF > 0) Linha(d, C::NFref_refNF);
            if (r.RefNFP.nNF > 0) Linha(d, C::NFref_refNFP);
            if (!r.refCTe.empty()) Linha(d, C::NFref_refCTe);
            if (!r.RefECF.nCOO.empty()) Linha(d, C::NFref_refECF);
            d.feito = true;
            break;
        }
        case C::NFref_refNFe:
            // The value written is the key without its prefix, while ValidarChave sees the text as
            // the note holds it.
            d.valor = RetirarPrefixoChave(Obj<TNFrefCollectionItem>(d).refNFe);
            Checar(d, ValidarChave(Obj<TNFrefCollectionItem>(d).refNFe));
            break;
        case C::NFref_refNFeSig:
            // The signed-note key is stripped the same way but is not checked.
            d.valor = RetirarPrefixoChave(Obj<TNFrefCollectionItem>(d).refNFeSig);
            break;
        case C::NFref_refCTe:
            d.valor = RetirarPrefixoChave(Obj<TNFrefCollectionItem>(d).refCTe);
            Checar(d, ValidarChave(Obj<TNFrefCollectionItem>(d).refCTe));
            break;
        case C::refNF_cUF:
            Checar(d, ValidarCodigoUF(Obj<TRefNF>(d).cUF));
            break;
        case C::refNF_AAMM:
            // A failed ValidarAAMM gives the alert text shown; the element is still written.
            Checar(d, ValidarAAMM(Obj<TRefNF>(d).AAMM), "Periodo inválido");
            break;
        case C::refNF_CNPJ:
            // The element is built here and the row closed with feito, so the default writing
            // never runs; when the row is not to be written nothing is appended, yet feito is
            // still set.
            if (d.escrever) d.pai.AppendChild(w_.AddNodeCNPJ(d.id, Obj<TRefNF>(d).CNPJ, true, 1058));
            d.feito = true;
            break;
        case C::refNF_mod:
            // Which models pass depends on the layout version v_.
            Checar(d, ValidarModeloNFRef(Obj<TRefNF>(d).modelo, v_), "Modelo de documento inválido");
            break;
        case C::refNFP_cUF:
            Checar(d, ValidarCodigoUF(Obj<TRefNFP>(d).cUF));
            break;
        case C::refNFP_AAMM:
            Checar(d, ValidarAAMM(Obj<TRefNFP>(d).AAMM), "Periodo inválido");
            break;
        default:
            break;
    }
}

// Handles the participants. The address groups share endereco_: each group row (enderEmit,
// enderDest, retirada, entrega) stores the adjusted municipality and state there and its child
// rows read them, so a group row must be walked before its own children, and each one overwrites
// the address left by the previous group.
void TRegras::Participantes(TDecisaoEscrita& d) {
    switch (d.campo.chave) {
        // ---- issuer
        case C::emit_IE: {
            const TEmit& emit = Obj<TEmit>(d);
            d.valor = Inscricao(emit.IE);
            // The check needs the option and is skipped for a note issued by the fiscal authority
            // itself; when skipped the row breaks without feito and the walk writes the value set
            // above.
            const bool checar =
                opcoes_.ValidarInscricoes() && nfe_.Ide.procEmi != TIbiraProcessoEmissao::peAvulsaFisco;
            if (!checar) break;
            // An empty registration gives the no-value alert; any other is checked against the
            // state derived from ide.cUF, not from the address.
            if (emit.IE.empty())
                Checar(d, false, kNenhumValor);
            else
                Checar(d, ValidarIE(emit.IE, CodUFToUF(nfe_.Ide.cUF)));
            break;
        }
        case C::emit_municipal:
            // The municipal-registration block goes only when IM is not blank after trimming.
            d.escrever = !plat::Trim(Obj<TEmit>(d).IM).empty();
            break;
        case C::emit_enderEmit: {
            const TenderEmit& e = Obj<TEmit>(d).EnderEmit;
            endereco_ = AjustarMunicipioUF(e.cMun, e.xMun, e.UF, 1058);  // the issuer is always in Brazil
            break;
        }
        case C::enderEmit_cMun:
        case C::enderDest_cMun:
        case C::retirada_cMun:
            // The three address kinds share these rows: both the value and the check come from
            // endereco_, so a municipality filled in by normalisation is written and checked
            // alike.
            d.valor = endereco_.cMun;
            Checar(d, ValidarMunicipio(endereco_.cMun));
            break;
        case C::enderEmit_xMun:
        case C::enderDest_xMun:
        case C::retirada_xMun:
        case C::entrega_xMun:
            // entrega_xMun is handled here, but entrega_cMun and entrega_UF have their own cases
            // below.
            d.valor = endereco_.xMun;
            break;
        case C::enderEmit_UF:
        case C::enderDest_UF:
        case C::retirada_UF:
            d.valor = endereco_.UF;
            Checar(d, ValidarUF(endereco_.UF));
            break;
        case C::enderEmit_cPais:
            // The issuer's country is written as 1058 whatever the note holds.
            d.valor = 1058;
            break;
        case C::enderEmit_nro:
        case C::enderDest_nro:
        case C::retirada_nro:
        case C::entrega_nro:
            // Works on the value the walk already read; with AjustarTagNro on, a number such as 7
            // is zero-filled to 007.
            d.valor = AjustarNumeroEndereco(opcoes_.AjustarTagNro(), d.valor.AsString());
            break;
        case C::enderDest_cPais:
            // The check fails only when ValidarCodigoPais gives -1.
            Checar(d, ValidarCodigoPais(Obj<TEnderDest>(d).cPais) != -1);
            break;
        case C::retirada_cPais:
            Checar(d, ValidarCodigoPais(Obj<TRetirada>(d).cPais) != -1);
            break;
        case C::entrega_cPais:
            Checar(d, ValidarCodigoPais(Obj<TEntrega>(d).cPais) != -1);
            break;

        // ---- fiscal issuer
        case C::avulsa_UF:
            Checar(d, ValidarUF(Obj<TAvulsa>(d).UF));
            break;

        // ---- recipient
        case C::dest_documento: {
            // the document the note was read with; for a note built here, a foreign buyer by
            // its identification and any other by CNPJ or CPF
            const TDest& dest = Obj<TDest>(d);
            // Worked cases for a note built here at 4.00: cPais 1058 or 0 with no idEstrangeiro
            // chooses CNPJ, any other nonzero country chooses idEstrangeiro; below 3.00 the CNPJ
            // alternative is always chosen.
            const int pais = dest.EnderDest.cPais;
            const bool lido = !dest.TagDocumento.empty();
            const bool estrangeiro =
                v_ >= 3.00 - kFolga && (lido ? dest.TagDocumento == "idEstrangeiro"
                                             : !dest.idEstrangeiro.empty() || (pais != 0 && pais != 1058));
            d.escrever = true;
            // The choice row is always written; escolha names the alternative the walk then
            // writes.
            d.escolha = estrangeiro ? C::dest_idEstrangeiro : C::dest_CNPJ;
            break;
        }
        case C::dest_CNPJ: {
            // ocorrencias is 1 on model 55 and 0 otherwise, and is passed on to AddNodeCNPJCPF
            // below.
            d.ocorrencias = modelo_ == 55 ? 1 : 0;
            // a CNPJ stays a CNPJ and a CPF a CPF, whatever their digits (the typed writer's
            // alerts name a wrong length)
            const std::string& tag = Obj<TDest>(d).TagDocumento;
            if (tag == "CNPJ" || tag == "CPF") {
                const leiaute::TCampo& cpf = leiaute::Campo(C::dest_CPF);
                // For a note read with CNPJ or CPF the element is built here, with the CPF row's
                // id alongside and the read tag deciding the name; when AddNodeCNPJCPF returns
                // nothing, nothing is appended but the row is still done, and any other tag falls
                // through to the layout's own writing.
                if (auto no = w_.AddNodeCNPJCPF(d.id, cpf.id, d.valor.AsString(), d.campo.Tem(leiaute::fZeros), d.ocorrencias,
                                                tag))
                    d.pai.AppendChild(std::move(no));
                d.feito = true;
            }
            break;
        }
        case C::dest_xNome:
            d.ocorrencias = modelo_ == 55 ? 1 : 0;
            break;
        case C::dest_enderDest: {
            const TEnderDest& e = Obj<TDest>(d).EnderDest;
            // An NFC-e writes the recipient address only when it has a street.
            d.escrever = modelo_ == 55 || !e.xLgr.empty();
            // ufDest_ is cleared first so that, with no address written, dest_IE checks against an
            // empty state rather than a stale one.
            ufDest_.clear();
            if (d.escrever) {
                endereco_ = AjustarMunicipioUF(e.cMun, e.xMun, e.UF, e.cPais);
                ufDest_ = endereco_.UF;
            }
            break;
        }
        case C::dest_IE: {
            const TDest& dest = Obj<TDest>(d);
            // IE is left out for an exempt recipient; otherwise from 3.00 on it is written only
            // when filled, and below 3.00 even when empty.
            d.escrever = dest.indIEDest != TindIEDest::inIsento && (!dest.IE.empty() || v_ < 3.00 - kFolga);
            d.valor = Inscricao(dest.IE);
            // ocorrencias drops to 0 only on an NFC-e with a blank IE.
            d.ocorrencias = modelo_ == 65 && plat::Trim(dest.IE).empty() ? 0 : 1;
            // ISENTO and empty registrations are never checked; the others need the option and use
            // ufDest_ from the address row, so the address must come first.
            const bool checar = opcoes_.ValidarInscricoes() && !dest.IE.empty() && plat::Trim(dest.IE) != "ISENTO";
            if (checar) Checar(d, ValidarIE(dest.IE, ufDest_));
            break;
        }
        case C::dest_ISUF: {
            const std::string& isuf = Obj<TDest>(d).ISUF;
            // SUFRAMA is checked only with the option on and a filled value.
            if (opcoes_.ValidarInscricoes() && !isuf.empty()) Checar(d, ValidarSUFRAMA(isuf));
            break;
        }

        // ---- pick-up and delivery places
        case C::infNFe_retirada: {
            const TRetirada& r = nfe_.Retirada;
            // The pick-up group goes only when its street is not blank, and endereco_ is set only
            // then.
            d.escrever = !plat::Trim(r.xLgr).empty();
            if (d.escrever) endereco_ = AjustarMunicipioUF(r.cMun, r.xMun, r.UF, r.cPais);
            break;
        }
        case C::infNFe_entrega: {
            const TEntrega& e = nfe_.Entrega;
            d.escrever = !plat::Trim(e.xLgr).empty();
            if (d.escrever) endereco_ = AjustarMunicipioUF(e.cMun, e.xMun, e.UF, e.cPais);
            break;
        }
        case C::entrega_cMun:
            // the delivery place checks the code and the state as the note holds them
            d.valor = endereco_.cMun;
            // The value written comes from endereco_, so a foreign place writes 9999999, while the
            // check uses the note's own code and alerts with id F07.
            Checar(d, ValidarMunicipio(Obj<TEntrega>(d).cMun), kConteudoInvalido, "F07");
            break;
        case C::entrega_UF:
            d.valor = endereco_.UF;
            // Same split for the state: written as adjusted, checked as the note holds it.
            Checar(d, ValidarUF(Obj<TEntrega>(d).UF));
            break;

        // ---- agricultural group: the prescriptions, else the transit guide
        case C::infNFe_agropecuario: {
            const Tagropecuario& a = nfe_.agropecuario;
            // Written when there is any prescription or a guide type other than none.
            d.escrever = a.defensivo.Count() > 0 || a.guiaTransito.tpGuia != TtpGuia::tpgNenhum;
            break;
        }
        case C::agropecuario_produto:
            d.escrever = true;
            // Prescriptions win: with any defensivo entry the transit guide is never written.
            d.escolha = Obj<Tagropecuario>(d).defensivo.Count() > 0 ? C::agropecuario_defensivo
                                                                     : C::agropecuario_guiaTransito;
            break;
        case C::agropecuario_defensivo:
            // More than 20 prescriptions give an alert with an empty description; all are still
            // written.
            Limite(d, 20, "");
            break;
        default:
            break;
    }
}

}  // namespace nfe::escrita
