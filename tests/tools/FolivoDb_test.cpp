// End-to-end runs of the database shell: it is started as a process, and its output, exit
// status and the files it writes are checked.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/storage/DavuZIFileIO.h"
#include "support/TempDir.h"

namespace davuzi {
namespace {

struct TRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string ReadText(const std::string& fileName) {
  std::ifstream in(fileName);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FolivoDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binDir = std::getenv("FOLIVO_TEST_BIN_DIR");
    ASSERT_NE(binDir, nullptr) << "FOLIVO_TEST_BIN_DIR must name the build directory";
    shell_ = std::string(binDir) + "/tools/folivo-db";
    ASSERT_TRUE(std::filesystem::exists(shell_)) << shell_;
    db_ = dir_.File("shell.plk");
  }

  TRun Run(const std::vector<std::string>& args) {
    std::string command = Quoted(shell_);
    for (const std::string& arg : args) command += " " + Quoted(arg);
    const std::string out = dir_.File("out.txt"), err = dir_.File("err.txt");
    command += " >" + Quoted(out) + " 2>" + Quoted(err) + " </dev/null";
    int raw = std::system(command.c_str());
    TRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
  }
  // Runs a step that must succeed silently.
  void Step(const std::vector<std::string>& args) {
    TRun run = Run(args);
    ASSERT_EQ(run.status, 0) << args[0] << ": " << run.err;
    EXPECT_EQ(run.err, "") << args[0];
  }

  testing::TempDir dir_;
  std::string shell_;
  std::string db_;
};

TEST_F(FolivoDbTest, CreatesADatabaseWithTablesAndIndexesAndDescribesIt) {
  Step({"create", db_});
  Step({"create-table", db_, "PDF", "ID:ftAutoInc", "Name:ftString:100", "FolderID:3", "Note:ftmemo:0:1"});
  Step({"create-index", db_, "PDF", "ByName", "Name,FolderID", "--unique", "--case-insensitive"});
  Step({"create-table", db_, "Na\"me \xC3\x9F\xE9", "A:ftLargeint"});

  TRun info = Run({"info", db_, "--json"});
  ASSERT_EQ(info.status, 0) << info.err;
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
  EXPECT_NE(text.out.find("index ByName [tiUnique, tiCaseInsensitive] on Name, FolderID"), std::string::npos);

  // The engine sees the same file.
  TDavuZIFileIO fileIO;
  fileIO.Open(db_, mtDisk, false);
  EXPECT_EQ(fileIO.TableIndexOf("pdf"), 0);
  EXPECT_EQ(fileIO.ReadTableHeader(0).Indexes.size(), 2u);
}

TEST_F(FolivoDbTest, CreateOptionsReachTheHeader) {
  struct Case {
    std::vector<std::string> options;
    std::string expected;  // a part of the JSON
  };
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
  struct Case {
    std::vector<std::string> password;
    int status;
    std::string err;
  };
  const Case cases[] = {{{}, 1, "Access denied\n"}, {{"--password", "Secret"}, 1, "Access denied\n"},
                        {{"--password", "secret"}, 0, ""}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"create-table", db_, "T", "A:ftInteger"};
    args.insert(args.end(), c.password.begin(), c.password.end());
    TRun run = Run(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
  }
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
      {{"info", db_, "--verbose"}, 2, "Unknown option '--verbose'"},
      {{"info"}, 2, "Wrong number of arguments"},
      {{"frobnicate"}, 2, "Unknown command 'frobnicate'"},
      {{}, 2, "Usage: folivo-db COMMAND ARGUMENTS...   (folivo-db COMMAND --help for details)"},
  };
  for (const auto& c : cases) {
    TRun run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << (c.args.empty() ? "" : c.args[0]) << ": " << run.err;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.firstLine);
    EXPECT_EQ(run.out, "");
  }
  // Nothing of the refused commands reached the file.
  TRun info = Run({"info", db_, "--json"});
  EXPECT_NE(info.out.find("\"size\":8642,"), std::string::npos) << info.out;
}

TEST_F(FolivoDbTest, EveryCommandExplainsItself) {
  for (const char* command : {"create", "create-table", "create-index", "info"}) {
    TRun run = Run({command, "--help"});
    EXPECT_EQ(run.status, 0) << command;
    EXPECT_EQ(run.out.rfind(std::string("Usage: folivo-db ") + command + " ", 0), 0u) << run.out;
  }
  TRun overview = Run({"--help"});
  EXPECT_EQ(overview.status, 0);
  EXPECT_NE(overview.out.find("create-index"), std::string::npos);
}

}  // namespace
}  // namespace davuzi
