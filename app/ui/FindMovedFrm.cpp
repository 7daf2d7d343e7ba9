// The "Find Moved Files" result dialog.
#include "app/ui/FindMovedFrm.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/ui/Strings.h"

namespace folivo {
namespace {

// The string tables hold UTF-8 byte text.
QString Text(const char* text) { return QString::fromUtf8(text); }

}  // namespace

TFindMovedForm::TFindMovedForm(const std::vector<TMovedMatch>& matches, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), matches_(matches) {
  setObjectName(QStringLiteral("FindMovedForm"));
  setWindowTitle(Text(strings::kFindMovedCaption));
  auto* layout = new QVBoxLayout(this);
  // The heading's %1 is the number of matches.
  layout->addWidget(new QLabel(Text(strings::kFindMovedHeading).arg(matches_.size()), this));
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("MatchList"));
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({Text(strings::kOldPathColumn), Text(strings::kNewPathColumn), Text(strings::kMatchedColumn)});
  for (const TMovedMatch& match : matches_) {
    // Columns: old path, new path, and whether the match came from content or from name.
    auto* item = new QTreeWidgetItem(list_, {match.OldPath, match.NewPath,
                                             Text(match.ByContent ? strings::kMatchedByContent : strings::kMatchedByName)});
    // Every row starts checked, so accepting at once relinks all matches.
    item->setCheckState(0, Qt::Checked);
    item->setToolTip(0, match.OldPath);
    item->setToolTip(1, match.NewPath);
  }
  list_->header()->setSectionResizeMode(QHeaderView::Interactive);
  // The columns stay resizable by the user; both path columns start 260 pixels wide.
  list_->setColumnWidth(0, 260);
  list_->setColumnWidth(1, 260);
  list_->setMinimumSize(680, 220);
  layout->addWidget(list_, 1);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(Text(strings::kRelinkButton), QDialogButtonBox::AcceptRole);
  buttons->addButton(Text(strings::kCancelButton), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

std::vector<TMovedMatch> TFindMovedForm::Checked() const {
  std::vector<TMovedMatch> checked;
  for (int row = 0; row < list_->topLevelItemCount(); ++row)
    if (list_->topLevelItem(row)->checkState(0) == Qt::Checked) checked.push_back(matches_[static_cast<size_t>(row)]);
  return checked;
}

}  // namespace folivo
