#include "tools/folivo-db/Command.h"

#include <cerrno>
#include <cstdlib>

#include "engine/process/DatabaseError.h"

namespace folivo::db {

std::string TArgs::Value(const std::string& option, const std::string& fallback) const {
  auto found = Values.find(option);
  return found == Values.end() ? fallback : found->second;
}

TArgs ParseArgs(const TCommand& command, const std::vector<std::string>& argv) {
  TArgs args;
  bool optionsEnded = false;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      args.Positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help") {
      args.Help = true;
      continue;
    }
    size_t equals = arg.find('=');
    std::string name = arg.substr(0, equals);
    const TOptionSpec* spec = nullptr;
    for (const TOptionSpec& option : command.Options)
      if (name == option.Name) spec = &option;
    if (spec == nullptr) throw EUsage("Unknown option '" + name + "'");
    if (!spec->TakesValue) {
      if (equals != std::string::npos) throw EUsage("Option '" + name + "' takes no value");
      args.Flags.insert(name);
    } else if (equals != std::string::npos) {
      args.Values[name] = arg.substr(equals + 1);
    } else if (i + 1 < argv.size()) {
      args.Values[name] = argv[++i];
    } else {
      throw EUsage("Option '" + name + "' needs a value");
    }
  }
  return args;
}

int64_t ParseInteger(const std::string& text, const std::string& what, int64_t min, int64_t max) {
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != 0 || errno == ERANGE || value < min || value > max)
    throw EUsage("Invalid " + what + " '" + text + "': expected a number from " + std::to_string(min) +
                 " to " + std::to_string(max));
  return value;
}

std::unique_ptr<davuzi::TDavuZIFileIO> OpenDatabase(const std::string& fileName, const TArgs& args) {
  auto fileIO = std::make_unique<davuzi::TDavuZIFileIO>();
  fileIO->Open(fileName, davuzi::mtDisk, false);
  if (!fileIO->CheckPassword(args.Value("--password"))) throw davuzi::EDatabaseError("Access denied");
  return fileIO;
}

}  // namespace folivo::db
