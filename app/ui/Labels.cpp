// Label helpers.
#include "app/ui/Labels.h"

#include <QLabel>

namespace folivo {

// The font is taken from the new label, which starts with its parent's font; it is made bold and
// set back.
QLabel* BoldLabel(const char* text, QWidget* parent, QWidget* buddy) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  if (buddy) label->setBuddy(buddy);
  return label;
}

}  // namespace folivo
