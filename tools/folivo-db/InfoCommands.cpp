// The shell's inspection command: the header values and every table's fields and indexes.
#include <iostream>

#include "engine/storage/FieldType.h"
#include "engine/storage/FileFormat.h"
#include "tools/folivo-db/Command.h"
#include "tools/folivo-db/Json.h"

namespace folivo::db {

namespace {

using davuzi::TTableHeader;

// Flags that OptionNames tests, in the order their names are printed; a flag set on an index but
// missing from this list is not shown.
constexpr davuzi::TTDIndexOption kAllOptions[] = {davuzi::tiPrimary, davuzi::tiUnique, davuzi::tiDescending,
                                                  davuzi::tiCaseInsensitive};

// Everything the info command prints, read once by ReadInfo and handed unchanged to WriteJson or
// WriteText, so both formats show the same values.
struct TDatabaseInfo {
  std::string Version;
  int64_t Size = 0;
  davuzi::TDPHeader Header;
  std::vector<TTableHeader> Tables;
};

// The header and table definitions are stored plain: no password is needed to read them.
TDatabaseInfo ReadInfo(const TArgs& args) {
  // Only the first positional argument, the file, is read here; the command entry allows exactly
  // one.
  auto database = ConnectDatabase(args.Positional[0], args, false);
  davuzi::TDavuZIFileIO& fileIO = *database->FileIO();
  TDatabaseInfo info;
  uint8_t version[davuzi::kVersionSize];
  fileIO.ReadBuffer(davuzi::kVersionOffset, version, davuzi::kVersionSize);
  // The version is a fixed-size field; when GetFixedText yields no value, the version prints as
  // empty text instead of failing.
  info.Version = davuzi::GetFixedText(version, davuzi::kVersionSize).value_or("");
  info.Size = fileIO.FileSize();
  info.Header = fileIO.DPHeader();
  // Tables are read by position from 0 up to the directory's TableCount, so they print in
  // directory order; a count of zero leaves Tables empty.
  for (int i = 0; i < fileIO.Directory().TableCount; ++i) info.Tables.push_back(fileIO.ReadTableHeader(i));
  return info;
}

// Flags come out in kAllOptions order, not in the order they were set: an index with tiDescending
// and tiUnique gives the tiUnique name first.
std::vector<std::string> OptionNames(davuzi::TTDIndexOptions options) {
  std::vector<std::string> names;
  for (auto option : kAllOptions)
    if (options.Contains(option)) names.push_back(davuzi::IndexOptionName(option));
  return names;
}

// The separator goes only between items: {"a","b","c"} with ", " gives "a, b, c", one item gives
// itself, and an empty list gives "".
std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

// Header values come first, then a "tables" array holding each table's fields and indexes; int{}
// sends the narrow header and field codes through the int Field overload, so they are written as
// JSON numbers.
void WriteJson(const TDatabaseInfo& info) {
  TJsonWriter json(std::cout);
  json.BeginObject();
  json.Field("version", info.Version);
  json.Field("size", info.Size);
  json.Field("compressed", info.Header.CompressBlob);
  json.Field("compression_level", int{info.Header.CompressLevel});
  json.Field("compression_algorithm", info.Header.CompressAlgoName);
  json.Field("encrypted", info.Header.Encrypt);
  json.Field("encryption_mode", int{info.Header.EncryptMode});
  json.Field("encryption_algorithm", info.Header.EncryptAlgoName);
  json.Field("crc32", info.Header.CRC32);
  json.Key("tables");
  json.BeginArray();
  for (const TTableHeader& table : info.Tables) {
    json.BeginObject();
    json.Field("name", table.TableName);
    json.Field("record_total", table.RecordTotal);
    json.Field("autoinc", table.AutoIncCounter);
    json.Key("fields");
    json.BeginArray();
    for (const auto& field : table.Fields) {
      json.BeginObject();
      json.Field("name", field.Name);
      json.Field("type", davuzi::FieldTypeName(field.FieldType));
      json.Field("code", int{field.FieldType});
      json.Field("size", field.DataSize);
      json.Field("dpmode", int{field.DPMode});
      json.EndObject();
    }
    json.EndArray();
    json.Key("indexes");
    json.BeginArray();
    for (const auto& index : table.Indexes) {
      json.BeginObject();
      json.Field("name", index.Name);
      json.Key("options");
      json.BeginArray();
      for (const std::string& option : OptionNames(index.Options)) json.String(option);
      json.EndArray();
      json.Key("fields");
      json.BeginArray();
      // KeyFields holds field numbers, and each one is written as the name at that position in the
      // same table's Fields.
      for (int32_t fieldNo : index.KeyFields) json.String(table.Fields[fieldNo].Name);
      json.EndArray();
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  // TJsonWriter writes no line break, so one is added to end the output.
  std::cout << '\n';
}

// Prints the same values as WriteJson as labelled, aligned lines, then one block per table, each
// opened by a blank line.
void WriteText(const TDatabaseInfo& info) {
  const davuzi::TDPHeader& h = info.Header;
  auto onOff = [](bool on) { return on ? "on" : "off"; };
  std::cout << "Version:     " << info.Version << '\n'
            << "Size:        " << info.Size << " bytes\n"
            << "Compression: " << onOff(h.CompressBlob) << ", level " << int{h.CompressLevel} << ", algorithm "
            << h.CompressAlgoName << '\n'
            << "Encryption:  " << onOff(h.Encrypt) << ", mode " << int{h.EncryptMode} << ", algorithm "
            << h.EncryptAlgoName << '\n'
            << "CRC32:       " << onOff(h.CRC32) << '\n'
            << "Tables:      " << info.Tables.size() << '\n';
  for (const TTableHeader& table : info.Tables) {
    std::cout << "\nTable " << table.TableName << ": " << table.RecordTotal << " records, autoinc "
              << table.AutoIncCounter << '\n';
    for (const auto& field : table.Fields)
      std::cout << "  field " << field.Name << ' ' << davuzi::FieldTypeName(field.FieldType) << " ("
                << int{field.FieldType} << ") size " << field.DataSize << " dpmode " << int{field.DPMode} << '\n';
    for (const auto& index : table.Indexes) {
      std::vector<std::string> keys;
      // Key field numbers become names here, as in WriteJson, before they are joined with commas.
      for (int32_t fieldNo : index.KeyFields) keys.push_back(table.Fields[fieldNo].Name);
      std::cout << "  index " << index.Name << " [" << Joined(OptionNames(index.Options), ", ") << "] on "
                << Joined(keys, ", ") << '\n';
    }
  }
}

// The file is read before anything is printed, so an open or read failure leaves by exception with
// no partial output; when reading succeeds the status is always 0.
int RunInfo(const TArgs& args) {
  TDatabaseInfo info = ReadInfo(args);
  if (args.Has("--json"))
    WriteJson(info);
  else
    WriteText(info);
  return 0;
}

}  // namespace

// Main collects this group with the others; the vector is static so the TCommand references it
// hands out stay valid, and the 1, 1 allow exactly one positional argument, FILE.
const std::vector<TCommand>& InfoCommands() {
  static const std::vector<TCommand> commands = {
      {"info", "FILE [--json] [--password P]",
       "Shows the format version, the file size, the header's compression, encryption and CRC32\n"
       "settings, and every table with its record total, auto-increment counter, fields and indexes.\n"
       "These are stored plain, so an encrypted database shows them without its password.\n"
       "  --json               one JSON object instead of text\n"
       "  --password P         checked when given",
       {{"--json", false}, {"--password", true}}, 1, 1, RunInfo},
  };
  return commands;
}

}  // namespace folivo::db
