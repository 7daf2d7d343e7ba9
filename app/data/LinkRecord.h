// One PDF link as the application handles it, and the data steps of the link commands on the
// "PDF" table cursor: read and write a record's fields, append, change and delete a link.
// The cursor stays the source of truth; TPDFData is a copy for the length of one command.
#pragma once

#include <QDate>
#include <QString>
#include <stdexcept>

namespace davuzi {
class TTinyTable;
}

namespace folivo {

struct TPDFData {
  int ID = 0;        // 0 until the engine gives the link its identity
  int FolderID = 0;  // the catalog it is filed under
  QString Name;
  QString Path;
  QDate DateTime;    // date only: the field keeps no time of day
  QString Note;
};

// A path that does not fit the table's Path field; its message names the limit.
class ELinkPathTooLong : public std::runtime_error {
 public:
  explicit ELinkPathTooLong(int limit);
  int Limit() const { return limit_; }

 private:
  int limit_;
};

// Size in bytes of the open cursor's Path field (100 in files made before, 1,024 in new ones).
int LinkPathLimit(davuzi::TTinyTable& table);
// Whether `path` fits a Path field of `limit` bytes (UTF-8, as stored).
bool LinkPathFits(const QString& path, int limit);
// The refusal text for a path longer than `limit` bytes.
QString LinkPathTooLongText(int limit);

// The framework's date-time (days since 1899-12-30; the integer part is the day, the
// fraction the time of day, also before 1899) from a date and back; the time of day is
// dropped. An invalid date counts as day 0.
double DateToDateTime(const QDate& date);
QDate DateTimeToDate(double dateTime);

// Copies ID, FolderID, Name, Path, datetime and Note of the cursor's current record (all
// empty when the cursor stands on no record).
void ReadLinkRecord(davuzi::TTinyTable& table, TPDFData& data);
// Sets Name, Path, datetime and Note of the record being appended or edited; FolderID and ID
// are not touched. A Name longer than its field is cut on a character boundary by the field;
// a Path longer than its field raises ELinkPathTooLong and writes nothing.
// REQUIRES: the cursor is in edit or insert mode.
void WriteLinkRecord(davuzi::TTinyTable& table, const TPDFData& data);

// Whether `path` names a readable regular file (what a link needs to be opened).
bool LinkFileExists(const QString& path);

// Positions the cursor on the link `id` (unfiltered, primary index); false when it is gone.
bool FindLink(davuzi::TTinyTable& table, int id);
// Appends a link filed under `folderId` and returns the ID the engine gave it. On failure
// the new record is cancelled before the error goes on.
int AppendLink(davuzi::TTinyTable& table, int folderId, const TPDFData& data);
// Looks the link `id` up again and writes `data` over it (its catalog stays); false, with
// nothing changed, when it is gone. On failure the edit is cancelled before the error goes on.
bool ChangeLink(davuzi::TTinyTable& table, int id, const TPDFData& data);
// Deletes the link `id`; false when it is gone.
bool DeleteLink(davuzi::TTinyTable& table, int id);

}  // namespace folivo
