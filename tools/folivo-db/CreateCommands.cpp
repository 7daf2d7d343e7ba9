// The shell's creation commands: a new database file, a table, an index.
#include <cstdint>
#include <iostream>
#include <sstream>

#include "engine/process/DatabaseError.h"
#include "engine/storage/FieldType.h"
#include "engine/storage/FileFormat.h"
#include "tools/folivo-db/Command.h"

namespace folivo::db {

namespace {

// Needs exactly one positional, so `Positional[0]` exists. It creates the file directly instead of
// going through ConnectDatabase, so `--password` is read only as the key for a new encrypted file.
// The usage checks all run before anything touches the disk.
int RunCreate(const TArgs& args) {
  const std::string& fileName = args.Positional[0];
  RequireFileName(fileName);
  bool encrypt = args.Has("--encrypt");
  if (encrypt && !args.Has("--password")) throw EUsage("--encrypt needs --password");
  bool compress = !args.Has("--no-compress");
  // The range check keeps the narrowing cast lossless: "--level 9" gives 9, and "--level 300"
  // raises EUsage instead of wrapping to 44.
  auto level = static_cast<uint8_t>(ParseInteger(args.Value("--level", "1"), "level", 0, 255));
  davuzi::TTinyDatabase creator;
  // When `--encrypt` is absent, `encrypt` is false and the algorithm argument is the default
  // "Twofish". A false return from CreateDatabase becomes an engine error that names the file.
  if (!creator.CreateDatabase(fileName, compress, level, args.Value("--compress-algo", "ZIP"), encrypt,
                              args.Value("--encrypt", "Twofish"), args.Value("--password"), args.Has("--crc32")))
    throw davuzi::EDatabaseError(davuzi::FormatText("Cannot create file %s", {fileName}));
  return 0;
}

// "NAME:TYPE[:SIZE[:DPMODE]]", TYPE a name such as ftString or a type code.
davuzi::TFieldItem ParseField(const std::string& spec) {
  std::vector<std::string> parts;
  std::stringstream stream(spec);
  // std::getline drops a trailing empty piece, so "id:ftString:" would split into only two parts.
  for (std::string part; std::getline(stream, part, ':');) parts.push_back(part);
  // Puts the dropped empty part back. "id:ftString:" then has three parts, and its empty size
  // reaches ParseInteger instead of passing silently as a two-part spec.
  if (!spec.empty() && spec.back() == ':') parts.push_back("");
  if (parts.size() < 2 || parts.size() > 4)
    throw EUsage("Invalid field '" + spec + "': expected NAME:TYPE[:SIZE[:DPMODE]]");
  RequireShortName(parts[0]);
  const std::string& typeText = parts[1];
  int type = 0;
  // Text made only of digits is a type code, checked only against 0..255 and not against the known
  // names. Anything else must be a name that FieldTypeFromName recognises.
  if (!typeText.empty() && typeText.find_first_not_of("0123456789") == std::string::npos)
    type = static_cast<int>(ParseInteger(typeText, "field type", 0, 255));
  else if ((type = davuzi::FieldTypeFromName(typeText.c_str())) == davuzi::ftUnknown)
    throw EUsage("Unknown field type '" + typeText + "' in '" + spec + "'");
  // SIZE is optional (0 when left out) and is parsed over the whole int32 range, negatives
  // included.
  auto size = static_cast<int32_t>(parts.size() > 2 ? ParseInteger(parts[2], "field size", INT32_MIN, INT32_MAX) : 0);
  int dpMode = parts.size() > 3 ? static_cast<int>(ParseInteger(parts[3], "DPMode", 0, 255)) : 0;
  return davuzi::TTinyDatabase::FieldItem(parts[0], type, size, dpMode);
}

// Every name and field spec is checked before the file is opened, so a usage error never connects.
// With only the two required positionals, the table is created with no fields. A false return from
// CreateTable gives exit status 1.
int RunCreateTable(const TArgs& args) {
  std::vector<davuzi::TFieldItem> fields;
  RequireShortName(args.Positional[1]);
  for (size_t i = 2; i < args.Positional.size(); ++i) fields.push_back(ParseField(args.Positional[i]));
  auto db = ConnectDatabase(args.Positional[0], args, true);
  return db->CreateTable(args.Positional[1], fields) ? 0 : 1;
}

int RunCreateIndex(const TArgs& args) {
  std::vector<std::string> fieldNames;
  std::stringstream stream(args.Positional[3]);
  // Unlike ParseField, nothing restores a trailing empty name: "a,b," yields just "a" and "b".
  for (std::string name; std::getline(stream, name, ',');) fieldNames.push_back(name);
  for (const std::string& name : {args.Positional[1], args.Positional[2]}) RequireShortName(name);
  for (const std::string& name : fieldNames) RequireShortName(name);
  // Each flag adds its own option, so any combination can be given. With no flags, the options
  // stay as the default-constructed set.
  davuzi::TTDIndexOptions options;
  if (args.Has("--primary")) options.Include(davuzi::tiPrimary);
  if (args.Has("--unique")) options.Include(davuzi::tiUnique);
  if (args.Has("--descending")) options.Include(davuzi::tiDescending);
  if (args.Has("--case-insensitive")) options.Include(davuzi::tiCaseInsensitive);
  // The connection is made only after all names have passed RequireShortName.
  auto db = ConnectDatabase(args.Positional[0], args, true);
  return db->CreateIndex(args.Positional[1], args.Positional[2], options, fieldNames) ? 0 : 1;
}

}  // namespace

// The table is built once, on the first call, and every call returns the same vector. Positional
// limits: create takes exactly 1, create-table 2 or more, create-index exactly 4.
const std::vector<TCommand>& CreateCommands() {
  static const std::vector<TCommand> commands = {
      {"create", "FILE [--no-compress] [--level N] [--compress-algo NAME] [--encrypt ALGO --password P] [--crc32]",
       "Writes a new, empty database file, replacing any file of that name that is not open.\n"
       "  --no-compress        store blob data uncompressed (default: compressed)\n"
       "  --level N            compression level recorded in the header, 0..255 (default 1)\n"
       "  --compress-algo NAME compression algorithm (default ZIP)\n"
       "  --encrypt ALGO       encrypt field values and blobs with Blowfish, Twofish or Gost\n"
       "  --password P         the password (required with --encrypt)\n"
       "  --crc32              verify every blob write by reading it back",
       {{"--no-compress", false}, {"--level", true}, {"--compress-algo", true}, {"--encrypt", true},
        {"--password", true}, {"--crc32", false}},
       1, 1, RunCreate},
      {"create-table", "FILE TABLE FIELD:TYPE[:SIZE[:DPMODE]]... [--no-sync] [--password P]",
       "Adds a table. TYPE is a type name such as ftString or its code; SIZE is the capacity of\n"
       "a string field in bytes; DPMODE 0 follows the database's compression and encryption,\n"
       "any other value stores the field as it is. An ftAutoInc field gets a primary index.\n"
       "Names longer than 32 bytes are refused.\n"
       "  --no-sync            return without waiting for the change to reach the device\n"
       "  --password P         the password of an encrypted database (else asked on the terminal)",
       {{"--password", true}, {"--no-sync", false}}, 2, SIZE_MAX, RunCreateTable},
      {"create-index", "FILE TABLE INDEX FIELD[,FIELD...] [--primary] [--unique] [--descending] "
                       "[--case-insensitive] [--no-sync] [--password P]",
       "Adds an index to a table that never held a record. Names longer than 32 bytes are refused.\n"
       "  --primary, --unique, --descending, --case-insensitive   the index options\n"
       "  --no-sync            return without waiting for the change to reach the device\n"
       "  --password P         the password of an encrypted database (else asked on the terminal)",
       {{"--primary", false}, {"--unique", false}, {"--descending", false}, {"--case-insensitive", false},
        {"--password", true}, {"--no-sync", false}},
       4, 4, RunCreateIndex},
  };
  return commands;
}

}  // namespace folivo::db
