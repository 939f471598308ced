#pragma once
// The console's tray icon and its menu. It only reports what the user chose; the window acts.

#include <QObject>
#include <QString>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace pexa::console {

class ConsoleTray : public QObject {
  Q_OBJECT

 public:
  // `siteName` ends the "Visit " item's caption.
  ConsoleTray(const QString& siteName, QObject* parent);
  ConsoleTray(const ConsoleTray&) = delete;
  ConsoleTray& operator=(const ConsoleTray&) = delete;
  ~ConsoleTray() override;

  void Show();
  void Hide();
  [[nodiscard]] bool IsVisible() const;
  // The balloon "Pexa VazaZaruzir" with the information icon, for `timeoutMs`.
  void ShowBalloon(int timeoutMs);
  [[nodiscard]] int LastBalloonTimeout() const { return lastBalloonTimeout_; }

  [[nodiscard]] QSystemTrayIcon& Icon() const { return *icon_; }
  [[nodiscard]] QMenu& Menu() const { return *menu_; }

  // The menu's items, top to bottom, by objectName: N7 "Open Pexa VazaZaruzir", QuickScan2 "Quick Scan",
  // FullScan1 "Full Scan", QuickScan1 "Cunstom Scan", SubmitSample1 "Submit Sample", CheckforUpdates1
  // "Update Manager", N9 "Visit " + the site's name, N3 "Exit", N1 "Open Pexa VazaZaruzir"; the
  // separators between them are N6, N5, N8, N4 and N2.

 signals:
  void IconClicked();    // a click or double click on the icon
  void OpenRequested();  // an "Open Pexa VazaZaruzir" item
  void QuickScanRequested();
  void FullScanRequested();
  void CustomScanRequested();
  void SubmitSampleRequested();
  void UpdateManagerRequested();
  void VisitRequested();
  void ExitRequested();

 private:
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* icon_ = nullptr;
  int lastBalloonTimeout_ = 0;
};

}  // namespace pexa::console
