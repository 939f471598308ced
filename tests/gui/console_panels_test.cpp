// The console's web panels against the demo site on a real loopback HTTP server, with the real web engine
// on the offscreen platform (it runs without a GPU there on its own; nothing else is needed).

#include <QDesktopServices>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <utility>

#include "console/window/console_tray.h"
#include "console/window/web_panels.h"
#include "platform/process.h"
#include "tests/gui/console_fixture.h"
#include "tests/support/http_server.h"
#include "tests/support/server_process.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;
using test::HttpServer;

// Runs the event loop until `done` holds or the time is up; whether it holds. The engine's work hops
// between threads through the event loop many times per page: a loop that sleeps between rounds of
// events (as the other GUI tests' wait does) makes every page take seconds.
bool Await(const std::function<bool()>& done, int timeoutMs = 30000) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) {
      loop.quit();
    }
  });
  poll.start(5);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  if (!done()) {
    loop.exec();
  }
  return done();
}

// Read by the engine once, before the application exists (the GUI environment makes it at the start of
// the test program): we run as root, where Chromium's sandbox cannot start.
const bool kEnginePrepared = [] {
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  PrepareWebPanels();
  return true;
}();

constexpr int kContactSide = 6;    // WebBrowser7
constexpr int kThreatNetSide = 7;  // WebBrowser8

std::string Page(const std::string& title, const std::string& body = "A page.") {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><link rel=\"icon\" href=\"data:,\">" + title +
         "</head><body>" + body + "</body></html>";
}

// What a view shows, as text; empty when the page does not answer.
QString TextOf(QWebEngineView* view) {
  struct Answer {
    bool done = false;
    QString text;
  };
  auto answer = std::make_shared<Answer>();
  view->page()->toPlainText([answer](const QString& text) {
    answer->text = text;
    answer->done = true;
  });
  Await([answer] { return answer->done; }, 5000);
  return answer->text;
}

