// The rows of the link list: one per link of the catalog shown, read from the "PDF" cursor.
// Rows are a copy for display; nothing is written back through them. Columns "PDF" (the
// title with the document picture) and "Date"; Qt::UserRole of a row is the link's ID.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <vector>

#include "app/data/LinkRecord.h"

namespace davuzi {
class TTinyTable;
}

namespace folivo {

class LinkListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { PdfColumn = 0, DateColumn = 1, ColumnCount = 2 };

  explicit LinkListModel(QObject* parent = nullptr);

  // Replaces every row with the links filed under catalog `folderId`, in the order of the
  // cursor's index in force (the filter "FolderID=N" is set and switched on; the index is
  // left as it is). Dates in the system's short date form. Afterwards the cursor stands on
  // the last link listed (or on none), ready for the detail panel, and StatusText is
  // "N Items". On a cursor error the rows read so far stay and the error goes on.
  void FillLinkList(davuzi::TTinyTable& table, int folderId);
  // Rewrites row `row`'s title and date (as "yyyy-mm-dd") from `data`; the form stays until
  // the next fill. Rows out of range are ignored.
  void UpdateLinkItem(int row, const TPDFData& data);
  // Takes row `row` out (a deleted link); the status text keeps its count until the next fill.
  void RemoveLinkItem(int row);

  // The link ID of `row`, or 0 outside the rows.
  int LinkId(int row) const;
  // The row showing link `id`, or -1.
  int RowOfLink(int id) const;
  // "N Items" of the last fill (empty before the first).
  const QString& StatusText() const { return statusText_; }

  // ---- QAbstractTableModel ----
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // After every fill, with the new status text.
  void StatusTextChanged(const QString& text);

 private:
  struct Row {
    int Id = 0;
    QString Name;
    QString DateText;
  };

  std::vector<Row> rows_;
  QString statusText_;
  QIcon documentPicture_;
};

}  // namespace folivo
