// What the right pane shows until the first link is opened: the header picture and the help
// panel with the program's short description.
#pragma once

#include <QWidget>

class QLabel;

namespace folivo {

class TWelcomePane : public QWidget {
  Q_OBJECT
 public:
  explicit TWelcomePane(QWidget* parent = nullptr);

  QWidget* Panel1;   // header picture strip
  QLabel* Image1;
  QWidget* Panel16;  // help panel
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Image2;
};

}  // namespace folivo
