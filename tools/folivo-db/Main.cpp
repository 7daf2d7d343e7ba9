// folivo-db, the database shell: finds the command named by the first argument in the
// command groups and runs it. Engine errors go to standard error with exit status 1,
// wrong command lines with status 2.
#include <cstdint>
#include <iostream>

#include "engine/access/Engine.h"
#include "engine/access/TinyDatabase.h"
#include "tools/folivo-db/Command.h"

namespace folivo::db {
namespace {

std::vector<const TCommand*> AllCommands() {
  std::vector<const TCommand*> all;
  for (const auto* group : {&CreateCommands(), &InfoCommands(), &RecordCommands(), &ImportCommands(), &DumpCommands(), &SelectCommands(), &CheckCommands()})
    for (const TCommand& command : *group) all.push_back(&command);
  return all;
}

void PrintOverview(std::ostream& out) {
  out << "Usage: folivo-db COMMAND ARGUMENTS...   (folivo-db COMMAND --help for details)\n\nCommands:\n";
  for (const TCommand* command : AllCommands())
    out << "  " << command->Name << ' ' << command->Synopsis << '\n';
}

int Run(const std::vector<std::string>& argv) {
  if (argv.empty()) {
    PrintOverview(std::cerr);
    return 2;
  }
  if (argv[0] == "--help" || argv[0] == "-h" || argv[0] == "help") {
    PrintOverview(std::cout);
    return 0;
  }
  const TCommand* command = nullptr;
  for (const TCommand* candidate : AllCommands())
    if (argv[0] == candidate->Name) command = candidate;
  if (command == nullptr) {
    std::cerr << "Unknown command '" << argv[0] << "'\n";
    PrintOverview(std::cerr);
    return 2;
  }
  try {
    TArgs args = ParseArgs(*command, std::vector<std::string>(argv.begin() + 1, argv.end()));
    if (args.Help) {
      std::cout << "Usage: folivo-db " << command->Name << ' ' << command->Synopsis << "\n\n"
                << command->Help << '\n';
      return 0;
    }
    if (args.Positional.size() < command->MinPositional || args.Positional.size() > command->MaxPositional)
      throw EUsage("Wrong number of arguments");
    return command->Run(args);
  } catch (const EUsage& e) {
    std::cerr << e.what() << "\nUsage: folivo-db " << command->Name << ' ' << command->Synopsis << '\n';
    return 2;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}

}  // namespace
}  // namespace folivo::db

int main(int argc, char** argv) {
  davuzi::StartEngine();
  davuzi::SetLoginDialogProc(folivo::db::AskPasswordOnTerminal);
  const int status = folivo::db::Run(std::vector<std::string>(argv + 1, argv + argc));
  // Output cut short (a full disk) must not pass for success.
  if (!std::cout.flush()) {
    std::cerr << "Cannot write to standard output\n";
    return status != 0 ? status : 1;
  }
  return status;
}
