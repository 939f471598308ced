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

  // The menu's items, top to bottom (separators included, as the menu shows them).
  QAction* N7 = nullptr;  // "Open Pexa VazaZaruzir"
  QAction* QuickScan2 = nullptr;
  QAction* FullScan1 = nullptr;
  QAction* QuickScan1 = nullptr;  // "Cunstom Scan"
  QAction* SubmitSample1 = nullptr;
  QAction* CheckforUpdates1 = nullptr;  // "Update Manager"
  QAction* N9 = nullptr;                // "Visit " + the site's name
  QAction* N3 = nullptr;                // "Exit"
  QAction* N1 = nullptr;                // "Open Pexa VazaZaruzir"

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
