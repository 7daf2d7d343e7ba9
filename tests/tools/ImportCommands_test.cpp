// End-to-end runs of the shell's import command: records from a JSON Lines file or from
// standard input in one write batch, lines refused before anything is written, a record
// refused part-way, and the progress line that only a terminal sees.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/tools/ShellFixture.h"

namespace davuzi {
namespace {

using testing::TableDump;
using testing::TRun;

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Record line `i` (from 0) of an import into table L: its JSON, and the values dump shows
// for it once stored with `id`. The blob is `blobChars` base64 characters (a multiple of
// 4, so any of them decode) of bytes that do not compress, so a few hundred records fill
// more than one group of a write batch.
struct TImportLine {
  std::string json;
  std::string shown;
};

TImportLine ImportLine(int i, int id, size_t blobChars = 8) {
  char name[16];
  std::snprintf(name, sizeof name, "n%04d", i);
  std::string data;
  uint32_t seed = static_cast<uint32_t>(i) * 2654435761u + 1;
  for (size_t k = 0; k < blobChars; ++k) {
    seed = seed * 1103515245u + 12345u;
    data += kBase64Alphabet[(seed >> 16) & 63];
  }
  const std::string values = R"("Name":")" + std::string(name) + R"(","N":)" + std::to_string(i * 3 - 100) +
                             R"(,"Note":"memo )" + std::to_string(i) + R"(\nsecond line","Data":{"base64":")" +
                             data + "\"}";
  return {"{" + values + "}", R"({"ID":)" + std::to_string(id) + "," + values + "}"};
}

class ImportCommandsTest : public testing::TShellTest {
 protected:
  // Table L: an auto-increment ID, a unique name, a number, a memo and a blob.
  void CreateLinksTable() {
    Step({"create", db_});
    Step({"create-table", db_, "L", "ID:ftAutoInc", "Name:ftString:16", "N:ftInteger", "Note:ftMemo", "Data:ftBlob"});
    Step({"create-index", db_, "L", "ByName", "Name", "--unique"});
  }
  // `lines` each ended with a line feed, in a file of the test directory.
  std::string WriteLines(const std::string& name, const std::vector<std::string>& lines) {
    const std::string fileName = dir_.File(name);
    std::ofstream out(fileName, std::ios::binary);
    for (const std::string& line : lines) out << line << '\n';
    return fileName;
  }
  // The shell reading `inputFile` through a pipe as standard input ("-").
  TRun ImportThroughPipe(const std::string& inputFile, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"import", db_, "L", "-"};
    args.insert(args.end(), options.begin(), options.end());
    return testing::RunCommandLine("cat " + testing::Quoted(inputFile) + " | " + CommandLine(args), dir_, "");
  }
  // What dump --json shows of L when it holds the records of lines `first` to `last`
  // (from 0), stored in this order with IDs from 1; names sort as the lines do.
  std::string ExpectedDump(int first, int last, size_t blobChars) {
    std::vector<std::pair<int, std::string>> records;
    std::string order;
    for (int i = first; i <= last; ++i) {
      const int recordNo = i - first;
      records.emplace_back(recordNo, ImportLine(i, recordNo + 1, blobChars).shown);
      order += (recordNo ? "," : "") + std::to_string(recordNo);
    }
    return TableDump("L", records, R"({"ID":[)" + order + R"(],"ByName":[)" + order + "]}");
  }
  void ExpectDump(const std::string& expected) {
    const std::string dump = Step({"dump", db_, "L", "--json"});
    EXPECT_EQ(dump.size(), expected.size());
    EXPECT_TRUE(dump == expected);
  }
};

TEST_F(ImportCommandsTest, ImportsEveryRecordOfAFileInOneBatch) {
  CreateLinksTable();
  constexpr int kRecords = 300;
  constexpr size_t kBlobChars = 10000;
  std::vector<std::string> lines;
  for (int i = 0; i < kRecords; ++i) {
    lines.push_back(ImportLine(i, 0, kBlobChars).json);
    // Lines without a record are skipped; a CRLF line end is taken as well.
    if (i == 100) lines.push_back("");
    if (i == 200) lines.push_back(" \t\r");
    if (i == 250) lines.back() += "\r";
  }
  const std::string input = WriteLines("links.jsonl", lines);
  EXPECT_EQ(Step({"import", db_, "L", input}), "300 records imported\n");
  ExpectDump(ExpectedDump(0, kRecords - 1, kBlobChars));
  EXPECT_EQ(Step({"check", db_}), "No problems found\n");

  // A later import continues the table's counter; a file without a final line feed ends
  // with its last line.
  const std::string more = dir_.File("more.jsonl");
  std::ofstream(more, std::ios::binary) << R"({"Name":"later"})";
  EXPECT_EQ(Step({"import", db_, "L", more, "--no-sync"}), "1 record imported\n");
  EXPECT_EQ(Step({"select", db_, "L", "--from", "301", "--fields", "ID,Name", "--json"}),
            R"({"records":[{"recno":300,"values":{"ID":301,"Name":"later"}}]})" "\n");
  EXPECT_EQ(Step({"check", db_}), "No problems found\n");
}

