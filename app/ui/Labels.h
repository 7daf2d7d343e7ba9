// Small label helpers shared by the program's panels and dialogs.
#pragma once

class QLabel;
class QWidget;

namespace folivo {

// A label in the bold form of its parent's font, with the given text (UTF-8) and, when given,
// the box its mnemonic focuses.
QLabel* BoldLabel(const char* text, QWidget* parent, QWidget* buddy = nullptr);

}  // namespace folivo
