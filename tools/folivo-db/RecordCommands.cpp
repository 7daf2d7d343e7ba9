// The shell's record commands: insert, update and delete one record of a table, the
// record named by its record number and its values given as one JSON object.
#include <iostream>

#include "engine/process/DatabaseError.h"
#include "engine/storage/FileFormat.h"
#include "tools/folivo-db/Command.h"
#include "tools/folivo-db/FieldValues.h"
#include "tools/folivo-db/Json.h"

namespace folivo::db {

namespace {

using davuzi::TFieldBuffers;
using davuzi::TTinyTableIO;

// RECNO is the third positional argument for both update and delete; the range check keeps the
// value within int32_t before the cast.
int32_t RecordNumberArgument(const TArgs& args) {
  return static_cast<int32_t>(ParseInteger(args.Positional[2], "record number", 0, INT32_MAX));
}

// The JSON is parsed before the database is connected, so a malformed record fails before the file
// is opened.
int RunInsert(const TArgs& args) {
  const TJsonValue record = ParseRecord(args.Positional[2]);
  auto database = ConnectDatabase(args.Positional[0], args, true);
  TTinyTableIO& table = OpenTable(*database, args.Positional[1]);
  TFieldBuffers buffers;
  FillBuffers(record, table, buffers, false);
  int32_t recordNo = -1;
  // The callback runs per index entry; the call with indexIdx < 0 carries the new record's number,
  // and recordNo stays -1 if no such call is made.
  table.AppendRecord(buffers, database->FlushOnWrite(), [&](int indexIdx, int, const davuzi::TOrderEntry& entry) {
    if (indexIdx < 0) recordNo = entry.RecordNo;
  });
  // The table layer writes the value it gave out back into the buffer.
  const int autoIncField = table.AutoIncFieldIdx();
  // A negative index means the table has no auto-increment field, so the record number is printed
  // instead.
  if (autoIncField >= 0) {
    std::cout << buffers.Items(autoIncField).Get<int32_t>() << '\n';
  } else {
    std::cout << recordNo << '\n';
  }
  return 0;
}

// RECNO and JSON are both checked before the database is connected; unlike insert, FillBuffers is
// called with true and nothing is printed.
int RunUpdate(const TArgs& args) {
  const int32_t recordNo = RecordNumberArgument(args);
  const TJsonValue record = ParseRecord(args.Positional[3]);
  auto database = ConnectDatabase(args.Positional[0], args, true);
  TTinyTableIO& table = OpenTable(*database, args.Positional[1]);
  TFieldBuffers buffers;
  FillBuffers(record, table, buffers, true);
  table.ModifyRecordNo(buffers, recordNo, database->FlushOnWrite());
  return 0;
}

// Only RECNO is needed; deletion changes no other record's number, as the help text states.
int RunDelete(const TArgs& args) {
  const int32_t recordNo = RecordNumberArgument(args);
  auto database = ConnectDatabase(args.Positional[0], args, true);
  TTinyTableIO& table = OpenTable(*database, args.Positional[1]);
  table.DeleteRecordNo(recordNo, database->FlushOnWrite());
  return 0;
}

}  // namespace

// The help strings are static so the c_str() pointers stored in commands stay valid as long as the
// program runs.
const std::vector<TCommand>& RecordCommands() {
  static const std::string insertHelp =
      std::string("Appends a record. JSON is an object of field values; missing fields are zero or\n"
                  "empty, and an auto-increment field given as 0 or missing takes the table's counter\n"
                  "plus one. Prints the stored auto-increment value, or the record number when the table\n"
                  "has no auto-increment field.\n") +
      kValueFormsHelp + kWriteOptionsHelp;
  static const std::string updateHelp =
      std::string("Changes the record with record number RECNO (as dump shows it). Only the fields\n"
                  "named in JSON change; an auto-increment value of 0 keeps the stored one.\n") +
      kValueFormsHelp + kWriteOptionsHelp;
  static const std::string deleteHelp =
      std::string("Marks the record with record number RECNO (as dump shows it) deleted; record numbers of\n"
                  "the other records do not change.\n") +
      kWriteOptionsHelp;
  // The paired numbers are the allowed positional counts: 3 for FILE TABLE JSON and FILE TABLE
  // RECNO, 4 for FILE TABLE RECNO JSON.
  static const std::vector<TCommand> commands = {
      {"insert", "FILE TABLE JSON [--no-sync] [--password P]", insertHelp.c_str(),
       {{"--password", true}, {"--no-sync", false}}, 3, 3, RunInsert},
      {"update", "FILE TABLE RECNO JSON [--no-sync] [--password P]", updateHelp.c_str(),
       {{"--password", true}, {"--no-sync", false}}, 4, 4, RunUpdate},
      {"delete", "FILE TABLE RECNO [--no-sync] [--password P]",
       deleteHelp.c_str(),
       {{"--password", true}, {"--no-sync", false}}, 3, 3, RunDelete},
  };
  return commands;
}

}  // namespace folivo::db
