#include "console/window/web_panels.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <functional>

#include "common/qt/layout_scale.h"
#include "platform/process.h"

namespace pexa::console {
namespace {

Q_LOGGING_CATEGORY(lcPanels, "pexa.panels", QtWarningMsg)

// The panels' paths below the site's address, WebBrowser1 first.
constexpr std::array<const char*, kPanelCount> kPanelPaths = {
    "msbo/", "pexa1.html", "pexa2.html", "pexa3.html", "pexa4.html", "pexa5.html", "pexa6.html", "pexa7.html",
};
// WebBrowser7, the side panel of "Contact Us", shows its own failures only and never asks for a reload.
constexpr int kContactSidePanel = 6;
constexpr QRect kWorkAreaPlace{0, 4, 436, 393};
constexpr QRect kSidePlace{5, 9, 265, 384};

QRect PlaceOf(int panel) {
  return qt::Scaled(panel == 0 ? kWorkAreaPlace : kSidePlace);
}

// Whether two addresses are of one origin: the same scheme, host and port.
bool SameOrigin(const QUrl& a, const QUrl& b) {
  const auto port = [](const QUrl& url) { return url.port(url.scheme() == "https" ? 443 : 80); };
  return a.scheme() == b.scheme() && a.host() == b.host() && port(a) == port(b);
}

// A panel's page: a site may not open windows of its own, so every request for one is refused; where the
// page may go is the panel's to decide.
class PanelPage : public QWebEnginePage {
 public:
  using MayGo = std::function<bool(const QUrl& url, bool mainFrame)>;

  PanelPage(QWebEngineProfile* profile, MayGo mayGo, QObject* parent)
      : QWebEnginePage(profile, parent), mayGo_(std::move(mayGo)) {}

 protected:
  QWebEnginePage* createWindow(WebWindowType /*type*/) override { return nullptr; }
  bool acceptNavigationRequest(const QUrl& url, NavigationType /*type*/, bool isMainFrame) override {
    return mayGo_(url, isMainFrame);
  }

 private:
  MayGo mayGo_;
};

// Chromium refuses to start as root with its sandbox on and would take the program down with it; as root
// the engine runs only where the sandbox was switched off on purpose (tests, CI).
bool EngineMayStart() {
  return !platform::RunningAsRoot() || platform::Environment("QTWEBENGINE_DISABLE_SANDBOX").has_value();
}

}  // namespace

void PrepareWebPanels() {
  // The panels show small static pages: drawn in software they look the same, and the GL driver with
  // its compiler (tens of MB mapped into the console) stays out of the process. A choice made in the
  // environment wins.
  for (const auto& [name, value] :
       {std::pair{"QT_QUICK_BACKEND", "software"}, std::pair{"QT_XCB_GL_INTEGRATION", "none"}}) {
    if (!qEnvironmentVariableIsSet(name)) {
      qputenv(name, value);
    }
  }
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!flags.contains("--renderer-process-limit")) {
    flags += (flags.isEmpty() ? "" : " ") + QByteArray("--renderer-process-limit=1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  }
}

WebPanels::WebPanels(const QString& siteUrl, const std::array<QWidget*, kPanelCount>& places, QObject* parent)
    : QObject(parent) {
  if (siteUrl.isEmpty()) {
    return;
  }
  site_ = QUrl(siteUrl);
  for (int panel = 0; panel < kPanelCount; ++panel) {
    panels_.at(panel).address = site_.resolved(QUrl(kPanelPaths.at(panel)));
  }
  if (EngineMayStart()) {
    BuildViews(places);
  } else {
    BuildLabels(places);
  }
}

WebPanels::~WebPanels() {
  // The views, and with them their pages, go before the profile they load through.
  for (Panel& panel : panels_) {
    panel.view.reset();
  }
}

void WebPanels::BuildViews(const std::array<QWidget*, kPanelCount>& places) {
  form_ = Form::Web;
  // Off the record: the panels keep no cookies, cache or history on disk.
  profile_ = std::make_unique<QWebEngineProfile>();
  connect(profile_.get(), &QWebEngineProfile::downloadRequested, this,
          [](QWebEngineDownloadRequest* download) { download->cancel(); });
  for (int index = 0; index < kPanelCount; ++index) {
    Panel& panel = panels_.at(index);
    panel.view = std::make_unique<QWebEngineView>(places.at(index));
    panel.view->setObjectName(QString("WebBrowser%1").arg(index + 1));
    panel.view->setGeometry(PlaceOf(index));
    auto* page = new PanelPage(
        profile_.get(),
        [this, index](const QUrl& url, bool mainFrame) { return MayGo(index, url, mainFrame); },
        panel.view.get());
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // A link of a scheme the engine does not know (mailto:, a program's own) would go to the desktop's
    // handler only once acceptNavigationRequest agreed; under this policy every such request is put to
    // it, and refused there like any other way out of the site. Under the stricter ones a request
    // without a click is dropped unseen, and the panel would keep the page that made it.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    // A failed load is replaced by the error text anyway; the engine's own error page would only add a
    // second load to every failure.
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    panel.view->setPage(page);
    // The panels' pages grow with the window and its font.
    page->setZoomFactor(qt::LayoutScale());
    // Only the "Threat Net" side panel keeps its context menu.
    if (index != kPanelCount - 1) {
      panel.view->setContextMenuPolicy(Qt::NoContextMenu);
    }
    connect(page, &QWebEnginePage::loadingChanged, this,
            [this, index](const QWebEngineLoadingInfo& info) { OnLoading(index, info); });
    // A page that passed may change its title later (a script can): every change is checked again.
    connect(page, &QWebEnginePage::titleChanged, this, [this, index] {
      const Panel& held = panels_.at(index);
      if (held.completed && !held.writingError) {
        CheckTitle(index);
      }
    });
    // The panels share one renderer: when it dies, every panel is left blank. Each shows the error text
    // instead (its writing starts a new renderer), and the next return from the tray loads them again.
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this, index](QWebEnginePage::RenderProcessTerminationStatus status, int /*exitCode*/) {
              if (status != QWebEnginePage::NormalTerminationStatus) {
                CheckPanelPage(index, std::nullopt);
              }
            });
  }
}