// Clicks the element of that id with the mouse, as a user would (under the engine's default policy a
// scripted click hands no link of an unknown scheme out). Whether the element was found.
bool ClickOn(QWebEngineView* view, const QString& id) {
  auto centre = std::make_shared<std::optional<QPointF>>();
  view->page()->runJavaScript(
      QString("(() => { const r = document.getElementById('%1').getBoundingClientRect();"
              " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
          .arg(id),
      [centre](const QVariant& point) {
        const QVariantList xy = point.toList();
        *centre = xy.size() == 2 ? QPointF(xy[0].toDouble(), xy[1].toDouble()) : QPointF(-1, -1);
      });
  if (!Await([centre] { return centre->has_value(); }, 5000) || (*centre)->x() < 0) {
    return false;
  }
  const QPoint at = (**centre * view->page()->zoomFactor()).toPoint();
  QWidget* target = view->focusProxy() != nullptr ? view->focusProxy() : view;
  QTest::mouseClick(target, Qt::LeftButton, {}, at);
  return true;
}

// Whether the view comes to show exactly `text`.
bool Shows(QWebEngineView* view, const QString& text) {
  struct Seen {
    bool asking = false;
    QString text;
  };
  auto seen = std::make_shared<Seen>();
  return Await([&] {
    if (!seen->asking) {
      seen->asking = true;
      view->page()->toPlainText([seen](const QString& shown) {
        seen->text = shown.trimmed();
        seen->asking = false;
      });
    }
    return seen->text == text;
  });
}

// Stands in for the desktop's handlers of the schemes a panel's page may try to hand out.
class DesktopHandlers : public QObject {
  Q_OBJECT

 public:
  explicit DesktopHandlers(QStringList schemes) : schemes_(std::move(schemes)) {
    for (const QString& scheme : schemes_) {
      QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
  }
  Q_DISABLE_COPY_MOVE(DesktopHandlers)
  ~DesktopHandlers() override {
    for (const QString& scheme : schemes_) {
      QDesktopServices::unsetUrlHandler(scheme);
    }
  }

  QList<QUrl> opened;

  // Called by name from QDesktopServices.
  Q_INVOKABLE void Open(const QUrl& url) { opened << url; }

 private:
  QStringList schemes_;
};

class PanelsTest : public ConsoleFixture {
 protected:
  PanelsTest() {
    fs::copy(fs::path(PEXA_SOURCE_DIR) / "demo/site", site_, fs::copy_options::recursive);
    // Pages of our own next to the vendor's, for the checks below.
    test::WriteFile(site_ / "foreign.html", Page("<title>Another site</title>"));
    test::WriteFile(site_ / "linking.html", Page("<title>pexa</title>",
                                                 "<a id=\"away\" href=\"foreign.html\">away</a>"
                                                 "<a id=\"home\" href=\"pexa2.html\">home</a>"));
    test::WriteFile(site_ / "opening.html", Page("<title>pexa</title>"));
    test::WriteFile(site_ / "sample.bin", std::string(4096, 'x'));
    test::WriteFile(site_ / "fetching.html",
                    Page("<title>pexa</title>", "<a id=\"get\" href=\"sample.bin\" download>get</a>"));
  }

  // A console whose site is at `url`, each of its panels' first checks done.
  std::unique_ptr<ConsoleWindow> OpenAt(const std::string& url) {
    siteUrl_ = QString::fromStdString(url);
    auto window = Open();
    QSignalSpy checks(&window->Panels(), &WebPanels::PageChecked);
    EXPECT_TRUE(Await([&] { return checks.size() >= kPanelCount; })) << checks.size();
    return window;
  }

  // Loads `url` in one panel and waits for its check; whether the page was kept.
  static bool LoadAndCheck(ConsoleWindow& window, int panel, const QUrl& url) {
    QSignalSpy checks(&window.Panels(), &WebPanels::PageChecked);
    window.Panels().View(panel)->load(url);
    EXPECT_TRUE(Await([&] { return !checks.isEmpty(); })) << url.toString().toStdString();
    if (checks.isEmpty()) {
      return false;
    }
    EXPECT_EQ(checks.first().at(0).toInt(), panel);
    return checks.first().at(1).toBool();
  }

  static QUrl At(const HttpServer& server, const std::string& path) {
    return {QString::fromStdString(server.BaseUrl() + path)};
  }

  fs::path site_ = dir_ / "site";
};

TEST_F(PanelsTest, AllEightLoadTheVendorsPagesInTheirPlaces) {
  const HttpServer server(site_);
  const auto window = OpenAt(server.BaseUrl());
  WebPanels& panels = window->Panels();
  ASSERT_EQ(panels.Shape(), WebPanels::Form::Web);
  EXPECT_TRUE(panels.Loaded());

  const struct {
    const char* path{};
    QWidget* place{};
    QSize size;
  } expected[kPanelCount] = {
      {"msbo/", Find<QGroupBox>(Sheet(*window, kContactUsPage), "ContactPanelBox"), {436, 393}},
      {"pexa1.html", SideBox(*window, kScanSystemPage), {265, 384}},
      {"pexa2.html", SideBox(*window, kUpdateManagerPage), {265, 384}},
      {"pexa3.html", SideBox(*window, kSettingsPage), {265, 384}},
      {"pexa4.html", SideBox(*window, kSubmitSamplePage), {265, 384}},
      {"pexa5.html", SideBox(*window, kViewLogPage), {265, 384}},
      {"pexa6.html", SideBox(*window, kContactUsPage), {265, 384}},
      {"pexa7.html", SideBox(*window, kThreatNetPage), {265, 384}},
  };
  const std::vector<std::string> requests = server.Requests();
  for (int panel = 0; panel < kPanelCount; ++panel) {
    const auto& want = expected[panel];
    QWebEngineView* view = panels.View(panel);
    ASSERT_NE(view, nullptr) << panel;
    EXPECT_EQ(view->objectName(), QString("WebBrowser%1").arg(panel + 1));
    EXPECT_EQ(view->parentWidget(), want.place) << panel;
    EXPECT_EQ(view->size(), want.size) << panel;
    EXPECT_EQ(view->url(), At(server, want.path)) << panel;
    EXPECT_EQ(view->title(), "pexa") << panel;
    const QString text = TextOf(view);
    EXPECT_FALSE(text.isEmpty() || text.contains(kPanelErrorText)) << panel << text.toStdString();
    // The request path put together in appends: GCC 12 at -O3 takes a literal put before a string for
    // an overlapping copy.
    std::string request = "/";
    request += want.path;
    EXPECT_NE(std::find(requests.begin(), requests.end(), request), requests.end()) << want.path;
    // Only the "Threat Net" side panel keeps its context menu.
    EXPECT_EQ(view->contextMenuPolicy(), panel == kThreatNetSide ? Qt::DefaultContextMenu : Qt::NoContextMenu)
        << panel;
  }
}

TEST_F(PanelsTest, OfflineAtStartEveryPanelShowsTheErrorTextUntilTheTrayBringsTheWindowBack) {
  const int port = test::FreeLoopbackPort();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  const auto window = OpenAt(url);
  WebPanels& panels = window->Panels();
  for (int panel = 0; panel < kPanelCount; ++panel) {
    EXPECT_TRUE(Shows(panels.View(panel), kPanelErrorText)) << panel;
  }
  EXPECT_FALSE(panels.Loaded());

  // Online again: "Open Pexa VazaZaruzir" loads all eight once more.
  const HttpServer server(site_, port);
  QSignalSpy checks(&panels, &WebPanels::PageChecked);
  TrayItem(*window, "N7")->trigger();
  EXPECT_EQ(panels.Navigations(), 2);
  ASSERT_TRUE(Await([&] { return checks.size() >= kPanelCount; }));
  for (const QList<QVariant>& check : checks) {
    EXPECT_TRUE(check.at(1).toBool()) << check.at(0).toInt();
  }
  EXPECT_TRUE(panels.Loaded());
  EXPECT_FALSE(TextOf(panels.View(1)).contains(kPanelErrorText));
}

TEST_F(PanelsTest, OnlyThePageTitledExactlyPexaIsKept) {
  const struct {
    const char* head;
    bool kept;
  } cases[] = {
      {"<title>pexa</title>", true},        {"<title>Pexa</title>", false},
      {"<title>PEXA</title>", false},       {"<title>pexa </title>", false},
      {"<title>pexa&nbsp;</title>", false}, {"<title>pexa.</title>", false},
      {"<title>pexa pexa</title>", false},  {"", false},  // no title at all
  };
  const HttpServer server(site_);
  const auto window = OpenAt(server.BaseUrl());
  QWebEngineView* view = window->Panels().View(1);
  int number = 0;
  for (const auto& c : cases) {
    const std::string name = "title" + std::to_string(number++) + ".html";
    test::WriteFile(site_ / name, Page(c.head));
    EXPECT_EQ(LoadAndCheck(*window, 1, At(server, name)), c.kept) << c.head;
    EXPECT_EQ(window->Panels().Loaded(), c.kept) << c.head;
    EXPECT_TRUE(Shows(view, c.kept ? "A page." : kPanelErrorText)) << c.head;
  }
}

TEST_F(PanelsTest, TheLatestCheckOfAnyPanelButTheContactSidePanelDecidesTheReload) {
  const struct {
    const char* title;
    std::vector<std::pair<int, const char*>> loads;  // panel and page, in this order
    bool loaded;
  } cases[] = {
      {"a failure, then a good page elsewhere", {{2, "foreign.html"}, {3, "pexa3.html"}}, true},
      {"a good page, then a failure elsewhere", {{3, "pexa3.html"}, {2, "foreign.html"}}, false},
      {"only the Contact Us side panel fails", {{kContactSide, "foreign.html"}}, true},
      {"a failure, then the Contact Us side panel's good page",
       {{2, "foreign.html"}, {kContactSide, "pexa6.html"}},
       false},
  };
  const HttpServer server(site_);
  for (const auto& c : cases) {
    const auto window = OpenAt(server.BaseUrl());
    WebPanels& panels = window->Panels();
    ASSERT_TRUE(panels.Loaded()) << c.title;
    window->hide();
    for (const auto& [panel, page] : c.loads) {
      LoadAndCheck(*window, panel, At(server, page));
    }
    EXPECT_EQ(panels.Loaded(), c.loaded) << c.title;

    QSignalSpy checks(&panels, &WebPanels::PageChecked);
    TrayItem(*window, "N7")->trigger();
    EXPECT_EQ(panels.Navigations(), c.loaded ? 1 : 2) << c.title;
    if (!c.loaded) {
      EXPECT_TRUE(Await([&] { return checks.size() >= kPanelCount; })) << c.title;
      EXPECT_TRUE(panels.Loaded()) << c.title;
    }
  }
}

TEST_F(PanelsTest, WhenTheSharedRendererDiesEveryPanelShowsTheErrorTextAndTheTrayReloads) {
  const HttpServer server(site_);
  const auto window = OpenAt(server.BaseUrl());
  WebPanels& panels = window->Panels();
  QSignalSpy checks(&panels, &WebPanels::PageChecked);
  const auto renderer = static_cast<pid_t>(panels.View(kThreatNetSide)->page()->renderProcessPid());
  ASSERT_GT(renderer, 0);
  ::kill(renderer, SIGKILL);  // the renderer this test's console started
  ASSERT_TRUE(Await([&] { return checks.size() >= kPanelCount; })) << checks.size();
  for (int panel = 0; panel < kPanelCount; ++panel) {
    EXPECT_TRUE(Shows(panels.View(panel), kPanelErrorText)) << panel;
  }
  EXPECT_FALSE(panels.Loaded());

  checks.clear();
  TrayItem(*window, "N7")->trigger();
  ASSERT_TRUE(Await([&] { return checks.size() >= kPanelCount; }));
  EXPECT_TRUE(panels.Loaded());
  EXPECT_TRUE(TextOf(panels.View(kThreatNetSide)).startsWith("Threat Net\n")) << "the page's heading";
}

TEST_F(PanelsTest, ALinkFollowedInsideAPanelIsCheckedLikeAnyPage) {
  const HttpServer server(site_);
  const auto window = OpenAt(server.BaseUrl());
  QWebEngineView* view = window->Panels().View(4);
  const struct {
    const char* link;
    bool kept;
  } cases[] = {{"away", false}, {"home", true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(LoadAndCheck(*window, 4, At(server, "linking.html")));
    QSignalSpy checks(&window->Panels(), &WebPanels::PageChecked);
    view->page()->runJavaScript(QString("document.getElementById('%1').click()").arg(c.link));
    ASSERT_TRUE(Await([&] { return !checks.isEmpty(); })) << c.link;
    EXPECT_EQ(checks.first().at(1).toBool(), c.kept) << c.link;
    if (c.kept) {
      EXPECT_EQ(view->url(), At(server, "pexa2.html"));
    } else {
      EXPECT_TRUE(Shows(view, kPanelErrorText)) << c.link;
    }
  }
}

// A second origin on loopback (the same host, another port) serves a page titled "pexa" with a
// password field. Whatever leads a panel away from the site's origin, to there or to another scheme,
// ends on the error text; nothing is fetched from elsewhere and nothing is handed to the desktop.
TEST_F(PanelsTest, ANavigationAwayFromTheSitesOriginShowsTheErrorTextAndOpensNothing) {
  const HttpServer server(site_);
  const test::TempDir elsewhere;
  test::WriteFile(elsewhere / "pexa.html",
                  Page("<title>pexa</title>", "<form>Password: <input type=\"password\"></form>"));
  const HttpServer other(elsewhere.Path());
  const std::string away = other.BaseUrl() + "pexa.html";
  test::WriteFile(site_ / "leaving.html",
                  Page("<title>pexa</title>",
                       "<p><a id=\"other\" href=\"" + away +
                           "\">other</a></p><p><a id=\"mail\" href=\"mailto:a@example.com\">mail</a></p>"
                           "<p><a id=\"custom\" href=\"pexa-test:open\">custom</a></p>"));
  const DesktopHandlers desktop({"mailto", "pexa-test"});
  const auto window = OpenAt(server.BaseUrl());

  const struct {
    const char* title;
    QString link;    // clicked with the mouse
    QString script;  // else run in the page
  } cases[] = {
      {"a link to another origin", "other", ""},
      {"a script that sends the page there", "",
       QString("location.href = '%1'").arg(QString::fromStdString(away))},
      {"a mailto: link", "mail", ""},
      {"a link of a custom scheme", "custom", ""},
      {"a script that opens a custom scheme", "", "location.href = 'pexa-test:open'"},
  };
  // Each case in a panel of its own: a second click into the same view at once would be taken for a
  // double click.
  int panel = 0;
  for (const auto& c : cases) {
    QWebEngineView* view = window->Panels().View(panel);
    ASSERT_TRUE(LoadAndCheck(*window, panel, At(server, "leaving.html"))) << c.title;
    QSignalSpy checks(&window->Panels(), &WebPanels::PageChecked);
    if (c.link.isEmpty()) {
      view->page()->runJavaScript(c.script);
    } else {
      ASSERT_TRUE(ClickOn(view, c.link)) << c.title;
    }
    EXPECT_TRUE(Await([&] { return !checks.isEmpty(); })) << c.title;
    if (checks.isEmpty()) {
      continue;
    }
    EXPECT_FALSE(checks.first().at(1).toBool()) << c.title;
    EXPECT_FALSE(window->Panels().Loaded()) << c.title;
    EXPECT_TRUE(Shows(view, kPanelErrorText)) << c.title;
    ++panel;
  }
  EXPECT_TRUE(other.Requests().empty()) << other.Requests().front();
  EXPECT_TRUE(desktop.opened.isEmpty()) << desktop.opened.front().toString().toStdString();
}

// The check is not only at the end of a load: a page whose title changes afterwards is checked again.
TEST_F(PanelsTest, APageWhoseTitleChangesAfterTheCheckIsCheckedAgain) {
  const HttpServer server(site_);
  const auto window = OpenAt(server.BaseUrl());
  QWebEngineView* view = window->Panels().View(5);
  const char* changes[] = {
      "document.title = 'Sign in'",
      "document.title = 'Pexa'",
      "document.querySelector('title').remove()",
  };
  for (const char* change : changes) {
    ASSERT_TRUE(LoadAndCheck(*window, 5, At(server, "pexa5.html"))) << change;
    QSignalSpy checks(&window->Panels(), &WebPanels::PageChecked);
    view->page()->runJavaScript(
        QString("%1; document.body.innerHTML = 'Password: <input type=password>'").arg(change));
    ASSERT_TRUE(Await([&] { return !checks.isEmpty(); })) << change;
    EXPECT_FALSE(checks.first().at(1).toBool()) << change;
    EXPECT_FALSE(window->Panels().Loaded()) << change;
    EXPECT_TRUE(Shows(view, kPanelErrorText)) << change;
  }
}

TEST_F(PanelsTest, PagesOpenNoWindowsAndStartNoDownloads) {
  const HttpServer server(site_);
  const auto window = OpenAt(server.BaseUrl());
  QWebEngineView* view = window->Panels().View(kThreatNetSide);

  ASSERT_TRUE(LoadAndCheck(*window, kThreatNetSide, At(server, "opening.html")));
  auto opened = std::make_shared<std::optional<bool>>();
  view->page()->runJavaScript("window.open('pexa1.html', '_blank') === null",
                              [opened](const QVariant& refused) { *opened = refused.toBool(); });
  ASSERT_TRUE(Await([&] { return opened->has_value(); }));
  EXPECT_TRUE(**opened) << "window.open was answered with a window";

  ASSERT_TRUE(LoadAndCheck(*window, kThreatNetSide, At(server, "fetching.html")));
  // Connected after the panels' own handler: it sees what that handler made of the request.
  QList<QWebEngineDownloadRequest::DownloadState> states;
  QObject::connect(view->page()->profile(), &QWebEngineProfile::downloadRequested, window.get(),
                   [&states](QWebEngineDownloadRequest* download) { states << download->state(); });
  view->page()->runJavaScript("document.getElementById('get').click()");
  ASSERT_TRUE(Await([&] { return !states.isEmpty(); }));
  EXPECT_EQ(states, QList{QWebEngineDownloadRequest::DownloadCancelled});
}

TEST_F(PanelsTest, WhereNoEngineMayRunThePanelsAreTheErrorTextAlone) {
  const HttpServer server(site_);
  const struct {
    const char* title;
    std::string url;
    bool sandboxOff;
    WebPanels::Form form;
  } cases[] = {
      {"no site configured", "", true, WebPanels::Form::None},
      {"root with the sandbox on", server.BaseUrl(), false, WebPanels::Form::PlainText},
  };
  for (const auto& c : cases) {
    if (c.form == WebPanels::Form::PlainText && !platform::RunningAsRoot()) {
      continue;  // the engine starts with its sandbox for everyone else
    }
    if (!c.sandboxOff) {
      ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    }
    siteUrl_ = QString::fromStdString(c.url);
    const auto window = Open();
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    WebPanels& panels = window->Panels();
    EXPECT_EQ(panels.Shape(), c.form) << c.title;
    EXPECT_TRUE(window->findChildren<QWebEngineView*>().isEmpty()) << c.title;
    for (int panel = 0; panel < kPanelCount; ++panel) {
      auto* label = qobject_cast<QLabel*>(panels.Widget(panel));
      EXPECT_EQ(label != nullptr, c.form == WebPanels::Form::PlainText) << c.title;
      if (label != nullptr) {
        EXPECT_EQ(label->text(), kPanelErrorText);
      }
    }
    // The tray's return reloads nothing, and nothing breaks.
    TrayItem(*window, "N7")->trigger();
    EXPECT_EQ(panels.Navigations(), 0) << c.title;
    EXPECT_TRUE(window->isVisible()) << c.title;
  }
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace pexa::console

#include "console_panels_test.moc"
