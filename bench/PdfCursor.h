// Shared by the table-cursor benchmarks on the "PDF" table: a cursor open on it and its
// field objects, read as the application reads a record.
#pragma once

#include <cstddef>

#include "bench/PdfTable.h"
#include "engine/access/Field.h"
#include "engine/access/TinyTable.h"

namespace folivo_bench {

// A cursor open on the "PDF" table in its primary (ID) order, the same order as SQLite's rowid.
struct TOpenCursor {
  TOpenCursor() {
    cursor.SetDatabaseName(OurFile());
    cursor.SetTableName("PDF");
    cursor.Open();
  }
  TTinyTable cursor;
};

// The field objects, looked up once; Consume reads the current record as an application does.
struct TCursorFields {
  explicit TCursorFields(TTinyTable& cursor)
      : id(cursor.FieldByName("ID")),
        folderId(cursor.FieldByName("FolderID")),
        name(cursor.FieldByName("Name")),
        path(cursor.FieldByName("Path")),
        when(cursor.FieldByName("datetime")),
        note(cursor.FieldByName("Note")) {}
  size_t Consume(bool memo) {
    size_t sum = static_cast<size_t>(id->AsInteger() + folderId->AsInteger());
    sum += name->AsString().size() + path->AsString().size();
    sum += static_cast<size_t>(when->AsDateTime() > 0);
    if (memo) sum += note->AsString().size();
    return sum;
  }
  TField *id, *folderId, *name, *path, *when, *note;
};

}  // namespace folivo_bench
