// End-to-end runs of the database shell: it is started as a process, and its output, exit
// status and the files it writes are checked. Creation, inspection, passwords and usage.
#include <gtest/gtest.h>
#include <termios.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/storage/DavuZIFileIO.h"
#include "tests/tools/ShellFixture.h"

namespace davuzi {
namespace {

using testing::TRun;

// The tests use the shared shell fixture as it is: db_, dir_, shell_, Step and Run all come from
// TShellTest.
class FolivoDbTest : public testing::TShellTest {};

TEST_F(FolivoDbTest, CreatesADatabaseWithTablesAndIndexesAndDescribesIt) {
  Step({"create", db_});
  // FolderID gives its type by the code 3, and info reports it as ftInteger with code 3; the
  // lower-case ftmemo comes back as ftMemo, and its fourth part sets dpmode 1.
  Step({"create-table", db_, "PDF", "ID:ftAutoInc", "Name:ftString:100", "FolderID:3", "Note:ftmemo:0:1"});
  Step({"create-index", db_, "PDF", "ByName", "Name,FolderID", "--unique", "--case-insensitive"});
  Step({"create-table", db_, "Na\"me \xC3\x9F\xE9", "A:ftLargeint"});

  TRun info = Run({"info", db_, "--json"});
  ASSERT_EQ(info.status, 0) << info.err;
  // A create without options gives compression ZIP at level 1 and no encryption, yet still names
  // Twofish with mode 0. The exact size ties this test to the file layout.
  EXPECT_EQ(info.out,
            "{\"version\":\"2.0\",\"size\":13463,\"compressed\":true,\"compression_level\":1,"
            "\"compression_algorithm\":\"ZIP\",\"encrypted\":false,\"encryption_mode\":0,"
            "\"encryption_algorithm\":\"Twofish\",\"crc32\":false,\"tables\":["
            "{\"name\":\"PDF\",\"record_total\":0,\"autoinc\":0,\"fields\":["
            "{\"name\":\"ID\",\"type\":\"ftAutoInc\",\"code\":14,\"size\":0,\"dpmode\":0},"
            "{\"name\":\"Name\",\"type\":\"ftString\",\"code\":1,\"size\":100,\"dpmode\":0},"
            "{\"name\":\"FolderID\",\"type\":\"ftInteger\",\"code\":3,\"size\":0,\"dpmode\":0},"
            "{\"name\":\"Note\",\"type\":\"ftMemo\",\"code\":16,\"size\":0,\"dpmode\":1}],"
            "\"indexes\":[{\"name\":\"ID\",\"options\":[\"tiPrimary\"],\"fields\":[\"ID\"]},"
            "{\"name\":\"ByName\",\"options\":[\"tiUnique\",\"tiCaseInsensitive\"],\"fields\":[\"Name\",\"FolderID\"]}]},"
            "{\"name\":\"Na\\\"me \xC3\x9F\\u00e9\",\"record_total\":0,\"autoinc\":0,\"fields\":["
            "{\"name\":\"A\",\"type\":\"ftLargeint\",\"code\":25,\"size\":0,\"dpmode\":0}],\"indexes\":[]}]}\n");

  TRun text = Run({"info", db_});
  ASSERT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("Table PDF: 0 records, autoinc 0"), std::string::npos) << text.out;
  // The text form lists index options in brackets and the key fields separated by commas.
  EXPECT_NE(text.out.find("index ByName [tiUnique, tiCaseInsensitive] on Name, FolderID"), std::string::npos);

