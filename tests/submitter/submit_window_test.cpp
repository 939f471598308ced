// PexaSubmit's window driven as the scanner drives it: real widgets on the offscreen platform, a real
// upload to the development FTP server, the message boxes answered as a user would.

#include "submitter/window/submit_window.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "common/qt/nested_transfer.h"
#include "submitter/window/skin.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/ftp_server.h"

namespace pexa::submitter {
namespace {

namespace fs = std::filesystem;
using test::FtpServer;
using test::WaitUntil;

struct Box {
  QString caption;
  QString text;
  QMessageBox::Icon icon;
  bool overWaitNote;  // the window's wait note was up behind it
};

bool WaitNoteShown() {
  return std::ranges::any_of(QApplication::topLevelWidgets(), [](const QWidget* window) {
    const auto* note = window->findChild<QGroupBox*>("GroupBox1");
    return note != nullptr && note->isVisible();
  });
}

// Every message box that opens, answered with its first button.
class Boxes {
 public:
  Boxes()
      : handler_([this](QWidget* modal) {
          if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen_.push_back({box->windowTitle(), box->text(), box->icon(), WaitNoteShown()});
            QTimer::singleShot(0, box, [box] { box->buttons().first()->click(); });
          }
        }) {}
  std::vector<Box> seen_;

 private:
  test::ModalHandler handler_;
};

// The window's controls, by the names they carry.
QListWidget* List(const SubmitWindow& window) {
  return test::Find<QListWidget>(window, "ListBox1");
}
QGroupBox* WaitNote(const SubmitWindow& window) {
  return test::Find<QGroupBox>(window, "GroupBox1");
}
QLabel* WaitText(const SubmitWindow& window) {
  return test::Find<QLabel>(window, "Label1");
}
QProgressBar* Bar(const SubmitWindow& window) {
  return test::Find<QProgressBar>(window, "ProgressBar1");
}
QPushButton* Button(const SubmitWindow& window) {
  return test::Find<QPushButton>(window, "Button1");
}

// What the progress bar showed at each change, and whether the wait note was up then.
struct BarStep {
  int maximum;
  int value;
  bool waitShown;
};

class SubmitWindowTest : public test::ProgramFixture {
 protected:
  SubmitWindowTest() {
    ApplySkin(*qApp);  // the submitter's own look, not the scanner's that the shared fixture sets
    // Large enough that packing reports several percents.
    std::string big(400000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
      big[i] = static_cast<char>((i * 7919) % 251);
    }
    Put("Windows/System32/evil.dll", big);
    Put("Windows/odd.exe", "MZ a made-up suspicious program");
  }

  std::unique_ptr<SubmitWindow> Open(const FtpServer& server, const QStringList& arguments) {
    qt::ResetQuitting();  // an earlier window of the test program closed and so began quitting
    test::WriteFile(program_ / "vendor.ini", "[Samples]\nPassword=t4k9w2m7q\n" + server.VendorSection());
    SubmissionSettings settings = ReadSubmissionSettings(program_);
    settings.upload.timeouts.stall = std::chrono::seconds(2);
    auto window = std::make_unique<SubmitWindow>(std::move(settings), arguments);
    QObject::connect(Bar(*window), &QProgressBar::valueChanged, window.get(),
                     [this, w = window.get()](int v) {
                       steps_.push_back({Bar(*w)->maximum(), v, WaitNote(*w)->isVisible()});
                     });
    window->show();
    return window;
  }
  void WriteSampleList() {
    test::WriteFile(program_ / "SF.txt", "C:\\Windows\\System32\\evil.dll\r\nC:\\Windows\\odd.exe\r\n");
  }
  static QStringList Items(const SubmitWindow& window) {
    QStringList items;
    for (int row = 0; row < List(window)->count(); ++row) {
      items.append(List(window)->item(row)->text());
    }
    return items;
  }

  // Whether the bar was ever shown full.
  [[nodiscard]] bool BarWasFull() const {
    return std::any_of(steps_.begin(), steps_.end(),
                       [](const BarStep& step) { return step.maximum > 0 && step.value == step.maximum; });
  }

