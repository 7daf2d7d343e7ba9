// The About box: banner, program icon, name, version and the machine's memory.
#pragma once

#include <QDialog>

#include "app/platform/MemoryStatus.h"

class QLabel;
class QPushButton;

namespace folivo {

// "Memory: N KB    Avalible: MKB" with the total and available bytes each divided by 1024.
QString MemoryLineText(const TMemoryStatus& status);

class TDLG_ABOUT : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 394;
  static constexpr int kClientHeight = 293;

  // Reads the memory status once, now.
  explicit TDLG_ABOUT(QWidget* parent = nullptr);

  QLabel* Memory() const { return memory_; }
  QPushButton* CloseButton() const { return closeButton_; }

 protected:
  // Centred on the screen.
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* memory_;
  QPushButton* closeButton_;
};

// Creates the About box, shows it modally and frees it.
void ShowAboutBox(QWidget* parent = nullptr);

}  // namespace folivo
