// Step 1 end to end: the demonstration month's pending contingency notes, the loopback tax
// authority over mutual TLS, the SQLite local store, the outbox and the dead messages, then
// the point-of-sale key correction on the demonstration point-of-sale file.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/data/nota_eletronica.h"
#include "app/services/comum/xml_autorizado.h"
#include "app/services/transmitir_contingencia/transmitir_contingencia.h"
#include "fakes/codificado.h"
#include "fakes/error_message.h"
#include "passos_support.h"
#include "platform/base64.h"
#include "platform/db/sqlite.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "pos/importar_vendas.h"
#include "sefaz/security/dfe_ssl.h"
#include "sefaz/security_support.h"

using testing_app::DemoProgram;
using testing_app::ProgramaPassos;

namespace {

struct Linha {
    double numero = 0;
    std::string chave, contingencia, situacao, protocolo, pathXml;
    int32_t status = 0;
};

std::vector<Linha> Notas(const ProgramaPassos& p, const std::string& where) {
    auto q = p.demo.Local()->NewQuery();
    q->Add("select numeroNota, chaveEletronica, chaveContingencia, situacao, status, protocolo, pathXml")
        .Add("from nfce_notaeletronica where zq_id(idEmpresa) = zq_id(:id) and " + where)
        .Add("order by numeroNota")
        .ParamText("id", ProgramaPassos::IdEmpresa());
    std::vector<Linha> linhas;
    for (auto ds = q->Open(); !ds->Eof(); ds->Next())
        linhas.push_back({ds->FieldByName("numeroNota").AsFloat(), ds->FieldByName("chaveEletronica").AsString(),
                          ds->FieldByName("chaveContingencia").AsString(), ds->FieldByName("situacao").AsString(),
                          ds->FieldByName("protocolo").AsString(), ds->FieldByName("pathXml").AsString(),
                          ds->FieldByName("status").AsInteger()});
    return linhas;
}

std::vector<Linha> Pendentes(const ProgramaPassos& p) {
    return Notas(p, "formaEmissao = 'OFFLINE' and situacao in ('CONTINGENCIA', 'ERRO')");
}

Linha NotaNumero(const ProgramaPassos& p, double numero) {
    return Notas(p, plat::Format("numeroNota = %.0f", numero)).at(0);
}

int64_t Contar(const ProgramaPassos& p, const std::string& sql, const std::string& texto = "") {
    auto q = p.demo.Local()->NewQuery();
    q->Add(sql);
    if (!texto.empty()) q->ParamText("t", texto);
    return q->Open()->FieldByIndex(0).AsInt64();
}

std::string ElementoNFe(const std::string& xml) {
    const std::size_t ini = xml.find("<NFe");
    const std::size_t fim = ini == std::string::npos ? ini : xml.find("</NFe>", ini);
    return fim == std::string::npos ? std::string() : xml.substr(ini, fim + 6 - ini);
}

std::string Texto(const std::string& xml, const std::string& tag) {
    const std::size_t a = xml.find("<" + tag + ">");
    const std::size_t b = a == std::string::npos ? a : xml.find("</" + tag + ">", a);
    return b == std::string::npos ? std::string() : xml.substr(a + tag.size() + 2, b - a - tag.size() - 2);
}

std::shared_ptr<IZarpelServiceTransmitirContingencia> Servico(ProgramaPassos& p, const std::string& chave = "") {
    return p.controller->Service()
        ->TransmitirContingencia()
        ->IdEmpresa(plat::UpperUtf8(ProgramaPassos::IdEmpresa()))
        ->Ambiente(taProducao)
        ->DataInicio(plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, 1))
        ->DataFim(plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, 31))
        ->ChaveEletronica(chave);
}

std::shared_ptr<IZarpelServiceImportarVendasKova> CorrecaoKova(ProgramaPassos& p) {
    auto kova = NewServiceImportarVendasKova();
    kova->DAO(p.controller->DAO())->Components(p.controller->Components());
    kova->Empresa(ProgramaPassos::IdEmpresa())
        ->DataInicio(plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, 1))
        ->DataFim(plat::EncodeDate(DemoProgram::kYear, DemoProgram::kMonth, 31));
    return kova;
}

int64_t VendasKova(const ProgramaPassos& p, const std::string& chave) {
    auto q = plat::db::NewSqliteConnection(p.demo.folder / "KOVA_DEMO.sqlite")->NewQuery();
    q->Add("select count(*) from CapaVenda where ChaveSefaz = :c").ParamText("c", chave);
    return q->Open()->FieldByIndex(0).AsInt64();
}

int Autorizacoes(const ProgramaPassos& p) {
    int n = 0;
    for (const auto& r : p.sefaz.Requisicoes())
        if (r.path == fakes::SefazAutorizadora::kCaminhoAutorizacao) ++n;
    return n;
}

