// Runs the database shell as a process for end-to-end tests: its standard output, standard
// error and exit status, with a database file in a temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

namespace davuzi::testing {

struct TRun {
  int status = -1;
  std::string out;
  std::string err;
};

// `text` quoted for the POSIX shell.
inline std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string ReadText(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Exit status of a std::system call, or -1 when the command did not exit normally.
inline int ExitStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

// The shell the build made, from FOLIVO_TEST_BIN_DIR; "" when that is not set.
inline std::string ShellPath() {
  const char* binDir = std::getenv("FOLIVO_TEST_BIN_DIR");
  return binDir == nullptr ? "" : std::string(binDir) + "/tools/folivo-db";
}

// `program` with `args` as a quoted command line.
inline std::string CommandLineOf(const std::string& program, const std::vector<std::string>& args) {
  std::string command = Quoted(program);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  return command;
}

// Runs `commandLine` through the POSIX shell with its output (of the last command of a
// pipeline) going through files in `dir`; `input` is a redirection of standard input.
inline TRun RunCommandLine(const std::string& commandLine, const TempDir& dir, const std::string& input = "</dev/null") {
  const std::string out = dir.File("out.txt"), err = dir.File("err.txt");
  const std::string command = commandLine + " >" + Quoted(out) + " 2>" + Quoted(err) + " " + input;
  TRun run;
  run.status = ExitStatus(std::system(command.c_str()));
  run.out = ReadText(out);
  run.err = ReadText(err);
  return run;
}

// Runs `program` with `args`, standard input not a terminal; the output goes through files in `dir`.
inline TRun RunProgram(const std::string& program, const std::vector<std::string>& args, const TempDir& dir) {
  return RunCommandLine(CommandLineOf(program, args), dir);
}

// What dump --json prints for one table: `records` are (recno, values) pairs already in
// JSON, `orders` the JSON object of its orders.
inline std::string TableDump(const std::string& name, const std::vector<std::pair<int, std::string>>& records,
                             const std::string& orders) {
  std::string text = R"({"tables":[{"name":")" + name + R"(","records":[)";
  for (size_t i = 0; i < records.size(); ++i)
    text += (i ? "," : "") + std::string(R"({"recno":)") + std::to_string(records[i].first) +
            R"(,"values":)" + records[i].second + "}";
  return text + R"(],"orders":)" + orders + "}]}\n";
}

class TShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_ = ShellPath();
    ASSERT_NE(shell_, "") << "FOLIVO_TEST_BIN_DIR must name the build directory";
    ASSERT_TRUE(std::filesystem::exists(shell_)) << shell_;
    db_ = dir_.File("shell.plk");
  }

  // The shell with `args` as a command line, standard input not a terminal.
  std::string CommandLine(const std::vector<std::string>& args) const { return CommandLineOf(shell_, args); }

  TRun Run(const std::vector<std::string>& args) { return RunProgram(shell_, args, dir_); }
  // Runs a step that must succeed without a word on standard error; returns its output.
  std::string Step(const std::vector<std::string>& args) {
    TRun run = Run(args);
    EXPECT_EQ(run.status, 0) << (args.empty() ? "" : args[0]) << ": " << run.err;
    EXPECT_EQ(run.err, "") << (args.empty() ? "" : args[0]);
    return run.out;
  }

  TempDir dir_;
  std::string shell_;
  std::string db_;
};

}  // namespace davuzi::testing
