// The "Find Moved Files" result: one row per missing link found again (old path, new path,
// how it was matched), each checked; OK relinks the checked ones.
#pragma once

#include <QDialog>
#include <vector>

#include "app/data/MovedFiles.h"

class QTreeWidget;

namespace folivo {

class TFindMovedForm : public QDialog {
  Q_OBJECT
 public:
  explicit TFindMovedForm(const std::vector<TMovedMatch>& matches, QWidget* parent = nullptr);

  // The matches still checked.
  std::vector<TMovedMatch> Checked() const;
  QTreeWidget* MatchList() const { return list_; }

 private:
  std::vector<TMovedMatch> matches_;
  QTreeWidget* list_;
};

}  // namespace folivo
