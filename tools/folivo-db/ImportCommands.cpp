// The shell's import command: appends the records of a JSON Lines file (or of standard
// input) to a table in one write batch, once a first pass has found every line to be a
// record the table can take.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/process/DatabaseError.h"
#include "engine/storage/DavuZIFileIO.h"
#include "tools/folivo-db/Command.h"
#include "tools/folivo-db/FieldValues.h"
#include "tools/folivo-db/Json.h"

namespace folivo::db {

namespace {

using davuzi::TFieldBuffers;
using davuzi::TTinyTableIO;

constexpr const char* kStandardInput = "-";

// One line of the input, numbered from 1 with the empty lines counted.
struct TLine {
  int64_t LineNo = 0;
  std::string Text;
};

// The input line by line: a file by name, or standard input for "-". Only a file that can
// seek is read again from its start.
class TLineReader {
 public:
  explicit TLineReader(const std::string& source) {
    if (source == kStandardInput) {
      file_ = stdin;
      what_ = "standard input";
      return;
    }
    what_ = "file '" + source + "'";
    file_ = std::fopen(source.c_str(), "rb");
    if (file_ == nullptr) Fail("Cannot open ");
    owned_ = true;
    // A named pipe cannot go back to its start either.
    rewindable_ = fseeko(file_, 0, SEEK_CUR) == 0;
  }
  ~TLineReader() {
    if (owned_) std::fclose(file_);
    std::free(buffer_);
  }
  TLineReader(const TLineReader&) = delete;
  TLineReader& operator=(const TLineReader&) = delete;

  bool Rewindable() const { return rewindable_; }

  // The next line without its line break; false at the end. Raises "Cannot read ...".
  bool Next(TLine& line) {
    errno = 0;
    const ssize_t length = getline(&buffer_, &capacity_, file_);
    if (length < 0) {
      if (std::ferror(file_)) Fail("Cannot read ");
      return false;
    }
    size_t end = static_cast<size_t>(length);
    if (end > 0 && buffer_[end - 1] == '\n') --end;
    line.LineNo = ++lineNo_;
    line.Text.assign(buffer_, end);
    return true;
  }

  // REQUIRES: Rewindable().
  void Rewind() {
    if (fseeko(file_, 0, SEEK_SET) != 0) Fail("Cannot read ");
    lineNo_ = 0;
  }

 private:
  [[noreturn]] void Fail(const char* action) const {
    const int error = errno;
    throw std::runtime_error(action + what_ + ": " + (error != 0 ? std::strerror(error) : "input error"));
  }

  std::FILE* file_ = nullptr;
  bool owned_ = false;
  bool rewindable_ = false;
  std::string what_;
  char* buffer_ = nullptr;  // getline's, grown as lines need
  size_t capacity_ = 0;
  int64_t lineNo_ = 0;
};

// Empty lines, blanks and a CR of a CRLF line end included, carry no record.
bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r") == std::string::npos;
}

std::string LineMessage(int64_t lineNo, const std::string& message) {
  return "line " + std::to_string(lineNo) + ": " + message;
}

std::string RecordCount(int64_t count) {
  return std::to_string(count) + (count == 1 ? " record" : " records");
}

// The line's record in `buffers`; any refusal raises naming the line.
void FillFromLine(const TLine& line, TTinyTableIO& table, TFieldBuffers& buffers) {
  try {
    FillBuffers(ParseRecord(line.Text), table, buffers, false);
  } catch (const std::exception& error) {
    throw std::runtime_error(LineMessage(line.LineNo, error.what()));
  }
}

// A progress line on standard error, drawn in place, only when that is a terminal: on a
// pipe or in a file it would only be noise between the results.
class TProgress {
 public:
  TProgress() : enabled_(isatty(STDERR_FILENO) == 1) {}
  ~TProgress() { Finish(); }
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  void Checked(int64_t records) {
    if (Due(false)) Draw("checked " + RecordCount(records));
  }
  void Imported(int64_t records, int64_t total, bool last) {
    if (Due(last)) Draw("imported " + std::to_string(records) + " of " + std::to_string(total));
  }
  // Ends the line, so what follows starts on a line of its own.
  void Finish() {
    if (drawnLength_ == 0) return;
    std::cerr << '\n' << std::flush;
    drawnLength_ = 0;
  }

 private:
  static constexpr std::chrono::milliseconds kInterval{100};

