// A note written, read back and written again: our own notes give the same bytes, and notes
// written by other programs keep every value the reader reads, but for what the writer
// changes on purpose, listed here case by case.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "nfe/nfce_assinada.h"
#include "nfe/reader/conferencia.h"
#include "nfe/reader/nfe_xml_reader.h"
#include "nfe/writer/escrita_teste.h"
#include "nfe/writer/notas_sinteticas.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

using namespace nfe::nota;
using escrita_teste::Linhas;

void Ler(const std::string& xml, TNFe& nfe) {
    TNFeXmlReader leitor(&nfe);
    leitor.Arquivo(xml);
    leitor.LerXml();
}

std::vector<std::string> Ordenadas(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

void NFCe5(TNFe& nfe) { notas::NFCe(nfe, 5); }
void NFe1(TNFe& nfe) { notas::UmItem(nfe, 55); }

// The 3-item NFC-e signed, given its QR code and authorised: the nfeProc envelope with the
// protocol written from the record.
void NFCeAutorizada(TNFe& nfe) {
    notas::NFCe(nfe, 3);
    nfe.signature.URI = "#NFe35250611222333000181650010000001231123456786";
    nfe.signature.DigestValue = "x1qqSJlo6GsBaI7zp6dlNhu3pz8=";
    nfe.signature.SignatureValue = "c2lnbmF0dXJl";
    nfe.signature.X509Certificate = "Y2VydGlmaWNhdGU=";
    nfe.infNFeSupl.qrCode = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=x|2|2|1|ABC";
    nfe.infNFeSupl.urlChave = "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta";
    nfe.procNFe.chNFe(escrita_teste::Escrever(nfe).chave).tpAmb(TIbiraTipoAmbiente::taHomologacao);
    nfe.procNFe.verAplic("SP_NFCE_PL_009_V400");
    nfe.procNFe.dhRecbto(plat::EncodeDateTime(2025, 6, 10, 10, 21, 0, 0)).dhRecbtoFuso("-02:00");
    nfe.procNFe.nProt("135250000000001").digVal("x1qqSJlo6GsBaI7zp6dlNhu3pz8=").cStat(100);
    nfe.procNFe.xMotivo("Autorizado o uso da NF-e");
}

}  // namespace

// Write, read, write: the same bytes, for every synthetic note (between them every tax group
// and every IBS/CBS sub-group), also inside the authorised envelope.
TEST(Reescrita, WriteReadWriteGivesTheSameBytes) {
    const notas::FusoFixo fuso;
    struct Caso {
        const char* nome;
        void (*preencher)(TNFe&);
    } casos[] = {
        {"NFC-e de 5 itens", NFCe5},
        {"NF-e de um item", NFe1},
        {"NFC-e do Simples Nacional", notas::NFCeSimples},
        {"NF-e do regime normal", notas::NFeNormal},
        {"NF-e de compra governamental", notas::NFeCompraGovernamental},
        {"NFC-e autorizada", NFCeAutorizada},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TNFe original;
        caso.preencher(original);
        const auto primeira = escrita_teste::Escrever(original);
        EXPECT_TRUE(primeira.alertas.empty()) << Linhas(primeira.alertas);

        TNFe lida;
        Ler(primeira.xml, lida);
        const auto segunda = escrita_teste::Escrever(lida);
        EXPECT_EQ(segunda.xml, primeira.xml);
        EXPECT_EQ(segunda.chave, primeira.chave);
        EXPECT_TRUE(segunda.alertas.empty()) << Linhas(segunda.alertas);
        // and the text read holds every value the writer wrote
        const auto r = testing_nfe::ConferirNota(primeira.xml, lida);
        EXPECT_TRUE(r.divergencias.empty()) << Linhas(r.divergencias);
        EXPECT_TRUE(r.semLinha.empty()) << Linhas(r.semLinha);
    }
}

