// The notification-area icon (CoolTrayIcon1): the program's icon with the tray menu, a double
// click that shows the window again, and hiding the window to the tray when it is minimised.
// Where the desktop has no tray, minimising leaves the window minimised: hiding it then would
// leave the program unreachable.
#pragma once

#include <optional>

#include <QObject>
#include <QSystemTrayIcon>

class QMenu;
class QAction;
class QWidget;

namespace folivo {

class TTray : public QObject {
  Q_OBJECT
 public:
  // The icon belongs to `mainWindow`'s life; the mouse reaction starts off.
  explicit TTray(QWidget* mainWindow);
  ~TTray() override;

  // Whether the desktop shows tray icons (a test may decide instead; nullopt: ask the desktop).
  static bool Available();
  static void SetAvailableForTests(std::optional<bool> available);

  // The reaction to the mouse: off while the window is being created.
  void SetMouseEnabled(bool enabled);
  bool MouseEnabled() const { return mouseEnabled_; }
  void ShowIcon();
  void HideIcon();
  // Hides the window to the tray (only where there is a tray; false otherwise).
  bool HideMainForm();
  // Restores the window from the tray or from minimised.
  void ShowMainForm();
  // The window was minimised: hides it to the tray where there is one.
  void MainFormMinimized();
  bool MinimizeToTray = true;

  QMenu* TrayPopupMenu;
  QSystemTrayIcon* Icon() const { return icon_; }

 signals:
  // Double click on the icon.
  void DoubleClicked();

 private:
  void Activated(QSystemTrayIcon::ActivationReason reason);

  QWidget* mainWindow_;
  QSystemTrayIcon* icon_;
  bool mouseEnabled_ = false;
};

}  // namespace folivo