// The first company's stored note with another infCpl, signed anew with the company's
// demonstration certificate as the demonstration signs its notes; the offline QR code, which
// carries the signed digest (lower-case hexadecimal in SP) and a hash over it, made anew too.
// The NFe element, no declaration.
// The note of `chave`, signed again by its company with `infCpl` as its additional information
// and, when given, `xNome` as its issuer's name; with `emLinhas`, written as lines: a LF before
// each group of infNFe, signed so (by xmlsec1, with the company's certificate).
std::string ReassinadaComInfCpl(const ProgramaPassos& p, const std::string& chave, const std::string& infCpl,
                                const std::string& xNome = "", bool emLinhas = false) {
    const std::string antiga = ElementoNFe(p.Conteudo(chave).value_or(""));
    const std::size_t ini = antiga.find("<infNFe "), fim = antiga.find("</infNFe>");
    std::string infNFe = antiga.substr(ini, fim + 9 - ini);
    const std::size_t texto = infNFe.find("<infCpl>") + 8;
    infNFe.replace(texto, infNFe.find("</infCpl>") - texto, infCpl);
    if (!xNome.empty()) {
        const std::size_t nome = infNFe.find("<xNome>", infNFe.find("<emit>")) + 7;
        infNFe.replace(nome, infNFe.find("</xNome>", nome) - nome, xNome);
    }
    if (emLinhas)
        for (const char* grupo : {"<ide>", "<emit>", "<det ", "<total>", "<transp>", "<pag>", "<infAdic>", "</infNFe>"})
            infNFe = sectest::Trocado(infNFe, grupo, std::string("\n") + grupo);

    const demo::Company& empresa = demo::Companies()[0];
    const std::string certificado = demo::CertificateFile(p.demo.folder.Path(), empresa);
    const std::string semAssinatura = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + infNFe + "</NFe>";
    std::string nfe;
    if (emLinhas) {
        // the program's signer takes the breaks out of what it signs: xmlsec1 signs them as they stand
        const std::string modelo = MontarTemplateAssinatura(ExtrairURI(semAssinatura, "infNFe", "Id"), true, "", false,
                                                            "", TSSLDgst::dgstSHA1);
        const std::string pasta = fakes::NewScratchFolder("reassinada");
        // (declared UTF-8: xmlsec1 writes the accents as they are)
        plat::WriteFileAtomic(pasta + "modelo.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
                                                        sectest::Trocado(semAssinatura, "</NFe>", modelo + "</NFe>"));
        // the key and the company's own certificate, without the chain the file carries
        for (const char* parte : {"-nocerts", "-clcerts"})
            fakes::RunChecked({"openssl", "pkcs12", "-in", certificado, "-passin", "pass:" + empresa.certificatePassword,
                               "-nodes", parte, "-out", pasta + parte + ".pem"});
        fakes::RunChecked({"xmlsec1", "--sign", "--privkey-pem", pasta + "-nocerts.pem," + pasta + "-clcerts.pem",
                           "--id-attr:Id", sectest::kIdInfNFe, "--output", pasta + "assinada.xml", pasta + "modelo.xml"});
        nfe = ElementoNFe(plat::ReadFileBytes(pasta + "assinada.xml"));
    } else {
        nfe = sectest::NewSsl(certificado, empresa.certificatePassword)->Assinar(semAssinatura, "NFe", "infNFe");
    }

    const std::size_t s = antiga.find("<infNFeSupl>");
    std::string supl = sectest::Trocado(antiga.substr(s, antiga.find("</infNFeSupl>") + 13 - s),
                                        "|" + plat::LowerAscii(sefaz::sec::ToHexUpper(Texto(antiga, "DigestValue"))) + "|",
                                        "|" + plat::LowerAscii(sefaz::sec::ToHexUpper(Texto(nfe, "DigestValue"))) + "|");
    const std::size_t pIni = supl.find("?p=") + 3, hash = supl.rfind('|') + 1;
    supl.replace(hash, supl.find("]]>") - hash,
                 sefaz::sec::ToHexUpper(plat::Sha1(supl.substr(pIni, hash - 1 - pIni) + empresa.csc)));
    return nfe.insert(nfe.find("<Signature"), supl);
}

}  // namespace

