// The shell's check command: verifies the whole file with the integrity checker and lists
// every broken invariant with its table and record; exit status 1 when there is one.
#include <iostream>

#include "engine/storage/IntegrityCheck.h"
#include "tools/folivo-db/Command.h"
#include "tools/folivo-db/Json.h"

namespace folivo::db {

namespace {

// The result names the table, or "File" when the problem has none, and adds the record only when
// RecordNo is not negative. For example: "Table PDF, record 3", or just "File".
std::string Where(const davuzi::TIntegrityProblem& problem) {
  std::string where = problem.Table.empty() ? "File" : "Table " + problem.Table;
  if (problem.RecordNo >= 0) where += ", record " + std::to_string(problem.RecordNo);
  return where;
}

// When a problem has no table or no record, its "table" or "recno" is written as JSON null, so
// every problem has the same three keys. The object is followed by a single newline.
void WriteJson(const davuzi::TIntegrityReport& report) {
  TJsonWriter json(std::cout);
  json.BeginObject();
  json.Key("problems");
  json.BeginArray();
  for (const davuzi::TIntegrityProblem& problem : report.Problems) {
    json.BeginObject();
    json.Key("table");
    if (problem.Table.empty()) json.Null();
    else json.String(problem.Table);
    json.Key("recno");
    if (problem.RecordNo < 0) json.Null();
    else json.Number(problem.RecordNo);
    json.Field("message", problem.Message);
    json.EndObject();
  }
  json.EndArray();
  json.Key("notes");
  json.BeginArray();
  for (const std::string& note : report.Notes) json.String(note);
  json.EndArray();
  json.EndObject();
  std::cout << '\n';
}

// A summary always ends the output. For example, one problem prints "1 problem found" and an empty
// report prints "No problems found".
void WriteText(const davuzi::TIntegrityReport& report) {
  for (const davuzi::TIntegrityProblem& problem : report.Problems)
    std::cout << Where(problem) << ": " << problem.Message << '\n';
  for (const std::string& note : report.Notes) std::cout << "Note: " << note << '\n';
  if (report.Problems.empty())
    std::cout << "No problems found\n";
  else
    std::cout << report.Problems.size() << (report.Problems.size() == 1 ? " problem" : " problems") << " found\n";
}

// Access is not required (false), so the check can run on an encrypted file without the password.
// The report is written inside PrintUnderFileLock, whose lock covers the check. Standard output is
// collected there and printed only after the check finishes. The exit status depends only on
// problems; notes do not affect it.
int RunCheck(const TArgs& args) {
  auto database = ConnectDatabase(args.Positional[0], args, false);
  davuzi::TIntegrityOptions options;
  // Without the password the structure is still checked; encrypted values are left alone.
  options.DecodeEncrypted = database->CanAccess();
  davuzi::TIntegrityReport report;
  PrintUnderFileLock(*database, [&] {
    report = davuzi::CheckIntegrity(*database->FileIO(), options);
    if (args.Has("--json"))
      WriteJson(report);
    else
      WriteText(report);
  });
  return report.Problems.empty() ? 0 : 1;
}

}  // namespace

// The table is built once, on the first call, and later calls return the same vector. Of the
// options, only --password takes a value; --json is a flag.
const std::vector<TCommand>& CheckCommands() {
  static const std::vector<TCommand> commands = {
      {"check", "FILE [--json] [--password P]",
       "Verifies the whole file: chains, record blocks, blob areas, index orders, unique keys\n"
       "and auto-increment counters. Lists each problem with its table and record and exits\n"
       "with status 1 when there is one; notes say what could not be looked at.\n"
       "  --json               one JSON object: {\"problems\":[{\"table\":..,\"recno\":..,\n"
       "                       \"message\":..}],\"notes\":[..]}\n"
       "  --password P         the password of an encrypted database; without it encrypted\n"
       "                       values are not decoded",
       {{"--json", false}, {"--password", true}}, 1, 1, RunCheck},
  };
  return commands;
}

}  // namespace folivo::db