  // The engine sees the same file.
  TDavuZIFileIO fileIO;
  fileIO.Open(db_, mtDisk, false);
  // The lookup of "pdf" finds the table "PDF", so table names match whatever their case. The two
  // indexes are the primary index on ID, which came with the autoinc field, and ByName.
  EXPECT_EQ(fileIO.TableIndexOf("pdf"), 0);
  EXPECT_EQ(fileIO.ReadTableHeader(0).Indexes.size(), 2u);
}

TEST_F(FolivoDbTest, CreateOptionsReachTheHeader) {
  struct Case {
    std::vector<std::string> options;
    std::string expected;  // a part of the JSON
  };
  // Each case runs create on the same db_ again and checks only its own part of the JSON. The
  // level is reported even with --no-compress, the algorithm name keeps the case it was given in,
  // and both the "--opt=value" and the "--opt value" forms are accepted.
  const Case cases[] = {
      {{}, "\"compressed\":true,\"compression_level\":1,\"compression_algorithm\":\"ZIP\",\"encrypted\":false,"
           "\"encryption_mode\":0,\"encryption_algorithm\":\"Twofish\",\"crc32\":false"},
      {{"--no-compress", "--level", "3", "--compress-algo=zip"},
       "\"compressed\":false,\"compression_level\":3,\"compression_algorithm\":\"zip\""},
      {{"--encrypt", "Blowfish", "--password", "pw", "--crc32"},
       "\"encrypted\":true,\"encryption_mode\":0,\"encryption_algorithm\":\"Blowfish\",\"crc32\":true"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"create", db_};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Step(args);
    TRun info = Run({"info", db_, "--json"});
    EXPECT_NE(info.out.find(c.expected), std::string::npos) << info.out;
  }
}

TEST_F(FolivoDbTest, EncryptedDatabaseNeedsItsPassword) {
  Step({"create", db_, "--encrypt", "Gost", "--password", "secret"});
  Step({"create-table", db_, "T", "ID:ftAutoInc", "N:ftString:10", "--password", "secret"});
  // The printed 1 is the ID that record 0 shows in the dump below.
  EXPECT_EQ(Step({"insert", db_, "T", R"({"N":"first"})", "--password", "secret"}), "1\n");

  // Import reads one JSON object per line from this file.
  const std::string lines = dir_.File("third.jsonl");
  std::ofstream(lines) << R"({"N":"third"})" "\n";

  // Each command is refused without the password and with a wrong one, then runs with it.
  const std::vector<std::vector<std::string>> commands = {
      {"create-table", db_, "X", "A:ftInteger"},
      {"insert", db_, "T", R"({"N":"second"})"},
      {"import", db_, "T", lines},
      {"update", db_, "T", "0", R"({"N":"changed"})"},
      {"dump", db_, "--json"},
      {"select", db_, "T", "--json"},
      {"delete", db_, "T", "1"},
  };
  struct Case {
    std::vector<std::string> password;
    int status;
    std::string err;
  };
  // The password comparison is case-sensitive ("Secret" is refused), and an empty value given with
  // "=" is refused like a wrong one.
  const Case cases[] = {{{}, 1, "Access denied\n"},
                        {{"--password", "Secret"}, 1, "Access denied\n"},
                        {{"--password="}, 1, "Access denied\n"},
                        {{"--password", "secret"}, 0, ""}};
  // Every failing case of a command runs before its correct one, so each command changes the file
  // once. Insert adds record 1 with ID 2, import adds record 2 with ID 3, update renames record 0,
  // and delete removes record 1.
  for (const auto& command : commands) {
    for (const auto& c : cases) {
      std::vector<std::string> args = command;
      args.insert(args.end(), c.password.begin(), c.password.end());
      TRun run = Run(args);
      EXPECT_EQ(run.status, c.status) << command[0] << " " << ::testing::PrintToString(c.password);
      EXPECT_EQ(run.err, c.err) << command[0];
    }
  }
  // Only the runs with the password left their mark.
  TRun dump = Run({"dump", db_, "T", "--json", "--password", "secret"});
  // After record 1 is deleted, the primary order on ID holds only records 0 and 2.
  EXPECT_EQ(dump.out,
            R"({"tables":[{"name":"T","records":[{"recno":0,"values":{"ID":1,"N":"changed"}},)"
            R"({"recno":2,"values":{"ID":3,"N":"third"}}],"orders":{"ID":[0,2]}}]})"
            "\n");
  TRun info = Run({"info", db_, "--json"});
  // Table X exists with no records, so only the create-table run that had the password reached the
  // file.
  EXPECT_NE(info.out.find(R"({"name":"X","record_total":0)"), std::string::npos) << info.out;

  // The plain header and the file's structure need no password; a wrong one is still refused.
  EXPECT_EQ(Run({"info", db_}).status, 0);
  EXPECT_EQ(Run({"info", db_, "--password", "nope"}).err, "Access denied\n");
  // Without a password, check still walks the file's structure and exits 0, but adds a note that
  // it left encrypted values undecoded.
  TRun check = Run({"check", db_});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "Note: encrypted values were not decoded: no password was given\nNo problems found\n");
  EXPECT_EQ(Run({"check", db_, "--password", "secret"}).out, "No problems found\n");
  EXPECT_EQ(Run({"check", db_, "--password", "nope"}).err, "Access denied\n");
}