TEST(TransmitirContingencia, TransmitsThePendingNotesAndRecordsEachUnderTheKeyTheAuthorityAuthorised) {
    ProgramaPassos p;
    const std::vector<Linha> antes = Pendentes(p);
    ASSERT_EQ(antes.size(), 4u);  // numbers 7, 13, 27 and 33
    int primeiraTentativaOnline = 0;
    std::map<std::string, std::string> enviado;  // contingency key -> the NFe element as stored
    for (const Linha& n : antes) {
        ASSERT_FALSE(n.contingencia.empty());
        if (n.chave != n.contingencia) ++primeiraTentativaOnline;
        const auto xml = p.Conteudo(n.chave);
        ASSERT_TRUE(xml);
        ASSERT_EQ(app::servicos::ChaveDoXml(*xml), n.contingencia) << "the XML carries the key issued offline";
        enviado[n.contingencia] = ElementoNFe(*xml);
    }
    ASSERT_EQ(primeiraTentativaOnline, 2);  // 7 and 13 keep the key first tried online
    const int64_t mortasLocais = Contar(p, "select count(*) from nfce_mensagem_morta");

    auto servico = Servico(p);
    EXPECT_EQ(servico->Carregar(), 4);
    servico->Executar();
    EXPECT_TRUE(p.Logou("4 nota(s) de contingência pendente(s) no período.")) << p.Log();
    EXPECT_TRUE(p.Logou("Certificado localizado automaticamente: ")) << p.Log();
    EXPECT_TRUE(p.Logou("Processamento concluído.")) << p.Log();
    EXPECT_FALSE(p.Logou("Erro ao processar")) << p.Log();

    EXPECT_TRUE(Pendentes(p).empty());
    EXPECT_EQ(Autorizacoes(p), 4);
    for (const Linha& a : antes) {
        const Linha n = NotaNumero(p, a.numero);
        SCOPED_TRACE(plat::Format("nota %.0f", a.numero));
        // under the key the authority's protocol names: the one the XML was issued under
        const auto naSefaz = p.sefaz.Nota(a.contingencia);
        ASSERT_TRUE(naSefaz);
        EXPECT_EQ(n.chave, a.contingencia);
        EXPECT_EQ(n.situacao, "AUTORIZADA");
        EXPECT_EQ(n.status, 100);
        EXPECT_EQ(n.protocolo, naSefaz->nProt);
        EXPECT_FALSE(p.sefaz.Nota(a.chave) && a.chave != a.contingencia) << "nothing sent under the online key";

        // the authority got the note as it was signed: digest and QR code unchanged
        EXPECT_EQ(naSefaz->nfe, enviado[a.contingencia]);
        EXPECT_EQ(naSefaz->digVal, Texto(enviado[a.contingencia], "DigestValue"));
        EXPECT_EQ(Texto(naSefaz->nfe, "qrCode"), Texto(enviado[a.contingencia], "qrCode"));

        // stored: the note as sent and the authority's protocol, which verifies
        const auto xml = p.Conteudo(n.chave);
        ASSERT_TRUE(xml);
        EXPECT_TRUE(app::servicos::XmlAutorizado(*xml, n.chave));
        EXPECT_NE(xml->find(enviado[a.contingencia]), std::string::npos);
        std::string saida;
        EXPECT_TRUE(p.XmlsecVerifica(*xml, &saida)) << saida;
        // and its file, the same bytes, named by the authorised key
        EXPECT_EQ(plat::ExtractFileName(n.pathXml),
                  plat::Format("serie_1_rp_%.0f_numero_%.0f_chave_%s-nfe.xml", 100000 + a.numero, a.numero, n.chave));
        EXPECT_EQ(plat::ReadFileBytes(n.pathXml), *xml);

        // queued for the cloud under the authorised key
        EXPECT_EQ(Contar(p,
                         "select count(*) from nfce_mensagemcloud where Action = 'AC_INTEGRAR_NOTA_ELETRONICA' and "
                         "Mensagem like :t",
                         "%\"situacao\":\"snAutorizada\",\"chaveEletronica\":\"" + n.chave + "\"%"),
                  1);
    }
    // their dead messages are gone, the others stay
    EXPECT_EQ(Contar(p, "select count(*) from nfce_mensagem_morta"), mortasLocais - 4);
    EXPECT_EQ(Contar(p, "select count(*) from nfce_mensagem_morta where zq_id(IdEmpresa) = zq_id(:t)",
                     ProgramaPassos::IdEmpresa()),
              0);
    EXPECT_TRUE(p.Logou("  Mensagem morta de resolução de contingência removida (nfce_mensagem_morta).")) << p.Log();

    // a rerun finds nothing and changes nothing
    const std::string retrato = p.Retrato();
    const auto arquivos = plat::ListFiles(TZarpelResources::PathXmlNFCe(ProgramaPassos::IdEmpresa()));
    p.log.clear();
    EXPECT_EQ(servico->Carregar(), 0);
    servico->Executar();
    EXPECT_TRUE(p.Logou("Nada a transmitir.")) << p.Log();
    EXPECT_EQ(p.Retrato(), retrato);
    EXPECT_EQ(plat::ListFiles(TZarpelResources::PathXmlNFCe(ProgramaPassos::IdEmpresa())), arquivos);
    EXPECT_EQ(Autorizacoes(p), 4);

    // the point-of-sale half: the sales under the contingency keys are under the authorised
    // keys already
    EXPECT_EQ(CorrecaoKova(p)->CorrigirChavesContingencia(), 0);
}

