// One scanner per user: later starts of the real PexaScanner bring the running one to the front and end.

#include "common/qt/single_instance.h"

#include <QDialog>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "common/database/database_set.h"
#include "common/qt/folder_picker.h"
#include "scanner/window/scan_window.h"
#include "tests/gui/gui_fixture.h"

namespace pexa::qt {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

constexpr const char* kScannerSection = "pexascaner110";

class SingleInstanceTest : public test::ProgramFixture {
 protected:
  SingleInstanceTest() { BuildDatabase(); }

  // Starts a copy of PexaScanner with this test's runtime folder; its debug output names restore requests.
  static std::unique_ptr<QProcess> Start(const fs::path& executable, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_LOGGING_RULES", "pexa.instance.debug=true");
    process->setProcessEnvironment(environment);
    process->start(QString::fromStdString(executable.string()), arguments);
    EXPECT_TRUE(process->waitForStarted(5000));
    return process;
  }
  // Waits for the end of a process while this test's own event loop keeps running.
  static bool Ended(QProcess& process, int timeoutMs = 15000) {
    return WaitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
  }
  static void Kill(QProcess& process) {
    process.kill();
    process.waitForFinished(5000);
  }
  [[nodiscard]] fs::path CopyScanner() const {
    fs::copy_file(test::kBuildProgramDir / "PexaScanner", program_ / "PexaScanner");
    return program_ / "PexaScanner";
  }
};

TEST_F(SingleInstanceTest, ASecondStartRaisesTheFirstWindowAndItsDialogAndEnds) {
  SingleInstance guard(kScannerSection);
  ASSERT_FALSE(guard.CheckPreviousInstance());
  scanner::ScanWindow window(database::ReadDatabaseSource(program_), {});
  QObject::connect(&guard, &SingleInstance::RestoreRequested, &window,
                   [&window] { RestoreAndRaise(&window); });
  window.show();
  window.setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(WaitUntil([&] { return window.isMinimized(); }));
  QWidget other;  // something else has the focus
  other.show();
  other.activateWindow();
  window.Picker().open();
  other.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &other; }));

  const auto second = Start(test::kBuildProgramDir / "PexaScanner", {"a"});
  ASSERT_TRUE(Ended(*second));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(WaitUntil([&] { return !window.isMinimized(); }));
  EXPECT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &window.Picker(); }));
}

TEST_F(SingleInstanceTest, TheProgramRunsOnceAndAnAbandonedSocketDoesNotStopIt) {
  const fs::path scanner = CopyScanner();
  const QString socket = SingleInstance(kScannerSection).ServerPath();
  const auto first = Start(scanner, {});
  ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(socket); }));

  const auto second = Start(scanner, {"a"});
  ASSERT_TRUE(second->waitForFinished(15000));
  EXPECT_EQ(second->exitCode(), 0);
  // The second start's mode is not passed on, and it wrote nothing.
  EXPECT_FALSE(fs::exists(program_ / "path.ls"));
  ASSERT_TRUE(WaitUntil([&] { return first->readAllStandardError().contains("restore requested"); }, 5000));
  EXPECT_EQ(first->state(), QProcess::Running);

  // A copy that dies leaves its socket behind; the next start must not take it for a running copy.
  Kill(*first);
  ASSERT_TRUE(QFileInfo::exists(socket));
  const auto third = Start(scanner, {});
  EXPECT_FALSE(third->waitForFinished(1500));
  const auto fourth = Start(scanner, {});
  ASSERT_TRUE(fourth->waitForFinished(15000));
  EXPECT_EQ(fourth->exitCode(), 0);
  EXPECT_TRUE(WaitUntil([&] { return third->readAllStandardError().contains("restore requested"); }, 5000));
  Kill(*third);
}

TEST_F(SingleInstanceTest, TheGuardsOfTheTwoProgramsAreIndependent) {
  SingleInstance scanner(kScannerSection);
  ASSERT_FALSE(scanner.CheckPreviousInstance());
  SingleInstance console("pexaantispyware110");
  EXPECT_FALSE(console.CheckPreviousInstance());
  EXPECT_NE(scanner.ServerPath(), console.ServerPath());
  int restores = 0;
  QObject::connect(&scanner, &SingleInstance::RestoreRequested, [&restores] { ++restores; });
  // A second guard of the same program in this process stands for a second start.
  SingleInstance again(kScannerSection);
  EXPECT_TRUE(again.CheckPreviousInstance());
  EXPECT_TRUE(WaitUntil([&] { return restores == 1; }));
}

}  // namespace
}  // namespace pexa::qt