// Runs the shell on a pseudo-terminal, types `typed` once the password prompt shows, and
// returns everything the terminal displayed with the exit status.
// With `echoAfter`, tells whether the terminal echoes again once the shell has ended.
TRun RunOnTerminal(const std::string& shell, const std::vector<std::string>& args, const std::string& typed,
                   bool* echoAfter = nullptr) {
  // execv takes mutable, null-terminated char pointers, so the strings are copied and the copies
  // stay alive until the exec.
  std::vector<char*> argv;
  std::string program = shell;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  TRun run;
  int master = -1;
  // forkpty makes the terminal's slave side the child's standard input, output and error, so
  // reading the master returns everything the shell displays.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    execv(program.c_str(), argv.data());
    // If the exec fails, the child exits with 127 at once and never returns into the test.
    _exit(127);
  }
  bool typedYet = false;
  char buffer[256];
  for (;;) {
    // Read blocks until the shell writes. Once the shell has closed its side, read fails, and the
    // loop ends with all output collected.
    const ssize_t got = read(master, buffer, sizeof buffer);
    // EIO: the shell closed its side of the terminal.
    if (got <= 0) break;
    run.out.append(buffer, static_cast<size_t>(got));
    // The prompt shows only once echo is off, so the answer cannot be echoed.
    if (!typedYet && run.out.find("Password for ") != std::string::npos &&
        run.out.find(": ", run.out.find("Password for ")) != std::string::npos) {
      typedYet = true;
      EXPECT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    }
  }
  termios settings{};
  // The terminal's flags are read after the shell has ended, so echoAfter tells whether ECHO was
  // left set.
  if (echoAfter != nullptr) *echoAfter = tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
  close(master);
  int raw = 0;
  waitpid(pid, &raw, 0);
  // ExitStatus turns the raw waitpid status into the exit status the cases expect.
  run.status = testing::ExitStatus(raw);
  return run;
}

TEST_F(FolivoDbTest, MissingPasswordIsAskedOnTheTerminalWithoutEcho) {
  Step({"create", db_, "--encrypt", "Twofish", "--password", "s3cret pw"});
  Step({"create-table", db_, "T", "N:ftString:10", "--password", "s3cret pw"});
  Step({"insert", db_, "T", R"({"N":"hidden"})", "--password", "s3cret pw"});
  struct Case {
    std::string typed;
    int status;
    std::string shown;  // part of what the terminal shows
  };
  const Case cases[] = {
      {"s3cret pw\n", 0, "record 0: N=\"hidden\""},
      {"wrong\n", 1, "Access denied"},
      {"\x04", 1, "Access denied"},  // end of input
  };
  for (const auto& c : cases) {
    TRun run = RunOnTerminal(shell_, {"dump", db_}, c.typed);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find("Password for " + db_ + ": "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
    // The typed text without its newline must not appear in the output, which shows it was not
    // echoed. The one-byte end-of-file case is skipped here.
    if (c.typed.size() > 1) {
      EXPECT_EQ(run.out.find(c.typed.substr(0, c.typed.size() - 1)), std::string::npos) << "echoed: " << run.out;
    }
  }
}

TEST_F(FolivoDbTest, CtrlCAtThePasswordPromptLeavesTheTerminalEchoing) {
  Step({"create", db_, "--encrypt", "Twofish", "--password", "pw"});
  bool echo = false;
  // "\x03" is the terminal's interrupt character, so the shell is interrupted at the prompt. It
  // must fail, and the terminal must echo again afterwards.
  TRun run = RunOnTerminal(shell_, {"dump", db_}, "\x03", &echo);
  EXPECT_NE(run.out.find("Password for "), std::string::npos) << run.out;
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(echo);
}

TEST_F(FolivoDbTest, ErrorsGoToStandardErrorWithANonZeroStatus) {
  Step({"create", db_});
  Step({"create-table", db_, "PDF", "ID:ftAutoInc", "Name:ftString:10"});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string firstLine;
  };
  const std::string missing = dir_.File("missing.plk");
  // Status 2 marks a command line the shell cannot parse: unknown type, bad field syntax, level
  // out of range, missing option, empty file name, unknown option, wrong argument count. Status 1
  // marks a well-formed command that the database or a module refuses. Each overlong name has 33
  // bytes, one past the limit.
  const Case cases[] = {
      {{"info", missing}, 1, "Cannot open file " + missing},
      {{"create-index", db_, "PDF", "P", "Name", "--primary"}, 1, "Duplicate primary index"},
      {{"create-index", db_, "Nope", "I", "Name"}, 1, "Table 'Nope' not found"},
      {{"create-table", db_, "PDF", "X:ftInteger"}, 1, "Duplicate table name 'PDF'"},
      {{"create-table", db_, "T", "S:ftString:9000"}, 1, "Invalid field size"},
      {{"create-table", db_, "T", "S:ftBCD"}, 1, "Field 'S' is of an unsupported type"},
      {{"create-table", db_, "T"}, 1, "Field name expected"},
      {{"create-table", db_, "T", "S:ftWhatever"}, 2, "Unknown field type 'ftWhatever' in 'S:ftWhatever'"},
      {{"create-table", db_, "T", "S"}, 2, "Invalid field 'S': expected NAME:TYPE[:SIZE[:DPMODE]]"},
      {{"create", db_, "--level", "300"}, 2, "Invalid level '300': expected a number from 0 to 255"},
      {{"create", db_, "--encrypt", "Twofish"}, 2, "--encrypt needs --password"},
      {{"create", db_, "--encrypt", "Rot13", "--password", "x"}, 1, "Encryption algorithm module 'Rot13' not found"},
      {{"create", dir_.File("no/such/dir.plk")}, 1, "Cannot create file " + dir_.File("no/such/dir.plk")},
      {{"create", db_, "--compress-algo", "NOPE"}, 1, "Compression algorithm module 'NOPE' not found"},
      {{"create", ""}, 2, "File name expected"},
      {{"insert", "", "PDF", "{}"}, 2, "File name expected"},
      {{"check", ""}, 2, "File name expected"},
      {{"create-table", db_, std::string(33, 'T'), "X:ftInteger"}, 1,
       "Name '" + std::string(33, 'T') + "' is longer than 32 bytes"},
      {{"create-table", db_, "T", std::string(33, 'F') + ":ftInteger"}, 1,
       "Name '" + std::string(33, 'F') + "' is longer than 32 bytes"},
      {{"create-index", db_, "PDF", std::string(33, 'I'), "Name"}, 1,
       "Name '" + std::string(33, 'I') + "' is longer than 32 bytes"},
      {{"info", db_, "--verbose"}, 2, "Unknown option '--verbose'"},
      {{"info"}, 2, "Wrong number of arguments"},
      {{"frobnicate"}, 2, "Unknown command 'frobnicate'"},
      {{}, 2, "Usage: folivo-db COMMAND ARGUMENTS...   (folivo-db COMMAND --help for details)"},
  };
  for (const auto& c : cases) {
    TRun run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << (c.args.empty() ? "" : c.args[0]) << ": " << run.err;
    // Only the first line of standard error is compared, and nothing may reach standard output.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.firstLine);
    EXPECT_EQ(run.out, "");
  }
  // Nothing of the refused commands reached the file.
  TRun info = Run({"info", db_, "--json"});
  // Several refused cases run create on db_ itself. The size still matches the file as the two
  // setup steps left it.
  EXPECT_NE(info.out.find("\"size\":8642,"), std::string::npos) << info.out;
}