TEST(TransmitirContingencia, ANoteAuthorisedUnderItsOnlineKeyIsRecordedSoAndNotSentAgain) {
    // note 7 reached the authority online under its access key; the answer was lost
    std::optional<Linha> nota7, nota13;
    {
        ProgramaPassos sonda;
        nota7 = NotaNumero(sonda, 7);
        nota13 = NotaNumero(sonda, 13);
    }
    ASSERT_NE(nota7->chave, nota7->contingencia);
    fakes::NotaSefaz conhecida;
    conhecida.chave = nota7->chave;
    conhecida.nProt = "135260000099999";
    conhecida.dhRecbto = "2026-03-06T10:00:02-03:00";
    conhecida.digVal = "irrelevante=";
    // and note 13 reached it late under its contingency key
    fakes::NotaSefaz tardia = conhecida;
    tardia.chave = nota13->contingencia;
    tardia.nProt = "135260000099998";
    tardia.cStat = 150;
    ProgramaPassos p(40, {conhecida, tardia});
    ASSERT_EQ(NotaNumero(p, 7).chave, nota7->chave);  // the same month, the same keys
    ASSERT_EQ(VendasKova(p, nota7->contingencia), 1);

    auto servico = Servico(p, nota7->chave);
    EXPECT_EQ(servico->Carregar(), 1);
    servico->Executar();
    EXPECT_TRUE(p.Logou("  Consultando na SEFAZ a chave de contingência (" + nota7->contingencia + ")...")) << p.Log();
    EXPECT_TRUE(p.Logou("  Consultando na SEFAZ a chave eletrônica (" + nota7->chave + ")...")) << p.Log();
    EXPECT_TRUE(p.Logou("  A chave eletrônica já está autorizada na SEFAZ; atualizando a base local.")) << p.Log();
    EXPECT_TRUE(p.Logou("  XML autorizado não veio na consulta; a custódia fica incompleta para esta nota.")) << p.Log();
    EXPECT_EQ(Autorizacoes(p), 0);
    EXPECT_FALSE(p.sefaz.Nota(nota7->contingencia));

    const Linha n = NotaNumero(p, 7);
    EXPECT_EQ(n.chave, nota7->chave);
    EXPECT_EQ(n.situacao, "AUTORIZADA");
    EXPECT_EQ(n.protocolo, "135260000099999");
    EXPECT_EQ(n.pathXml, nota7->pathXml);  // no XML came, so no file

    // without its contingency XML, note 13 is found by its contingency key and recorded under it
    p.demo.Exec("delete from nfce_notaeletronica_content where chaveEletronica = '" + nota13->chave + "'");
    p.log.clear();
    Servico(p, nota13->chave)->Executar();
    EXPECT_TRUE(p.Logou("  A chave de contingência já está autorizada na SEFAZ; atualizando a base local.")) << p.Log();
    EXPECT_EQ(NotaNumero(p, 13).chave, nota13->contingencia);
    EXPECT_EQ(NotaNumero(p, 13).status, 150);
    EXPECT_EQ(Autorizacoes(p), 0);

    // the point-of-sale sale issued under the contingency key now carries the authorised key
    EXPECT_EQ(CorrecaoKova(p)->CorrigirChavesContingencia(), 1);
    EXPECT_EQ(VendasKova(p, nota7->contingencia), 0);
    EXPECT_EQ(VendasKova(p, nota7->chave), 1);
}

TEST(TransmitirContingencia, AFailureInTheMiddleOfANoteLeavesNothingOfItWritten) {
    ProgramaPassos p;
    const Linha nota27 = NotaNumero(p, 27), nota33 = NotaNumero(p, 33);
    const auto conteudo27 = p.Conteudo(nota27.chave);
    ASSERT_TRUE(conteudo27);
    const std::string retrato = p.Retrato();

    // the authority fails on the transmission: the note stays as it was
    p.sefaz.RoteirizarAutorizacao({fakes::CenarioSefaz::Falha500});
    Servico(p, nota27.chave)->Executar();
    EXPECT_TRUE(p.Logou("  Erro ao processar a nota 27: ")) << p.Log();
    EXPECT_EQ(p.Retrato(), retrato);
    EXPECT_TRUE(ProgramaPassos::ArquivosXml().empty());

    // the database fails after the row was marked, its content stored and the message queued:
    // all of it is rolled back, the file never appears
    p.InjetarFalha("delete", "nfce_mensagem_morta");
    p.log.clear();
    Servico(p, nota27.chave)->Executar();
    EXPECT_TRUE(p.Logou("  Erro ao processar a nota 27: falha injetada em nfce_mensagem_morta")) << p.Log();
    EXPECT_FALSE(p.Logou("atualizada como AUTORIZADA")) << p.Log();
    ASSERT_TRUE(p.sefaz.Nota(nota27.contingencia));  // the authority did authorise it
    EXPECT_EQ(p.Retrato(), retrato);
    EXPECT_EQ(p.Conteudo(nota27.chave), conteudo27);
    EXPECT_TRUE(ProgramaPassos::ArquivosXml().empty());
    p.DesfazerFalha();

    // the next run finds it authorised and records it from the consult, whole
    p.log.clear();
    Servico(p, nota27.chave)->Executar();
    EXPECT_TRUE(p.Logou("  A chave eletrônica já está autorizada na SEFAZ; atualizando a base local.")) << p.Log();
    EXPECT_EQ(NotaNumero(p, 27).situacao, "AUTORIZADA");
    EXPECT_EQ(NotaNumero(p, 27).protocolo, p.sefaz.Nota(nota27.contingencia)->nProt);
    const auto autorizado = p.Conteudo(nota27.chave);
    ASSERT_TRUE(autorizado);
    EXPECT_TRUE(app::servicos::XmlAutorizado(*autorizado, nota27.chave));
    std::string saida;
    EXPECT_TRUE(p.XmlsecVerifica(*autorizado, &saida)) << saida;
    EXPECT_EQ(ProgramaPassos::ArquivosXml().size(), 1u);

    // the outbox fails: that is logged and the rest of the note is kept
    p.InjetarFalha("insert", "nfce_mensagemcloud");
    p.log.clear();
    Servico(p, nota33.chave)->Executar();
    EXPECT_TRUE(p.Logou("  Não foi possível enfileirar a integração ao QOR: falha injetada em nfce_mensagemcloud"))
        << p.Log();
    EXPECT_EQ(NotaNumero(p, 33).situacao, "AUTORIZADA");
    EXPECT_TRUE(p.Conteudo(nota33.chave) && app::servicos::XmlAutorizado(*p.Conteudo(nota33.chave), nota33.chave));
    EXPECT_EQ(Contar(p, "select count(*) from nfce_mensagemcloud where Mensagem like :t", "%" + nota33.chave + "%"), 0);
    EXPECT_EQ(Contar(p, "select count(*) from nfce_mensagem_morta where Mensagem like :t", "%" + nota33.chave + "%"), 0);
    EXPECT_EQ(ProgramaPassos::ArquivosXml().size(), 2u);
    p.DesfazerFalha();
}

