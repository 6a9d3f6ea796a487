// The cases of the code tables that the readers and writers rely on, through the typed API.
#include <gtest/gtest.h>

#include "nfe/codes/codes.h"

namespace {

// ok starts opposite to the expected flag, so a reader that never writes ok fails the second
// check.
template <class E>
void Read(E (*fn)(bool&, std::string_view), std::string_view text, E want, bool wantOk) {
    bool ok = !wantOk;
    EXPECT_EQ(fn(ok, text), want) << '"' << text << '"';
    EXPECT_EQ(ok, wantOk) << '"' << text << '"';
}

// Any exception type other than EIbiraException escapes and fails the test, and returning normally
// is reported as a failure.
template <class E>
void Raises(E (*fn)(std::string_view), std::string_view text, const std::string& message) {
    try {
        fn(text);
        ADD_FAILURE() << "no error for \"" << text << '"';
    } catch (const EIbiraException& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

// The ordinal the tables use for "not set". Cast to an enum, it gives a value outside the declared
// names, as DeclaredValues shows.
constexpr auto kNaoInformado = 255;

TEST(CodeTables, LookupReadings) {
    Read(StrToTpAmb, "2", TIbiraTipoAmbiente::taHomologacao, true);
    // A text that is not held reads as the first row's value with ok false. "02" is not "2",
    // because the whole text must match.
    Read(StrToTpAmb, "", TIbiraTipoAmbiente::taProducao, false);
    Read(StrToTpAmb, "02", TIbiraTipoAmbiente::taProducao, false);
    Read(StrToTpAmb, "x", TIbiraTipoAmbiente::taProducao, false);
    // RTISSNenhum is both the fallback for "7" and the match for "0", so only ok tells the two
    // apart.
    Read(StrToRegTribISSQN, "7", TRegTribISSQN::RTISSNenhum, false);
    Read(StrToRegTribISSQN, "0", TRegTribISSQN::RTISSNenhum, true);
    Read(StrToCSTPIS, "", TCSTPis::pis01, false);
    // The empty text can itself be a held code, as here, reading oeVazio with ok true.
    Read(StrToOrig, "", TOrigemMercadoria::oeVazio, true);
    Read(StrToOrig, "X", TOrigemMercadoria::oeNacional, false);
    // Letter case is ignored, so "sn" matches.
    Read(StrToCSTICMS, "sn", TCSTIcms::cstICMSSN, true);
    Read(StrToCSTICMS, "91", TCSTIcms::cstICMSOutraUF, true);
    // "90" reads cst90, while cstICMSOutraUF writes "90" in Writings, so the reading and writing
    // tables of one enum need not be inverses.
    Read(StrToCSTICMS, "90", TCSTIcms::cst90, true);
    Read(StrToCSTICMS, "10", TCSTIcms::cst10, true);
    Read(StrToCSTICMS, "20PART", TCSTIcms::cstPart20, true);
    Read(StrToCSTICMS, "01", TCSTIcms::cstVazio, false);
    Read(StrToIndicadorEx, "0", TIndicadorEx::tieNao, true);
    // Both the empty text and "3" read crtRegimeNormal with ok true, while "5" falls back to the
    // same value with ok false.
    Read(StrToCRT, "", TpcnCRT::crtRegimeNormal, true);
    Read(StrToCRT, "3", TpcnCRT::crtRegimeNormal, true);
    Read(StrToCRT, "5", TpcnCRT::crtRegimeNormal, false);
    Read(StrToIndTot, "2", TpcnIndicadorTotal::itNaoSomaTotalNFe, false);
    // For these enums, the empty text reads as the not-set value 255.
    Read(StrToTBand, "", static_cast<TpcnBandeiraCartao>(kNaoInformado), true);
    Read(StrToTBand, "99", TpcnBandeiraCartao::bcOutros, true);
    Read(StrToTBand, "28", TpcnBandeiraCartao::bcVisa, false);
    Read(StrToModBCST, "", static_cast<TpcnDeterminacaoBaseIcmsST>(kNaoInformado), true);
    Read(StrToMotDesICMS, "13", TpcnMotivoDesoneracaoICMS::mdiTaxi, false);
    Read(StrToIndEscala, "s", TpcnIndEscala::ieRelevante, true);
    Read(StrToISSQNcSitTrib, "i", TpcnISSQNcSitTrib::ISSQNcSitTribISENTA, true);
    Read(StrToTPag, "91", TpcnFormaPagamento::fpPagamentoPosterior, true);
    Read(StrToIndPag, "7", TpcnIndicadorPagamento::ipVista, false);
    // The service name matches without case. "RecepcaoEvento" reads LayNFeEventoAN, even though
    // LayNFeCCe also writes that name. A suffix such as "4" is not matched.
    Read(ServicoToLayOut, "nfeautorizacao", TLayOut::LayNfeAutorizacao, true);
    Read(ServicoToLayOut, "RecepcaoEvento", TLayOut::LayNFeEventoAN, true);
    Read(ServicoToLayOut, "NfeAutorizacao4", TLayOut::LayNfeRecepcao, false);
    Read(StrToModeloDF, "59", TpcnModeloDF::moNFe, false);
    Read(StrToTpEventoNFe, "110112", TIbiraTipoEvento::teCancSubst, true);
    Read(StrToTpEventoNFe, "110111", TIbiraTipoEvento::teCancelamento, true);
    // An unknown event code falls back to teNaoMapeado with ok false, while its own code "-99999"
    // reads it with ok true.
    Read(StrToTpEventoNFe, "110113", TIbiraTipoEvento::teNaoMapeado, false);
    Read(StrToTpEventoNFe, "-99999", TIbiraTipoEvento::teNaoMapeado, true);
}

// Exact readers match the whole text with case, and the message repeats the text as given, so a
// leading space shows as two spaces after the colon.
TEST(CodeTables, ExactReadings) {
    EXPECT_EQ(StrToTipoAmbiente("1"), TIbiraTipoAmbiente::taProducao);
    Raises(StrToTipoAmbiente, "01", "Valor string inválido para TIbiraTipoAmbiente: 01");
    EXPECT_EQ(StrToTpNFDebito(""), TtpNFDebito::tdNenhum);
    Raises(StrToTpNFDebito, "1", "Valor string inválido para TtpNFDebito: 1");
    EXPECT_EQ(StrToCSTIBSCBS("000"), TCSTIBSCBS::cst000);
    Raises(StrToCSTIBSCBS, "00", "Valor string inválido para TCSTIBSCBS: 00");
    Raises(StrToCSTIBSCBS, " 000", "Valor string inválido para TCSTIBSCBS:  000");
    EXPECT_EQ(StrToTpCredPresIBSZFM("0"), TTpCredPresIBSZFM::tcpSemCredito);
    // The empty text is a valid code for some enums, such as tcpNenhum here, and an error for
    // others in the next lines.
    EXPECT_EQ(StrToTpCredPresIBSZFM(""), TTpCredPresIBSZFM::tcpNenhum);
    Raises(StrToTpALCZFMCBS, "", "Valor string inválido para TtpALCZFMCBS: ");
    EXPECT_EQ(StrToIndAceitacao("1"), TIndAceitacao::iaAceite);
    Raises(StrToIndAceitacao, "", "Valor string inválido para TIndAceitacao: ");
    EXPECT_EQ(StrToIndPag(""), TpcnIndicadorPagamento::ipNenhum);
    Raises(StrToIndPag, "3", "Valor string inválido para TpcnIndicadorPagamento: 3");
    EXPECT_EQ(StrToTpGuia(""), TtpGuia::tpgNenhum);
    Raises(StrToTpGuia, "8", "Valor string inválido para TtpGuia: 8");
    Raises(StrToCCredPres, "1", "Valor string inválido para TcCredPres: 1");
}

TEST(CodeTables, Writings) {
    // Several values share a text: cstICMSOutraUF writes "90", csosn300 writes group "102", and
    // teEncerramento writes the same "110112" as teCancSubst. Values such as
    // teInsucessoEntregaNFe, the not-set 255 and the state codes 0, 91 and 99 write empty text.
    struct Case {
        std::string got, want;
    } cases[] = {
        {CSTICMSToStr(TCSTIcms::cst01), "01"},
        {CSTICMSToStr(TCSTIcms::cstICMSOutraUF), "90"},
        {CSTICMSToStr(TCSTIcms::cstPart20), "20"},
        {IndicadorExToStr(TIndicadorEx::tieNenhum), ""},
        {CSOSNToGrupoICMSSN(TCSOSNIcms::csosn300), "102"},
        {CSOSNToGrupoICMSSN(TCSOSNIcms::csosn203), "202"},
        {CSOSNToGrupoICMSSN(TCSOSNIcms::csosnVazio), ""},
        {TpEnteGovToStr(TtpEnteGov::tcgNenhum), ""},
        {TpEnteGovToStr(TtpEnteGov::tcgComiteGestorIBS), "6"},
        {CCredPresToStr(TcCredPres::cp13), "13"},
        {CRTToStr(TpcnCRT::crtRegimeNormal), "3"},
        {IndTotToStr(TpcnIndicadorTotal::itSomaTotalNFe), "1"},
        {TBandToStr(static_cast<TpcnBandeiraCartao>(kNaoInformado)), ""},
        {MotDesICMSToStr(static_cast<TpcnMotivoDesoneracaoICMS>(kNaoInformado)), ""},
        {TPagToStr(TpcnFormaPagamento::fpSemPagamento), "90"},
        {TpAmbToStr(TIbiraTipoAmbiente::taHomologacao), "2"},
        {IndProcToDescrStr(TpcnIndicadorProcesso::ipJusticaFederal), "JUSTIÇA FEDERAL"},
        {LayOutToServico(TLayOut::LayURLConsultaNFCe), ""},
        {LayOutToServico(TLayOut::LayNFeCCe), "RecepcaoEvento"},
        {SchemaEventoToStr(TSchemaNFe::schEnvCCe), "e110110"},
        {SchemaEventoToStr(TSchemaNFe::schNfe), ""},
        {SchemaNFeToStr(TSchemaNFe::schNfe), "Nfe"},
        {SchemaNFeToStr(TSchemaNFe::schconsSitNFe), "consSitNFe"},
        {SchemaNFeToStr(TSchemaNFe::schretEnviNFe), "retEnviNFe"},
        {SchemaNFeToStr(TSchemaNFe::schErro), "Erro"},
        {ModeloDFToPrefixo(TpcnModeloDF::moNFCe), "NFCe"},
        {ModeloDFToPrefixo(TpcnModeloDF::moNFe), "NFe"},
        {VersaoDFToStr(TpcnVersaoDF::ve310), "3.10"},
        {TpEventoToStr(TIbiraTipoEvento::teNaoMapeado), "-99999"},
        {TpEventoToStr(TIbiraTipoEvento::teCCe), "110110"},
        {TpEventoToStr(TIbiraTipoEvento::teCancSubst), "110112"},
        {TpEventoToStr(TIbiraTipoEvento::teEncerramento), "110112"},
        {TpEventoToStr(TIbiraTipoEvento::teCTeAutorizado), "000000"},
        {TpEventoToNome(TIbiraTipoEvento::teCancSubst), "CancelamentoPorSubstituicao"},
        {TpEventoToNome(TIbiraTipoEvento::teInsucessoEntregaNFe), ""},
        {TpEventoToNome(TIbiraTipoEvento::teCCe), "CCe"},
        {TpEventoToNome(TIbiraTipoEvento::teautorizadoServMultimodal), "AutorizadoServMultimodal"},
        {CodUFToUF(35), "SP"},
        {CodUFToUF(43), "RS"},
        {CodUFToUF(12), "AC"},
        {CodUFToUF(53), "DF"},
        {CodUFToUF(0), ""},
        {CodUFToUF(91), ""},
        {CodUFToUF(99), ""},
    };
    // Each text is produced when the array is built, and all are compared afterwards.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    EXPECT_EQ(LayOutToSchema(TLayOut::LayNFeCCe), TSchemaNFe::schenvEvento);
    EXPECT_EQ(LayOutToSchema(TLayOut::LayNFeURLQRCode), TSchemaNFe::schErro);
    // The doubles are compared exactly, so the converter must yield the same double as the literal
    // 3.10.
    EXPECT_EQ(VersaoDFToDbl(TpcnVersaoDF::ve310), 3.10);
    EXPECT_EQ(VersaoQrCodeToDbl(TpcnVersaoQrCode::veqr200), 2.0);
}

// The cases expect the highest version not above the number: 4.01 reads ve400, 3.0999 reads ve300,
// and anything under 3.00, 0 included, reads ve200, each with ok true.
TEST(CodeTables, LayoutVersionOfANumber) {
    const struct {
        double number;
        TpcnVersaoDF want;
    } cases[] = {{4.00, TpcnVersaoDF::ve400}, {4.01, TpcnVersaoDF::ve400}, {3.10, TpcnVersaoDF::ve310},
                 {3.0999, TpcnVersaoDF::ve300}, {3.00, TpcnVersaoDF::ve300}, {2.99, TpcnVersaoDF::ve200},
                 {0, TpcnVersaoDF::ve200}};
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(DblToVersaoDF(ok, c.number), c.want) << c.number;
        EXPECT_TRUE(ok);
    }
}

// The cases expect names to match without case, with or without the sch prefix, and with a
// trailing _v…xsd part ignored.
TEST(CodeTables, DistributedSchemaByName) {
    EXPECT_EQ(StrToSchemaDFe("resNFe_v1.01.xsd"), TSchemaDFe::schresNFe);
    EXPECT_EQ(StrToSchemaDFe("procEventoNFe"), TSchemaDFe::schprocEventoNFe);
    EXPECT_EQ(StrToSchemaDFe("schprocnfe"), TSchemaDFe::schprocNFe);
    EXPECT_EQ(StrToSchemaDFe("procCTeSimp_v4.00.xsd"), TSchemaDFe::schprocCTeSimp);
    // Failures throw plat::Exception, not EIbiraException. The quoted name is the text with sch
    // put in front, cut at an underscore: "SCHresNFe" gives "schSCHresNFe", and both "" and "_x"
    // give "sch".
    for (const auto& [text, name] : {std::pair{"SCHresNFe", "schSCHresNFe"}, {"", "sch"}, {"_x", "sch"}}) {
        try {
            StrToSchemaDFe(text);
            ADD_FAILURE() << text;
        } catch (const plat::Exception& e) {
            EXPECT_EQ(e.Message(), std::string("\"") + name + "\" não é um valor TSchemaDFe válido.");
        }
    }
}

TEST(CodeTables, DeclaredValues) {
    EXPECT_EQ(nfecodes::EnumInfo<TIbiraTipoEvento>::names.size(), 96u);
    EXPECT_EQ(nfecodes::EnumInfo<TCSTIcms>::names.size(), 34u);
    EXPECT_EQ(nfecodes::EnumInfo<TSchemaNFe>::names.size(), 50u);
    EXPECT_EQ(nfecodes::EnumInfo<TLayOut>::names.size(), 20u);
    EXPECT_EQ(nfecodes::EnumInfo<TCSTPis>::names.size(), 33u);
    EXPECT_EQ(nfecodes::EnumInfo<TIbiraTipoCampo>::names.size(), 26u);
    EXPECT_EQ(nfecodes::NomeValor(TpcnBandeiraCartao::bcElo), "bcElo");
    // 255 is not a declared name, so NomeValor gives empty text.
    EXPECT_EQ(nfecodes::NomeValor(static_cast<TpcnBandeiraCartao>(kNaoInformado)), "");
}

// Reads any text as teGTV with ok true, so a call reaching it shows in the result.
TIbiraTipoEvento Outro(bool& ok, std::string_view) {
    ok = true;
    return TIbiraTipoEvento::teGTV;
}

TEST(CodeTables, EventConverterRegistry) {
    // The NF-e converter is there before anyone registers anything.
    for (const char* name : {"NFe", "nfe", "Nfe", "NFE"}) {
        bool ok = false;
        EXPECT_EQ(StrToTpEventoDFe(ok, "110112", name), TIbiraTipoEvento::teCancSubst) << name;
        EXPECT_TRUE(ok);
    }
    RegistrarStrToTpEventoDFe(Outro, "nfe");  // a later registration of a name changes nothing
    bool ok = false;
    // "110113" still goes to the built-in reader, which does not hold it; had Outro answered, the
    // result would be teGTV with ok true.
    EXPECT_EQ(StrToTpEventoDFe(ok, "110113", "NFe"), TIbiraTipoEvento::teNaoMapeado);
    EXPECT_FALSE(ok);

    // A name with no registered converter returns teNaoMapeado and leaves ok as it was.
    bool untouched = true;
    EXPECT_EQ(StrToTpEventoDFe(untouched, "110110", "CTe"), TIbiraTipoEvento::teNaoMapeado);
    EXPECT_TRUE(untouched);

    // A new name is accepted and then found without case, so "mdfe" reaches Outro.
    RegistrarStrToTpEventoDFe(Outro, "MDFe");
    ok = false;
    EXPECT_EQ(StrToTpEventoDFe(ok, "110110", "mdfe"), TIbiraTipoEvento::teGTV);
    EXPECT_TRUE(ok);
}

}  // namespace
