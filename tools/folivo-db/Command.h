// The shell's command table and what every command shares: argument parsing, usage errors,
// and opening a database with an optional password.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/DavuZIFileIO.h"

namespace folivo::db {

// A wrong command line: printed with a hint to --help, exit status 2.
class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TOptionSpec {
  const char* Name;  // "--level"
  bool TakesValue;
};

struct TArgs {
  std::vector<std::string> Positional;
  std::map<std::string, std::string> Values;  // options with a value
  std::set<std::string> Flags;                // options without one
  bool Help = false;

  bool Has(const std::string& option) const { return Flags.count(option) || Values.count(option); }
  // The option's value, or `fallback` when it was not given.
  std::string Value(const std::string& option, const std::string& fallback = "") const;
};

struct TCommand {
  const char* Name;
  const char* Synopsis;  // arguments after the command name
  const char* Help;      // what it does, one option per line
  std::vector<TOptionSpec> Options;
  size_t MinPositional;
  size_t MaxPositional;  // SIZE_MAX: no limit
  // Returns the exit status; raises EUsage or an engine error.
  int (*Run)(const TArgs& args);
};

// The command groups, one source file each; the dispatcher lists them in this order.
const std::vector<TCommand>& CreateCommands();
const std::vector<TCommand>& InfoCommands();

// Splits `argv` into positionals and the command's options ("--name value" or
// "--name=value"); "--help" anywhere sets Help. Raises EUsage for an unknown option or a
// missing value.
TArgs ParseArgs(const TCommand& command, const std::vector<std::string>& argv);
// A whole decimal number within [min, max], else EUsage naming `what`.
int64_t ParseInteger(const std::string& text, const std::string& what, int64_t min, int64_t max);
// Opens a database file for a command; an encrypted one needs `--password`, else
// "Access denied". Engine errors pass through.
std::unique_ptr<davuzi::TDavuZIFileIO> OpenDatabase(const std::string& fileName, const TArgs& args);

}  // namespace folivo::db