TEST(TransmitirContingencia, AnswersThatAreNoAuthorisationLeaveTheNoteAsItWas) {
    ProgramaPassos p;
    const Linha n7 = NotaNumero(p, 7), n13 = NotaNumero(p, 13), n27 = NotaNumero(p, 27), n33 = NotaNumero(p, 33);
    // note 13 has no contingency XML anywhere: not stored, and its files are on another machine
    p.demo.Exec("delete from nfce_notaeletronica_content where chaveEletronica = '" + n13.chave + "'");
    const std::string retrato = p.Retrato();
    struct Caso {
        const char* oque;
        std::string chave;
        std::function<void()> preparar;
        std::string linha;
    };
    const Caso casos[] = {
        {"a status that needs a person", n27.chave,
         [&] { p.sefaz.RoteirizarConsulta({fakes::CenarioSefaz::RejeitarNota, 656}); },
         "  Consulta retornou situação que exige análise manual. Nota ignorada."},
        {"the access key in such a status, though the XML's key is unknown", n7.chave,
         [&] {
             p.sefaz.RoteirizarConsulta({fakes::CenarioSefaz::Padrao});
             p.sefaz.RoteirizarConsulta({fakes::CenarioSefaz::RejeitarNota, 656});
         },
         "  Consulta retornou situação que exige análise manual. Nota ignorada."},
        {"a rejected transmission", n33.chave,
         [&] { p.sefaz.RoteirizarAutorizacao({fakes::CenarioSefaz::RejeitarNota, 704}); },
         "  Nota não autorizada. A base local não foi alterada."},
        {"no contingency XML anywhere", n13.chave, [] {},
         "  XML de contingência não encontrado (banco e disco). A nota não consta na SEFAZ e não há o que transmitir."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.oque);
        c.preparar();
        p.log.clear();
        Servico(p, c.chave)->Executar();
        EXPECT_TRUE(p.Logou(c.linha)) << p.Log();
        EXPECT_FALSE(p.Logou("Erro ao processar")) << p.Log();
    }
    // nothing was recorded
    EXPECT_EQ(p.Retrato(), retrato);
    EXPECT_EQ(Pendentes(p).size(), 4u);
    EXPECT_TRUE(ProgramaPassos::ArquivosXml().empty());
    EXPECT_EQ(Autorizacoes(p), 1);  // only note 33 was sent
}

// A rejection is a note's own answer: the run goes on with the next note and counts it.
TEST(TransmitirContingencia, ARejectedNoteGoesOnToTheNextAndTheRunEndsWithItsCounts) {
    ProgramaPassos p;
    p.sefaz.RoteirizarAutorizacao({fakes::CenarioSefaz::RejeitarNota, 704});
    auto servico = Servico(p);
    ASSERT_EQ(servico->Carregar(), 4);
    servico->Executar();
    EXPECT_EQ(Autorizacoes(p), 4);
    EXPECT_TRUE(p.Logou("  Nota não autorizada. A base local não foi alterada.")) << p.Log();
    EXPECT_FALSE(p.Logou("Erro ao processar")) << p.Log();
    ASSERT_GE(p.log.size(), 2u);
    EXPECT_EQ(p.log[p.log.size() - 2], "Processamento concluído.");
    EXPECT_EQ(p.log.back(), "3 nota(s) autorizada(s), 1 não autorizada(s), 0 com erro.");
    EXPECT_EQ(Pendentes(p).size(), 1u);
}

