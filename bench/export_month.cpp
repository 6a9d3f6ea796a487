// The XML export of one company's month of 50,000 and of 100,000 notes through the program's
// own service (database read a part at a time -> entries compressed on every core -> archive
// written as it goes into a temporary file, renamed at the end), beside the same export as it
// was first made (the month listed whole, the archive built in memory on one thread and written
// whole) and beside `zip -r` of the same XML files written to disk. Each reports its time and
// the growth of the peak resident memory while it runs. Where the Qt window is built, the same
// export run from the main window (offscreen, its log lines going to the export memo) is
// measured as well, on the 50,000-note month.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "app/controller.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/guid.h"
#include "platform/scratch_folder.h"
#include "tools/demo-db/demo_db.h"
#include "app/services/exportacao_inteira.h"

#ifdef ZQ_HAVE_UI
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QPlainTextEdit>

#include "app/services/dialogos.h"
#include "app/ui/main_window.h"
#endif

namespace {

constexpr int kNotas = 50000;
constexpr int kNotasMuitas = 100000;

double MiB(double kib) { return kib / 1024.0; }

// Peak resident memory of this process since the last reset, in KiB.
long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}
// The peak starts again from the current resident size, once the memory freed before (the
// month's making, the last run) is given back, so that the growth counts what a run takes.
void ResetPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The month in a scratch program folder: the demonstration database and the same XMLs as files.
class Month {
public:
    // One scratch month per size, made at its first use (and gone before what it made).
    static Month& Get(int notas) {
        if (notas == kNotas) {
            static Month month(kNotas);
            return month;
        }
        static Month month(kNotasMuitas);
        return month;
    }
    ~Month() {
        TZarpelResources::ReleaseInstance();
        plat::OverrideProgramFolder("");
    }

    std::shared_ptr<IZarpelServiceDownloadXml> Service() {
        return controller_->Service()
            ->DownloadXml()
            ->IdEmpresa(empresa_)
            ->DataInicio(plat::EncodeDate(2026, 3, 1))
            ->DataFim(plat::EncodeDate(2026, 3, 31));
    }
    std::string Out(const std::string& name) const { return out_ / name; }
    const std::string& Empresa() const { return empresa_; }
    IZarpelController& Controller() { return *controller_; }
    const std::string& Files() const { return files_.Path(); }

private:
    explicit Month(int notas) : notas_(notas) {
        demo::Options o;
        o.folder = program_.Path();
        o.year = 2026;
        o.month = 3;
        o.notesPerCompany = notas;
        const demo::Summary s = demo::Build(o);
        plat::OverrideProgramFolder(program_.Path());
        TZarpelResources::ReleaseInstance();
        plat::WriteFileAtomic(program_ / "Velquarine_NFCe_Lantero.json",
                              plat::Format(R"({"DatabaseSQLiteFile": "%s"})", demo::kLocalFileName));
        empresa_ = plat::NormalizeCompanyId(demo::Companies()[0].id);
        controller_ = TZarpelController::New();

        // the same bytes the archive holds, one file per note: <series>/<key>.xml
        auto dao = controller_->DAO()->IdEmpresa(empresa_)->NotaEletronica();
        std::size_t bytes = 0;
        for (const auto& nota : dao->ListarPeriodo(plat::EncodeDate(2026, 3, 1), plat::EncodeDate(2026, 3, 31))) {
            const auto xml = dao->XmlContentStream(nota.ChaveEletronica());
            if (!xml) continue;
            const std::string name = files_ / TZarpelServiceDownloadXml::NomeEntrada(nota);
            plat::ForceDirectories(plat::ExtractFileDir(name));
            std::ofstream(name, std::ios::binary) << *xml;
            bytes += xml->size();
        }
        std::fprintf(stderr, "month: %d notes of one company, %.0f MB of XML; local database %.0f MB\n", notas_,
                     static_cast<double>(bytes) / 1e6, static_cast<double>(std::filesystem::file_size(s.localFile)) / 1e6);
    }

    int notas_;
    testing_tmp::ScratchFolder program_, out_, files_;
    std::string empresa_;
    std::shared_ptr<IZarpelController> controller_;
};

// Runs `exportar` into the month's archive file: its time, its peak resident growth, its file.
template <typename F>
void Measure(benchmark::State& state, Month& month, F&& exportar) {
    const std::string file = month.Out("20260301_a_20260331.zip");
    long growth = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        plat::DeleteFileIfExists(file);
        ResetPeak();
        const long before = PeakKiB();
        state.ResumeTiming();
        exportar(file);
        state.PauseTiming();
        const long after = PeakKiB();
        growth = std::max(growth, after - before);
        peak = std::max(peak, after);
        state.ResumeTiming();
    }
    state.counters["zip_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    state.counters["peak_rss_MiB"] = MiB(static_cast<double>(peak));
    state.counters["peak_growth_MiB"] = MiB(static_cast<double>(growth));
}

