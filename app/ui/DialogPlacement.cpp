// Placing dialogs on the screen.
#include "app/ui/DialogPlacement.h"

#include <QScreen>
#include <QWidget>

namespace folivo {

void CentreOnScreen(QWidget& window) {
  if (const QScreen* screen = window.screen())
    window.move(screen->availableGeometry().center() - window.frameGeometry().center() + window.pos());
}

}  // namespace folivo
