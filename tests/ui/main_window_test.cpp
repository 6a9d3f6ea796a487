// The main window driven as the operator drives it, over the demonstration database.
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <filesystem>

#include "core/configuration.h"
#include "app/services/preparar_emissor/caminho_certificado.h"
#include "cloudclient/client.h"
#include "fakes/test_pki.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/guid.h"
#include "platform/format.h"
#include "platform/scratch_folder.h"
#include "platform/text.h"
#include "platform/zip.h"
#include "ui_support.h"

using testing_ui::MainWindowTest;

namespace {

using States = std::vector<std::pair<std::string, bool>>;

std::string Text(const QString& s) { return s.toStdString(); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

std::vector<std::string> Lines(QPlainTextEdit* memo) {
    return plat::Split(memo->toPlainText().toStdString(), '\n');
}

bool Has(const std::vector<std::string>& v, const std::string& x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Brazilian money text of a number of cents, written here without the program's formatter.
std::string Reais(int64_t cents) {
    std::string inteiro = std::to_string(cents / 100);
    for (int i = static_cast<int>(inteiro.size()) - 3; i > 0; i -= 3) inteiro.insert(static_cast<std::size_t>(i), ".");
    return plat::Format("%s,%02d", inteiro, static_cast<int>(cents % 100));
}

// The enabled flag of each action control right after opening. Kova to local, local to Kova,
// contingency and conference stay off until a connection test succeeds. ActionStates() is compared
// with EXPECT_EQ as a whole vector, so both the order of names and the flags must match.
const States kAtStart = {
    {"EdtEmpresa", true},           {"EdtDataInicio", true},          {"EdtDataFim", true},
    {"BtnBaixarXml", true},         {"EdtSincDataInicio", true},      {"EdtSincDataFim", true},
    {"EdtSincBancoKova", true},     {"BtnSincTestarKova", true},      {"BtnSincContingencia", false},
    {"BtnSincKovaParaLocal", false}, {"BtnSincLocalParaCloud", true}, {"BtnSincCloudParaLocal", true},
    {"BtnSincLocalParaKova", false}, {"BtnSincConferencia", false},
};

// Every control off: what the window shows while an action runs, as the export test checks from
// inside its folder dialog.
States AllLocked() {
    States s = kAtStart;
    for (auto& [name, enabled] : s) enabled = false;
    return s;
}

class MainWindow : public MainWindowTest {
protected:
    // The company's id as the window lists it and the tables keep it (the first one is written
    // braced and in upper case).
    std::string CompanyId(int i) { return plat::NormalizeCompanyId(demo::Companies()[static_cast<std::size_t>(i)].id); }
    // Selects a company whose certificate is missing, declining to place it now.
    void SelectCompanyDecliningCertificate(int i) {
        // The queued false answers the Confirm about the missing certificate. Clearing the calls
        // afterwards leaves each test seeing only the dialogs it causes itself.
        dialogs->answers.push_back(false);
        SelectCompany(i);
        dialogs->calls.clear();
    }
    // Both arguments are ISO dates such as "2026-03-01". The start is set before the end.
    void SetPeriod(const char* inicio, const char* fim) {
        W<QDateEdit>("EdtDataInicio")->setDate(QDate::fromString(QString::fromLatin1(inicio), Qt::ISODate));
        W<QDateEdit>("EdtDataFim")->setDate(QDate::fromString(QString::fromLatin1(fim), Qt::ISODate));
    }
    // A PKCS#12 file for the demonstration company of that index: its CNPJ, and the stored
    // password of the company `passwordOf` (by default its own).
    std::string DemoPfx(int i, int passwordOf = -1) {
        // A negative value means the company's own password.
        if (passwordOf < 0) passwordOf = i;
        // A cache indexed [company][password owner], so only indices 0 and 1 are valid. Each
        // combination is issued once per test process and then reused by later tests. An empty
        // entry means it has not been made yet.
        static std::string made[2][2];
        std::string& pfx = made[i][passwordOf];
        if (pfx.empty()) {
            const demo::Company& c = demo::Companies()[static_cast<std::size_t>(i)];
            fakes::CertSpec spec = fakes::IcpBrasilCompanySpec(c.nome, c.cnpj);
            // The password is the one stored for `passwordOf` in velquarine_empresa, so the file
            // opens with that company's stored password whichever CNPJ it carries.
            spec.password = demo.Scalar("select CertificadoSenha from velquarine_empresa where id = '" +
                                        CompanyId(passwordOf) + "'")
                                .AsString();
            // The issued `.pfx` value is used as a file path by the tests: it is read, offered as
            // a file choice and quoted in error texts.
            pfx = fakes::TestPki::Shared().Issue(spec).pfx;
        }
        return pfx;
    }
    int32_t SqlInt(const std::string& sql) { return demo.Scalar(sql).AsInteger(); }
    // Starts with a space so it can be appended straight after a table name; it uses the
    // normalised id the tables keep.
    std::string Where(int company) { return " where idEmpresa = '" + CompanyId(company) + "'"; }
};

TEST_F(MainWindow, OpensOnThePreviousMonthWithTheCompaniesAndTheStepsLocked) {
    Open();
    EXPECT_EQ(Text(window->windowTitle()), "QOR - NFCe Lantero Utilitário 1.0.0.0");
    // The minimum and maximum sizes are equal, so the window cannot be resized.
    EXPECT_EQ(window->minimumSize(), QSize(1031, 531));
    EXPECT_EQ(window->maximumSize(), QSize(1031, 531));
    for (const char* name : {"EdtDataInicio", "EdtSincDataInicio"}) EXPECT_EQ(W<QDateEdit>(name)->date(), QDate(2026, 3, 1));
    for (const char* name : {"EdtDataFim", "EdtSincDataFim"}) {
        EXPECT_EQ(W<QDateEdit>(name)->date(), QDate(2026, 3, 31));
        EXPECT_EQ(Text(W<QDateEdit>(name)->text()), "31/03/2026");
    }
    auto* empresas = W<QComboBox>("EdtEmpresa");
    ASSERT_EQ(empresas->count(), 2);
    EXPECT_EQ(Text(empresas->itemText(0)), "Padaria e Confeitaria Bom Sabor Ltda");
    EXPECT_EQ(Text(empresas->itemText(1)), "Mercadinho São João Eireli");
    // No company is selected on opening, which is why EmpresaSelecionada() throws further down.
    EXPECT_EQ(empresas->currentIndex(), -1);
    EXPECT_EQ(Text(W<QLabel>("LblCnpjEmpresa")->text()), "");
    // The window opens on the synchronization tab, not the export tab.
    EXPECT_EQ(W<QTabWidget>("PageUtilitario")->currentWidget(), W<QWidget>("TabSincronizacao"));
    EXPECT_EQ(Text(W<QLineEdit>("EdtSincBancoKova")->text()), "KOVA_DEMO");
    // The summary panel stays hidden until an export is warned about or finished.
    EXPECT_FALSE(W<QFrame>("PanelDownloadResumo")->isVisible());
    EXPECT_EQ(ActionStates(), kAtStart);
    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_THROW(window->EmpresaSelecionada(), std::exception);
    EXPECT_EQ(window->AmbienteSelecionado(), taProducao);
    // the cloud library opens the files it saves through the desktop, never by itself
    EXPECT_TRUE(window->Controller()->Components()->Client(taProducao).OnOpenFile());
}

TEST_F(MainWindow, WithoutAConfiguredPointOfSaleDatabaseTheBoxKeepsTheProductsName) {
    // The point-of-sale alias is only spaces, and the box then falls back to "KOVA".
    demo.folder.Config(std::string(R"({"DatabaseSQLiteFile": ")") + demo::kLocalFileName + R"(", "DatabaseAliasKova": "  "})");
    Open();
    EXPECT_EQ(Text(W<QLineEdit>("EdtSincBancoKova")->text()), "KOVA");
}

TEST_F(MainWindow, CnpjLabel) {
    // A 14-character value is masked as 2.3.3/4-2 whatever its characters, after surrounding
    // spaces are trimmed. Any other length is shown as it is after "CNPJ: ". The accented case
    // shows the mask counts characters rather than UTF-8 bytes.
    const std::pair<const char*, const char*> cases[] = {
        {"abcdefghijklmn", "CNPJ: ab.cde.fgh/ijkl-mn"},
        {" 18456392000163 ", "CNPJ: 18.456.392/0001-63"},
        {"12345678901", "CNPJ: 12345678901"},
        {"", "CNPJ: "},
        {"ÁBCDEFGHIJKLMN", "CNPJ: ÁB.CDE.FGH/IJKL-MN"},
    };
    for (const auto& [doc, text] : cases) EXPECT_EQ(ui::TextoCnpj(doc), text) << doc;
}

TEST_F(MainWindow, ACompanyWithoutCertificateIsOfferedToChooseOneWhichIsCopiedInPlace) {
    Open();
    testing_tmp::ScratchFolder dir;
    const std::string pfx = dir / "meu certificado.pfx";
    plat::WriteFileAtomic(pfx, plat::ReadFileBytes(DemoPfx(0)));
    // `answers` feed Confirm and similar yes/no boxes, and `choices` feed file and folder pickers.
    // Both are consumed in order.
    dialogs->answers = {true};
    dialogs->choices = {pfx};
    SelectCompany(0);

    EXPECT_EQ(Text(W<QLabel>("LblCnpjEmpresa")->text()), "CNPJ: 18.456.392/0001-63");
    // Where the window places the certificate: under AppPath in a folder per company, with the
    // file named by the CNPJ.
    const std::string path = TZarpelResources::AppPath() +
                             "Plugin/Velquarine/Conf/Empresas/18456392000163_111222333444/Cert/18456392000163.pfx";
    EXPECT_EQ(dialogs->Kinds(), (std::vector<std::string>{"Confirm", "ChooseFile", "Inform"}));
    EXPECT_EQ(dialogs->calls[0].text,
              "Certificado da empresa Padaria e Confeitaria Bom Sabor Ltda (CNPJ 18456392000163) não encontrado em:\r\n" +
                  path + "\r\n\r\nDeseja selecionar o arquivo do certificado (.pfx/.p12) agora?");
    EXPECT_EQ(dialogs->calls[1].text, "Certificado digital (*.pfx;*.p12)|*.pfx;*.p12");
    EXPECT_EQ(dialogs->calls[2].text,
              "Certificado configurado em " + path +
                  ".\r\nA senha usada será a que já está cadastrada em velquarine_empresa.CertificadoSenha para esta "
                  "empresa.");
    EXPECT_EQ(plat::ReadFileBytes(path), plat::ReadFileBytes(pfx));
    // Only the permission bits are kept; the expected value is read and write for the owner alone.
    EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777u, 0600u);  // a private key

    // with the file in place, choosing the company again asks nothing
    dialogs->calls.clear();
    // Company 1 is selected first, declining its certificate, so that choosing company 0 again is
    // a real change of selection.
    dialogs->answers = {false};
    SelectCompany(1);
    dialogs->calls.clear();
    // With no answers queued, any dialog here would show up in `calls`; none is expected.
    dialogs->answers.clear();
    SelectCompany(0);
    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_EQ(ActionStates(), kAtStart);
}

TEST_F(MainWindow, DecliningOrCancellingTheCertificateChangesNothing) {
    Open();
    dialogs->answers = {false};
    SelectCompany(1);
    EXPECT_EQ(dialogs->Kinds(), std::vector<std::string>{"Confirm"});
    // Declining still shows the chosen company's CNPJ.
    EXPECT_EQ(Text(W<QLabel>("LblCnpjEmpresa")->text()), "CNPJ: 07.539.168/0001-19");

    dialogs->calls.clear();
    dialogs->answers = {true};
    // nullopt stands for a cancelled file dialog. Cancelling ends the flow with no error box.
    dialogs->choices = {std::nullopt};
    SelectCompany(0);
    EXPECT_EQ(dialogs->Kinds(), (std::vector<std::string>{"Confirm", "ChooseFile"}));
    // Nothing was created under AppPath, not even the top folder.
    EXPECT_FALSE(plat::DirectoryExists(TZarpelResources::AppPath() + "Plugin"));
}

TEST_F(MainWindow, AFileThatIsNoCertificateOfTheCompanyIsRefusedAndNothingIsCopied) {
    Open();
    testing_tmp::ScratchFolder dir;
    const std::string random = dir / "aleatorio.pfx";
    std::string bytes(500, '\0');
    // 500 bytes from a fixed formula, so the file is the same on every run and is no PKCS#12 file.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    plat::WriteFileAtomic(random, bytes);
    // Yes for company 0, no for company 1, then yes for company 0 again. The refused file leaves
    // company 0 without a certificate, so it is asked about once more.
    dialogs->answers = {true, false, true};
    // then the second company's certificate, under the first one's password, for the first
    dialogs->choices = {random, DemoPfx(1, 0)};
    SelectCompany(0);
    SelectCompany(1);
    SelectCompany(0);

    // Three selections: company 0 asks, picks and fails; company 1 is declined; company 0 asks,
    // picks and fails again.
    EXPECT_EQ(dialogs->Kinds(), (std::vector<std::string>{"Confirm", "ChooseFile", "ShowError", "Confirm", "Confirm",
                                                          "ChooseFile", "ShowError"}));
    const auto errors = dialogs->Texts("ShowError");
    ASSERT_EQ(errors.size(), 2u);
    // Only the start of each message is fixed; the rest of the text is not checked.
    EXPECT_TRUE(plat::StartsWith(errors[0], "Não foi possível verificar/configurar o certificado: O arquivo " + random +
                                                " não abre como certificado PKCS#12"))
        << errors[0];
    EXPECT_TRUE(plat::StartsWith(errors[1], "Não foi possível verificar/configurar o certificado: O certificado em " +
                                                DemoPfx(1, 0) + " é do CNPJ 07539168000119, cuja raiz não é a do CNPJ"))
        << errors[1];
    // No Inform box means no certificate was reported as configured.
    EXPECT_TRUE(dialogs->Texts("Inform").empty());
    EXPECT_FALSE(plat::DirectoryExists(TZarpelResources::AppPath() + "Plugin"));
    EXPECT_EQ(ActionStates(), kAtStart);
}

TEST_F(MainWindow, ACertificateThatCannotBeCopiedIsReportedAndTheWindowGoesOn) {
    Open();
    // A plain file named Plugin sits where the certificate folders would go, so the copy cannot
    // succeed.
    plat::WriteFileAtomic(TZarpelResources::AppPath() + "Plugin", "a file where the folder should be");
    dialogs->answers = {true};
    dialogs->choices = {DemoPfx(1)};
    SelectCompany(1);
    // The expected path comes from the program's own CaminhoCertificado for company 1's stored
    // record.
    const std::string path = CaminhoCertificado(*window->Controller()->DAO()->Empresa()->Buscar(CompanyId(1)));
    EXPECT_EQ(dialogs->Texts("ShowError"),
              std::vector<std::string>{"Não foi possível verificar/configurar o certificado: Não foi possível copiar "
                                       "o certificado para " + path + "."});
    EXPECT_EQ(Text(W<QLabel>("LblCnpjEmpresa")->text()), "CNPJ: 07.539.168/0001-19");
    // After the error the window stays usable, with every control as at the start.
    EXPECT_EQ(ActionStates(), kAtStart);
}

TEST_F(MainWindow, ExportWritesTheZipAndShowsTheAuthorisedTotal) {
    Open();
    SelectCompanyDecliningCertificate(0);
    // Index 0 is the export tab; the summary panel can only be visible while its tab is shown.
    W<QTabWidget>("PageUtilitario")->setCurrentIndex(0);
    testing_tmp::ScratchFolder out;
    dialogs->answers = {true};  // export despite the pending items
    dialogs->choices = {out.Path()};
    States during;
    // Runs at each dialog. At the folder choice it takes a snapshot of the controls and clicks the
    // test button, which is disabled then, so no second action starts.
    dialogs->onCall = [&](const testing_ui::DialogCall& c) {
        if (c.kind != "ChooseFolder") return;
        during = ActionStates();
        QTest::mouseClick(W<QPushButton>("BtnSincTestarKova"), Qt::LeftButton);  // no second action inside
    };
    // the event loop gets a turn after every log line, inside the action
    int servedInside = 0;
    QTimer::singleShot(0, window.get(), [&] { servedInside += window->EmAcao(); });
    Click("BtnBaixarXml");
    // The single-shot timer fires exactly once, and it fires inside the action.
    EXPECT_EQ(servedInside, 1);

    EXPECT_EQ(dialogs->Kinds(), (std::vector<std::string>{"WarnYesNo", "ChooseFolder", "Inform"}));
    // The folder dialog starts at the program folder.
    EXPECT_EQ(dialogs->calls[1].text, TZarpelResources::AppPath());
    EXPECT_EQ(dialogs->calls[2].text, "Arquivo salvo com sucesso.");
    EXPECT_EQ(during, AllLocked());
    EXPECT_EQ(ActionStates(), kAtStart);
    // The export logs only to the export memo, never to the synchronization log.
    EXPECT_TRUE(W<QPlainTextEdit>("MemoLogSincronizacao")->toPlainText().isEmpty());

    // The archive is named after the period, as start date "_a_" end date in yyyymmdd form.
    const std::string file = plat::JoinPath(out.Path(), "20260301_a_20260331.zip");
    const plat::ZipReader zip = plat::ZipReader::FromFile(file);
    const auto notes = demo.Notes(CompanyId(0));
    const std::vector<std::string> names = zip.EntryNames();
    // The entries follow the order of demo.Notes, each under the "1/" folder, and each holds
    // exactly the stored XML.
    ASSERT_EQ(names.size(), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(names[i], "1/" + notes[i].chave + ".xml");
        EXPECT_EQ(zip.Read(names[i]), demo.StoredXml(notes[i].chave));
    }

    const std::string autorizadas = " from nfce_notaeletronica" + Where(0) + " and situacao = 'AUTORIZADA'";
    const int32_t quantidade = SqlInt("select count(*)" + autorizadas);
    // The sum is turned into whole cents inside SQL, so the label is compared against exact
    // integers rather than floating text.
    const int64_t centavos = demo.Scalar("select cast(round(sum(valorTotal) * 100) as integer)" + autorizadas).AsInt64();
    EXPECT_EQ(Text(W<QLabel>("LblTotalAutorizado")->text()),
              plat::Format("Total autorizado no período: R$ %s (%d nota(s) autorizada(s))", Reais(centavos), quantidade));
    EXPECT_TRUE(W<QFrame>("PanelDownloadResumo")->isVisible());
    EXPECT_TRUE(W<QLabel>("LblTotalAutorizado")->isVisible());
    // After a confirmed export the panel shows the total instead of the pending-items warning,
    // even though this company had pending items.
    EXPECT_FALSE(W<QLabel>("LblAvisoPendencias")->isVisible());

    const auto memo = Lines(W<QPlainTextEdit>("MemoLog"));
    EXPECT_EQ(memo.front(), "Carregando notas do período");
    EXPECT_TRUE(Has(memo, plat::Format("%d notas encontradas.", static_cast<int>(notes.size()))));
    EXPECT_EQ(memo.back(), "Salvando arquivo em " + file);
}

// Authorised notes that went into the archive without their authorised XML: the closing
// message says how many and that the log names them, one line each.
TEST_F(MainWindow, TheExportsClosingMessageCountsTheNotesWithoutTheirAuthorisedXml) {
    Open();
    SelectCompanyDecliningCertificate(0);
    std::vector<std::string> chaves;
    // Takes the first two authorised notes of company 0.
    for (const auto& n : demo.Notes(CompanyId(0)))
        if (chaves.size() < 2 && SqlInt("select count(*) from nfce_notaeletronica where chaveEletronica = '" + n.chave +
                                        "' and situacao = 'AUTORIZADA'") == 1)
            chaves.push_back(n.chave);
    ASSERT_EQ(chaves.size(), 2u);
    // Each note's stored content is replaced by a minimal Base64 NFe without protNFe, so the
    // export has no authorised XML for it.
    for (const std::string& chave : chaves)
        demo.Exec("update nfce_notaeletronica_content set xmlContent64 = '" +
                  plat::Base64Encode("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + chave +
                                     "\" versao=\"4.00\"/></NFe>") +
                  "' where chaveEletronica = '" + chave + "'");
    testing_tmp::ScratchFolder out;
    dialogs->answers = {true};
    dialogs->choices = {out.Path()};
    Click("BtnBaixarXml");

    EXPECT_EQ(dialogs->Texts("Inform"),
              std::vector<std::string>{"Arquivo salvo com sucesso.\r\nAtenção: 2 nota(s) autorizada(s) foram para o "
                                       "arquivo sem o XML autorizado; o log as relaciona."});
    const auto memo = Lines(W<QPlainTextEdit>("MemoLog"));
    // The last three log lines are the heading, then one line per note in the order they were
    // chosen above.
    ASSERT_GE(memo.size(), 3u);
    EXPECT_TRUE(plat::StartsWith(memo[memo.size() - 3], "Atenção: 2 nota(s) autorizada(s)")) << memo[memo.size() - 3];
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(plat::StartsWith(memo[memo.size() - 2 + i], "  nota ") &&
                    plat::EndsWith(memo[memo.size() - 2 + i], "(" + chaves[i] + "): sem protNFe"))
            << memo[memo.size() - 2 + i];
}

// A clock that moves on one millisecond at every reading.
class TickingClock : public plat::IClock {
public:
    explicit TickingClock(plat::TDateTime start) : now_(start) {}
    // Each reading moves the time forward and returns it. Elapsed time therefore counts clock
    // readings, which makes the program's batching interval the same on every run.
    plat::TDateTime Now() override { return now_ = plat::IncMilliSecond(now_, 1); }

private:
    plat::TDateTime now_;
};

TEST_F(MainWindow, TheExportLogComesInBatchesAndKeepsEveryLine) {
    Open();
    SelectCompanyDecliningCertificate(0);
    auto ticking = std::make_shared<TickingClock>(testing_ui::TestNow());
    // Installs the ticking clock as the one the program reads through plat.
    plat::SetClock(ticking);
    testing_tmp::ScratchFolder out;
    dialogs->answers = {true};
    dialogs->choices = {out.Path()};
    // event-loop turns inside the action, counted between the folder choice and the final message
    int turns = 0;
    // A zero-interval timer fires at each event-loop turn; only the turns taken while EmAcao() is
    // true are counted.
    QTimer pulse;
    pulse.setInterval(0);
    QObject::connect(&pulse, &QTimer::timeout, [&] { turns += window->EmAcao(); });
    pulse.start();
    int turnsAtStart = 0, exportTurns = 0;
    plat::TDateTime start = 0, end = 0;
    std::vector<std::string> shownWithTheMessage;
    dialogs->onCall = [&](const testing_ui::DialogCall& c) {
        // The comma operator records both the turn count and the time when the folder is chosen.
        if (c.kind == "ChooseFolder") turnsAtStart = turns, start = ticking->Now();
        if (c.kind != "Inform") return;
        exportTurns = turns - turnsAtStart;
        end = ticking->Now();
        QTest::qWait(3 * TZarpelViewMain::kIntervaloLogMs);  // the message box's own loop
        // Taken while the final message is up, to show that every batched line was flushed before
        // it.
        shownWithTheMessage = Lines(W<QPlainTextEdit>("MemoLog"));
    };
    Click("BtnBaixarXml");
    ASSERT_EQ(dialogs->Kinds(), (std::vector<std::string>{"WarnYesNo", "ChooseFolder", "Inform"}));

    const int64_t ms = plat::MilliSecondsBetween(start, end);
    EXPECT_GE(exportTurns, 2) << ms;  // shown while it runs, not only at its end
    // With the clock moving 1 ms per reading, `ms` counts readings. For example, with a 50 ms
    // interval and 400 readings, at most 9 turns are allowed.
    EXPECT_LE(exportTurns, 1 + ms / TZarpelViewMain::kIntervaloLogMs) << ms;  // at most one turn per interval

    const auto notes = demo.Notes(CompanyId(0));
    std::vector<std::string> expected = {"Carregando notas do período",
                                         plat::Format("%d notas encontradas.", static_cast<int>(notes.size()))};
    // One progress line per note, numbered from 1 to the count.
    for (std::size_t i = 1; i <= notes.size(); ++i)
        expected.push_back(plat::Format("Baixando XML nota %d de %d.", static_cast<int>(i), static_cast<int>(notes.size())));
    expected.push_back("Salvando arquivo em " + plat::JoinPath(out.Path(), "20260301_a_20260331.zip"));
    EXPECT_EQ(shownWithTheMessage, expected);
    // After the message closes the memo is unchanged: no line was dropped or repeated.
    EXPECT_EQ(Lines(W<QPlainTextEdit>("MemoLog")), expected);
}

TEST_F(MainWindow, PendingItemsAreWarnedAndDecliningWritesNothing) {
    Open();
    SelectCompanyDecliningCertificate(1);
    testing_tmp::ScratchFolder out;
    dialogs->answers = {false};
    Click("BtnBaixarXml");

    // Pending means offline-issued notes still in contingency or in error.
    const int32_t pendentes = SqlInt("select count(*) from nfce_notaeletronica" + Where(1) +
                                     " and formaEmissao = 'OFFLINE' and situacao in ('CONTINGENCIA', 'ERRO')");
    // Dead messages are counted from two tables and added together.
    const int32_t mortas = SqlInt("select count(*) from nfce_mensagem_morta" + Where(1)) +
                           SqlInt("select count(*) from nfce_mensagemcloud_morta" + Where(1));
    // The demonstration data must contain pending notes for this test to mean anything.
    ASSERT_GT(pendentes, 0);
    EXPECT_EQ(dialogs->Texts("WarnYesNo"),
              std::vector<std::string>{plat::Format(
                  "Esta empresa tem %d nota(s) em contingência pendente e %d mensagem(ns) morta(s). É recomendado "
                  "resolver essas pendências antes de baixar os XMLs, pois os totais podem não bater com outros "
                  "relatórios.\r\n\r\nBaixar mesmo assim?",
                  pendentes, mortas)});
    EXPECT_EQ(dialogs->Kinds(), std::vector<std::string>{"WarnYesNo"});
    auto* aviso = W<QLabel>("LblAvisoPendencias");
    // The export tab is made current so that isVisible() can report the panel and labels as
    // visible.
    W<QTabWidget>("PageUtilitario")->setCurrentIndex(0);
    EXPECT_TRUE(W<QFrame>("PanelDownloadResumo")->isVisible());
    EXPECT_TRUE(aviso->isVisible());
    EXPECT_FALSE(W<QLabel>("LblTotalAutorizado")->isVisible());
    EXPECT_EQ(Text(aviso->text()),
              plat::Format("Atenção: %d nota(s) em contingência pendente e %d mensagem(ns) morta(s) para esta "
                           "empresa.\r\nRecomendado resolver (aba Sincronização, passos 1 e 3) antes de usar este XML "
                           "para conciliação.",
                           pendentes, mortas));
    // The warning is written in dark red.
    EXPECT_EQ(aviso->palette().color(QPalette::WindowText), QColor(128, 0, 0));
    // Declining writes nothing to the chosen folder.
    EXPECT_TRUE(plat::ListFiles(out.Path()).empty());
    EXPECT_EQ(ActionStates(), kAtStart);
}

TEST_F(MainWindow, TheExportWarningFitsItsBoxWithItsLastLine) {
    Open();
    SelectCompanyDecliningCertificate(1);
    W<QTabWidget>("PageUtilitario")->setCurrentIndex(0);
    auto* aviso = W<QLabel>("LblAvisoPendencias");
    auto* panel = W<QFrame>("PanelDownloadResumo");
    auto* memo = W<QPlainTextEdit>("MemoLog");
    // while the question is up, the operator reads the whole warning above the log
    int checked = 0;
    // Checked at each warning box: the label is tall enough for its wrapped text and inside the
    // panel, the panel ends above the log, and both logs end at the same height.
    dialogs->onCall = [&](const testing_ui::DialogCall& c) {
        if (c.kind != "WarnYesNo") return;
        ++checked;
        EXPECT_GE(aviso->height(), aviso->heightForWidth(aviso->width())) << checked;
        EXPECT_TRUE(panel->contentsRect().contains(aviso->geometry())) << checked;
        EXPECT_LT(panel->geometry().bottom(), memo->geometry().top()) << checked;
        EXPECT_EQ(memo->geometry().bottom(), W<QPlainTextEdit>("MemoLogSincronizacao")->geometry().bottom());
    };
    dialogs->answers = {false};
    Click("BtnBaixarXml");  // the first export
    testing_tmp::ScratchFolder out;
    // The second click answers yes and writes into `out`, which brings up the total; the third
    // click answers no and brings the warning back.
    dialogs->answers = {true, false};
    dialogs->choices = {out.Path()};
    Click("BtnBaixarXml");  // one that writes its file and shows the total
    Click("BtnBaixarXml");  // then the warning again
    // a larger font, as another machine's may be: the box grows, the log gives way
    window->setFont(QFont(window->font().family(), 20));
    dialogs->answers = {false};
    Click("BtnBaixarXml");
    // Four warning boxes were shown, one per click.
    EXPECT_EQ(checked, 4);
    EXPECT_GT(panel->height(), 84);
}

TEST_F(MainWindow, PeriodErrorsComeBeforeAnyDatabaseWork) {
    Open();
    struct Case {
        const char* inicio;
        const char* fim;
        const char* erro;  // nullptr: the period passes
    } cases[] = {
        {"2027-01-01", "2027-01-05", "Período inválido."},
        {"2026-12-31", "2027-01-01", "Período inválido."},
        {"2026-12-01", "2026-12-31", nullptr},
        {"2026-01-01", "2026-02-01", nullptr},
        {"2026-01-01", "2026-02-02", "Período não pode ser maior que 1 mês."},
        {"2026-03-10", "2026-03-05", "Período inválido."},
        {"2026-03-31", "2026-01-01", "Período inválido."},
    };
    SelectCompanyDecliningCertificate(0);
    for (const Case& c : cases) {
        dialogs->calls.clear();
        dialogs->answers = {false};  // the company's dead messages are warned about in every period
        SetPeriod(c.inicio, c.fim);
        Click("BtnBaixarXml");
        // A rejected period shows only its error box, before the pending-items question that needs
        // the database.
        if (c.erro) {
            EXPECT_EQ(dialogs->Texts("ShowError"), std::vector<std::string>{c.erro}) << c.inicio << " " << c.fim;
            EXPECT_EQ(dialogs->Kinds(), std::vector<std::string>{"ShowError"});
        } else {
            EXPECT_EQ(dialogs->Kinds(), std::vector<std::string>{"WarnYesNo"}) << c.inicio << " " << c.fim;
        }
        EXPECT_EQ(ActionStates(), kAtStart);
    }
}

// The year bound is the clock's: in January 2027 that month exports, the next year does not.
TEST_F(MainWindow, TheExportsYearBoundFollowsTheClock) {
    Open();
    SelectCompanyDecliningCertificate(0);
    // Moving the clock into 2027 makes 2027 an allowed year, while 2028 stays beyond it.
    clock->Set(plat::EncodeDateTime(2027, 1, 5, 9, 0, 0, 0));
    dialogs->answers = {false};  // the company's dead messages are warned about
    SetPeriod("2027-01-01", "2027-01-31");
    Click("BtnBaixarXml");
    EXPECT_EQ(dialogs->Kinds(), std::vector<std::string>{"WarnYesNo"});

    dialogs->calls.clear();
    // This click's error comes before any yes/no question, so no answer is needed.
    SetPeriod("2028-01-01", "2028-01-31");
    Click("BtnBaixarXml");
    EXPECT_EQ(dialogs->Texts("ShowError"), std::vector<std::string>{"Período inválido."});
    EXPECT_EQ(dialogs->Kinds(), std::vector<std::string>{"ShowError"});
    EXPECT_EQ(ActionStates(), kAtStart);
}

TEST_F(MainWindow, ExportWithoutACompanyAsksForOne) {
    Open();
    Click("BtnBaixarXml");
    EXPECT_EQ(dialogs->Texts("ShowError"), std::vector<std::string>{"Selecione uma empresa antes de continuar."});
}

TEST_F(MainWindow, AServiceErrorReachesTheErrorBoxWithTheControlsBack) {
    Open();
    SelectCompanyDecliningCertificate(0);
    testing_tmp::ScratchFolder out;
    dialogs->answers = {true};
    // A folder that does not exist, so saving the archive fails inside the service.
    dialogs->choices = {out / "nao-existe"};
    States atError;
    dialogs->onCall = [&](const testing_ui::DialogCall& c) {
        // A snapshot taken when the error box appears: the controls are already back in their
        // starting state.
        if (c.kind == "ShowError") atError = ActionStates();
    };
    Click("BtnBaixarXml");
    EXPECT_EQ(dialogs->Kinds(), (std::vector<std::string>{"WarnYesNo", "ChooseFolder", "ShowError"}));
    EXPECT_TRUE(plat::ContainsText(dialogs->calls[2].text, "nao-existe/20260301_a_20260331.zip"));
    EXPECT_EQ(atError, kAtStart);
    // A failed export shows no total.
    EXPECT_FALSE(W<QLabel>("LblTotalAutorizado")->isVisible());
}

TEST_F(MainWindow, ClosingDuringAnActionWaitsForItsEnd) {
    Open();
    SelectCompanyDecliningCertificate(0);
    dialogs->answers = {true};
    // Cancelling the folder choice ends the action without an error box.
    dialogs->choices = {std::nullopt};
    bool visibleAfterClose = false;
    dialogs->onCall = [&](const testing_ui::DialogCall& c) {
        if (c.kind != "ChooseFolder") return;
        // Closing while an action runs is held back, so the window is still visible here and after
        // the click returns.
        window->close();
        visibleAfterClose = window->isVisible();
    };
    Click("BtnBaixarXml");
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_TRUE(window->isVisible());
    // The short wait lets the deferred close run once the action has ended.
    QTest::qWait(20);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindow, ClosingDuringAFailingActionShowsTheErrorFirst) {
    Open();
    SelectCompanyDecliningCertificate(0);
    testing_tmp::ScratchFolder out;
    dialogs->answers = {true};
    dialogs->choices = {out / "nao-existe"};
    bool visibleWhileErrorShown = false;
    dialogs->onCall = [&](const testing_ui::DialogCall& c) {
        if (c.kind == "ChooseFolder") window->close();
        if (c.kind != "ShowError") return;
        // The window must stay open while the error of the action it was waiting for is on screen.
        QCoreApplication::processEvents();  // as the error box's own loop does
        visibleWhileErrorShown = window->isVisible();
    };
    Click("BtnBaixarXml");
    EXPECT_EQ(dialogs->Kinds(), (std::vector<std::string>{"WarnYesNo", "ChooseFolder", "ShowError"}));
    EXPECT_TRUE(visibleWhileErrorShown);
    QTest::qWait(20);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindow, ConnectionTestThatFailsLeavesTheStepsLockedAndTheLogBack) {
    Open();
    // Surrounding spaces are trimmed; the file looked for is NAO_EXISTE.sqlite under AppPath.
    W<QLineEdit>("EdtSincBancoKova")->setText(QStringLiteral(" NAO_EXISTE "));
    Click("BtnSincTestarKova");
    const std::string file = TZarpelResources::AppPath() + "NAO_EXISTE.sqlite";
    EXPECT_EQ(dialogs->Texts("ShowError"),
              std::vector<std::string>{"Não foi possível abrir o banco de dados \"NAO_EXISTE\": o arquivo " + file +
                                       " não existe."});
    EXPECT_EQ(Lines(W<QPlainTextEdit>("MemoLogSincronizacao")),
              std::vector<std::string>{"Testando a conexão com o banco do Kova..."});
    EXPECT_EQ(ActionStates(), kAtStart);
    // The trimmed alias is stored even though the test failed.
    EXPECT_EQ(TZarpelResources::GetInstance().DatabaseAliasKova(), "NAO_EXISTE");  // kept in memory

    // After the test, general logging goes back to the export memo.
    window->Controller()->Components()->Log()->Log("depois do teste");
    EXPECT_EQ(Lines(W<QPlainTextEdit>("MemoLog")).back(), "depois do teste");

    dialogs->calls.clear();
    // A blank name is refused with its own message, and no new progress line is added, so the log
    // still holds one line.
    W<QLineEdit>("EdtSincBancoKova")->setText(QStringLiteral("   "));
    Click("BtnSincTestarKova");
    EXPECT_EQ(dialogs->Texts("ShowError"), std::vector<std::string>{"Informe o banco do Kova."});
    EXPECT_EQ(Lines(W<QPlainTextEdit>("MemoLogSincronizacao")).size(), 1u);
}

// The local database typed as the point-of-sale name opens, but it is no point-of-sale
// database: the test says which table is missing and the steps stay locked.
TEST_F(MainWindow, TheLocalDatabaseTypedAsThePointOfSaleNameIsRefusedAndTheStepsStayLocked) {
    Open();
    // This is the program's own local database; it opens, but it lacks the point-of-sale tables.
    const std::string local = "Velquarine_NFCe_Lantero";  // the local file, Velquarine_NFCe_Lantero.sqlite
    W<QLineEdit>("EdtSincBancoKova")->setText(Q(local));
    Click("BtnSincTestarKova");
    const std::vector<std::string> erros = dialogs->Texts("ShowError");
    ASSERT_EQ(erros.size(), 1u);
    EXPECT_TRUE(plat::StartsWith(erros[0], "Conectou no banco \"" + local + "\", mas ele não é um banco do Kova: "))
        << erros[0];
    EXPECT_TRUE(plat::EndsWith(erros[0], "a começar por [Configurações Geral].")) << erros[0];
    EXPECT_EQ(Lines(W<QPlainTextEdit>("MemoLogSincronizacao")),
              std::vector<std::string>{"Testando a conexão com o banco do Kova..."});
    EXPECT_EQ(ActionStates(), kAtStart);
    // Ending an action does not unlock the point-of-sale steps; only a successful test does.
    window->DefinirEmExecucao(false);
    EXPECT_EQ(ActionStates(), kAtStart);

    // the right name afterwards is confirmed
    dialogs->calls.clear();
    // With the right name the test shows no dialog, locks the name field and enables the steps.
    W<QLineEdit>("EdtSincBancoKova")->setText(QStringLiteral("KOVA_DEMO"));
    Click("BtnSincTestarKova");
    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_FALSE(W<QLineEdit>("EdtSincBancoKova")->isEnabled());
    EXPECT_TRUE(W<QPushButton>("BtnSincConferencia")->isEnabled());
}

TEST_F(MainWindow, ASuccessfulConnectionTestLocksTheNameAndOpensTheSteps) {
    Open();
    // Before a successful test, ending an action leaves the steps locked.
    window->DefinirEmExecucao(false);
    EXPECT_EQ(ActionStates(), kAtStart);  // before the test the steps stay locked

    Click("BtnSincTestarKova");
    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_EQ(Lines(W<QPlainTextEdit>("MemoLogSincronizacao")),
              (std::vector<std::string>{"Testando a conexão com o banco do Kova...",
                                        "Conexão com o Kova confirmada; banco KOVA_DEMO."}));
    States tested = kAtStart;
    // After success every control is enabled except the name field.
    for (auto& [name, enabled] : tested) enabled = name != "EdtSincBancoKova";
    EXPECT_EQ(ActionStates(), tested);

    // While an action runs, every BtnSinc button is off; the export controls and dates stay as
    // they were.
    window->DefinirEmExecucao(true);
    States running = tested;
    for (auto& [name, enabled] : running)
        if (plat::StartsWith(name, "BtnSinc")) enabled = false;
    EXPECT_EQ(ActionStates(), running);
    window->DefinirEmExecucao(false);
    EXPECT_EQ(ActionStates(), tested);
    // Locking the point-of-sale steps leaves the cloud steps, such as local to cloud, available.
    window->HabilitarPassosKova(false);
    EXPECT_FALSE(W<QPushButton>("BtnSincConferencia")->isEnabled());
    EXPECT_TRUE(W<QPushButton>("BtnSincLocalParaCloud")->isEnabled());
}

}  // namespace