TEST_F(FolivoDbTest, OutputThatCannotBeWrittenIsAnError) {
  Step({"create", db_});
  Step({"create-table", db_, "PDF", "ID:ftAutoInc", "Name:ftString:10"});
  const std::vector<std::string> commands[] = {
      {"info", db_}, {"info", db_, "--json"}, {"dump", db_}, {"dump", db_, "--json"}, {"check", db_}, {"--help"},
  };
  for (const auto& args : commands) {
    const std::string err = dir_.File("err.txt");
    // Every write to /dev/full fails, so any output the command attempts cannot be written.
    // Standard error goes to a file that must not stay empty, and standard input comes from
    // /dev/null, so nothing waits for input.
    const std::string command = CommandLine(args) + " >/dev/full 2>" + testing::Quoted(err) + " </dev/null";
    EXPECT_EQ(testing::ExitStatus(std::system(command.c_str())), 1) << args[0];
    EXPECT_NE(testing::ReadText(err), "") << args[0];
  }
}

TEST_F(FolivoDbTest, EveryCommandExplainsItself) {
  for (const char* command :
       {"create", "create-table", "create-index", "info", "insert", "update", "delete", "import", "dump", "check"}) {
    TRun run = Run({command, "--help"});
    EXPECT_EQ(run.status, 0) << command;
    // rfind at position 0 tests that the output starts with the prefix. The trailing space makes
    // sure the command name stands whole and is not the start of a longer name.
    EXPECT_EQ(run.out.rfind(std::string("Usage: folivo-db ") + command + " ", 0), 0u) << run.out;
  }
  TRun overview = Run({"--help"});
  EXPECT_EQ(overview.status, 0);
  // The general help must list each of these commands on a line of its own, indented by two spaces
  // and followed by FILE.
  for (const char* command : {"create-index", "insert", "update", "delete", "import", "dump", "check"})
    EXPECT_NE(overview.out.find(std::string("\n  ") + command + " FILE"), std::string::npos) << command;
}

}  // namespace
}  // namespace davuzi