  std::vector<BarStep> steps_;
};

TEST_F(SubmitWindowTest, ControlsHaveTheirTextsAndPlaces) {
  FtpServer server;
  Boxes boxes;
  const auto window = Open(server, {});
  EXPECT_EQ(window->windowTitle(), "Pexa VazaZaruzir");
  EXPECT_EQ(window->size(), QSize(415, 251));
  const std::pair<QWidget*, QRect> places[] = {{List(*window), {8, 40, 401, 121}},
                                               {WaitNote(*window), {34, 104, 345, 49}},
                                               {Bar(*window), {17, 172, 385, 26}},
                                               {Button(*window), {136, 208, 115, 33}}};
  for (const auto& [widget, place] : places) {
    EXPECT_EQ(widget->geometry(), place) << widget->objectName().toStdString();
  }
  EXPECT_EQ(WaitText(*window)->text(), "This may take few minutes. please wait...");
  EXPECT_EQ(WaitText(*window)->pos(), QPoint(28, 19));
  EXPECT_EQ(Button(*window)->text(), "Submit Sample");
  EXPECT_FALSE(Button(*window)->isEnabled());
  // The captions fit where they stand.
  EXPECT_LE(Button(*window)->sizeHint().width(), Button(*window)->width());
  EXPECT_LE(28 + WaitText(*window)->sizeHint().width(), WaitNote(*window)->width());
  EXPECT_FALSE(WaitNote(*window)->isVisible());
  EXPECT_EQ(Bar(*window)->maximum(), 100);
  EXPECT_TRUE(Bar(*window)->isTextVisible());
}

// Without "ok" or "p" the window only waits for the user.
TEST_F(SubmitWindowTest, OtherArgumentsLeaveTheIdleWindow) {
  FtpServer server;
  WriteSampleList();
  test::WriteFile(program_ / "False.txt", "C:\\Windows\\odd.exe\r\n");
  for (const QStringList& arguments : {QStringList{}, QStringList{"okay"}, QStringList{"a", "pp"}}) {
    Boxes boxes;
    const auto window = Open(server, arguments);
    test::Pump(300);
    EXPECT_TRUE(window->isVisible()) << arguments.join(' ').toStdString();
    EXPECT_TRUE(boxes.seen_.empty());
    EXPECT_EQ(List(*window)->count(), 0);
  }
  EXPECT_TRUE(server.Log().empty());
}

TEST_F(SubmitWindowTest, OkInAnyCaseSendsTheListShowingTheWaitNoteAndProgress) {
  for (const QString& argument : {QString("OK"), QString("oK")}) {
    FtpServer server;
    WriteSampleList();
    steps_.clear();
    Boxes boxes;
    const auto window = Open(server, {argument});
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }));

    EXPECT_EQ(Items(*window), (QStringList{"C:\\Windows\\System32\\evil.dll", "C:\\Windows\\odd.exe"}));
    ASSERT_EQ(boxes.seen_.size(), 1u);
    EXPECT_EQ(boxes.seen_[0].caption, "INFORMATION");
    EXPECT_EQ(boxes.seen_[0].text, "The submission process has completed!Thank you!");
    EXPECT_EQ(boxes.seen_[0].icon, QMessageBox::Information);
    EXPECT_TRUE(boxes.seen_[0].overWaitNote) << "the message shows over the wait note";
    EXPECT_FALSE(WaitNote(*window)->isVisible()) << "which goes once it is closed";

    const std::vector<std::string> stored = server.Files("dirsf");
    ASSERT_EQ(stored.size(), 1u);
    const int size = static_cast<int>(fs::file_size(server.Root() / "dirsf" / stored[0]));
    // Packing: 0 … 100 on a range of 100, with the wait note up; then the upload over the archive's bytes.
    std::vector<int> packing;
    for (const BarStep& step : steps_) {
      if (step.maximum == 100) {
        packing.push_back(step.value);
        EXPECT_TRUE(step.waitShown);
      }
    }
    ASSERT_GE(packing.size(), 3u);
    EXPECT_EQ(packing.back(), 99) << "full only once the whole submission is through";
    EXPECT_TRUE(std::is_sorted(packing.begin(), packing.end()));
    ASSERT_FALSE(steps_.empty());
    EXPECT_EQ(steps_.back().maximum, size);
    EXPECT_EQ(steps_.back().value, size);
  }
}

TEST_F(SubmitWindowTest, PSendsTheFalsePositiveWithoutTheWaitNote) {
  FtpServer server;
  test::WriteFile(program_ / "False.txt", "C:\\Windows\\odd.exe\r\n");
  Boxes boxes;
  const auto window = Open(server, {"P"});
  ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
  EXPECT_EQ(Items(*window), QStringList{"C:\\Windows\\odd.exe"});
  ASSERT_EQ(boxes.seen_.size(), 1u);
  EXPECT_EQ(boxes.seen_[0].caption, "INFORMATION");
  ASSERT_EQ(server.Files("dirsf").size(), 1u);
  EXPECT_TRUE(server.Files("dirsf")[0].ends_with("@False.zip"));
  EXPECT_TRUE(std::none_of(steps_.begin(), steps_.end(), [](const BarStep& step) { return step.waitShown; }));
}

