#pragma once
// The console's eight web panels: pages of the vendor's site beside each page of the window, and a larger
// one filling "Contact Us". A panel shows only the vendor's own pages: of the site's origin, with the
// document title exactly "pexa" when loaded and at every change of it. Anything else, the offline case
// included, is replaced by "Error Connecting..."; a panel never goes to another origin or scheme, nor
// hands a link to the desktop.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QUrl>
#include <array>
#include <memory>
#include <optional>

class QLabel;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace pexa::console {

inline constexpr int kPanelCount = 8;
inline constexpr const char* kPanelErrorText = "Error Connecting...";
inline constexpr const char* kVendorPageTitle = "pexa";

// Sets what the web engine and Qt read once, before the application object exists: all panels share one
// renderer process and are drawn in software. Every program that shows the panels calls it first.
void PrepareWebPanels();

class WebPanels : public QObject {
  Q_OBJECT

 public:
  enum class Form {
    None,       // no site configured: no panels at all
    Web,        // a web view per panel
    PlainText,  // the engine may not start here (root with the sandbox on): the error text, as a label
  };

  // `places[i]` holds WebBrowser<i+1>; `siteUrl` ends in "/" (empty: no panels).
  WebPanels(const QString& siteUrl, const std::array<QWidget*, kPanelCount>& places, QObject* parent);
  WebPanels(const WebPanels&) = delete;
  WebPanels& operator=(const WebPanels&) = delete;
  ~WebPanels() override;

  // Tells every panel, WebBrowser1 first, to load its address; the pages load in the background.
  void NavigatePanels();

  // PanelsLoaded: the verdict of the latest page check of any panel but WebBrowser7.
  [[nodiscard]] bool Loaded() const { return loaded_; }
  void SetLoaded(bool loaded) { loaded_ = loaded; }

  [[nodiscard]] Form Shape() const { return form_; }
  // The panel's view in the Web form, else null.
  [[nodiscard]] QWebEngineView* View(int panel) const;
  // The panel's widget in any form but None (the view, or the label with the error text).
  [[nodiscard]] QWidget* Widget(int panel) const;
  // How many times NavigatePanels has run.
  [[nodiscard]] int Navigations() const { return navigations_; }

 signals:
  // A completed page of `panel` was checked: kept when it was the vendor's, else replaced.
  void PageChecked(int panel, bool vendors);

 private:
  struct Panel {
    QUrl address;
    std::unique_ptr<QWebEngineView> view;
    std::unique_ptr<QLabel> label;
    bool writingError = false;  // the load of the error text itself is under way
    int loadSerial = 0;  // counts the view's started loads: a late answer about an older one is dropped
    bool checkedSinceNavigate = false;
    bool completed = false;  // the current page has loaded (its title changes are checked from then on)
  };

  void BuildViews(const std::array<QWidget*, kPanelCount>& places);
  void BuildLabels(const std::array<QWidget*, kPanelCount>& places);
  void OnLoading(int panel, const QWebEngineLoadingInfo& info);
  // Whether the panel's page, or a frame in it, may go to `url`: anywhere but the site's origin is
  // refused, and the error text shown instead.
  bool MayGo(int panel, const QUrl& url, bool mainFrame);
  // Reads the title of the panel's page and checks it.
  void CheckTitle(int panel);
  // `title`: the text of the page's title; none for a failed load or a page without a title.
  void CheckPanelPage(int panel, const std::optional<QString>& title);
  void NoteChecked(int panel);

  Form form_ = Form::None;
  QUrl site_;  // [Web] SiteUrl: the panels show pages of its origin only
  // Declared before the panels: their pages must go before the profile they use.
  std::unique_ptr<QWebEngineProfile> profile_;
  std::array<Panel, kPanelCount> panels_;
  bool loaded_ = false;
  int navigations_ = 0;
  int checkedCount_ = 0;
  QElapsedTimer sinceNavigate_;
};

}  // namespace pexa::console
