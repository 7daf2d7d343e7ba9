// The detail panel below the left pane: the path and the description of the link the "PDF"
// cursor stands on, with two arrow buttons that scroll the description one line per 50 ms
// while held.
#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace davuzi {
class TTinyTable;
}

namespace folivo {

class DetailPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kScrollInterval = 50;  // ms per line while an arrow is held

  explicit DetailPanel(QWidget* parent = nullptr);

  // Shows Path and Note of the record the cursor stands on (both empty on none).
  void ShowLinkDetails(davuzi::TTinyTable& table);
  // Shows `path` and `note`: the note box holds a line break, the note and a final line
  // break, with the caret at the note's first line and the view at the top.
  void ShowLinkDetails(const QString& path, const QString& note);
  void ClearLinkDetails() { ShowLinkDetails(QString(), QString()); }

  QString PathText() const;
  // The description as the box shows it.
  QString NoteText() const;

  // The parts, for the window's layout and for tests.
  QLabel* PathLabel() const { return label5_; }
  QPlainTextEdit* NoteBox() const { return pdfNote_; }
  QToolButton* UpButton() const { return speedButton4_; }
  QToolButton* DownButton() const { return speedButton5_; }
  const QTimer& TimerUp() const { return timerUp_; }
  const QTimer& TimerDown() const { return timerDown_; }

 private:
  void ScrollNote(int lines);

  QLabel* label5_;
  QPlainTextEdit* pdfNote_;
  QToolButton* speedButton4_;
  QToolButton* speedButton5_;
  QTimer timerUp_;
  QTimer timerDown_;
};

}  // namespace folivo