void WebPanels::BuildLabels(const std::array<QWidget*, kPanelCount>& places) {
  form_ = Form::PlainText;
  for (int index = 0; index < kPanelCount; ++index) {
    Panel& panel = panels_.at(index);
    panel.label = std::make_unique<QLabel>(kPanelErrorText, places.at(index));
    panel.label->setObjectName(QString("WebBrowser%1").arg(index + 1));
    panel.label->setGeometry(PlaceOf(index));
    panel.label->setTextFormat(Qt::PlainText);
    panel.label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    panel.label->setAutoFillBackground(true);
    panel.label->setStyleSheet(qt::ScaledSheet("background: white; padding: 8px;"));
  }
}

QWebEngineView* WebPanels::View(int panel) const {
  return panels_.at(panel).view.get();
}

QWidget* WebPanels::Widget(int panel) const {
  const Panel& held = panels_.at(panel);
  return held.view ? static_cast<QWidget*>(held.view.get()) : held.label.get();
}

void WebPanels::NavigatePanels() {
  if (form_ != Form::Web) {
    return;
  }
  ++navigations_;
  checkedCount_ = 0;
  sinceNavigate_.start();
  for (Panel& panel : panels_) {
    panel.checkedSinceNavigate = false;
    panel.writingError = false;
    panel.view->load(panel.address);
  }
}

void WebPanels::OnLoading(int panel, const QWebEngineLoadingInfo& info) {
  Panel& held = panels_.at(panel);
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      ++held.loadSerial;
      held.completed = false;
      return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
      return;  // cut short by a newer navigation of the same view, whose own end is checked
    case QWebEngineLoadingInfo::LoadFailedStatus:
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      break;
  }
  if (held.writingError && info.url().scheme() == "data") {
    held.writingError = false;  // the error text we wrote has loaded: nothing to check
    return;
  }
  if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
    // A failed load may leave the previous page's title in place: it never counts as the vendor's.
    CheckPanelPage(panel, std::nullopt);
    return;
  }
  held.completed = true;
  CheckTitle(panel);
}

bool WebPanels::MayGo(int panel, const QUrl& url, bool mainFrame) {
  const Panel& held = panels_.at(panel);
  if (SameOrigin(url, site_) || (mainFrame && held.writingError && url.scheme() == "data")) {
    return true;
  }
  // Anywhere else, another site or another scheme, in the page or in a frame of it, is no page of the
  // vendor's: the panel shows the error text instead, once this request has been turned down.
  qCDebug(lcPanels) << "panel" << panel + 1 << "refused to go to" << url.toString()
                    << (mainFrame ? "" : "in a frame");
  QMetaObject::invokeMethod(
      this, [this, panel] { CheckPanelPage(panel, std::nullopt); }, Qt::QueuedConnection);
  return false;
}

void WebPanels::CheckTitle(int panel) {
  Panel& held = panels_.at(panel);
  // The title as the document holds it: the browser's own title trims blanks, which would let "pexa "
  // pass. Read apart from the page's scripts, which cannot change what the check sees.
  const int serial = held.loadSerial;
  held.view->page()->runJavaScript(
      "(() => { const t = document.querySelector('title'); return t === null ? null : t.text; })()",
      QWebEngineScript::ApplicationWorld, [this, panel, serial](const QVariant& title) {
        if (panels_.at(panel).loadSerial != serial) {
          return;  // a newer load has begun; its own end is checked
        }
        CheckPanelPage(panel,
                       title.typeId() == QMetaType::QString ? std::optional(title.toString()) : std::nullopt);
      });
}

void WebPanels::CheckPanelPage(int panel, const std::optional<QString>& title) {
  Panel& held = panels_.at(panel);
  const bool vendors = title == QString(kVendorPageTitle);
  if (!vendors) {
    held.writingError = true;
    held.view->setHtml(kPanelErrorText);
  }
  if (panel != kContactSidePanel) {
    loaded_ = vendors;
  }
  qCDebug(lcPanels) << "panel" << panel + 1 << (vendors ? "shows the vendor's page" : "replaced")
                    << held.view->page()->url().toString();
  NoteChecked(panel);
  emit PageChecked(panel, vendors);
}

void WebPanels::NoteChecked(int panel) {
  Panel& held = panels_.at(panel);
  if (held.checkedSinceNavigate) {
    return;
  }
  held.checkedSinceNavigate = true;
  if (++checkedCount_ == kPanelCount) {
    qCDebug(lcPanels).nospace() << "all " << kPanelCount << " panels checked " << sinceNavigate_.elapsed()
                                << " ms after navigating";
  }
}

}  // namespace pexa::console
