// A real database file in a temporary directory with the application's "PDF" table and its
// indexes, made through the access layer, and an open cursor on it. Shared by the tests of
// the link list, link records and dialogs.
#pragma once

#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <string>

#include "app/data/LinkRecord.h"
#include "app/data/Schema.h"
#include "engine/access/TinyDatabase.h"
#include "engine/access/TinyTable.h"
#include "engine/storage/FieldType.h"

namespace folivo::test {

class LinkTestDatabase {
 public:
  // `pathSize`: the Path field's size (1,024 in new files, 100 in files made before).
  explicit LinkTestDatabase(int pathSize = schema::kPdfPathSize) {
    Require(dir_.isValid(), "temporary directory");
    fileName_ = dir_.filePath(QString::fromUtf8(schema::kDatabaseFileName)).toStdString();
    Require(database_.CreateDatabase(fileName_, true, 1, "ZIP", false, "Twofish", "", false), "CreateDatabase");
    database_.SetDatabaseName(fileName_);
    using davuzi::TTinyDatabase;
    Require(database_.CreateTable(schema::kPdfTable,
                                  {TTinyDatabase::FieldItem(schema::kPdfId, davuzi::ftAutoInc, 0, 0),
                                   TTinyDatabase::FieldItem(schema::kPdfFolderId, davuzi::ftInteger, 0, 0),
                                   TTinyDatabase::FieldItem(schema::kPdfName, davuzi::ftString, schema::kPdfNameSize, 0),
                                   TTinyDatabase::FieldItem(schema::kPdfPath, davuzi::ftString, pathSize, 0),
                                   TTinyDatabase::FieldItem(schema::kPdfDate, davuzi::ftDate, 0, 0),
                                   TTinyDatabase::FieldItem(schema::kPdfNote, davuzi::ftMemo, 0, 0)}),
            "CreateTable");
    Require(database_.CreateIndex(schema::kPdfTable, schema::kPdfByName, {}, {schema::kPdfName}), "CreateIndex");
    Require(database_.CreateIndex(schema::kPdfTable, schema::kPdfByFolderId, {}, {schema::kPdfFolderId}),
            "CreateIndex");
    table_ = std::make_unique<davuzi::TTinyTable>();
    table_->SetDatabaseName(fileName_);
    table_->SetTableName(schema::kPdfTable);
    table_->Open();
  }
  ~LinkTestDatabase() {
    table_.reset();
    database_.Close();
  }

  davuzi::TTinyTable& Table() { return *table_; }
  const std::string& FileName() const { return fileName_; }
  const QTemporaryDir& Dir() const { return dir_; }

  // Adds a link through the same step the commands use; returns its ID.
  int Add(int folderId, const QString& name, const QDate& date = QDate(2024, 5, 17), const QString& note = {},
          const QString& path = {}) {
    TPDFData data;
    data.Name = name;
    data.Path = path.isEmpty() ? QStringLiteral("/docs/") + name + QStringLiteral(".pdf") : path;
    data.DateTime = date;
    data.Note = note;
    return AppendLink(*table_, folderId, data);
  }

 private:
  // A fixture that cannot be built stops the test program: nothing after it would mean anything.
  static void Require(bool ok, const char* step) {
    if (!ok) qFatal("fixture: %s failed", step);
  }

  QTemporaryDir dir_;
  std::string fileName_;
  davuzi::TTinyDatabase database_;
  std::unique_ptr<davuzi::TTinyTable> table_;
};

}  // namespace folivo::test