// A certificate that cannot be opened would fail every note alike: the run stops at the first
// one with one line naming the file, and nothing reaches the authority.
TEST(TransmitirContingencia, ACertificateThatCannotBeOpenedStopsTheRunAtTheFirstNote) {
    ProgramaPassos p;
    p.demo.Exec("update velquarine_empresa set CertificadoSenha = 'senha-errada' where zq_id(id) = zq_id('" +
                ProgramaPassos::IdEmpresa() + "')");
    const std::string retrato = p.Retrato();
    auto servico = Servico(p);
    ASSERT_EQ(servico->Carregar(), 4);
    servico->Executar();

    const std::string localizado = "Certificado localizado automaticamente: ";
    std::string arquivo;
    for (const std::string& l : p.log)
        if (plat::StartsWith(l, localizado) && plat::EndsWith(l, "."))
            arquivo = l.substr(localizado.size(), l.size() - localizado.size() - 1);
    ASSERT_FALSE(arquivo.empty()) << p.Log();
    EXPECT_TRUE(plat::FileExists(arquivo)) << arquivo;
    int erros = 0;
    for (const std::string& l : p.log) erros += plat::StartsWith(l, "  Erro ao processar a nota ");
    EXPECT_EQ(erros, 0) << p.Log();  // the stop's line alone says it
    EXPECT_FALSE(p.Logou("Processamento concluído.")) << p.Log();
    ASSERT_GE(p.log.size(), 2u);
    const std::string parada = p.log[p.log.size() - 2];
    EXPECT_TRUE(plat::StartsWith(parada, "Processamento interrompido: não foi possível abrir o certificado " + arquivo +
                                             " (Erro ao ler informações do Certificado."))
        << parada;
    EXPECT_TRUE(plat::ContainsText(parada, "senha está errada")) << parada;
    EXPECT_TRUE(plat::EndsWith(parada, "). As 3 nota(s) seguintes não foram tentadas.")) << parada;
    EXPECT_FALSE(plat::ContainsText(p.Log(), "senha-errada"));  // the password itself is never logged
    EXPECT_EQ(p.log.back(), "0 nota(s) autorizada(s), 0 não autorizada(s), 1 com erro, 3 não tentada(s).");
    EXPECT_TRUE(p.sefaz.Requisicoes().empty());
    EXPECT_EQ(p.Retrato(), retrato);
}

// Dead messages of several notes, some naming two: each note's removal takes the messages still
// there that name its key or its contingency key, in its own table, and says so once per table.
TEST(TransmitirContingencia, EachNoteRemovesTheDeadMessagesStillNamingItInBothTables) {
    ProgramaPassos p;
    const std::vector<Linha> notas = Pendentes(p);
    ASSERT_EQ(notas.size(), 4u);  // numbers 7, 13, 27 and 33
    const Linha &n7 = notas[0], &n13 = notas[1], &n27 = notas[2], &n33 = notas[3];
    ASSERT_NE(n7.chave, n7.contingencia);
    const std::string outra = "0b8d2f4e-1a3c-4e5f-9a7b-2c4d6e8f0a1b";
    int id = 0;
    const auto morta = [&](const char* tabela, const std::string& empresa, const std::string& mensagem) {
        auto q = p.demo.Local()->NewQuery();
        q->AddFormat("insert into %s (Id, IdEmpresa, Mensagem) values (:id, :e, :m)", std::string(tabela))
            .ParamText("id", plat::Format("m%02d", ++id))
            .ParamText("e", empresa)
            .ParamText("m", mensagem)
            .ExecSQL();
    };
    p.demo.Exec("delete from nfce_mensagem_morta");
    p.demo.Exec("delete from nfce_mensagemcloud_morta");
    const std::string empresa = ProgramaPassos::IdEmpresa();
    // names 7 by its key and 13 by its contingency key: 7 takes it, 13 finds it gone
    morta("nfce_mensagem_morta", empresa,
          R"({"chaveEletronica":")" + n7.chave + R"(","chaveContingencia":")" + n13.contingencia + R"("})");
    morta("nfce_mensagem_morta", empresa, R"({"chaveContingencia":")" + n33.contingencia + R"("})");
    morta("nfce_mensagemcloud_morta", empresa, R"({"chaveEletronica":")" + n13.chave + R"("})");
    morta("nfce_mensagemcloud_morta", empresa, R"({"chaveEletronica":")" + n27.chave + R"("})");
    morta("nfce_mensagemcloud_morta", empresa,  // names 27 and 33: 27 takes it
          R"({"chaveEletronica":")" + n27.chave + R"(","x":{"chaveEletronica":")" + n33.chave + R"("}})");
    morta("nfce_mensagemcloud_morta", outra, R"({"chaveEletronica":")" + n7.chave + R"("})");  // another company's
    morta("nfce_mensagem_morta", empresa, R"({"chaveEletronica" : ")" + n33.chave + R"("})");  // blanks: never found

    Servico(p)->Executar();
    ASSERT_TRUE(p.Logou("Processamento concluído.")) << p.Log();
    std::vector<std::string> linhas;
    for (const std::string& l : p.log) {
        if (l.rfind("  Nota ", 0) == 0 && l.find(" atualizada como AUTORIZADA.") != std::string::npos)
            linhas.push_back(l.substr(2, l.find(" atualizada") - 2));
        else if (l.find("Mensagem morta") != std::string::npos)
            linhas.push_back(l);
    }
    const std::string local = "  Mensagem morta de resolução de contingência removida (nfce_mensagem_morta).";
    const std::string nuvem = "  Mensagem morta de integração ao QOR removida (nfce_mensagemcloud_morta).";
    EXPECT_EQ(linhas, (std::vector<std::string>{"Nota 7", local, "Nota 13", nuvem, "Nota 27", nuvem, "Nota 33", local}))
        << p.Log();
    auto restantes = [&](const std::string& tabela) {
        auto q = p.demo.Local()->NewQuery();
        q->Add("select Id from " + tabela + " order by Id");
        std::vector<std::string> ids;
        for (auto ds = q->Open(); !ds->Eof(); ds->Next()) ids.push_back(ds->FieldByIndex(0).AsString());
        return ids;
    };
    EXPECT_EQ(restantes("nfce_mensagem_morta"), std::vector<std::string>{"m07"});
    EXPECT_EQ(restantes("nfce_mensagemcloud_morta"), std::vector<std::string>{"m06"});
}

