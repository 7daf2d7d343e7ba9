// The shell's command table and what every command shares: argument parsing, usage errors,
// connecting to a database with a password from the command line or the terminal, and
// finding records by number.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/access/TinyDatabase.h"
#include "engine/storage/TinyTableIO.h"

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
const std::vector<TCommand>& RecordCommands();
const std::vector<TCommand>& ImportCommands();
const std::vector<TCommand>& DumpCommands();
const std::vector<TCommand>& SelectCommands();
const std::vector<TCommand>& CheckCommands();

// Help lines of the options every command that writes records takes.
inline constexpr const char* kWriteOptionsHelp =
    "  --no-sync            return without waiting for the change to reach the device\n"
    "  --password P         the password of an encrypted database (else asked on the terminal)";

// Splits `argv` into positionals and the command's options ("--name value" or
// "--name=value"); "--help" anywhere sets Help. Raises EUsage for an unknown option or a
// missing value.
TArgs ParseArgs(const TCommand& command, const std::vector<std::string>& argv);
// A whole decimal number within [min, max], else EUsage naming `what`.
int64_t ParseInteger(const std::string& text, const std::string& what, int64_t min, int64_t max);
// The login dialog of the shell, installed for the engine at start: asks for the password
// of `databaseName` on the terminal without echo. False (cancelled) when standard input is
// not a terminal or ends.
bool AskPasswordOnTerminal(const std::string& databaseName, std::string& password);

// Raise EUsage "File name expected" for an empty file name.
void RequireFileName(const std::string& fileName);
// Raises "Name '%s' is longer than 32 bytes": the engine would cut it, the shell refuses.
void RequireShortName(const std::string& name);
// Runs `produce` under the file lock with standard output gathered in memory and prints it
// after the lock is released: what it reads is one state no writer is in the middle of,
// and a slow reader of the output holds up no writer.
void PrintUnderFileLock(davuzi::TTinyDatabase& database, const std::function<void()>& produce);
// Connects to a database file for a command; `--password` becomes the connection's
// Password. With `needAccess` the password must be accepted (an encrypted file without one
// asks on the terminal); without it a password is checked only when given. A refused or
// missing password raises "Access denied"; engine errors pass through. Writes are flushed
// to the device unless `--no-sync` was given.
std::unique_ptr<davuzi::TTinyDatabase> ConnectDatabase(const std::string& fileName, const TArgs& args,
                                                       bool needAccess);
// The table I/O object of `tableName`, opened. Raises "Table '%s' not found".
davuzi::TTinyTableIO& OpenTable(davuzi::TTinyDatabase& database, const std::string& tableName);
// Natural position (in order list 0) of record number `recordNo`. Raises "Record %d of
// table '%s' does not exist" or "Record %d of table '%s' is deleted".
int NaturalPosition(const davuzi::TTinyTableIO& table, int32_t recordNo);

}  // namespace folivo::db
