// Filling the link list from the "PDF" cursor.
#include "app/data/LinkListModel.h"

#include <QHash>
#include <QLocale>
#include <QMimeData>
#include <set>
#include <functional>

#include "app/data/Schema.h"
#include "app/ui/Strings.h"
#include "engine/access/TinyTable.h"

namespace folivo {

namespace {

// Ends a model reset on every path, so a failed fill still shows the rows read so far.
class ResetGuard {
 public:
  // Taking the end step by value lets each fill pass a lambda that captures the model, so
  // endResetModel runs when the guard leaves its block, even if ReadRows throws.
  explicit ResetGuard(std::function<void()> end) : end_(std::move(end)) {}
  ~ResetGuard() { end_(); }
  ResetGuard(const ResetGuard&) = delete;
  ResetGuard& operator=(const ResetGuard&) = delete;

 private:
  std::function<void()> end_;
};

}  // namespace

LinkListModel::LinkListModel(QObject* parent)
    : QAbstractTableModel(parent),
      documentPicture_(QStringLiteral(":/pictures/PdfDocument.svg")),
      missingPicture_(QStringLiteral(":/pictures/MissingPdf.svg")) {}

void LinkListModel::FillLinkList(davuzi::TTinyTable& table, int folderId) {
  int count = 0;
  {
    // The reset stays open until the guard's destructor at the block's end, so a view never sees
    // the half-cleared rows between begin and end.
    beginResetModel();
    ResetGuard guard([this] { endResetModel(); });
    rows_.clear();
    findResults_ = false;
    // The folder ID is the only part of the filter, e.g. catalog 7 gives "FolderID=7"; the table's
    // own filter does the selecting, not a loop here.
    const std::string filter = std::string("FolderID=") + std::to_string(folderId);
    // The same filter already on would not be applied again: switch it off first, so the
    // rows always come from the table as it is now.
    if (table.Filtered() && table.Filter() == filter) table.SetFiltered(false);
    // A find's case option goes off before its filter does: not applied once more on the way.
    if (table.FilterOptions() != 0) {
      table.SetFiltered(false);
      table.SetFilterOptions(0);
    }
    table.SetFilter(filter);
    table.SetFiltered(true);
    // A null name table means no catalog text is read, and columnCount stays at two because
    // findResults_ was cleared above.
    count = ReadRows(table, nullptr);
  }
  // Status text and signal come after the guarded block, so when ReadRows throws, the old status
  // stays and no signal goes out.
  statusText_ = QString::number(count) + QString::fromUtf8(strings::kItemsSuffix);
  emit StatusTextChanged(statusText_);
}

void LinkListModel::FillFindResults(davuzi::TTinyTable& table, const std::string& filter,
                                    const QHash<int, QString>& catalogNames) {
  int count = 0;
  {
    beginResetModel();
    ResetGuard guard([this] { endResetModel(); });
    rows_.clear();
    findResults_ = true;
    // Filtering goes off every time, before the option and filter change, so the new filter is
    // applied once with the case-insensitive option even when it equals the one already on.
    table.SetFiltered(false);
    table.SetFilterOptions(davuzi::foCaseInsensitive);
    table.SetFilter(filter);
    table.SetFiltered(true);
    count = ReadRows(table, &catalogNames);
  }
  statusText_ = QString::number(count) + QString::fromUtf8(strings::kFoundSuffix);
  emit StatusTextChanged(statusText_);
}

int LinkListModel::ReadRows(davuzi::TTinyTable& table, const QHash<int, QString>* catalogNames) {
  table.First();
  // The count is taken once from the filtered cursor, and the loop steps Next that many times
  // rather than testing for the end.
  const int count = table.RecordCount();
  rows_.reserve(static_cast<size_t>(count));
  davuzi::TField* idField = table.FieldByName(schema::kPdfId);
  davuzi::TField* folderField = table.FieldByName(schema::kPdfFolderId);
  davuzi::TField* nameField = table.FieldByName(schema::kPdfName);
  davuzi::TField* pathField = table.FieldByName(schema::kPdfPath);
  davuzi::TField* dateField = table.FieldByName(schema::kPdfDate);
  const QLocale locale = QLocale::system();
  // Links of a catalog share few days; each day's text is formatted once.
  QHash<qint64, QString> dateTexts;
  for (int i = 0; i < count; ++i) {
    Row row;
    row.Id = idField->AsInteger();
    row.Name = QString::fromStdString(nameField->AsString());
    row.Path = QString::fromStdString(pathField->AsString());
    // A FolderID missing from the name table gives an empty Catalog text, not an error.
    if (catalogNames != nullptr) row.Catalog = catalogNames->value(folderField->AsInteger());
    const QDate date = DateTimeToDate(dateField->AsDateTime());
    auto text = dateTexts.constFind(date.toJulianDay());
    if (text == dateTexts.constEnd())
      text = dateTexts.insert(date.toJulianDay(), locale.toString(date, QLocale::ShortFormat));
    row.DateText = *text;
    rows_.push_back(std::move(row));
    table.Next();
  }
  return count;
}

bool LinkListModel::Missing(const Row& row) const {
  // The first call stats the file and caches the answer in the mutable field, so the const data()
  // can fill it in; later calls reuse it until UpdateLinkPath clears it.
  if (row.File == FileState::Unknown)
    row.File = LinkFileExists(row.Path) ? FileState::Present : FileState::Missing;
  return row.File == FileState::Missing;
}

void LinkListModel::UpdateLinkPath(int row, const QString& path) {
  if (row < 0 || row >= rowCount()) return;
  Row& item = rows_[static_cast<size_t>(row)];
  item.Path = path;
  // Going back to Unknown makes the next display look at the new file instead of keeping the old
  // missing or present state.
  item.File = FileState::Unknown;
  // Every column is reported changed because the picture and the tooltip, shown on any column,
  // both depend on the file state.
  emit dataChanged(index(row, PdfColumn), index(row, columnCount() - 1));
}

void LinkListModel::UpdateLinkItem(int row, const TPDFData& data) {
  if (row < 0 || row >= rowCount()) return;
  Row& item = rows_[static_cast<size_t>(row)];
  item.Name = data.Name;
  item.DateText = data.DateTime.toString(QStringLiteral("yyyy-MM-dd"));
  // The Catalog column is left out of the change since its text is not rewritten here.
  emit dataChanged(index(row, PdfColumn), index(row, DateColumn));
}

void LinkListModel::RemoveLinkItem(int row) {
  if (row < 0 || row >= rowCount()) return;
  beginRemoveRows(QModelIndex(), row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

int LinkListModel::LinkId(int row) const {
  return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].Id : 0;
}

// A linear scan over the rows, so each call costs one pass through the list.
int LinkListModel::RowOfLink(int id) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].Id == id) return static_cast<int>(i);
  return -1;
}

int LinkListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LinkListModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // Find results show three columns (PDF, Date, Catalog), a catalog's list shows two.
  return findResults_ ? CatalogColumn + 1 : DateColumn + 1;
}

QVariant LinkListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      if (index.column() == PdfColumn) return row.Name;
      // Any column other than PDF or Date is the Catalog column, whose text is empty for rows not
      // read from a find.
      return index.column() == DateColumn ? row.DateText : row.Catalog;
    case Qt::DecorationRole:
      if (index.column() != PdfColumn) return {};
      return Missing(row) ? missingPicture_ : documentPicture_;
    case Qt::ToolTipRole:
      return Missing(row) ? QVariant(QString::fromUtf8(strings::kFileNotFound)) : QVariant();
    case Qt::UserRole:
      return row.Id;
    case kPathRole:
      return row.Path;
    case kMissingRole:
      return Missing(row);
    default:
      return {};
  }
}

QVariant LinkListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == PdfColumn) return QString::fromUtf8(strings::kPdfColumn);
  if (section == DateColumn) return QString::fromUtf8(strings::kDateColumn);
  if (section == CatalogColumn && findResults_) return QString::fromUtf8(strings::kCatalogColumn);
  return {};
}

Qt::ItemFlags LinkListModel::flags(const QModelIndex& index) const {
  // Read-only captions: a row is selected and clicked, never edited in place.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QStringList LinkListModel::mimeTypes() const { return {QString::fromLatin1(kLinkIdsMimeType)}; }

QMimeData* LinkListModel::mimeData(const QModelIndexList& indexes) const {
  QStringList ids;
  std::set<int> rows;
  for (const QModelIndex& index : indexes)
    if (index.isValid() && rows.insert(index.row()).second) ids << QString::number(LinkId(index.row()));
  // With no valid index nothing is dragged, and no empty mime data is created.
  if (ids.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kLinkIdsMimeType), ids.join(QLatin1Char(',')).toLatin1());
  return data;
}

}  // namespace folivo
