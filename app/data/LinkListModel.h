// The rows of the link list: one per link of the catalog shown, read from the "PDF" cursor.
// Rows are a copy for display; nothing is written back through them. Columns "PDF" (the
// title with the document picture) and "Date"; Qt::UserRole of a row is the link's ID. The
// results of a find across the library add the column "Catalog". A row whose file is not a
// readable regular file shows another picture and the tooltip "File not found"; the file is
// looked at the first time its row is shown, so a long list fills without touching the disk.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <vector>

#include "app/data/LinkRecord.h"

namespace davuzi {
class TTinyTable;
}

namespace folivo {

// The drag format of list rows: their link IDs ("1,2,3").
inline constexpr const char* kLinkIdsMimeType = "application/x-folivo-link-ids";

class LinkListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { PdfColumn = 0, DateColumn = 1, CatalogColumn = 2 };
  // The link's path (Qt::DisplayRole of no column shows it).
  static constexpr int kPathRole = Qt::UserRole + 1;
  // Whether the row's file is missing (bool); looks at the file when not yet known.
  static constexpr int kMissingRole = Qt::UserRole + 2;

  explicit LinkListModel(QObject* parent = nullptr);

  // Replaces every row with the links filed under catalog `folderId`, in the order of the
  // cursor's index in force (the filter "FolderID=N" is set and switched on; the index is
  // left as it is). Dates in the system's short date form. Afterwards the cursor stands on
  // the last link listed (or on none), ready for the detail panel, and StatusText is
  // "N Items". On a cursor error the rows read so far stay and the error goes on.
  void FillLinkList(davuzi::TTinyTable& table, int folderId);
  // Replaces every row with the links of any catalog that `filter` (a filter text, matched
  // case-insensitively) accepts, with the column "Catalog" from `catalogNames` (by FolderID).
  // StatusText is "N found". The cursor keeps the filter and the option, like a fill.
  void FillFindResults(davuzi::TTinyTable& table, const std::string& filter, const QHash<int, QString>& catalogNames);
  // Whether the rows are the results of a find.
  bool FindResults() const { return findResults_; }
  // Sets row `row`'s path (a relinked file); its file is looked at again when next shown.
  void UpdateLinkPath(int row, const QString& path);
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
  // Rows can be dragged onto the catalog tree; a drag carries their link IDs.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

 signals:
  // After every fill, with the new status text.
  void StatusTextChanged(const QString& text);

 private:
  enum class FileState : uint8_t { Unknown, Present, Missing };
  struct Row {
    int Id = 0;
    QString Name;
    QString DateText;
    QString Path;
    QString Catalog;
    mutable FileState File = FileState::Unknown;
  };

  // Reads the cursor's filtered records into the rows; `catalogNames` null: no catalog column.
  int ReadRows(davuzi::TTinyTable& table, const QHash<int, QString>* catalogNames);
  bool Missing(const Row& row) const;

  std::vector<Row> rows_;
  QString statusText_;
  QIcon documentPicture_;
  QIcon missingPicture_;
  bool findResults_ = false;
};

}  // namespace folivo
