/*
 * Builds the synthetic notes into a caller-supplied TNFe, which each builder only appends to and
 * assigns, so it should start out empty. Cabecalho fills the header, the issuer, the freight mode,
 * one payment and fixed totals, and is always called first. Item then appends product lines whose
 * numbers follow their order in Det. Each builder fills the taxes of its items, sometimes by their
 * position in Det, and then its own totals. M and IbsCbsComum hold the money conversion and the
 * ordinary IBS/CBS group shared by the builders.
 */
#pragma once
// Notes built in memory for the writer's tests and benchmark: an NFC-e of N plain items,
// an NFC-e of the Simples Nacional with every CSOSN, an NF-e of the normal regime with every
// ICMS situation and the other item taxes, and an NF-e of a government purchase; between
// them they carry every tax group and every IBS/CBS sub-group the schema knows.
#include <string>

#include "nfe/fuso_fixo.h"
#include "nfe/model/nota.h"
#include "platform/datetime.h"

namespace notas {

using namespace nfe::nota;

// Turns a double literal into Currency through FromDouble, so the money fields below read as
// M(1.62) rather than full constructor calls.
inline plat::Currency M(double v) { return plat::Currency::FromDouble(v); }

using testing_nfe::FusoFixo;

// The CNPJ of the test PKI's company, so that the signed notes are the certificate's.
inline constexpr const char* kCnpjEmitente = "11222333000181";
// A 44-character access key for a document other than these notes: NFeNormal puts it in item 11's
// referenced document, and the writer's protocol test swaps it into a received protNFe to stand
// for another note's key.
inline constexpr const char* kChaveReferida = "35240511222333000181650010000001231123456702";

// The modelo decides two fields: 65 gives NFC-e printing and the Simples Nacional regime, and any
// other value gives portrait printing and the normal regime. A second call on the same note would
// append a second payment, because pag.New() adds to the collection.
inline void Cabecalho(TNFe& nfe, int modelo) {
    nfe.infNFe.Versao = 4.00;
    TIde& ide = nfe.Ide;
    ide.cUF = 35;
    // A fixed random code, so the key stays the same on every run. Tests that set it to 0 have the
    // writer draw one, and -2 keeps eight zeros.
    ide.cNF = 12345678;
    ide.natOp = "VENDA";
    ide.modelo = modelo;
    ide.serie = 1;
    ide.nNF = 123;
    // A fixed emission time; with the tests' FusoFixo it is written as dhEmi, e.g.
    // 2025-06-10T10:20:30-05:00 under a -05:00 zone.
    ide.dEmi = plat::EncodeDateTime(2025, 6, 10, 10, 20, 30, 0);
    ide.tpNF = TTipoNFe::tnSaida;
    ide.idDest = TpcnDestinoOperacao::doInterna;
    ide.cMunFG = 3550308;
    ide.tpImp = modelo == 65 ? TIbiraTipoImpressao::tiNFCe : TIbiraTipoImpressao::tiRetrato;
    ide.tpEmis = TIbiraTipoEmissao::teNormal;
    // Homologation environment: in it the writer puts the homologation text in place of the first
    // product description, as the read-back test expects.
    ide.tpAmb = TIbiraTipoAmbiente::taHomologacao;
    ide.finNFe = TpcnFinalidadeNFe::fnNormal;
    ide.indFinal = TpcnConsumidorFinal::cfConsumidorFinal;
    ide.indPres = TpcnPresencaComprador::pcPresencial;
    ide.procEmi = TIbiraProcessoEmissao::peAplicativoContribuinte;
    ide.verProc = "1.0.0";

    TEmit& emit = nfe.Emit;
    // The test PKI's CNPJ, so the key built from this note and the signing certificate name the
    // same company.
    emit.CNPJCPF = kCnpjEmitente;
    emit.xNome = "EMPRESA TESTE LTDA";
    emit.EnderEmit.xLgr = "RUA DAS FLORES";
    emit.EnderEmit.nro = "100";
    emit.EnderEmit.xBairro = "CENTRO";
    emit.EnderEmit.cMun = 3550308;
    emit.EnderEmit.xMun = "SAO PAULO";
    emit.EnderEmit.UF = "SP";
    emit.EnderEmit.CEP = 1001000;
    emit.IE = "110042490114";
    emit.CRT = modelo == 65 ? TpcnCRT::crtSimplesNacional : TpcnCRT::crtRegimeNormal;

    nfe.Transp.modFrete = TpcnModalidadeFrete::mfSemFrete;
    // New() appends a payment and returns it; this one pays 100 in cash.
    TpagCollectionItem& pag = nfe.pag.New();
    pag.tPag = TpcnFormaPagamento::fpDinheiro;
    pag.vPag = M(100);
    // These totals are fixed at 100 and are not summed from the items added later.
    nfe.Total.ICMSTot.vProd = M(100);
    nfe.Total.ICMSTot.vNF = M(100);
}

// A plain product item (the caller fills its taxes).
inline TDetCollectionItem& Item(TNFe& nfe, const std::string& descricao) {
    // New() appends first, so Count() already includes this item: the first item gets nItem 1, the
    // second 2, and cProd repeats that number as text.
    TDetCollectionItem& det = nfe.Det.New();
    TProd& p = det.Prod;
    p.nItem = nfe.Det.Count();
    p.cProd = std::to_string(p.nItem);
    p.xProd = descricao;
    p.NCM = "22021000";
    p.CFOP = "5102";
    p.uCom = "UN";
    // Each item is worth 10: quantity 2 at 5.0 each. vUnCom and vUnTrib are doubles, which the
    // writer prints with ten decimals.
    p.qCom = M(2);
    p.vUnCom = 5.0;
    p.vProd = M(10);
    p.uTrib = "UN";
    p.qTrib = M(2);
    p.vUnTrib = 5.0;
    p.IndTot = TpcnIndicadorTotal::itSomaTotalNFe;
    return det;
}

// A recipient identified by CNPJ, in the issuer's town, who is not a contributor.
inline void Destinatario(TNFe& nfe, const std::string& nome) {
    // A fixed recipient used by UmItem for model 55 and by the government purchase; NFeNormal
    // fills its own recipient in another state instead.
    TDest& dest = nfe.Dest;
    dest.CNPJCPF = "11444777000161";
    dest.xNome = nome;
    dest.EnderDest.xLgr = "PRACA CENTRAL";
    dest.EnderDest.nro = "1";
    dest.EnderDest.xBairro = "CENTRO";
    dest.EnderDest.cMun = 3550308;
    dest.EnderDest.xMun = "SAO PAULO";
    dest.EnderDest.UF = "SP";
    dest.indIEDest = TindIEDest::inNaoContribuinte;
}

inline void PisCofinsNaoTributados(TDetCollectionItem& det) {
    // Only the CST is set, with no base, rate or value, for both PIS and COFINS.
    det.Imposto.PIS.CST = TCSTPis::pis07;
    det.Imposto.COFINS.CST = TCSTCofins::cof07;
}

// A note of one plain item: an NF-e of the normal regime to a recipient (ICMS 00) or an
// NFC-e of the Simples Nacional (CSOSN 102).
inline TNFe& UmItem(TNFe& nfe, int modelo) {
    // Both CST 00 and CSOSN 102 are set, so the same item serves whichever regime Cabecalho chose
    // from the modelo. Only model 55 gets a recipient, and the note is returned so that calls can
    // be chained.
    Cabecalho(nfe, modelo);
    if (modelo == 55) Destinatario(nfe, "CLIENTE");
    TDetCollectionItem& det = Item(nfe, "PRODUTO");
    det.Imposto.ICMS.CST = TCSTIcms::cst00;
    det.Imposto.ICMS.CSOSN = TCSOSNIcms::csosn102;
    PisCofinsNaoTributados(det);
    return nfe;
}

// An NFC-e of the Simples Nacional with `itens` plain items (CSOSN 102), as a store issues.
inline void NFCe(TNFe& nfe, int itens) {
    // With itens equal to 0 the note has only the header, the payment and the totals. Items are
    // named "PRODUTO 1", "PRODUTO 2" and so on.
    Cabecalho(nfe, 65);
    for (int i = 0; i < itens; ++i) {
        TDetCollectionItem& det = Item(nfe, "PRODUTO " + std::to_string(i + 1));
        det.Imposto.ICMS.CSOSN = TCSOSNIcms::csosn102;
        PisCofinsNaoTributados(det);
    }
}

// IBS and CBS of an item in their ordinary form, with deferral, return and reduction.
inline void IbsCbsComum(TIBSCBS& g, TCSTIBSCBS cst) {
    // The cClassTrib is always 000001, whatever the CST. Callers with another class, such as
    // 620001, set their own after or instead of this call.
    g.CST = cst;
    g.cClassTrib = "000001";
    g.gIBSCBS.vBC = 10;
    g.gIBSCBS.gIBSUF.pIBSUF = 0.1;
    g.gIBSCBS.gIBSUF.vIBSUF = 0.01;
    g.gIBSCBS.gIBSMun.pIBSMun = 0.05;
    g.gIBSCBS.gIBSMun.vIBSMun = 0.01;
    // vIBS is the state share plus the municipal share: 0.01 + 0.01 = 0.02. The CBS is 0.9% of the
    // base of 10, which gives 0.09.
    g.gIBSCBS.vIBS = 0.02;
    g.gIBSCBS.gCBS.pCBS = 0.9;
    g.gIBSCBS.gCBS.vCBS = 0.09;
}

// Every CSOSN of the Simples Nacional, a single-phase fuel item, and the IBS/CBS groups
// an NFC-e carries.
inline void NFCeSimples(TNFe& nfe) {
    Cabecalho(nfe, 65);
    // The ten CSOSNs give ten items. Each one gets every ICMS field of every CSOSN group, so which
    // fields come out depends only on the group the writer picks for that CSOSN.
    const TCSOSNIcms csosns[] = {TCSOSNIcms::csosn101, TCSOSNIcms::csosn102, TCSOSNIcms::csosn103,
                                 TCSOSNIcms::csosn201, TCSOSNIcms::csosn202, TCSOSNIcms::csosn203,
                                 TCSOSNIcms::csosn300, TCSOSNIcms::csosn400, TCSOSNIcms::csosn500,
                                 TCSOSNIcms::csosn900};
    for (TCSOSNIcms csosn : csosns) {
        TDetCollectionItem& det = Item(nfe, "ITEM CSOSN " + CSOSNToStr(csosn));
        TICMS& icms = det.Imposto.ICMS;
        icms.CSOSN = csosn;
        // The Simples credit is 1.25% of 10 = 0.125, held as 0.13.
        icms.pCredSN = M(1.25);
        icms.vCredICMSSN = M(0.13);
        icms.modBCST = TpcnDeterminacaoBaseIcmsST::dbisMargemValorAgregado;
        icms.pMVAST = M(40);
        // The ST base is 10 raised by the 40% MVA = 14. ST ICMS is 14 × 18% = 2.52, less the own
        // ICMS of 1.8, which gives 0.72, and the ST FCP is 14 × 2% = 0.28.
        icms.vBCST = M(14);
        icms.pICMSST = M(18);
        icms.vICMSST = M(0.72);
        icms.vBCFCPST = M(14);
        icms.pFCPST = M(2);
        icms.vFCPST = M(0.28);
        icms.vBCSTRet = M(8);
        icms.pST = M(18);
        icms.vICMSSubstituto = M(1);
        // The ICMS retained before is 8 × 18% = 1.44, less the substitute's 1, which gives 0.44.
        icms.vICMSSTRet = M(0.44);
        icms.pRedBCEfet = M(10);
        // The effective base is 10 reduced by 10% = 9, and 9 × 18% = 1.62.
        icms.vBCEfet = M(9);
        icms.pICMSEfet = M(18);
        icms.vICMSEfet = M(1.62);
        icms.modBC = TpcnDeterminacaoBaseIcms::dbiValorOperacao;
        icms.vBC = M(10);
        icms.pICMS = M(18);
        icms.vICMS = M(1.8);
        PisCofinsNaoTributados(det);
        IbsCbsComum(det.Imposto.IBSCBS, TCSTIBSCBS::cst000);
    }
    // single-phase fuel, whatever the regime; IBS/CBS single-phase too
    TDetCollectionItem& mono = Item(nfe, "GASOLINA");
    // The fuel item gets CST 61 even though this NFC-e is of the Simples Nacional. The retained
    // ICMS is 10 units × 1.47 = 14.7, and the IBS and CBS are 10 × 0.1 = 1 and 10 × 0.2 = 2, which
    // the item totals repeat.
    mono.Prod.NCM = "27101259";
    mono.Imposto.ICMS.CST = TCSTIcms::cst61;
    mono.Imposto.ICMS.qBCMonoRet = M(10);
    mono.Imposto.ICMS.adRemICMSRet = M(1.47);
    mono.Imposto.ICMS.vICMSMonoRet = M(14.7);
    PisCofinsNaoTributados(mono);
    TIBSCBS& g = mono.Imposto.IBSCBS;
    g.CST = TCSTIBSCBS::cst620;
    g.cClassTrib = "620001";
    g.gIBSCBSMono.gMonoPadrao.qBCMono = 10;
    g.gIBSCBSMono.gMonoPadrao.adRemIBS = 0.1;
    g.gIBSCBSMono.gMonoPadrao.adRemCBS = 0.2;
    g.gIBSCBSMono.gMonoPadrao.vIBSMono = 1;
    g.gIBSCBSMono.gMonoPadrao.vCBSMono = 2;
    g.gIBSCBSMono.vTotIBSMonoItem = 1;
    g.gIBSCBSMono.vTotCBSMonoItem = 2;
    // a CST without a sub-group, and one whose sub-group only an NF-e carries
    IbsCbsComum(Item(nfe, "ISENTO").Imposto.IBSCBS, TCSTIBSCBS::cst410);
    // These two items are the last two in Det, which is why the loop below, starting at Count() -
    // 2, reaches exactly them. It must therefore run after these two calls.
    IbsCbsComum(Item(nfe, "DIFERIDO").Imposto.IBSCBS, TCSTIBSCBS::cst550);
    for (int i = nfe.Det.Count() - 2; i < nfe.Det.Count(); ++i) {
        nfe.Det[i].Imposto.ICMS.CSOSN = TCSOSNIcms::csosn102;
        PisCofinsNaoTributados(nfe.Det[i]);
    }
    nfe.Total.IBSCBSTot.vBCIBSCBS = 100;
    // The IBS total 0.2 is the state total plus the municipal total, 0.1 + 0.1.
    nfe.Total.IBSCBSTot.gIBS.vIBS = 0.2;
    nfe.Total.IBSCBSTot.gIBS.gIBSUFTot.vIBSUF = 0.1;
    nfe.Total.IBSCBSTot.gIBS.gIBSMunTot.vIBSMun = 0.1;
    nfe.Total.IBSCBSTot.gCBS.vCBS = 0.9;
    nfe.Total.IBSCBSTot.gMono.vIBSMono = 1;
    nfe.Total.IBSCBSTot.gMono.vCBSMono = 2;
}

// Every ICMS situation of the normal regime, IPI in its three forms, II, PIS and COFINS in
// every group with their ST, the interstate share, a service item with ISSQN, the selective
// tax and the IBS/CBS sub-groups of an NF-e.
inline void NFeNormal(TNFe& nfe) {
    Cabecalho(nfe, 55);
    // An interstate sale to a non-contributor who is not a final consumer, in Rio de Janeiro,
    // while the issuer is in São Paulo.
    nfe.Ide.indFinal = TpcnConsumidorFinal::cfNao;
    nfe.Ide.idDest = TpcnDestinoOperacao::doInterestadual;
    TDest& dest = nfe.Dest;
    dest.CNPJCPF = "11444777000161";
    dest.xNome = "CLIENTE TESTE";
    dest.EnderDest.xLgr = "AVENIDA BRASIL";
    dest.EnderDest.nro = "2000";
    dest.EnderDest.xBairro = "CENTRO";
    dest.EnderDest.cMun = 3304557;
    dest.EnderDest.xMun = "RIO DE JANEIRO";
    dest.EnderDest.UF = "RJ";
    dest.EnderDest.CEP = 20010000;
    dest.indIEDest = TindIEDest::inNaoContribuinte;

    // There are 19 CSTs, so the items in this order are indexes 0 to 18. The code after the loop
    // picks items by index (IPI, PIS variants, interstate share, IBS/CBS groups), so reordering
    // this list moves those groups to other CSTs. For example, index 15 is CST 02.
    const TCSTIcms csts[] = {
        TCSTIcms::cst00,     TCSTIcms::cst10,     TCSTIcms::cst20,    TCSTIcms::cst30,    TCSTIcms::cst40,
        TCSTIcms::cst41,     TCSTIcms::cst50,     TCSTIcms::cst51,    TCSTIcms::cst60,    TCSTIcms::cst70,
        TCSTIcms::cst90,     TCSTIcms::cstPart10, TCSTIcms::cstPart90, TCSTIcms::cstRep41, TCSTIcms::cstRep60,
        TCSTIcms::cst02,     TCSTIcms::cst15,     TCSTIcms::cst53,    TCSTIcms::cst61,
    };
    for (TCSTIcms cst : csts) {
        TDetCollectionItem& det = Item(nfe, "ITEM CST " + CSTICMSToStr(cst));
        TICMS& icms = det.Imposto.ICMS;
        icms.CST = cst;
        icms.orig = TOrigemMercadoria::oeNacional;
        icms.modBC = TpcnDeterminacaoBaseIcms::dbiValorOperacao;
        icms.pRedBC = M(10);
        // The base is 10 reduced by 10% = 9. ICMS is 9 × 18% = 1.62 and FCP is 9 × 2% = 0.18.
        icms.vBC = M(9);
        icms.pICMS = M(18);
        icms.vICMS = M(1.62);
        icms.vBCFCP = M(9);
        icms.pFCP = M(2);
        icms.vFCP = M(0.18);
        icms.modBCST = TpcnDeterminacaoBaseIcmsST::dbisMargemValorAgregado;
        icms.pMVAST = M(40);
        icms.pRedBCST = M(5);
        icms.vBCST = M(14);
        icms.pICMSST = M(18);
        icms.vICMSST = M(0.9);
        icms.vBCFCPST = M(14);
        icms.pFCPST = M(2);
        icms.vFCPST = M(0.28);
        icms.UFST = "RJ";
        icms.pBCOp = M(50);
        icms.vICMSDeson = M(0.5);
        icms.motDesICMS = TpcnMotivoDesoneracaoICMS::mdiOutros;
        icms.vICMSSTDeson = M(0.3);
        icms.motDesICMSST = TpcnMotivoDesoneracaoICMS::mdiOutros;
        icms.vICMSOp = M(1.62);
        // The deferred part is 33.33% of the operation's 1.62, about 0.54.
        icms.pDif = M(33.33);
        icms.vICMSDif = M(0.54);
        icms.pFCPDif = M(10);
        icms.vFCPDif = M(0.02);
        icms.vFCPEfet = M(0.16);
        icms.vBCSTRet = M(8);
        icms.pST = M(18);
        icms.vICMSSubstituto = M(1);
        icms.vICMSSTRet = M(0.44);
        icms.vBCFCPSTRet = M(8);
        icms.pFCPSTRet = M(2);
        icms.vFCPSTRet = M(0.16);
        icms.vBCSTDest = M(8);
        icms.vICMSSTDest = M(0.96);
        icms.pRedBCEfet = M(10);
        icms.vBCEfet = M(9);
        icms.pICMSEfet = M(18);
        icms.vICMSEfet = M(1.62);
        icms.qBCMono = M(10);
        icms.adRemICMS = M(1.47);
        // The single-phase amounts are the quantity times the ad rem rate: 10 × 1.47 = 14.7, and 5
        // × 1.47 = 7.35 for the deferred quantity.
        icms.vICMSMono = M(14.7);
        icms.qBCMonoReten = M(10);
        icms.adRemICMSReten = M(1.47);
        icms.vICMSMonoReten = M(14.7);
        icms.pRedAdRem = M(10);
        icms.motRedAdRem = TmotRedAdRem::motOutros;
        icms.vICMSMonoOp = M(14.7);
        icms.qBCMonoDif = M(5);
        icms.adRemICMSDif = M(1.47);
        icms.vICMSMonoDif = M(7.35);
        icms.qBCMonoRet = M(10);
        icms.adRemICMSRet = M(1.47);
        icms.vICMSMonoRet = M(14.7);
        det.Imposto.PIS.CST = TCSTPis::pis01;
        det.Imposto.PIS.vBC = M(10);
        det.Imposto.PIS.pPIS = M(1.65);
        // PIS is 10 × 1.65% = 0.165, held as 0.17. COFINS is 10 × 7.6% = 0.76.
        det.Imposto.PIS.vPIS = M(0.17);
        det.Imposto.COFINS.CST = TCSTCofins::cof01;
        det.Imposto.COFINS.vBC = M(10);
        det.Imposto.COFINS.pCOFINS = M(7.6);
        det.Imposto.COFINS.vCOFINS = M(0.76);
    }
    // These indexes refer to the CST items as ordered in the array above. The service item is
    // appended later, so it is not among them.
    TDetCollection& itens = nfe.Det;
    // IPI: taxed by rate, taxed by unit, not taxed; II on an import
    TIPI& aliquota = itens[0].Imposto.IPI;
    aliquota.CST = TpcnCstIpi::ipi50;
    // IPI by rate on the CST 00 item: 10 × 5% = 0.5. The CST 10 item pays by unit: 2 × 0.25 = 0.5.
    aliquota.vBC = M(10);
    aliquota.pIPI = M(5);
    aliquota.vIPI = M(0.5);
    TIPI& unidade = itens[1].Imposto.IPI;
    unidade.CST = TpcnCstIpi::ipi99;
    unidade.cEnq = "999";
    unidade.qUnid = M(2);
    unidade.vUnid = M(0.25);
    unidade.vIPI = M(0.5);
    itens[2].Imposto.IPI.CST = TpcnCstIpi::ipi53;
    // CFOP 3102 makes the CST 30 item an import, which carries the II.
    itens[3].Prod.CFOP = "3102";
    itens[3].Imposto.II.vBc = M(10);
    itens[3].Imposto.II.vII = M(1);
    // PIS and COFINS in every group, with their ST
    itens[1].Imposto.PIS.CST = TCSTPis::pis03;
    itens[1].Imposto.PIS.qBCProd = M(2);
    itens[1].Imposto.PIS.vAliqProd = M(0.1);
    itens[2].Imposto.PIS.CST = TCSTPis::pis07;
    itens[3].Imposto.PIS.CST = TCSTPis::pis99;
    // The CST 40 item takes PIS and COFINS 49, with a zero base and rate alongside quantity
    // fields, so that both forms are present for the writer to choose from.
    itens[4].Imposto.PIS.CST = TCSTPis::pis49;
    itens[4].Imposto.PIS.vBC = M(0);
    itens[4].Imposto.PIS.pPIS = M(0);
    itens[4].Imposto.PIS.qBCProd = M(2);
    itens[4].Imposto.PIS.vAliqProd = M(0.1);
    itens[1].Imposto.COFINS.CST = TCSTCofins::cof03;
    itens[1].Imposto.COFINS.qBCProd = M(2);
    itens[1].Imposto.COFINS.vAliqProd = M(0.3);
    itens[2].Imposto.COFINS.CST = TCSTCofins::cof07;
    itens[3].Imposto.COFINS.CST = TCSTCofins::cof99;
    itens[4].Imposto.COFINS.CST = TCSTCofins::cof49;
    itens[4].Imposto.COFINS.vBC = M(0);
    itens[4].Imposto.COFINS.pCOFINS = M(0);
    itens[4].Imposto.COFINS.qBCProd = M(2);
    itens[4].Imposto.COFINS.vAliqProd = M(0.3);
    // The CST 41 item carries PIS ST and COFINS ST by rate. The CST 50 item carries them by
    // quantity: 2 × 0.1 = 0.2 and 2 × 0.3 = 0.6. One indicator says the ST counts in the total and
    // the other says it does not.
    itens[5].Imposto.PISST.vBc = M(10);
    itens[5].Imposto.PISST.pPis = M(1.65);
    itens[5].Imposto.PISST.vPIS = M(0.17);
    itens[5].Imposto.PISST.indSomaPISST = TIndSomaPISST::ispPISSTCompoe;
    itens[6].Imposto.PISST.qBCProd = M(2);
    itens[6].Imposto.PISST.vAliqProd = M(0.1);
    itens[6].Imposto.PISST.vPIS = M(0.2);
    itens[5].Imposto.COFINSST.vBC = M(10);
    itens[5].Imposto.COFINSST.pCOFINS = M(7.6);
    itens[5].Imposto.COFINSST.vCOFINS = M(0.76);
    itens[6].Imposto.COFINSST.qBCProd = M(2);
    itens[6].Imposto.COFINSST.vAliqProd = M(0.3);
    itens[6].Imposto.COFINSST.vCOFINS = M(0.6);
    itens[6].Imposto.COFINSST.indSomaCOFINSST = TIndSomaCOFINSST::iscCOFINSSTNaoCompoe;
    // the interstate share for a final consumer's state
    TICMSUFDest& partilha = itens[7].Imposto.ICMSUFDest;
    // The interstate share goes on the CST 51 item. FCP is 10 × 2% = 0.2, and the destination
    // state's share is 10 × (20% − 12%) × 100% = 0.8.
    partilha.vBCUFDest = M(10);
    partilha.vBCFCPUFDest = M(10);
    partilha.pFCPUFDest = M(2);
    partilha.pICMSUFDest = M(20);
    partilha.pICMSInter = M(12);
    partilha.pICMSInterPart = M(100);
    partilha.vFCPUFDest = M(0.2);
    partilha.vICMSUFDest = M(0.8);

    // a service item
    TDetCollectionItem& servico = Item(nfe, "SERVICO DE MANUTENCAO");
    servico.Prod.NCM = "00";
    servico.Prod.CFOP = "5933";
    TISSQN& iss = servico.Imposto.ISSQN;
    iss.vBC = M(10);
    iss.vAliq = M(5);
    iss.vISSQN = M(0.5);
    iss.cMunFG = 3550308;
    iss.cListServ = "14.01";
    iss.indISS = TpcnindISS::iiExigivel;
    iss.indIncentivo = TindIncentivo::iiNao;
    servico.Imposto.PIS.CST = TCSTPis::pis07;
    servico.Imposto.COFINS.CST = TCSTCofins::cof07;

    // the selective tax; IBS and CBS with every sub-group of an NF-e
    TgIS& is = itens[0].Imposto.ISel;
    // The selective tax on item 0 is 10 × 2% = 0.2, which equals ISTot.vIS below.
    is.CSTIS = "000";
    is.cClassTribIS = "000001";
    is.vBCIS = 10;
    is.pIS = 2;
    is.uTrib = "UN";
    is.qTrib = 2;
    is.vIS = 0.2;
    TIBSCBS& regular = itens[0].Imposto.IBSCBS;
    IbsCbsComum(regular, TCSTIBSCBS::cst200);
    regular.indDoacao = TIndicadorEx::tieSim;
    regular.gIBSCBS.gIBSUF.gDif.pDif = 10;
    regular.gIBSCBS.gIBSUF.gDif.vDif = 0.01;
    regular.gIBSCBS.gIBSUF.gDevTrib.vDevTrib = 0.01;
    regular.gIBSCBS.gIBSUF.gRed.pRedAliq = 60;
    // Each effective rate is the group rate cut by 60%: 0.1 × 0.4 = 0.04, 0.05 × 0.4 = 0.02 and
    // 0.9 × 0.4 = 0.36.
    regular.gIBSCBS.gIBSUF.gRed.pAliqEfet = 0.04;
    regular.gIBSCBS.gIBSMun.gRed.pRedAliq = 60;
    regular.gIBSCBS.gIBSMun.gRed.pAliqEfet = 0.02;
    regular.gIBSCBS.gCBS.gRed.pRedAliq = 60;
    regular.gIBSCBS.gCBS.gRed.pAliqEfet = 0.36;
    regular.gIBSCBS.gTribRegular.CSTReg = TCSTIBSCBS::cst000;
    regular.gIBSCBS.gTribRegular.cClassTribReg = "000001";
    regular.gIBSCBS.gTribRegular.pAliqEfetRegIBSUF = 0.1;
    regular.gIBSCBS.gTribRegular.vTribRegIBSUF = 0.01;
    regular.gIBSCBS.gTribRegular.pAliqEfetRegIBSMun = 0.05;
    regular.gIBSCBS.gTribRegular.vTribRegIBSMun = 0.01;
    regular.gIBSCBS.gTribRegular.pAliqEfetRegCBS = 0.9;
    regular.gIBSCBS.gTribRegular.vTribRegCBS = 0.09;
    regular.gEstornoCred.vIBSEstCred = 0.01;
    regular.gEstornoCred.vCBSEstCred = 0.02;
    regular.gCredPresOper.vBCCredPres = 10;
    regular.gCredPresOper.cCredPres = TcCredPres::cp01;
    regular.gCredPresOper.gIBSCredPres.pCredPres = 1;
    regular.gCredPresOper.gIBSCredPres.vCredPres = 0.1;
    regular.gCredPresOper.gCBSCredPres.pCredPres = 1;
    regular.gCredPresOper.gCBSCredPres.vCredPresCondSus = 0.1;
    // The single-phase IBS/CBS goes on the CST 02 item, with every single-phase sub-group. Each
    // value is the quantity times the ad rem rate, e.g. 10 × 0.1 = 1.
    TIBSCBS& mono = itens[15].Imposto.IBSCBS;  // CST 02, a fuel
    mono.CST = TCSTIBSCBS::cst620;
    mono.cClassTrib = "620001";
    TgIBSCBSMono& m = mono.gIBSCBSMono;
    m.gMonoPadrao.qBCMono = 10;
    m.gMonoPadrao.adRemIBS = 0.1;
    m.gMonoPadrao.adRemCBS = 0.2;
    m.gMonoPadrao.vIBSMono = 1;
    m.gMonoPadrao.vCBSMono = 2;
    m.gMonoReten.qBCMonoReten = 10;
    m.gMonoReten.adRemIBSReten = 0.1;
    m.gMonoReten.vIBSMonoReten = 1;
    m.gMonoReten.adRemCBSReten = 0.2;
    m.gMonoReten.vCBSMonoReten = 2;
    m.gMonoRet.qBCMonoRet = 10;
    m.gMonoRet.adRemIBSRet = 0.1;
    m.gMonoRet.vIBSMonoRet = 1;
    m.gMonoRet.adRemCBSRet = 0.2;
    m.gMonoRet.vCBSMonoRet = 2;
    m.gMonoDif.pDifIBS = 10;
    m.gMonoDif.vIBSMonoDif = 0.1;
    m.gMonoDif.pDifCBS = 10;
    m.gMonoDif.vCBSMonoDif = 0.2;
    m.vTotIBSMonoItem = 1;
    m.vTotCBSMonoItem = 2;
    // Items 8, 9 and 10 (CSTs 60, 70 and 90) carry the credit transfer, the period adjustment and
    // the Zona Franca presumed credit. Item 11 (CST Part10) carries the referenced document.
    TIBSCBS& transferencia = itens[8].Imposto.IBSCBS;
    transferencia.CST = TCSTIBSCBS::cst800;
    transferencia.cClassTrib = "800001";
    transferencia.gTransfCred.vIBS = 1;
    transferencia.gTransfCred.vCBS = 2;
    TIBSCBS& ajuste = itens[9].Imposto.IBSCBS;
    ajuste.CST = TCSTIBSCBS::cst811;
    ajuste.cClassTrib = "811001";
    ajuste.gAjusteCompet.competApur = plat::EncodeDate(2025, 5, 1);
    ajuste.gAjusteCompet.vIBS = 1;
    ajuste.gAjusteCompet.vCBS = 2;
    TIBSCBS& zfm = itens[10].Imposto.IBSCBS;
    IbsCbsComum(zfm, TCSTIBSCBS::cst000);
    zfm.gCredPresIBSZFM.competApur = plat::EncodeDate(2025, 5, 1);
    zfm.gCredPresIBSZFM.tpCredPresIBSZFM = TTpCredPresIBSZFM::tcpBensConsumoFinal;
    zfm.gCredPresIBSZFM.vCredPresIBSZFM = 0.5;
    itens[11].DFeReferenciado.chaveAcesso = kChaveReferida;
    itens[11].DFeReferenciado.nItem = 1;

    TTotal& total = nfe.Total;
    // The ICMS total is 90 × 18% = 16.2. The ISSQN totals repeat the service item's base of 10 and
    // tax of 0.5.
    total.ICMSTot.vBC = M(90);
    total.ICMSTot.vICMS = M(16.2);
    total.ISSQNtot.vServ = M(10);
    total.ISSQNtot.vBC = M(10);
    total.ISSQNtot.vISS = M(0.5);
    total.ISSQNtot.dCompet = plat::EncodeDate(2025, 6, 10);
    total.ISSQNtot.cRegTrib = TRegTribISSQN::RTISSNenhum;
    total.ISTot.vIS = 0.2;
    total.IBSCBSTot.vBCIBSCBS = 30;
    total.IBSCBSTot.gIBS.vIBS = 0.06;
    total.IBSCBSTot.gIBS.gIBSUFTot.vIBSUF = 0.03;
    total.IBSCBSTot.gIBS.gIBSUFTot.vDif = 0.01;
    total.IBSCBSTot.gIBS.gIBSMunTot.vIBSMun = 0.03;
    total.IBSCBSTot.gIBS.vCredPres = 0.1;
    total.IBSCBSTot.gCBS.vCBS = 0.27;
    total.IBSCBSTot.gMono.vIBSMono = 1;
    total.IBSCBSTot.gMono.vCBSMono = 2;
    total.IBSCBSTot.gEstornoCred.vIBSEstCred = 0.01;
    total.IBSCBSTot.gEstornoCred.vCBSEstCred = 0.02;
    total.vNFTot = 100.5;
    nfe.InfAdic.infCpl = "Nota de teste do escritor";
}

// A government purchase: gCompraGov in the header, the reduction in every IBS/CBS group and
// the composition of the government's taxes.
inline void NFeCompraGovernamental(TNFe& nfe) {
    Cabecalho(nfe, 55);
    // A final consumer purchase by a municipality, with a 10% reducer. Its single item takes the
    // ordinary IBS/CBS group plus the government composition, and the IBS/CBS total base is that
    // item's base of 10.
    nfe.Ide.indFinal = TpcnConsumidorFinal::cfConsumidorFinal;
    nfe.Ide.gCompraGov.tpEnteGov = TtpEnteGov::tcgMunicipios;
    nfe.Ide.gCompraGov.pRedutor = 10;
    nfe.Ide.gCompraGov.tpOperGov = TtpOperGov::togFornecimento;
    Destinatario(nfe, "PREFEITURA TESTE");
    TDetCollectionItem& det = Item(nfe, "MATERIAL DE ESCRITORIO");
    det.Imposto.ICMS.CST = TCSTIcms::cst00;
    det.Imposto.ICMS.vBC = M(10);
    det.Imposto.ICMS.pICMS = M(18);
    det.Imposto.ICMS.vICMS = M(1.8);
    det.Imposto.PIS.CST = TCSTPis::pis07;
    det.Imposto.COFINS.CST = TCSTCofins::cof07;
    TIBSCBS& g = det.Imposto.IBSCBS;
    IbsCbsComum(g, TCSTIBSCBS::cst000);
    TgTribCompraGov& gov = g.gIBSCBS.gTribCompraGov;
    gov.pAliqIBSUF = 0.1;
    gov.vTribIBSUF = 0.01;
    gov.pAliqIBSMun = 0.05;
    gov.vTribIBSMun = 0.01;
    gov.pAliqCBS = 0.9;
    gov.vTribCBS = 0.09;
    nfe.Total.IBSCBSTot.vBCIBSCBS = 10;
}

}  // namespace notas