  bool Due(bool force) {
    if (!enabled_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawnLength_ > 0 && now - drawnAt_ < kInterval) return false;
    drawnAt_ = now;
    return true;
  }
  void Draw(const std::string& text) {
    // Blanks cover what a longer line before left behind.
    const size_t padding = drawnLength_ > text.size() ? drawnLength_ - text.size() : 0;
    std::cerr << '\r' << text << std::string(padding, ' ') << std::flush;
    drawnLength_ = std::max<size_t>(text.size(), 1);
  }

  bool enabled_;
  size_t drawnLength_ = 0;  // 0: nothing drawn since the last Finish
  std::chrono::steady_clock::time_point drawnAt_{};
};

int RunImport(const TArgs& args) {
  auto database = ConnectDatabase(args.Positional[0], args, true);
  TTinyTableIO& table = OpenTable(*database, args.Positional[1]);
  TLineReader input(args.Positional[2]);
  TProgress progress;
  TFieldBuffers buffers;
  TLine line;

  // First pass: nothing is written unless every line holds a record the table can take.
  // Standard input or a pipe cannot be read twice, so their lines are held; a file is read again.
  std::vector<TLine> held;
  int64_t total = 0;
  while (input.Next(line)) {
    if (IsBlank(line.Text)) continue;
    FillFromLine(line, table, buffers);
    ++total;
    progress.Checked(total);
    if (!input.Rewindable()) held.push_back(std::move(line));
  }
  if (input.Rewindable()) input.Rewind();

  // Held across the batch and the count after a failure, so no other writer comes between.
  davuzi::TFileLockGuard fileLock(*database->FileIO());
  table.LoadOrderList(0, true);
  const int64_t liveBefore = static_cast<int64_t>(table.OrderList(0).size());
  const bool flush = database->FlushOnWrite();
  int64_t imported = 0;
  int64_t failedLineNo = 0;  // the line being appended when the failure came; 0: none
  std::string failure;
  davuzi::TWriteBatch batch(table);
  try {
    size_t heldAt = 0;
    for (;;) {
      const TLine* record = nullptr;
      if (input.Rewindable()) {
        if (!input.Next(line)) break;
        if (IsBlank(line.Text)) continue;
        record = &line;
      } else {
        if (heldAt == held.size()) break;
        record = &held[heldAt++];
      }
      failedLineNo = record->LineNo;
      // Checked again: the file may have changed since the first pass.
      FillBuffers(ParseRecord(record->Text), table, buffers, false);
      table.AppendRecord(buffers, flush);
      failedLineNo = 0;
      ++imported;
      progress.Imported(imported, total, false);
    }
  } catch (const std::exception& error) {
    failure = failedLineNo > 0 ? LineMessage(failedLineNo, error.what()) : error.what();
  }
  try {
    batch.End();
  } catch (const std::exception& error) {
    failure += (failure.empty() ? "" : "\n") + std::string(error.what());
  }

  if (failure.empty()) {
    progress.Imported(imported, total, true);
    progress.Finish();
    std::cout << RecordCount(imported) << " imported\n";
    return 0;
  }
  progress.Finish();
  // A failed group of the batch takes the records gathered since the group before with it,
  // so the count comes from the file, not from the appends that returned.
  try {
    table.LoadOrderList(0, true);
    const int64_t stored = std::max<int64_t>(0, static_cast<int64_t>(table.OrderList(0).size()) - liveBefore);
    failure += " (" + RecordCount(stored) + " imported" + (failedLineNo > 0 ? " before it)" : ")");
  } catch (const std::exception& error) {
    failure += std::string(" (the number of records imported is not known: ") + error.what() + ")";
  }
  throw std::runtime_error(failure);
}

}  // namespace

const std::vector<TCommand>& ImportCommands() {
  static const std::string importHelp =
      std::string(
          "Appends the records of JSONL, a file with one JSON object of field values a line (\"-\":\n"
          "standard input), in one write batch; empty lines are skipped. Every line is checked\n"
          "first: the first one the table cannot take stops the command before anything is\n"
          "written, and the message names its line number. A record refused while appending (a\n"
          "value a unique index holds already) stops the import; the records before it stay.\n"
          "Prints the number of records imported; a progress line shows on standard error when\n"
          "that is a terminal. A file is read twice and must not change meanwhile; standard\n"
          "input and named pipes are held in memory.\n") +
      kValueFormsHelp + kWriteOptionsHelp;
  static const std::vector<TCommand> commands = {
      {"import", "FILE TABLE JSONL [--no-sync] [--password P]", importHelp.c_str(),
       {{"--password", true}, {"--no-sync", false}}, 3, 3, RunImport},
  };
  return commands;
}

}  // namespace folivo::db
