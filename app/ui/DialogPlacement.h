// Where the program's dialogs open: centred on the screen they are shown on.
#pragma once

class QWidget;

namespace folivo {

// Moves `window` so that it stands in the middle of its screen's available area.
void CentreOnScreen(QWidget& window);

}  // namespace folivo
