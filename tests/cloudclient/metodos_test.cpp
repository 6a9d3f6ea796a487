/*
 * Unit tests of the model classes' own methods, with no service involved. They cover the defaults
 * each constructor sets, the item and payment lists with their last-element accessors and deep
 * copies, and the change calculation in four-decimal currency. They also cover the Add helpers
 * that skip blank or repeated keys, a logo read from a file, token expiry, period and
 * register-status predicates, time parsing and text trimming. Only the logo test touches the disk,
 * through a scratch folder.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "cloudclient/models/modelos.h"
#include "platform/datetime.h"
#include "platform/scratch_folder.h"
#include "platform/base64.h"
#include "platform/exception.h"
#include "platform/files.h"

using namespace vq;

// Each expectation pins the value a freshly built model holds before any setter runs; an account
// also starts with emitir false.
TEST(ModelosMetodos, ConstructorsSetTheServiceDefaults) {
    TVelquarineModeloConta conta;
    EXPECT_EQ(conta.ambiente(), TVQAmbiente::taHomologacao);
    EXPECT_EQ(conta.situacaoRP(), TVQSituacaoRP::srNormal);
    EXPECT_FALSE(conta.emitir());
    EXPECT_EQ(TVelquarineModeloPagamento().forma(), TVQFormaPagamento::fpDinheiro);
    EXPECT_EQ(TVelquarineModeloPagamento().tipoIntegracao(), TVQTipoIntegracaoPagamento::tipNull);
    EXPECT_EQ(TVelquarineModeloEmpresa().regime(), TVQRegime::rRegimeNormal);
    EXPECT_EQ(TVelquarineModeloDestinatario().indicadorIE(), TVQIndicadorIE::ieNaoContribuinte);
    EXPECT_EQ(TVelquarineModeloPAFDAVD4().tipoAlteracao(), TVQTipoAlteracao::taInclusao);
    EXPECT_EQ(TVelquarineModeloReinfLancamentoFederal().registro(), TVQReinfRegistro::r4010);
    EXPECT_EQ(TVelquarineModeloNotaEletronica().manifesto().tipo(), TVQSituacaoManifesto::smSemManifesto);
}

TEST(ModelosMetodos, AccountListsAndTheirLastElement) {
    TVelquarineModeloConta conta;
    EXPECT_TRUE(conta.ContaSemItem());
    EXPECT_TRUE(conta.ContaSemLancamento());
    // Active* on an empty list throws std::out_of_range rather than returning a default, so
    // callers must check ContaSemItem or ContaSemLancamento first.
    EXPECT_THROW(conta.ActiveItem(), std::out_of_range);
    EXPECT_THROW(conta.ActivePagamento(), std::out_of_range);
    // AddItem returns the new element by reference so setters chain onto it, and the element added
    // last is what ActiveItem returns.
    conta.AddItem().descricao("a");
    conta.AddItem().descricao("b");
    conta.AddPagamento().valor(10);
    EXPECT_EQ(conta.ActiveItem().descricao(), "b");
    EXPECT_EQ(conta.ActivePagamento().valor(), 10);
    EXPECT_FALSE(conta.ContaSemItem());
    // a copy owns copies
    TVelquarineModeloConta copia = conta;
    copia.ActiveItem().descricao("c");
    EXPECT_EQ(conta.ActiveItem().descricao(), "b");
}

TEST(ModelosMetodos, SaleChangeIsRoundedToFourDecimals) {
    TVelquarineModeloNotaFiscal venda;
    // Raw currency units are ten-thousandths, so 1000000 raw is 100.0000.
    venda.valorTotalNF(plat::Currency::FromRaw(1000000));  // 100
    // On a sale, AddPagamento returns the new element's index rather than a reference: 0 for the
    // first payment, 1 for the second.
    EXPECT_EQ(venda.AddPagamento(), 0);
    // The value has five decimals, but as currency it keeps four, so the change works with
    // 33.3333.
    venda.pagamentos()[0].valor(33.33333);
    EXPECT_EQ(venda.AddPagamento(), 1);
    venda.pagamentos()[1].valor(70);
    // The change is the total minus all payments, so overpaying gives a negative value: raw
    // 1000000 - 333333 - 700000 = -33333.
    venda.CalcularTroco();
    EXPECT_EQ(venda.valorTroco().Raw(), -33333);  // 100 - 33.3333 - 70
    // AddItem on a sale also returns an index, 0 for the first item.
    EXPECT_EQ(venda.AddItem(), 0);
}

TEST(ModelosMetodos, RegisterHelpers) {
    TVelquarineModeloTipoDebCred tipo;
    // A key made only of whitespace is ignored, and AddImposto still returns the register itself
    // for chaining.
    EXPECT_EQ(&tipo.AddImposto(" \t"), &tipo);
    EXPECT_TRUE(tipo.impostos().Empty());
    EXPECT_THROW(tipo.ActiveImposto(), std::out_of_range);
    tipo.AddImposto(" x ");
    // A non-blank key is stored as given, surrounding spaces included.
    EXPECT_EQ(tipo.ActiveImposto()._idImposto(), " x ");

    TVelquarineModeloNFSeParametros p;
    // AddExtra skips a key equal to an existing one once both are trimmed and compared ignoring
    // case, and it skips a blank key. The first value wins and keeps its original spelling.
    p.AddExtra(" Cor ", "azul").AddExtra("cor", "verde").AddExtra("  ", "x");
    ASSERT_EQ(p.extras().Count(), 1);
    EXPECT_EQ(p.extras()[0].chave(), " Cor ");
    EXPECT_EQ(p.extras()[0].valor(), "azul");

    testing_tmp::ScratchFolder dir;
    // A path to a file that does not exist leaves the logo empty instead of throwing.
    p.SetLogotipo(dir / "nao.png");
    EXPECT_EQ(p.GetLogotipo(), "");
    plat::WriteFileAtomic(dir / "logo.png", "PNG");
    p.SetLogotipo(dir / "logo.png");
    // GetLogotipo returns the file's bytes Base64-encoded.
    EXPECT_EQ(p.GetLogotipo(), plat::Base64Encode("PNG"));

    TVelquarineModeloRegraFiscal regra;
    regra.AddCreditoPresumido("C1", 2.5);
    EXPECT_EQ(regra.creditosPresumidos()[0].percentual(), 2.5);

    TVelquarineModeloEmail email;
    email.AddDestinatario("a@b.com", "A").AddDestinatarioCc("c@d.com", "C").AddDestinatarioBcc("e@f.com", "E");
    EXPECT_EQ(email.destinatarios()[0].email(), "a@b.com");
    EXPECT_EQ(email.destinatariosCc()[0].nome(), "C");
    EXPECT_EQ(email.destinatariosBcc().Count(), 1);

    TVelquarineModeloNotaEletronicaConferencia conf;
    // The item's fields are passed positionally; only the item number and the checked unit are
    // verified here.
    conf.AddItem(2, plat::Currency::FromRaw(15000), "UN", plat::EncodeDate(2025, 1, 2), "ok");
    EXPECT_EQ(conf.itens()[0].numeroItem(), 2);
    EXPECT_EQ(conf.itens()[0].unidadeConferida(), "UN");
}

TEST(ModelosMetodos, NoteXmlAsAFileModel) {
    TVelquarineModeloNotaEletronica nota;
    // Without XML content there is no file model, only a null pointer.
    EXPECT_EQ(nota.XmlDestinatario(), nullptr);
    nota.chaveEletronica("3524").xmlContent("PD94bWw=");
    // Once content is set, the file model is named after the electronic key and holds the Base64
    // text, which decode turns back into bytes.
    const auto arquivo = nota.XmlDestinatario();
    ASSERT_NE(arquivo, nullptr);
    EXPECT_EQ(arquivo->fileName(), "3524");
    EXPECT_EQ(arquivo->decode(), "<?xml");
}

TEST(ModelosMetodos, TokenAndPeriods) {
    TVelquarineModeloToken token;
    token.expirationDate(plat::EncodeDateTime(2024, 3, 5, 14, 0, 0, 0));
    // Expired is true from the expiration instant on: one millisecond before is still valid, the
    // exact instant is already expired.
    EXPECT_FALSE(token.Expired(plat::EncodeDateTime(2024, 3, 5, 13, 59, 59, 999)));
    EXPECT_TRUE(token.Expired(plat::EncodeDateTime(2024, 3, 5, 14, 0, 0, 0)));

    TVelquarineModeloReinfFechamentoPeriodo f;
    f.data(plat::EncodeDate(2024, 11, 30));
    // Ano and Mes are read off the stored closing date.
    EXPECT_EQ(f.Ano(), 2024);
    EXPECT_EQ(f.Mes(), 11);
    TVelquarineModeloReinfTransmissao t;
    // Setters chain, and each predicate compares one register's stored situation; R2010, never
    // set, does not count as transmitted.
    t.situacaoR2055(TVQReinfSituacaoTransmissao::stTransmitido).situacaoR4010(TVQReinfSituacaoTransmissao::stEmProcessamento);
    EXPECT_TRUE(t.R2055Transmitido());
    EXPECT_FALSE(t.R2055EmProcessamento());
    EXPECT_TRUE(t.R4010EmProcessamento());
    EXPECT_FALSE(t.R2010Transmitido());

    TVelquarineModeloPAFDAVD4 d4;
    d4.dataAlteracao(plat::EncodeDateTime(2024, 3, 5, 8, 0, 0, 0));
    // A blank time leaves dataAlteracao untouched; a given time replaces only its time part,
    // keeping the date.
    d4.horaAlteracao("  ");
    EXPECT_EQ(d4.dataAlteracao(), plat::EncodeDateTime(2024, 3, 5, 8, 0, 0, 0));
    d4.horaAlteracao("1a:30");
    EXPECT_EQ(d4.dataAlteracao(), plat::EncodeDateTime(2024, 3, 5, 0, 30, 0, 0));
    // An hour out of range throws EConvertError.
    EXPECT_THROW(d4.horaAlteracao("25:00:00"), plat::EConvertError);

    TVelquarineModeloPessoa p;
    // The setter trims spaces, tabs and line breaks on both sides and keeps inner punctuation.
    p.inscricaoEstadual("\t 12.345 \r\n");
    EXPECT_EQ(p.inscricaoEstadual(), "12.345");
}
