/*
 * Tests the daily log file and the component holder. Each log test pins the program clock to
 * 2026-03-05 09:04:07.800, so each line's stamp and the day file it lands in are known in advance.
 * A line goes to Log/Util/<date>.txt under a fresh program folder as "hh:nn:ss", two blanks, the
 * text and CR LF. The optional callback gets the bare text and runs after the write. Errors
 * writing the file are swallowed, but errors from the callback reach the caller.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <stdexcept>

#include "core/components.h"
#include "core/log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "program_folder.h"

using testing_app::ProgramFolder;

namespace {

class LogTest : public ::testing::Test {
protected:
    // The manual clock stands in for the program clock in each test, and TearDown hands back the
    // real one so other tests are not left on a frozen time.
    void SetUp() override { plat::SetClock(clock_); }
    void TearDown() override { plat::SetClock(nullptr); }
    std::string File(const char* day) const { return plat::ReadFileBytes(folder_ / (std::string("Log/Util/") + day + ".txt")); }

    ProgramFolder folder_;
    std::shared_ptr<plat::ManualClock> clock_ =
        std::make_shared<plat::ManualClock>(plat::EncodeDateTime(2026, 3, 5, 9, 4, 7, 800));
};

}  // namespace

TEST_F(LogTest, DailyFileLines) {
    auto log = TZarpelComponentsLog::New();
    log->Log("Exportação iniciada")->Log("");
    log->Log("%d nota(s)", 3);
    // The one-argument call writes the text as it is, so "100% de" comes out unchanged instead of
    // being read as a conversion.
    log->Log("  sub-passo com 100% de sucesso");  // no arguments: the text is not a format
    // A break inside the text is kept as written: the second physical line gets no stamp of its
    // own, and only the entry's end gets the CR LF.
    log->Log("linha 1\r\nlinha 2");
    EXPECT_EQ(File("2026-03-05"),
              "09:04:07  Exportação iniciada\r\n"
              "09:04:07  \r\n"
              "09:04:07  3 nota(s)\r\n"
              "09:04:07    sub-passo com 100% de sucesso\r\n"
              "09:04:07  linha 1\r\nlinha 2\r\n");
    // All five entries land in one file, and no other file is made.
    EXPECT_EQ(plat::ListFiles(folder_ / "Log/Util"), std::vector<std::string>{"2026-03-05.txt"});
}

TEST_F(LogTest, JustAfterMidnightGoesToTheNextDaysFile) {
    auto log = TZarpelComponentsLog::New();
    clock_->Set(plat::EncodeDateTime(2026, 3, 5, 23, 59, 59, 999));
    log->Log("antes");
    // 23:59:59.999 plus 1 ms crosses midnight, so the stamp drops the milliseconds and the day is
    // taken per line, not fixed when the log is made.
    clock_->AdvanceMs(1);
    log->Log("depois");
    EXPECT_EQ(File("2026-03-05"), "23:59:59  antes\r\n");
    EXPECT_EQ(File("2026-03-06"), "00:00:00  depois\r\n");
}

TEST_F(LogTest, ALogFolderRemovedBetweenLinesIsMadeAgain) {
    auto log = TZarpelComponentsLog::New();
    log->Log("antes");
    // Deleting the whole Log tree also loses the first line; the next write has to make the
    // folders again.
    std::filesystem::remove_all(folder_ / "Log");
    log->Log("depois");
    EXPECT_EQ(File("2026-03-05"), "09:04:07  depois\r\n");
}

TEST_F(LogTest, CallbackGetsTheTextAlone) {
    std::vector<std::string> seen;
    auto log = TZarpelComponentsLog::New();
    // Each fluent call returns the log itself. The callback sees "dois e 3", the formatted text
    // without the stamp, and OnLog(nullptr) turns it off.
    log->OnLog([&](const std::string& t) { seen.push_back(t); })->Log("um")->Log("%s e %.0f", "dois", 3.0);
    log->OnLog(nullptr)->Log("sem callback");
    EXPECT_EQ(seen, (std::vector<std::string>{"um", "dois e 3"}));
    // a callback that replaces itself while it runs
    log->OnLog([&](const std::string& t) {
        seen.push_back("first:" + t);
        // The callback replaces itself while it runs. "a" still reaches the first callback, and
        // "b" reaches the replacement.
        log->OnLog([&](const std::string& u) { seen.push_back("second:" + u); });
    });
    log->Log("a")->Log("b");
    EXPECT_EQ(seen.back(), "second:b");
    EXPECT_EQ(seen[seen.size() - 2], "first:a");
}

TEST_F(LogTest, UnwritableFolderLosesTheLineButNotTheCallback) {
    // A plain file named Log stops the folder from being made, so the write fails; the line is
    // lost without an exception while the callback still runs.
    plat::WriteFileAtomic(folder_ / "Log", "a file where the folder should be");
    std::string seen;
    auto log = TZarpelComponentsLog::New()->OnLog([&](const std::string& t) { seen = t; });
    EXPECT_NO_THROW(log->Log("perdida"));
    EXPECT_EQ(seen, "perdida");
}

TEST_F(LogTest, CallbackErrorsReachTheCaller) {
    auto log = TZarpelComponentsLog::New()->OnLog([](const std::string&) { throw std::runtime_error("memo"); });
    EXPECT_THROW(log->Log("x"), std::runtime_error);
    EXPECT_EQ(File("2026-03-05"), "09:04:07  x\r\n");  // written before the callback ran
}

TEST(Components, EachMemberIsMadeOnceAndShared) {
    auto c = TZarpelComponents::New();
    // Repeated calls on one holder give the same object, while a second holder gets its own log.
    EXPECT_EQ(c->Crypto(), c->Crypto());
    EXPECT_EQ(c->Log(), c->Log());
    EXPECT_NE(TZarpelComponents::New()->Log(), c->Log());
    EXPECT_EQ(c->Crypto()->Decrypt("oz3QYfsdMBk="), "senha123");
}