// A note written by another program (other decimals, offsets other than -03:00, optional
// groups present, protocols with their own texts), read and written with the accents kept.
// The independent checker compares the written text with the model it was written from, and
// the original text with the model read back from the written one: what differs is what the
// writer changes on purpose or cannot keep, listed case by case.
TEST(Reescrita, NotesOfOtherProgramsKeepEveryValueTheReaderReads) {
    const notas::FusoFixo fuso("-03:00");
    const std::string dest = "' / 'NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL'";
    struct Caso {
        const char* arquivo;
        std::vector<std::string> escritas;  // written text / model written from
        std::vector<std::string> mudancas;  // original text / model read back
        std::function<std::string(std::string)> alterar = {};
    } casos[] = {
        // homologation NFC-e: the first item's description
        {"nfce.xml",
         {},
         {"/NFe/infNFe/det/prod/xProd: 'REFRIGERANTE LATA 350ML' / 'NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - "
          "SEM VALOR FISCAL'"}},
        // items numbered by position; an empty GTIN of a 4.00 note is "SEM GTIN"
        {"nfce.xml",
         {},
         {"/NFe/infNFe/det/@nItem: '7' / 1", "/NFe/infNFe/det/prod/cEAN: '' / 'SEM GTIN'",
          "/NFe/infNFe/det/prod/xProd: 'REFRIGERANTE LATA 350ML' / 'NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - "
          "SEM VALOR FISCAL'"},
         [](std::string t) {
             t = plat::ReplaceAll(t, "<det nItem=\"1\">", "<det nItem=\"7\">");
             return plat::ReplaceAll(t, "<cEAN>SEM GTIN</cEAN>", "<cEAN></cEAN>");
         }},
        // an item's CSOSN while the issuer is of the normal regime (CRT 3): the group follows
        // the regime, so no group is written for it (an alert says so)
        {"nfce_proc_v400.xml", {}, {"/NFe/infNFe/det/imposto/ICMS/ICMSSN102/CSOSN: '102' / "}},
        // homologation NF-e: the recipient's name; the gas shares of a fuel that is no LPG,
        // the zero exemption of a partition with its reason, and the technical person's code,
        // which comes from the configuration and not from the note
        {"nfe_icms_v400.xml",
         {},
         {"/NFe/infNFe/dest/xNome: 'INDUSTRIA DESTINO S A" + dest, "/NFe/infNFe/det/prod/comb/pGLP: '10' / 0",
          "/NFe/infNFe/det/prod/comb/pGNn: '20' / 0", "/NFe/infNFe/det/prod/comb/pGNi: '30' / 0",
          "/NFe/infNFe/det/imposto/ICMS/ICMSPart/motDesICMS: '9' / ",
          "/NFe/infNFe/det/imposto/ICMS/ICMSPart/indDeduzDeson: '0' / ",
          "/NFe/infNFe/infRespTec/idCSRT: '01' / 0",
          "/NFe/infNFe/infRespTec/hashCSRT: 'aWQtY3NydC1oYXNoLTIwLWJ5dGVz' / ''"}},
        // the state registration in digits
        {"nfe_simples_proc_v400.xml",
         {"/NFe/infNFe/emit/IE: '032141840' / '0321418-40'"},
         {"/NFe/infNFe/emit/IE: '0321418-40' / '032141840'"}},
        // homologation NF-e whose name the file had escaped twice; the tax-reform amounts
        // in the layout's two decimals; a debit-note type in a normal note; a donation
        // indicator of 0, which the layout does not have
        {"nfe_servico_reforma_procNFe.xml",
         {"/NFe/infNFe/det/imposto/IBSCBS/gIBSCBS/gIBSMun/gDif/vDif: '0.00' / 0.002500",
          "/NFe/infNFe/det/imposto/IBSCBS/gIBSCBS/gIBSMun/vIBSMun: '0.04' / 0.045000",
          "/NFe/infNFe/det/imposto/IBSCBS/gIBSCBS/vIBS: '0.13' / 0.125000",
          "/NFe/infNFe/det/imposto/IBSCBS/gIBSCBS/gCBS/gDif/vDif: '0.01' / 0.009000",
          "/NFe/infNFe/total/IBSCBSTot/gIBS/gIBSMun/vDif: '0.00' / 0.002500",
          "/NFe/infNFe/total/IBSCBSTot/gIBS/gIBSMun/vIBSMun: '0.04' / 0.045000",
          "/NFe/infNFe/total/IBSCBSTot/gIBS/vIBS: '0.13' / 0.125000",
          "/NFe/infNFe/total/IBSCBSTot/gCBS/vDif: '0.01' / 0.009000"},
         {"/NFe/infNFe/dest/xNome: 'JOSE &amp; FILHOS" + dest, "/NFe/infNFe/ide/tpNFDebito: '01' / ",
          "/NFe/infNFe/det/imposto/IBSCBS/indDoacao: '0' / ",
          "/NFe/infNFe/det/imposto/IBSCBS/gIBSCBS/gIBSMun/gDif/vDif: '0.0025' / 0.000000",
          "/NFe/infNFe/det/imposto/IBSCBS/gIBSCBS/gIBSMun/vIBSMun: '0.045' / 0.040000",
          "/NFe/infNFe/det/imposto/IBSCBS/gIBSCBS/vIBS: '0.125' / 0.130000",
          "/NFe/infNFe/det/imposto/IBSCBS/gIBSCBS/gCBS/gDif/vDif: '0.009' / 0.010000",
          "/NFe/infNFe/total/IBSCBSTot/gIBS/gIBSMun/vDif: '0.0025' / 0.000000",
          "/NFe/infNFe/total/IBSCBSTot/gIBS/gIBSMun/vIBSMun: '0.045' / 0.040000",
          "/NFe/infNFe/total/IBSCBSTot/gIBS/vIBS: '0.125' / 0.130000",
          "/NFe/infNFe/total/IBSCBSTot/gCBS/vDif: '0.009' / 0.010000"}},
        // homologation NF-e; the payments of an NF-e, which layout 3.10 has only for the NFC-e
        {"nfe_v310.xml",
         {},
         {"/NFe/infNFe/dest/xNome: 'COMPRADOR ESTRANGEIRO" + dest, "/NFe/infNFe/pag: item 1 não lido",
          "/NFe/infNFe/pag: item 2 não lido", "/NFe/infNFe/pag: item 3 não lido"}},
        // no recipient: layout 2.00 requires the group, written empty with zeros for the CNPJ
        {"nfe_v200.xml", {"/NFe/infNFe/dest/CNPJ: '00000000000000' / ''"}, {}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.arquivo);
        std::string original = plat::ReadFileBytes(testing_nfe::FixturePath(caso.arquivo));
        if (caso.alterar) original = caso.alterar(original);
        TNFe lida;
        Ler(original, lida);
        const TNFe antes = lida;
        const auto escrita = escrita_teste::Escrever(lida, [](TNFeXmlWriter& w) { w.Opcoes().RetirarAcentos(false); });
        EXPECT_EQ(escrita.chave, antes.infNFe.ID.substr(3));

        // the written text says what the model holds (the writer's changes made in it)
        const auto doModelo = testing_nfe::ConferirNota(escrita.xml, lida);
        EXPECT_EQ(Ordenadas(doModelo.divergencias), Ordenadas(caso.escritas)) << Linhas(doModelo.divergencias);
        // and the original's values come back from it
        TNFe relida;
        Ler(escrita.xml, relida);
        const auto r = testing_nfe::ConferirNota(original, relida);
        EXPECT_EQ(Ordenadas(r.divergencias), Ordenadas(caso.mudancas)) << Linhas(r.divergencias);
        EXPECT_TRUE(r.semLinha.empty()) << Linhas(r.semLinha);
        EXPECT_GT(r.conferidos, 50);
        // the protocol as the authority wrote it
        EXPECT_EQ(relida.procNFe.XML_prot(), antes.procNFe.XML_prot());
    }
}