TEST_F(ImportCommandsTest, ABadLineStopsTheImportBeforeAnythingIsWritten) {
  CreateLinksTable();
  Step({"insert", db_, "L", R"({"Name":"before"})"});
  const std::vector<uint8_t> before = testing::ReadFileBytes(db_);
  std::vector<std::string> good;
  for (int i = 0; i < 200; ++i) good.push_back(ImportLine(i, 0).json);
  struct Case {
    std::vector<std::string> lines;  // after the 200 good ones
    std::string err;
  };
  const Case cases[] = {
      {{R"({"Name":"x",})"},
       "line 201: Invalid JSON at offset 12: syntax error while parsing object key - unexpected '}'; expected string literal"},
      {{"", "[1]"}, "line 202: The record must be a JSON object of field values"},
      {{"", " ", "", R"({"Nope":1})"}, "line 204: Field 'Nope' not found"},
      {{R"({"N":2147483648})"}, "line 201: Field 'N': expected a whole number from -2147483648 to 2147483647"},
      {{R"({"Name":"seventeen bytes!!"})"}, "line 201: Field 'Name': the text has 17 bytes; the field holds at most 16"},
      {{R"({"Data":{"base64":"AAE"}})"}, "line 201: Field 'Data': invalid base64 data"},
      {{R"({"Name":"a","name":"b"})"}, "line 201: Field 'Name' is given twice"},
      // Only the first bad line is named.
      {{R"({"N":"1"})", "{"}, "line 201: Field 'N': expected a whole number from -2147483648 to 2147483647"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = good;
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    const std::string input = WriteLines("bad.jsonl", lines);
    TRun run = Run({"import", db_, "L", input});
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_EQ(run.err, c.err + "\n");
    EXPECT_EQ(run.out, "");
    run = ImportThroughPipe(input);
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_EQ(run.err, c.err + "\n");
    EXPECT_TRUE(testing::ReadFileBytes(db_) == before) << c.err;
  }
}

TEST_F(ImportCommandsTest, ARefusedRecordKeepsTheRecordsBeforeIt) {
  struct Case {
    const char* name;
    bool storedBefore;  // "n0010" was in the table before the import
    int lineCount;      // records imported before the clash
    size_t blobChars;   // large: groups of the batch reach the file before the clash
  };
  const Case cases[] = {
      {"clash with an earlier line, after several groups", false, 250, 10000},
      {"clash with a stored record", true, 5, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(db_);
    CreateLinksTable();
    int firstLine = 0;
    if (c.storedBefore) {
      Step({"insert", db_, "L", ImportLine(10, 0, c.blobChars).json});
      firstLine = 11;
    }
    std::vector<std::string> lines;
    for (int i = firstLine; i < firstLine + c.lineCount; ++i) lines.push_back(ImportLine(i, 0, c.blobChars).json);
    lines.push_back("");
    lines.push_back(ImportLine(10, 0).json);
    lines.push_back(ImportLine(999, 0).json);
    const std::string input = WriteLines("clash.jsonl", lines);
    TRun run = Run({"import", db_, "L", input});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "line " + std::to_string(c.lineCount + 2) + ": Invalid unique field value 'n0010' (" +
                           std::to_string(c.lineCount) + " records imported before it)\n");
    EXPECT_EQ(run.out, "");
    if (!c.storedBefore) ExpectDump(ExpectedDump(0, c.lineCount - 1, c.blobChars));
    const std::string ids = Step({"select", db_, "L", "--fields", "ID", "--json"});
    size_t records = 0;
    for (size_t at = ids.find("\"recno\""); at != std::string::npos; at = ids.find("\"recno\"", at + 1)) ++records;
    EXPECT_EQ(records, static_cast<size_t>(c.lineCount + (c.storedBefore ? 1 : 0)));
    EXPECT_EQ(Step({"check", db_}), "No problems found\n");
  }
}

TEST_F(ImportCommandsTest, StandardInputAndNamedPipesAreReadOnce) {
  std::vector<std::string> lines;
  for (int i = 0; i < 120; ++i) lines.push_back(ImportLine(i, 0, 400).json);
  lines.insert(lines.begin() + 60, "");
  const std::string input = testing::Quoted(WriteLines("links.jsonl", lines));
  const std::string fifo = dir_.File("links.fifo");
  struct Case {
    const char* name;
    std::string commandLine;
  };
  const Case cases[] = {
      {"standard input", "cat " + input + " | " + CommandLine({"import", db_, "L", "-", "--no-sync"})},
      // The writer gives up after a while should the shell never open the pipe.
      {"named pipe", "mkfifo " + testing::Quoted(fifo) + " && { timeout 60 sh -c " +
                         testing::Quoted("cat " + input + " >" + testing::Quoted(fifo)) + " & } && " +
                         CommandLine({"import", db_, "L", fifo})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(db_);
    CreateLinksTable();
    TRun run = testing::RunCommandLine(c.commandLine, dir_, "");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "120 records imported\n");
    EXPECT_EQ(run.err, "");
    ExpectDump(ExpectedDump(0, 119, 400));
    EXPECT_EQ(Step({"check", db_}), "No problems found\n");
  }
}

TEST_F(ImportCommandsTest, RefusedArgumentsAndInputsWriteNothing) {
  CreateLinksTable();
  const std::string input = WriteLines("one.jsonl", {R"({"Name":"one"})"});
  const std::string empty = WriteLines("empty.jsonl", {"", "  "});
  const std::vector<uint8_t> before = testing::ReadFileBytes(db_);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string errFirstLine;
  };
  const Case cases[] = {
      {{"import", db_, "Nope", input}, 1, "", "Table 'Nope' not found"},
      {{"import", db_, "L", dir_.File("missing.jsonl")}, 1, "",
       "Cannot open file '" + dir_.File("missing.jsonl") + "': No such file or directory"},
      {{"import", db_, "L", dir_.Path().string()}, 1, "", "Cannot read file '" + dir_.Path().string() + "': Is a directory"},
      {{"import", dir_.File("none.plk"), "L", input}, 1, "", "Cannot open file " + dir_.File("none.plk")},
      {{"import", db_, "L"}, 2, "", "Wrong number of arguments"},
      {{"import", db_, "L", input, "--sync"}, 2, "", "Unknown option '--sync'"},
      // Nothing to import is no failure.
      {{"import", db_, "L", empty}, 0, "0 records imported\n", ""},
      {{"import", db_, "L", "-"}, 0, "0 records imported\n", ""},
  };
  for (const auto& c : cases) {
    TRun run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << c.args.back() << ": " << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.errFirstLine);
  }
  EXPECT_TRUE(testing::ReadFileBytes(db_) == before);
}

