// The shell's dump command: every live record of the chosen tables in natural order with
// its record number and values, and each index order as a list of record numbers.
#include <iostream>

#include "tools/folivo-db/Command.h"
#include "tools/folivo-db/FieldValues.h"
#include "tools/folivo-db/Json.h"

namespace folivo::db {

namespace {

using davuzi::TTinyTableIO;

// Calls `onRecord(recordNo, buffers)` for every live record in natural order, the buffers
// filled by the table layer.
template <class F>
void ForEachRecord(TTinyTableIO& table, F onRecord) {
  // One set of buffers, shaped to the table's fields, is reused for every record.
  davuzi::TFieldBuffers buffers = davuzi::MakeRecordBuffers(table);
  // Order list 0 is natural order. ReadRecord is given order 0 and the position, and the record
  // number is taken from the entry at that same position.
  const davuzi::TOrderList& natural = table.OrderList(0);
  for (size_t position = 0; position < natural.size(); ++position) {
    table.ReadRecord(buffers, 0, static_cast<int>(position));
    onRecord(natural[position].RecordNo, buffers);
  }
}

// Output shape: {"tables":[{"name","records":[{"recno","values"}],"orders":{INDEX:[recnos]}}]}.
// Records and orders come from the same table object inside the caller's lock.
void WriteJson(const std::vector<TTinyTableIO*>& tables) {
  TJsonWriter json(std::cout);
  json.BeginObject();
  json.Key("tables");
  json.BeginArray();
  for (TTinyTableIO* table : tables) {
    const davuzi::TTableHeader& header = table->TableHeader();
    json.BeginObject();
    json.Field("name", header.TableName);
    json.Key("records");
    json.BeginArray();
    ForEachRecord(*table, [&](int32_t recordNo, davuzi::TFieldBuffers& buffers) {
      json.BeginObject();
      json.Field("recno", int64_t{recordNo});
      json.Key("values");
      json.BeginObject();
      for (size_t f = 0; f < header.Fields.size(); ++f) {
        json.Key(header.Fields[f].Name);
        json.Value(FieldToJson(header.Fields[f], buffers.Items(static_cast<int>(f))));
      }
      json.EndObject();
      json.EndObject();
    });
    json.EndArray();
    json.Key("orders");
    json.BeginObject();
    for (size_t k = 0; k < header.Indexes.size(); ++k) {
      json.Key(header.Indexes[k].Name);
      json.BeginArray();
      // Index k of the header uses order list k+1, because list 0 is reserved for natural order.
      for (const davuzi::TOrderEntry& entry : table->OrderList(static_cast<int>(k) + 1))
        json.Number(entry.RecordNo);
      json.EndArray();
    }
    json.EndObject();
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  std::cout << '\n';
}

void WriteText(const std::vector<TTinyTableIO*>& tables) {
  bool first = true;
  for (TTinyTableIO* table : tables) {
    const davuzi::TTableHeader& header = table->TableHeader();
    // The count is the size of the natural order list, which holds only live records: "Table T: 1
    // record" or "3 records".
    const size_t count = table->OrderList(0).size();
    // A blank line separates tables, but none comes before the first.
    std::cout << (first ? "" : "\n") << "Table " << header.TableName << ": " << count
              << (count == 1 ? " record\n" : " records\n");
    first = false;
    ForEachRecord(*table, [&](int32_t recordNo, davuzi::TFieldBuffers& buffers) {
      std::cout << "  record " << recordNo << ':';
      for (size_t f = 0; f < header.Fields.size(); ++f)
        std::cout << (f == 0 ? " " : ", ") << header.Fields[f].Name << '='
                  << JsonText(FieldToJson(header.Fields[f], buffers.Items(static_cast<int>(f))));
      std::cout << '\n';
    });
    for (size_t k = 0; k < header.Indexes.size(); ++k) {
      std::cout << "  order " << header.Indexes[k].Name << ':';
      const davuzi::TOrderList& order = table->OrderList(static_cast<int>(k) + 1);
      // An index with no entries prints "(none)" so its line is never left bare.
      if (order.empty()) std::cout << " (none)";
      for (const davuzi::TOrderEntry& entry : order) std::cout << ' ' << entry.RecordNo;
      std::cout << '\n';
    }
  }
}

// Access is required because field values are read. The whole dump is produced inside
// PrintUnderFileLock, so every table listed comes from one file state.
int RunDump(const TArgs& args) {
  auto database = ConnectDatabase(args.Positional[0], args, true);
  PrintUnderFileLock(*database, [&] {
    // The table names are the positionals after FILE. If none are given, GetTableNames fills in
    // all of them.
    std::vector<std::string> names(args.Positional.begin() + 1, args.Positional.end());
    if (names.empty()) database->GetTableNames(names);
    // Every table is opened before anything is written, so a wrong name prints nothing else.
    std::vector<TTinyTableIO*> tables;
    for (const std::string& name : names) tables.push_back(&OpenTable(*database, name));
    if (args.Has("--json"))
      WriteJson(tables);
    else
      WriteText(tables);
  });
  return 0;
}

}  // namespace

// A single command whose positionals are FILE plus any number of table names.
const std::vector<TCommand>& DumpCommands() {
  static const std::vector<TCommand> commands = {
      {"dump", "FILE [TABLE...] [--json] [--password P]",
       "Lists every live record of the tables named (all tables when none is) in natural order,\n"
       "with its record number and every field value, then each index order as a list of\n"
       "record numbers. Values take the forms insert accepts (see insert --help).\n"
       "  --json               one JSON object: {\"tables\":[{\"name\":..,\"records\":[{\"recno\":0,\n"
       "                       \"values\":{..}}],\"orders\":{\"INDEX\":[0,2,1]}}]}\n"
       "  --password P         the password of an encrypted database (else asked on the terminal)",
       {{"--json", false}, {"--password", true}}, 1, SIZE_MAX, RunDump},
  };
  return commands;
}

}  // namespace folivo::db