namespace {

// Pending note 27 signed anew as `nfe` and stored as the bytes `guardada` hold it: step 1 sends
// it as it was signed, its accents intact, and records its authorisation. (A break sent as CR LF
// is the LF it was signed with: the parser reads both as one.)
void GuardadaEnviadaComoAssinada(ProgramaPassos& p, const Linha& n, const std::string& nfe,
                                 const std::string& guardada) {
    std::string saida;
    ASSERT_TRUE(p.XmlsecVerifica(nfe, &saida)) << saida;
    auto q = p.demo.Local()->NewQuery();
    q->Add("update nfce_notaeletronica_content set xmlContent64 = :x where chaveEletronica = :c")
        .ParamText("x", app::data::CodificarXmlContent(guardada))
        .ParamText("c", n.chave);
    q->ExecSQL();

    auto servico = Servico(p);
    ASSERT_EQ(servico->Carregar(), 4);
    servico->Executar();
    EXPECT_FALSE(p.Logou("Erro ao processar")) << p.Log();
    EXPECT_EQ(p.log.back(), "4 nota(s) autorizada(s), 0 não autorizada(s), 0 com erro.");
    EXPECT_EQ(NotaNumero(p, 27).situacao, "AUTORIZADA");

    // the authority got the signed bytes: the accents in UTF-8, the signature whole
    const auto naSefaz = p.sefaz.Nota(n.contingencia);
    ASSERT_TRUE(naSefaz);
    EXPECT_EQ(plat::ReplaceAll(naSefaz->nfe, "\r\n", "\n"), nfe);
    EXPECT_EQ(Texto(naSefaz->nfe, "infCpl"), "Pedido 27 - A\xC3\xA7\xC3\xBA" "car &amp; caf\xC3\xA9, obrigado");
    EXPECT_TRUE(p.XmlsecVerifica(naSefaz->nfe, &saida)) << saida;

    // stored: that note under the authority's protocol, which verifies
    const auto autorizado = p.Conteudo(n.chave);
    ASSERT_TRUE(autorizado);
    EXPECT_TRUE(app::servicos::XmlAutorizado(*autorizado, n.chave));
    EXPECT_NE(plat::ReplaceAll(*autorizado, "\r\n", "\n").find(nfe), std::string::npos);
    EXPECT_TRUE(p.XmlsecVerifica(*autorizado, &saida)) << saida;
}

const char* const kInfCpl27 = "Pedido 27 - Açúcar &amp; café, obrigado";

}  // namespace

// Programs of another platform write a UTF-16 declaration in front of a note they then save as
// UTF-8 (no byte-order mark, no NUL byte). Such a note is read by its bytes.
TEST(TransmitirContingencia, ANoteSavedAsUtf8UnderAUtf16DeclarationIsSentAsSignedAndRecorded) {
    ProgramaPassos p;
    const Linha n = NotaNumero(p, 27);
    ASSERT_EQ(n.chave, n.contingencia);  // never tried online: sent under the one key
    const std::string nfe = ReassinadaComInfCpl(p, n.chave, kInfCpl27);
    GuardadaEnviadaComoAssinada(p, n, nfe, "<?xml version=\"1.0\" encoding=\"utf-16\"?>" + nfe);
}

// Another program stored the note as UTF-16 with its byte-order mark and CR LF line ends, inside
// its root too (where it was signed so). It is read in its own encoding, its breaks those of
// UTF-16. (Taken byte by byte, half of each break went and the note was refused as an encoding
// the program does not read.)
TEST(TransmitirContingencia, ANoteStoredAsUtf16WithCrLfLineEndsIsSentAsSignedAndRecorded) {
    ProgramaPassos p;
    const Linha n = NotaNumero(p, 27);
    ASSERT_EQ(n.chave, n.contingencia);
    const std::string nfe = ReassinadaComInfCpl(p, n.chave, kInfCpl27, "", true);
    ASSERT_NE(nfe.find(">\n<emit>"), std::string::npos);
    const std::string texto = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + nfe + "\n";
    GuardadaEnviadaComoAssinada(p, n, nfe,
                                "\xFF\xFE" + fakes::Codificado(plat::ReplaceAll(texto, "\n", "\r\n"), "UTF-16LE"));
}

