// Content fingerprints of linked files and their table.
#include "app/data/Fingerprint.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "app/data/Schema.h"
#include "engine/access/TinyDatabase.h"
#include "engine/access/TinyTable.h"

namespace folivo {
namespace {

// Example: for a 1.5 MiB file the head is 1 MiB and the tail is the remaining 0.5 MiB; for a 3 MiB
// file the middle MiB is never hashed.
constexpr qint64 kSampleSize = 1024 * 1024;

bool TableExists(davuzi::TTinyDatabase& database) {
  // A null table I/O means the database has no such table.
  return database.FindTableIO(schema::kFingerprintTable) != nullptr;
}

// Opens `cursor` on the table when it exists (creating it first when `create`); false when
// there is no table.
bool OpenTable(davuzi::TTinyDatabase& database, davuzi::TTinyTable& cursor, bool create) {
  // An open cursor is returned as is, without checking the table again.
  if (cursor.Active()) return true;
  if (!TableExists(database)) {
    if (!create) return false;
    using davuzi::TTinyDatabase;
    using namespace schema;
    if (!database.CreateTable(kFingerprintTable,
                              {TTinyDatabase::FieldItem(kFingerprintLinkId, davuzi::ftInteger, 0, 0),
                               TTinyDatabase::FieldItem(kFingerprintSize, davuzi::ftLargeint, 0, 0),
                               TTinyDatabase::FieldItem(kFingerprintHash, davuzi::ftString, kFingerprintHashSize, 0)}) ||
        !database.CreateIndex(kFingerprintTable, kFingerprintByLinkId, {}, {kFingerprintLinkId}))
      throw std::runtime_error("Cannot create the table \"Fingerprint\"");
  }
  // The cursor follows whatever file `database` is named on.
  cursor.SetDatabaseName(database.DatabaseName());
  cursor.SetTableName(schema::kFingerprintTable);
  cursor.Open();
  return true;
}

// Turns the filter off and switches to the LinkID index, then looks up the exact key; on success
// the cursor sits on that record.
bool Locate(davuzi::TTinyTable& cursor, int linkId) {
  cursor.SetFiltered(false);
  cursor.SetIndexName(schema::kFingerprintByLinkId);
  return cursor.FindKey({davuzi::TValue{int64_t{linkId}}});
}

}  // namespace

TFileFingerprint FileFingerprint(const QString& path) {
  TFileFingerprint result;
  // A folder or a missing path keeps Size at -1, which marks the fingerprint invalid.
  if (!QFileInfo(path).isFile()) return result;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return result;
  const qint64 size = file.size();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // The size is hashed first as 8 little-endian bytes, so equal samples from files of different
  // length differ and the result does not depend on byte order.
  const quint64 sizeLittleEndian = qToLittleEndian(static_cast<quint64>(size));
  hash.addData(QByteArrayView(reinterpret_cast<const char*>(&sizeLittleEndian), sizeof sizeLittleEndian));
  const QByteArray head = file.read(std::min(size, kSampleSize));
  // A short read gives an invalid fingerprint, never a hash of part of the samples.
  if (head.size() != std::min(size, kSampleSize)) return result;
  hash.addData(head);
  // The tail starts after the head, so no byte counts twice.
  const qint64 tailSize = std::min(kSampleSize, size - head.size());
  if (tailSize > 0) {
    if (!file.seek(size - tailSize)) return result;
    const QByteArray tail = file.read(tailSize);
    if (tail.size() != tailSize) return result;
    hash.addData(tail);
  }
  // Size is set only here, so every early return keeps -1.
  result.Size = size;
  result.Hash = QString::fromLatin1(hash.result().toHex());
  return result;
}

bool FindFingerprint(davuzi::TTinyDatabase& database, davuzi::TTinyTable& cursor, int linkId,
                     TFileFingerprint& fingerprint) {
  // A lookup never creates the table.
  if (!OpenTable(database, cursor, false) || !Locate(cursor, linkId)) return false;
  fingerprint.Size = cursor.FieldByName(schema::kFingerprintSize)->AsLargeInt();
  fingerprint.Hash = QString::fromStdString(cursor.FieldByName(schema::kFingerprintHash)->AsString());
  return true;
}

void StoreFingerprint(davuzi::TTinyDatabase& database, davuzi::TTinyTable& cursor, int linkId,
                      const TFileFingerprint& fingerprint) {
  if (!fingerprint.Valid()) {
    RemoveFingerprint(database, cursor, linkId);
    return;
  }
  // The result is ignored because, with `create`, OpenTable either returns true or throws.
  OpenTable(database, cursor, true);
  // LinkID is written in both cases; on Edit it rewrites the same value.
  if (Locate(cursor, linkId))
    cursor.Edit();
  else
    cursor.Append();
  try {
    cursor.FieldByName(schema::kFingerprintLinkId)->SetAsInteger(linkId);
    cursor.FieldByName(schema::kFingerprintSize)->SetAsLargeInt(fingerprint.Size);
    cursor.FieldByName(schema::kFingerprintHash)->SetAsString(fingerprint.Hash.toStdString());
    cursor.Post();
  } catch (...) {
    // Cancel takes the cursor out of edit or insert mode before the error goes on.
    cursor.Cancel();
    throw;
  }
}

void RemoveFingerprint(davuzi::TTinyDatabase& database, davuzi::TTinyTable& cursor, int linkId) {
  if (OpenTable(database, cursor, false) && Locate(cursor, linkId)) cursor.Delete();
}

std::unordered_map<int, TFileFingerprint> AllFingerprints(davuzi::TTinyDatabase& database,
                                                          davuzi::TTinyTable& cursor) {
  std::unordered_map<int, TFileFingerprint> all;
  if (!OpenTable(database, cursor, false)) return all;
  cursor.SetFiltered(false);
  // Walks the whole table in primary order, undoing the LinkID index Locate may have left.
  cursor.SetIndexName("");
  davuzi::TField* linkField = cursor.FieldByName(schema::kFingerprintLinkId);
  davuzi::TField* sizeField = cursor.FieldByName(schema::kFingerprintSize);
  davuzi::TField* hashField = cursor.FieldByName(schema::kFingerprintHash);
  for (cursor.First(); !cursor.Eof(); cursor.Next())
    all[linkField->AsInteger()] = {sizeField->AsLargeInt(), QString::fromStdString(hashField->AsString())};
  return all;
}

}  // namespace folivo
