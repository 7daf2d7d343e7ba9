// The tray icon over QSystemTrayIcon.
#include "app/ui/Tray.h"

#include <QMenu>
#include <QTimer>
#include <QWidget>

namespace folivo {
namespace {

std::optional<bool>& AvailableOverride() {
  static std::optional<bool> available;
  return available;
}

}  // namespace

TTray::TTray(QWidget* mainWindow)
    : QObject(mainWindow),
      TrayPopupMenu(new QMenu(mainWindow)),
      mainWindow_(mainWindow),
      icon_(new QSystemTrayIcon(QIcon(QStringLiteral(":/pictures/Tray.svg")), this)) {
  TrayPopupMenu->setObjectName(QStringLiteral("TrayPopupMenu"));
  connect(icon_, &QSystemTrayIcon::activated, this, &TTray::Activated);
}

TTray::~TTray() { icon_->hide(); }

bool TTray::Available() {
  if (AvailableOverride()) return *AvailableOverride();
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTray::SetAvailableForTests(std::optional<bool> available) { AvailableOverride() = available; }

void TTray::SetMouseEnabled(bool enabled) {
  mouseEnabled_ = enabled;
  // Without the mouse reaction a right click must not open the menu either.
  icon_->setContextMenu(enabled ? TrayPopupMenu : nullptr);
}

void TTray::ShowIcon() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) icon_->show();
}

void TTray::HideIcon() { icon_->hide(); }

bool TTray::HideMainForm() {
  if (!Available()) return false;
  ShowIcon();
  mainWindow_->hide();
  return true;
}

void TTray::ShowMainForm() {
  mainWindow_->showNormal();
  mainWindow_->raise();
  mainWindow_->activateWindow();
}

void TTray::MainFormMinimized() {
  if (!MinimizeToTray) return;
  // Hidden after the minimise has been handled: hiding inside the state change is undone by it.
  QTimer::singleShot(0, this, [this] {
    if (mainWindow_->isMinimized()) HideMainForm();
  });
}

void TTray::Activated(QSystemTrayIcon::ActivationReason reason) {
  if (!mouseEnabled_) return;
  if (reason == QSystemTrayIcon::DoubleClick) emit DoubleClicked();
}

}  // namespace folivo