TEST_F(ImportCommandsTest, ProgressShowsOnlyOnATerminalAndEndsItsLine) {
  CreateLinksTable();
  std::vector<std::string> lines;
  for (int i = 0; i < 50; ++i) lines.push_back(ImportLine(i, 0).json);
  const std::string input = WriteLines("links.jsonl", lines);
  std::fflush(nullptr);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(shell_.c_str(), shell_.c_str(), "import", db_.c_str(), "L", input.c_str(), "--no-sync",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(terminal, chunk, sizeof chunk);
    if (got > 0) {
      seen.append(chunk, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the shell has closed its side
    }
  }
  close(terminal);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  EXPECT_EQ(testing::ExitStatus(raw), 0) << seen;
  // The last state of the line, blanks over what a longer one left, then its end (the
  // terminal turns a line feed into CR LF) before the result.
  const size_t last = seen.rfind("\rimported 50 of 50");
  ASSERT_NE(last, std::string::npos) << seen;
  const size_t end = seen.find_first_not_of(' ', last + 18);
  EXPECT_EQ(seen.substr(end), "\r\n50 records imported\r\n");
  // Through a pipe standard error stays empty (Step checks it).
  Step({"import", db_, "L", WriteLines("later.jsonl", {R"({"Name":"later"})"})});
}

}  // namespace
}  // namespace davuzi