// Each argument is acted on in its turn; the window closes after the last.
TEST_F(SubmitWindowTest, EveryArgumentIsActedOnInItsTurn) {
  FtpServer server;
  WriteSampleList();
  test::WriteFile(program_ / "False.txt", "C:\\Windows\\odd.exe\r\n");
  Boxes boxes;
  const auto window = Open(server, {"x", "p", "OK"});
  ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
  EXPECT_EQ(Items(*window),
            (QStringList{"C:\\Windows\\odd.exe", "C:\\Windows\\System32\\evil.dll", "C:\\Windows\\odd.exe"}));
  ASSERT_EQ(boxes.seen_.size(), 2u);
  EXPECT_EQ(boxes.seen_[1].caption, "INFORMATION");
  const std::vector<std::string> stored = server.Files("dirsf");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                          [](const std::string& name) { return name.ends_with("@False.zip"); }),
            1);
}

// The box's text is fixed; the server's own answer goes to the log (standard error).
TEST_F(SubmitWindowTest, AServerThatRefusesShowsTheFirewallErrorAndTheFingerprintsAreGone) {
  const std::pair<FtpServer::Mode, const char*> cases[] = {
      {FtpServer::Mode::RefuseLogin, "failed: "},  // the server answers after 3 s, past this test's patience
      {FtpServer::Mode::NoFolder, "The server answered \"550 "}};
  for (const auto& [mode, reason] : cases) {
    FtpServer server(mode);
    WriteSampleList();
    test::WriteFile(program_ / "data/lib76.dat", "0123456789ABCDEF0123456789ABCDEF\r\n");
    Boxes boxes;
    testing::internal::CaptureStderr();
    const auto window = Open(server, {"ok"});
    const bool closed = WaitUntil([&] { return !window->isVisible(); });
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(closed);
    EXPECT_NE(log.find(": the submission failed: "), std::string::npos) << log;
    EXPECT_NE(log.find(reason), std::string::npos) << log;
    ASSERT_EQ(boxes.seen_.size(), 1u);
    EXPECT_EQ(boxes.seen_[0].caption, "ERROR");
    EXPECT_EQ(boxes.seen_[0].text,
              "Make sure your firewall is not blocking Pexa VazaZaruzir form aceessing the Internet!");
    EXPECT_EQ(boxes.seen_[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(boxes.seen_[0].overWaitNote);
    EXPECT_FALSE(fs::exists(program_ / "data/lib76.dat"));
    EXPECT_FALSE(BarWasFull()) << "a failed submission never shows 100 %";
    steps_.clear();
  }
}

// The error box of a missing list comes once: later activations (after the box closes) do nothing.
TEST_F(SubmitWindowTest, AMissingListIsReportedOnceAndTheWindowStays) {
  FtpServer server;
  Boxes boxes;
  const auto window = Open(server, {"ok"});
  ASSERT_TRUE(WaitUntil([&] { return !boxes.seen_.empty(); }));
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(window.get(), &activate);
  test::Pump(300);
  ASSERT_EQ(boxes.seen_.size(), 1u);
  EXPECT_TRUE(boxes.seen_[0].text.contains("SF.txt"));
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(server.Log().empty());
}

// Closing the window while the server is silent ends the upload at once: no box, the worker joined.
TEST_F(SubmitWindowTest, ClosingTheWindowAbortsARunningUpload) {
  FtpServer server(FtpServer::Mode::Stall);
  test::WriteFile(program_ / "False.txt", "C:\\Windows\\odd.exe\r\n");
  Boxes boxes;
  qt::ResetQuitting();
  test::WriteFile(program_ / "vendor.ini", "[Samples]\nPassword=t4k9w2m7q\n" + server.VendorSection());
  SubmissionSettings settings = ReadSubmissionSettings(program_);
  settings.upload.timeouts.stall = std::chrono::seconds(600);  // only the close can end it
  SubmitWindow window(std::move(settings), {"p"});
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const std::vector<std::string> log = server.Log();
    if (std::find(log.begin(), log.end(), "<stalled>") != log.end()) {
      window.close();
    }
  });
  poll.start(50);
  window.show();
  ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }));
  EXPECT_TRUE(boxes.seen_.empty());
  EXPECT_TRUE(server.Files("dirsf").empty());
  EXPECT_LT(Bar(window)->value(), Bar(window)->maximum()) << "a stopped upload is not full";
  EXPECT_TRUE(qt::Quitting());
}

}  // namespace
}  // namespace pexa::submitter