// The program's export, its log lines written to the daily file as the program writes them.
void BM_ExportarMes(benchmark::State& state) {
    Month& month = Month::Get(static_cast<int>(state.range(0)));
    Measure(state, month, [&](const std::string& file) {
        auto service = month.Service();
        service->FileName(file)->Executar();
        benchmark::DoNotOptimize(service->QuantidadeAutorizadas());
    });
}
BENCHMARK(BM_ExportarMes)->Arg(kNotas)->Arg(kNotasMuitas)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The export as it was first made: the month listed whole, each entry checked and compressed in
// turn on this thread into an archive held in memory, written whole at the end; the same log lines.
void BM_ExportarMesInteiroEmMemoria(benchmark::State& state) {
    Month& month = Month::Get(static_cast<int>(state.range(0)));
    Measure(state, month, [&](const std::string& file) {
        testing_app::ExportacaoInteira(*month.Controller().DAO(), month.Empresa(), plat::EncodeDate(2026, 3, 1),
                                       plat::EncodeDate(2026, 3, 31), plat::Now(),
                                       *month.Controller().Components()->Log(), file);
    });
}
BENCHMARK(BM_ExportarMesInteiroEmMemoria)
    ->Arg(kNotas)
    ->Arg(kNotasMuitas)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

#ifdef ZQ_HAVE_UI
// The operator's answers: no certificate now, export despite the pending items, into `folder`.
class Answers : public app::servicos::IDialogs {
public:
    explicit Answers(std::string folder) : folder_(std::move(folder)) {}
    bool Confirm(const std::string&) override { return false; }
    bool WarnYesNo(const std::string&) override { return true; }
    void Inform(const std::string&) override {}
    void ShowError(const std::string& text) override { errors.push_back(text); }
    std::optional<std::string> ChooseFolder(const std::string&) override { return folder_; }
    std::optional<std::string> ChooseFile(const std::string&) override { return std::nullopt; }

    std::vector<std::string> errors;

private:
    std::string folder_;
};

// The same export from the main window, offscreen: the button's handler, with its questions
// answered at once; its log lines go to the export memo as the operator sees them.
void BM_ExportarMesPelaJanela(benchmark::State& state) {
    Month& month = Month::Get(kNotas);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_export_month";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    const std::string file = month.Out("20260301_a_20260331.zip");
    auto answers = std::make_shared<Answers>(month.Out(""));
    TZarpelViewMain window(answers);
    window.show();
    window.findChild<QComboBox*>(QStringLiteral("EdtEmpresa"))->setCurrentIndex(0);
    window.findChild<QDateEdit*>(QStringLiteral("EdtDataInicio"))->setDate(QDate(2026, 3, 1));
    window.findChild<QDateEdit*>(QStringLiteral("EdtDataFim"))->setDate(QDate(2026, 3, 31));
    auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("MemoLog"));
    for (auto _ : state) {
        state.PauseTiming();
        plat::DeleteFileIfExists(file);
        state.ResumeTiming();
        window.BtnBaixarXmlClick();
    }
    if (!answers->errors.empty() || !plat::FileExists(file)) {
        state.SkipWithError(answers->errors.empty() ? "no file written" : answers->errors.front().c_str());
        return;
    }
    state.counters["memo_lines"] = memo->document()->blockCount();
    state.counters["zip_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}
BENCHMARK(BM_ExportarMesPelaJanela)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
#endif

// `zip -r` of the same files (default level, Deflate), run as a child process. Its peak is
// taken by GNU time: a child forked from this process would count this process's own pages
// (the month's notes) as its peak, since they are resident in it until its exec; `time` is
// small, so the `zip` it forks starts small.
void BM_ZipR(benchmark::State& state) {
    Month& month = Month::Get(static_cast<int>(state.range(0)));
    const std::string file = month.Out("zip-r.zip");
    const std::string peakFile = month.Out("zip-r.peak");
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        plat::DeleteFileIfExists(file);
        state.ResumeTiming();
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(month.Files().c_str()) != 0) _exit(127);
            execlp("time", "time", "-f", "%M", "-o", peakFile.c_str(), "zip", "-r", "-q", file.c_str(), ".",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("zip -r failed (are zip and GNU time installed?)");
            break;
        }
        state.PauseTiming();
        peak = std::max(peak, std::stol(plat::ReadFileBytes(peakFile)));  // KiB
        state.ResumeTiming();
    }
    if (plat::FileExists(file)) state.counters["zip_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    state.counters["peak_rss_MiB"] = MiB(static_cast<double>(peak));
}
BENCHMARK(BM_ZipR)->Arg(kNotas)->Arg(kNotasMuitas)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