// A pending note whose XML is only on disk (nothing stored for it) is read from its file once,
// by the one rule of the encodings: a file in ISO-8859-1 under its own declaration, or under a
// windows-1252 one, or in UTF-16 without a byte-order mark, is sent as it was signed, its
// accents whole, and recorded. (Decoded before the emitter read it, the first two were read
// twice, their accents garbled and the signature broken; the third was no text at all.)
TEST(TransmitirContingencia, ANoteReadFromItsFileIsReadOnceInItsOwnEncoding) {
    const std::string nome = "EMPRESA AÇÚCAR ÉÔÃ LTDA";
    const auto declarada = [](const std::string& codificacao) {
        return "<?xml version=\"1.0\" encoding=\"" + codificacao + "\"?>";
    };
    const struct {
        const char* nome;
        std::function<std::string(const std::string&)> arquivo;  // the file of the signed NFe
    } casos[] = {
        {"ISO-8859-1 under its declaration",
         [&](const std::string& nfe) { return declarada("ISO-8859-1") + "\r\n" + plat::Utf8ToAnsi(nfe); }},
        {"the same under a windows-1252 declaration",
         [&](const std::string& nfe) { return declarada("windows-1252") + plat::Utf8ToAnsi(nfe); }},
        {"UTF-16 little-endian without a byte-order mark",
         [&](const std::string& nfe) { return fakes::Codificado(declarada("UTF-16") + nfe, "UTF-16LE"); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        ProgramaPassos p;
        const Linha n = NotaNumero(p, 27);
        const std::string nfe = ReassinadaComInfCpl(p, n.chave, "Pedido 27 - obrigado", nome);
        std::string saida;
        ASSERT_TRUE(p.XmlsecVerifica(nfe, &saida)) << saida;
        // nothing stored: the note's contingency file holds it
        const std::string arquivo = p.demo.folder.Path() + "contingencia_27.xml";
        plat::WriteFileAtomic(arquivo, c.arquivo(nfe));
        p.demo.Exec("delete from nfce_notaeletronica_content where chaveEletronica = '" + n.chave + "'");
        auto q = p.demo.Local()->NewQuery();
        q->Add("update nfce_notaeletronica set pathXmlContingencia = :a, pathXmlEnvio = null where chaveEletronica = :c")
            .ParamText("a", arquivo)
            .ParamText("c", n.chave);
        q->ExecSQL();

        Servico(p)->Executar();
        EXPECT_FALSE(p.Logou("Erro ao processar")) << p.Log();
        EXPECT_EQ(NotaNumero(p, 27).situacao, "AUTORIZADA") << p.Log();
        // the authority got the NFe as it was signed: the name in UTF-8, the signature whole
        const auto naSefaz = p.sefaz.Nota(n.contingencia);
        ASSERT_TRUE(naSefaz);
        EXPECT_EQ(naSefaz->nfe, nfe);
        EXPECT_EQ(Texto(ElementoNFe(naSefaz->nfe).substr(ElementoNFe(naSefaz->nfe).find("<emit>")), "xNome"), nome);
        EXPECT_TRUE(p.XmlsecVerifica(naSefaz->nfe, &saida)) << saida;
        const auto autorizado = p.Conteudo(n.chave);
        ASSERT_TRUE(autorizado);
        EXPECT_NE(autorizado->find(nfe), std::string::npos);
        EXPECT_TRUE(p.XmlsecVerifica(*autorizado, &saida)) << saida;
    }
}

// A pending note whose XML is only on disk, and that cannot be read: the note's line in the log
// names its file with the reason, the XML layer's refusal and the reader's alike (the emitter
// keeps the load's failure and raises it at the consult). The same XML stored in the database
// names no file: it has none.
TEST(TransmitirContingencia, ANoteReadFromItsFileThatCannotBeReadIsRefusedNamingTheFile) {
    ProgramaPassos p;
    const Linha n = NotaNumero(p, 27);
    const std::string nfe = ElementoNFe(p.Conteudo(n.chave).value_or(""));
    ASSERT_FALSE(nfe.empty());
    const std::string arquivo = p.demo.folder.Path() + "contingencia_27.xml";
    const auto guardar = [&](const std::string& xml) {
        auto q = p.demo.Local()->NewQuery();
        q->Add("update nfce_notaeletronica_content set xmlContent64 = :x where chaveEletronica = :c")
            .ParamText("x", app::data::CodificarXmlContent(xml))
            .ParamText("c", n.chave);
        q->ExecSQL();
    };
    auto q = p.demo.Local()->NewQuery();
    q->Add("update nfce_notaeletronica set pathXmlContingencia = :a, pathXmlEnvio = null where chaveEletronica = :c")
        .ParamText("a", arquivo)
        .ParamText("c", n.chave);
    q->ExecSQL();
    for (const testing_app::XmlRecusado& c : testing_app::XmlsRecusados()) {
        SCOPED_TRACE(c.oque);
        // only its contingency file holds it
        plat::WriteFileAtomic(arquivo, c.conteudo(nfe));
        guardar("   ");
        p.log.clear();
        Servico(p, n.chave)->Executar();
        EXPECT_TRUE(p.Logou("  Erro ao processar a nota 27: " + c.Recusa(arquivo))) << p.Log();

        // stored
        guardar(c.conteudo(nfe));
        p.log.clear();
        Servico(p, n.chave)->Executar();
        EXPECT_TRUE(p.Logou("  Erro ao processar a nota 27: " + c.motivo)) << p.Log();
        EXPECT_FALSE(p.Logou(arquivo)) << p.Log();
    }
    EXPECT_EQ(NotaNumero(p, 27).situacao, n.situacao);
    EXPECT_EQ(Autorizacoes(p), 0);
}
