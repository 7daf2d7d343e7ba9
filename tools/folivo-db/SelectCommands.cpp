// The shell's select command: the records of one table in the order of an index, read
// through the table cursor, so that it shows what the application's cursor sees.
#include <algorithm>
#include <iostream>

#include "engine/access/TinyTable.h"
#include "tools/folivo-db/Command.h"
#include "tools/folivo-db/FieldValues.h"
#include "tools/folivo-db/Json.h"

namespace folivo::db {

namespace {

using davuzi::TField;
using davuzi::TFieldBufferItem;
using davuzi::TTinyTable;

// The current value of `field` in its JSON form, as dump shows it.
TJsonValue FieldValue(TTinyTable& cursor, TField* field) {
  // FieldNo is 1-based, so the table header's descriptor for a field sits at FieldNo - 1.
  const davuzi::TFieldDescriptor& descriptor =
      cursor.TableIO()->TableHeader().Fields[static_cast<size_t>(field->FieldNo() - 1)];
  // Blob values are copied into a stream this item owns, so FieldToJson can read them the same way
  // it reads stored blobs.
  if (davuzi::IsBlobType(descriptor.FieldType)) {
    TFieldBufferItem item = TFieldBufferItem::OwnedStream(descriptor.FieldType, nullptr);
    const std::vector<uint8_t> bytes = field->AsBytes();
    item.BlobStream()->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    return FieldToJson(descriptor, item);
  }
  // Other types get a fixed slot whose size SlotSize derives from the type and the declared
  // DataSize, and GetData fills it with the field's raw value.
  TFieldBufferItem item =
      TFieldBufferItem::OwnedSlot(descriptor.FieldType, davuzi::SlotSize(descriptor.FieldType, descriptor.DataSize));
  field->GetData(item.Slot().data());
  return FieldToJson(descriptor, item);
}

// The chosen fields, in output order. Without --fields this is every field in cursor order. With
// --fields, "a,,b" or "a," yields an empty name and is refused before any lookup.
std::vector<TField*> SelectedFields(TTinyTable& cursor, const TArgs& args) {
  std::vector<TField*> fields;
  if (!args.Has("--fields")) {
    for (int i = 0; i < cursor.FieldCount(); ++i) fields.push_back(cursor.Fields(i));
    return fields;
  }
  const std::string list = args.Value("--fields");
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (name.empty()) throw EUsage("Empty field name in --fields");
    fields.push_back(cursor.FieldByName(name));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

// Values holds one entry per chosen field, in the same order. The JSON output pairs fields[i] with
// Values[i], so the two must stay the same length.
struct TRow {
  int32_t RecordNo;
  std::vector<TJsonValue> Values;
};

// The parts of a list separated by `separator`; an empty part is refused.
std::vector<std::string> SplitList(const std::string& list, char separator, const char* option) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = list.find(separator, start);
    parts.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (parts.back().empty()) throw EUsage(std::string("Empty item in ") + option);
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Each recognised word ORs in its flag, so repeating a word changes nothing; "ci,nopartial" sets
// both flags.
davuzi::TFilterOptions FilterOptions(const std::string& list) {
  davuzi::TFilterOptions options = 0;
  for (const std::string& option : SplitList(list, ',', "--filter-options")) {
    if (option == "ci")
      options |= davuzi::foCaseInsensitive;
    else if (option == "nopartial")
      options |= davuzi::foNoPartialCompare;
    else
      throw EUsage("Unknown filter option '" + option + "' (ci, nopartial)");
  }
  return options;
}

// --find and --locate: true when a record was found (the cursor stands on it).
bool Search(TTinyTable& cursor, const TArgs& args) {
  // --find turns each comma-separated text into a TValue and matches it against the leading fields
  // of the cursor's current index.
  if (args.Has("--find")) {
    std::vector<davuzi::TValue> values;
    for (const std::string& value : SplitList(args.Value("--find"), ',', "--find")) values.emplace_back(value);
    return cursor.FindKey(values);
  }
  // Without --find this reads --locate. It is only called when one of the two is present.
  std::string names;
  std::vector<davuzi::TValue> values;
  for (const std::string& pair : SplitList(args.Value("--locate"), ';', "--locate")) {
    // Only the first '=' splits a pair, so values may contain '=' and may be empty ("A=" looks for
    // an empty value). A missing name ("=1") is refused.
    const size_t equal = pair.find('=');
    if (equal == std::string::npos || equal == 0) throw EUsage("--locate takes FIELD=VALUE[;FIELD=VALUE]");
    // "A=1;B=x" builds the names "A;B" and the values {"1", "x"}.
    names += (names.empty() ? "" : ";") + pair.substr(0, equal);
    values.emplace_back(pair.substr(equal + 1));
  }
  return cursor.Locate(names, values, args.Has("--ci"), args.Has("--partial"));
}

int RunSelect(const TArgs& args) {
  // Both bounds stop at INT32_MAX, so the later cast of from to int32_t cannot overflow. A limit
  // of 0 is allowed and lists no records.
  const int64_t from = args.Has("--from") ? ParseInteger(args.Value("--from"), "--from", 1, INT32_MAX) : 1;
  const int64_t limit = args.Has("--limit") ? ParseInteger(args.Value("--limit"), "--limit", 0, INT32_MAX) : INT32_MAX;
  auto database = ConnectDatabase(args.Positional[0], args, true);
  // The lock below points into the connection's file: a cursor that fails or closes must not
  // take the connection down with it.
  database->SetKeepConnection(true);
  // The rows are read under the file lock, one state no writer is in the middle of, and
  // printed after it is released.
  auto readLock = std::make_unique<davuzi::TFileLockGuard>(*database->FileIO());
  TTinyTable cursor;
  cursor.SetDatabaseName(database->DatabaseName());
  cursor.SetTableName(args.Positional[1]);
  cursor.SetIndexName(args.Value("--index"));
  cursor.Open();
  // Checked only after Open and only when --index was given, so a misspelt name fails with this
  // message.
  if (args.Has("--index") && cursor.IndexDefs().IndexOf(args.Value("--index")) < 0)
    throw davuzi::EDatabaseError(davuzi::FormatText("Index '%s' not found", {args.Value("--index")}));
  const std::vector<TField*> fields = SelectedFields(cursor, args);
  if (args.Has("--filter-options")) cursor.SetFilterOptions(FilterOptions(args.Value("--filter-options")));
  if (args.Has("--filter")) {
    cursor.SetFilter(args.Value("--filter"));
    cursor.SetFiltered(true);
  }
  // These checks run before any search. Search relies on them to know that --locate is present
  // whenever --find is not.
  if (args.Has("--find") && args.Has("--locate")) throw EUsage("--find and --locate exclude each other");
  if ((args.Has("--ci") || args.Has("--partial")) && !args.Has("--locate")) throw EUsage("--ci and --partial go with --locate");

  std::vector<TRow> rows;
  const bool searching = args.Has("--find") || args.Has("--locate");
  if (searching) {
    // Exit code 3 means no match. The lock guard is still released here, by its destructor on
    // return.
    if (!Search(cursor, args)) return 3;
    TRow row{cursor.GetBookmark().RecordNo(), {}};
    for (TField* field : fields) row.Values.push_back(FieldValue(cursor, field));
    rows.push_back(std::move(row));
  } else if (from <= cursor.RecordCount()) {
    cursor.SetRecNo(static_cast<int32_t>(from));
    // n counts the rows taken, and Next advances after each one. For example --from 3 --limit 2
    // takes the cursor's 3rd and 4th records, unless Eof comes first.
    for (int64_t n = 0; n < limit && !cursor.Eof(); ++n, cursor.Next()) {
      TRow row{cursor.GetBookmark().RecordNo(), {}};
      for (TField* field : fields) row.Values.push_back(FieldValue(cursor, field));
      rows.push_back(std::move(row));
    }
  }

  // The lock is released before any output, so slow writes to stdout do not hold the file lock.
  readLock.reset();
  // With --json the output is one object whose "records" array holds recno and a values object
  // keyed by field name.
  if (args.Has("--json")) {
    TJsonWriter json(std::cout);
    json.BeginObject();
    json.Key("records");
    json.BeginArray();
    for (const TRow& row : rows) {
      json.BeginObject();
      // The record number is widened to int64_t to pick the integer overload of Field.
      json.Field("recno", int64_t{row.RecordNo});
      json.Key("values");
      json.BeginObject();
      for (size_t i = 0; i < fields.size(); ++i) {
        json.Key(fields[i]->FieldName());
        json.Value(row.Values[i]);
      }
      json.EndObject();
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    std::cout << '\n';
    return 0;
  }
  // An aligned table: a header line, then one line per record.
  std::vector<std::vector<std::string>> cells = {{"recno"}};
  // Row 0 is the header, so the recno column and the field names take part in the width
  // calculation.
  for (TField* field : fields) cells[0].push_back(field->FieldName());
  for (const TRow& row : rows) {
    cells.push_back({std::to_string(row.RecordNo)});
    for (const TJsonValue& value : row.Values) cells.back().push_back(JsonText(value));
  }
  // Each column's width is its longest cell, header included.
  std::vector<size_t> widths(cells[0].size(), 0);
  for (const auto& line : cells)
    for (size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], line[c].size());
  for (const auto& line : cells) {
    std::string text;
    for (size_t c = 0; c < line.size(); ++c) {
      text += line[c];
      // Every column but the last is padded to its width plus two spaces. With a width of 5 and
      // the cell "12", five spaces follow.
      if (c + 1 < line.size()) text += std::string(widths[c] - line[c].size() + 2, ' ');
    }
    std::cout << text << '\n';
  }
  return 0;
}

}  // namespace

// The command table is built once and lives for the whole program. The 2, 2 entry sits where the
// positional count goes and matches the FILE TABLE usage; RunSelect reads exactly Positional[0]
// and Positional[1].
const std::vector<TCommand>& SelectCommands() {
  static const std::vector<TCommand> commands = {
      {"select",
       "FILE TABLE [--index NAME] [--fields A,B] [--from RECNO] [--limit N] [--filter EXPR] "
       "[--filter-options O] [--find V1,V2 | --locate F=V[;F=V] [--ci] [--partial]] [--json] [--password P]",
       "Lists the records of TABLE as the table cursor presents them, in the order of an index\n"
       "(by default the primary index, else natural order), with each record's number and values\n"
       "in the forms dump shows.\n"
       "  --index NAME         the index that orders the records (\"Index '%s' not found\" if none)\n"
       "  --fields A,B         only these fields, in this order\n"
       "  --from RECNO         start at the cursor's RECNO-th record (1 = the first)\n"
       "  --limit N            at most N records\n"
       "  --filter EXPR        only the records the filter expression accepts (errors: exit 1)\n"
       "  --filter-options O   ci (case-insensitive), nopartial (no 'Ab*' prefix compare)\n"
       "  --find V1,V2         the record with these leading key values of the index (exit 3: none)\n"
       "  --locate F=V[;F=V]   the first record whose fields have these values (exit 3: none)\n"
       "  --ci, --partial      with --locate: ignore case; compare texts only up to a '*'\n"
       "  --json               one JSON object: {\"records\":[{\"recno\":0,\"values\":{..}}]}\n"
       "  --password P         the password of an encrypted database (else asked on the terminal)",
       {{"--index", true}, {"--fields", true}, {"--from", true}, {"--limit", true}, {"--json", false}, {"--password", true},
        {"--filter", true}, {"--filter-options", true}, {"--find", true}, {"--locate", true}, {"--ci", false},
        {"--partial", false}},
       2, 2, RunSelect},
  };
  return commands;
}

}  // namespace folivo::db
