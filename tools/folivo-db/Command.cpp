#include "tools/folivo-db/Command.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "engine/process/DatabaseError.h"
#include "engine/storage/DavuZIFileIO.h"

namespace folivo::db {

namespace {

// One connection per process: its name only has to be unique within the default session.
constexpr const char* kConnectionName = "folivo-db";

// The terminal settings a signal handler puts back; only set while the echo is off.
int echoFd = -1;
termios echoSaved{};
constexpr int kPromptSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP};

// Ctrl-C (or another signal that ends or stops the shell) at the prompt: the echo comes
// back before the signal takes its usual course.
extern "C" void RestoreEchoAndRaise(int signalNo) {
  if (echoFd >= 0) tcsetattr(echoFd, TCSANOW, &echoSaved);
  signal(signalNo, SIG_DFL);
  raise(signalNo);
}

// Puts the terminal's echo back on every path out of the prompt.
class TEchoOff {
 public:
  explicit TEchoOff(int fd) : fd_(fd) {
    active_ = tcgetattr(fd_, &saved_) == 0;
    if (!active_) return;
    termios quiet = saved_;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    echoSaved = saved_;
    echoFd = fd_;
    struct sigaction action {};
    action.sa_handler = RestoreEchoAndRaise;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kPromptSignals); ++i) sigaction(kPromptSignals[i], &action, &previous_[i]);
    // Flushing drops anything typed ahead before the prompt, which would otherwise be taken
    // as the password.
    active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~TEchoOff() {
    if (active_) tcsetattr(fd_, TCSAFLUSH, &saved_);
    if (echoFd < 0) return;
    for (size_t i = 0; i < std::size(kPromptSignals); ++i) sigaction(kPromptSignals[i], &previous_[i], nullptr);
    echoFd = -1;
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;
  bool Active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
  struct sigaction previous_[std::size(kPromptSignals)] {};
  bool active_ = false;
};

}  // namespace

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

bool AskPasswordOnTerminal(const std::string& databaseName, std::string& password) {
  if (!isatty(STDIN_FILENO)) return false;
  // Echo goes off before the prompt shows, so nothing typed in answer can be echoed.
  TEchoOff echoOff(STDIN_FILENO);
  if (!echoOff.Active()) return false;
  std::cerr << "Password for " << databaseName << ": " << std::flush;
  return static_cast<bool>(std::getline(std::cin, password));
}

void RequireFileName(const std::string& fileName) {
  // An empty name would let the connection fall back on its own name.
  if (fileName.empty()) throw EUsage("File name expected");
}

void RequireShortName(const std::string& name) {
  if (name.size() > static_cast<size_t>(davuzi::kMaxNameLength))
    throw davuzi::EDatabaseError(davuzi::FormatText("Name '%s' is longer than 32 bytes", {name}));
}

void PrintUnderFileLock(davuzi::TTinyDatabase& database, const std::function<void()>& produce) {
  std::ostringstream gathered;
  std::streambuf* const output = std::cout.rdbuf(gathered.rdbuf());
  try {
    davuzi::TFileLockGuard readLock(*database.FileIO());
    produce();
  } catch (...) {
    std::cout.rdbuf(output);
    throw;
  }
  std::cout.rdbuf(output);
  std::cout << gathered.str();
}

std::unique_ptr<davuzi::TTinyDatabase> ConnectDatabase(const std::string& fileName, const TArgs& args,
                                                       bool needAccess) {
  RequireFileName(fileName);
  auto database = std::make_unique<davuzi::TTinyDatabase>();
  database->SetDatabaseName(kConnectionName);
  database->SetFileName(fileName);
  const bool passwordGiven = args.Values.count("--password") > 0;
  if (passwordGiven) database->SetPassword(args.Value("--password"));
  // A command that returned is on the device, unless asked otherwise.
  database->SetFlushOnWrite(!args.Has("--no-sync"));
  database->Open();
  if (needAccess || passwordGiven) {
    try {
      database->CheckCanAccess();
    } catch (const davuzi::EAbort&) {
      // A shell has no silent failure: no password to be had is a refusal.
      throw davuzi::EDatabaseError("Access denied");
    }
  }
  return database;
}

davuzi::TTinyTableIO& OpenTable(davuzi::TTinyDatabase& database, const std::string& tableName) {
  davuzi::TTinyTableIO* table = database.FindTableIO(tableName);
  if (table == nullptr) throw davuzi::EDatabaseError(davuzi::FormatText("Table '%s' not found", {tableName}));
  table->Open();
  return *table;
}

int NaturalPosition(const davuzi::TTinyTableIO& table, int32_t recordNo) {
  const std::string& tableName = table.TableHeader().TableName;
  const std::string number = std::to_string(recordNo);
  if (recordNo < 0 || recordNo >= table.TableHeader().RecordTotal)
    throw davuzi::EDatabaseError(davuzi::FormatText("Record %d of table '%s' does not exist", {number, tableName}));
  // List 0 holds the live records in ascending record number.
  const davuzi::TOrderList& natural = table.OrderList(0);
  auto found = std::lower_bound(natural.begin(), natural.end(), recordNo,
                                [](const davuzi::TOrderEntry& entry, int32_t no) { return entry.RecordNo < no; });
  if (found == natural.end() || found->RecordNo != recordNo)
    throw davuzi::EDatabaseError(davuzi::FormatText("Record %d of table '%s' is deleted", {number, tableName}));
  return static_cast<int>(found - natural.begin());
}

}  // namespace folivo::db
