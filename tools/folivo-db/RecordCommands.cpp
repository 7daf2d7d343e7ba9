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

TJsonValue ParseRecord(const std::string& text) {
  TJsonValue record = ParseJson(text);
  if (record.Kind != TJsonValue::jkObject) throw EJsonError("The record must be a JSON object of field values");
  return record;
}

// One buffer per field of the table; the fields named in `record` get their values. With
// `onlyNamed` the other items are inactive, so a change leaves their stored values alone.
void FillBuffers(const TJsonValue& record, TTinyTableIO& table, TFieldBuffers& buffers, bool onlyNamed) {
  const davuzi::TTableHeader& header = table.TableHeader();
  buffers = davuzi::MakeRecordBuffers(table);
  std::vector<bool> named(header.Fields.size(), false);
  for (const auto& [name, value] : record.Members) {
    const int fieldNo = header.FieldIndexOf(name);
    if (fieldNo < 0) throw davuzi::EDatabaseError(davuzi::FormatText("Field '%s' not found", {name}));
    // Field names ignore ASCII case, so "id" and "ID" would name one field twice.
    if (named[static_cast<size_t>(fieldNo)])
      throw EJsonError(davuzi::FormatText("Field '%s' is given twice", {header.Fields[static_cast<size_t>(fieldNo)].Name}));
    named[static_cast<size_t>(fieldNo)] = true;
    JsonToField(header.Fields[static_cast<size_t>(fieldNo)], value, buffers.Items(fieldNo));
  }
  if (onlyNamed)
    for (int f = 0; f < buffers.Count(); ++f) buffers.Items(f).SetActive(named[static_cast<size_t>(f)]);
}

int32_t RecordNumberArgument(const TArgs& args) {
  return static_cast<int32_t>(ParseInteger(args.Positional[2], "record number", 0, INT32_MAX));
}

int RunInsert(const TArgs& args) {
  const TJsonValue record = ParseRecord(args.Positional[2]);
  auto database = ConnectDatabase(args.Positional[0], args, true);
  TTinyTableIO& table = OpenTable(*database, args.Positional[1]);
  TFieldBuffers buffers;
  FillBuffers(record, table, buffers, false);
  int32_t recordNo = -1;
  table.AppendRecord(buffers, database->FlushOnWrite(), [&](int indexIdx, int, const davuzi::TOrderEntry& entry) {
    if (indexIdx < 0) recordNo = entry.RecordNo;
  });
  // The table layer writes the value it gave out back into the buffer.
  const int autoIncField = table.AutoIncFieldIdx();
  if (autoIncField >= 0) {
    std::cout << buffers.Items(autoIncField).Get<int32_t>() << '\n';
  } else {
    std::cout << recordNo << '\n';
  }
  return 0;
}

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

int RunDelete(const TArgs& args) {
  const int32_t recordNo = RecordNumberArgument(args);
  auto database = ConnectDatabase(args.Positional[0], args, true);
  TTinyTableIO& table = OpenTable(*database, args.Positional[1]);
  table.DeleteRecordNo(recordNo, database->FlushOnWrite());
  return 0;
}

constexpr const char* kWriteOptions =
    "  --no-sync            return without waiting for the change to reach the device\n"
    "  --password P         the password of an encrypted database (else asked on the terminal)";

constexpr const char* kValueForms =
    "Values by field type: strings and memos as JSON strings (or {\"base64\": \"...\"} for bytes\n"
    "that are not UTF-8), blobs and graphics as {\"base64\": \"...\"}, numbers as numbers\n"
    "(floats also \"NaN\", \"Infinity\", \"-Infinity\"), booleans as true/false, dates as\n"
    "\"yyyy-mm-dd\" or a day number, times as \"hh:mm:ss.zzz\" or milliseconds, date-times as\n"
    "\"yyyy-mm-ddThh:mm:ss.zzz\" or milliseconds; null stands for zero or empty. A text longer\n"
    "than its field is refused, not cut.\n";

}  // namespace

const std::vector<TCommand>& RecordCommands() {
  static const std::string insertHelp =
      std::string("Appends a record. JSON is an object of field values; missing fields are zero or\n"
                  "empty, and an auto-increment field given as 0 or missing takes the table's counter\n"
                  "plus one. Prints the stored auto-increment value, or the record number when the table\n"
                  "has no auto-increment field.\n") +
      kValueForms + kWriteOptions;
  static const std::string updateHelp =
      std::string("Changes the record with record number RECNO (as dump shows it). Only the fields\n"
                  "named in JSON change; an auto-increment value of 0 keeps the stored one.\n") +
      kValueForms + kWriteOptions;
  static const std::string deleteHelp =
      std::string("Marks the record with record number RECNO (as dump shows it) deleted; record numbers of\n"
                  "the other records do not change.\n") +
      kWriteOptions;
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
