// The link commands' data steps on the "PDF" cursor.
#include "app/data/LinkRecord.h"

#include <QFileInfo>
#include <cmath>

#include "app/data/Schema.h"
#include "app/ui/Strings.h"
#include "engine/access/TinyTable.h"

namespace folivo {

namespace {

// Day 0 of the stored date-time, so that 1900-01-01 is day 2.
const QDate kDateTimeEpoch(1899, 12, 30);

// Text fields of the cursor are handled as UTF-8 in std::string, in both directions.
std::string Utf8(const QString& text) { return text.toStdString(); }
QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// Runs `write` in the cursor's edit or insert mode and posts; any failure cancels first.
template <typename Write>
void PostOrCancel(davuzi::TTinyTable& table, Write write) {
  // Cancel takes the cursor out of insert or edit mode, dropping the half-written record before
  // the exception goes on.
  try {
    write();
    table.Post();
  } catch (...) {
    table.Cancel();
    throw;
  }
}

}  // namespace

ELinkPathTooLong::ELinkPathTooLong(int limit)
    : std::runtime_error(LinkPathTooLongText(limit).toStdString()), limit_(limit) {}

int LinkPathLimit(davuzi::TTinyTable& table) { return table.FieldByName(schema::kPdfPath)->Size(); }

// Bytes are counted, not characters: a path of 60 characters with 50 "ä" takes 110 bytes and does
// not fit a field of 100.
bool LinkPathFits(const QString& path, int limit) { return path.toUtf8().size() <= limit; }

QString LinkPathTooLongText(int limit) { return QString::fromUtf8(strings::kPathTooLong).arg(limit); }

double DateToDateTime(const QDate& date) {
  return date.isValid() ? static_cast<double>(kDateTimeEpoch.daysTo(date)) : 0.0;
}

QDate DateTimeToDate(double dateTime) {
  // Stored dates hold 32-bit day numbers; anything else is not a date this program wrote.
  if (!std::isfinite(dateTime) || std::fabs(dateTime) > 4.0e9) return kDateTimeEpoch;
  // trunc drops the time of day toward zero, so -1.25 (a quarter day into 1899-12-29) gives day
  // -1, as the date-time format wants.
  return kDateTimeEpoch.addDays(static_cast<qint64>(std::trunc(dateTime)));
}

void ReadLinkRecord(davuzi::TTinyTable& table, TPDFData& data) {
  data.ID = table.FieldByName(schema::kPdfId)->AsInteger();
  data.FolderID = table.FieldByName(schema::kPdfFolderId)->AsInteger();
  data.Name = FromUtf8(table.FieldByName(schema::kPdfName)->AsString());
  data.Path = FromUtf8(table.FieldByName(schema::kPdfPath)->AsString());
  data.DateTime = DateTimeToDate(table.FieldByName(schema::kPdfDate)->AsDateTime());
  data.Note = FromUtf8(table.FieldByName(schema::kPdfNote)->AsString());
}

void WriteLinkRecord(davuzi::TTinyTable& table, const TPDFData& data) {
  // A cut path opens nothing, or another file: refuse it before any field changes.
  const int limit = LinkPathLimit(table);
  // This check comes before any field is set, so a refused write leaves the record as it was and
  // PostOrCancel only has to cancel.
  if (!LinkPathFits(data.Path, limit)) throw ELinkPathTooLong(limit);
  table.FieldByName(schema::kPdfName)->SetAsString(Utf8(data.Name));
  table.FieldByName(schema::kPdfPath)->SetAsString(Utf8(data.Path));
  table.FieldByName(schema::kPdfDate)->SetAsDateTime(DateToDateTime(data.DateTime));
  table.FieldByName(schema::kPdfNote)->SetAsString(Utf8(data.Note));
}

bool LinkFileExists(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo file(path);
  return file.isFile() && file.isReadable();
}

// With filtering off and the primary index active, FindKey looks the ID up among the links of
// every catalog, not only those listed.
bool FindLink(davuzi::TTinyTable& table, int id) {
  table.SetFiltered(false);
  table.SetIndexName("");
  return table.FindKey({davuzi::TValue{int64_t{id}}});
}

int AppendLink(davuzi::TTinyTable& table, int folderId, const TPDFData& data) {
  table.SetFiltered(false);
  table.Append();
  PostOrCancel(table, [&] {
    // The folder is set inside the write, so a failure there or in WriteLinkRecord cancels the
    // whole append.
    table.FieldByName(schema::kPdfFolderId)->SetAsInteger(folderId);
    WriteLinkRecord(table, data);
  });
  // The ID is read after Post, from the record the cursor still stands on, once the engine has
  // given the auto-increment value.
  return table.FieldByName(schema::kPdfId)->AsInteger();
}

bool ChangeLink(davuzi::TTinyTable& table, int id, const TPDFData& data) {
  if (!FindLink(table, id)) return false;
  table.Edit();
  PostOrCancel(table, [&] { WriteLinkRecord(table, data); });
  return true;
}

bool DeleteLink(davuzi::TTinyTable& table, int id) {
  if (!FindLink(table, id)) return false;
  table.Delete();
  return true;
}

}  // namespace folivo
