// End-to-end runs of the shell's select command: records in the cursor's order, chosen
// fields, a window of records, JSON and text output, and refused arguments.
#include <gtest/gtest.h>

#include "tests/tools/ShellFixture.h"

namespace davuzi {
namespace {

class SelectCommandsTest : public testing::TShellTest {
 protected:
  void SetUp() override {
    TShellTest::SetUp();
    Step({"create", db_});
    Step({"create-table", db_, "PDF", "ID:ftAutoInc", "Name:ftString:20", "Note:ftMemo"});
    Step({"create-index", db_, "PDF", "ByName", "Name"});
    Step({"create-table", db_, "Plain", "Name:ftString:20"});
    for (const char* name : {"Carol", "Alice", "Bob"}) {
      Step({"insert", db_, "PDF", std::string(R"({"Name":")") + name + R"(","Note":"n-)" + name + R"("})"});
      Step({"insert", db_, "Plain", std::string(R"({"Name":")") + name + R"("})"});
    }
    Step({"delete", db_, "Plain", "0"});
  }
};

TEST_F(SelectCommandsTest, ListsRecordsInTheCursorsOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{"PDF", "--json"},
       R"({"records":[{"recno":0,"values":{"ID":1,"Name":"Carol","Note":"n-Carol"}},)"
       R"({"recno":1,"values":{"ID":2,"Name":"Alice","Note":"n-Alice"}},)"
       R"({"recno":2,"values":{"ID":3,"Name":"Bob","Note":"n-Bob"}}]})" "\n"},
      {{"PDF", "--index", "ByName", "--fields", "Name,ID", "--json"},
       R"({"records":[{"recno":1,"values":{"Name":"Alice","ID":2}},{"recno":2,"values":{"Name":"Bob","ID":3}},)"
       R"({"recno":0,"values":{"Name":"Carol","ID":1}}]})" "\n"},
      {{"PDF", "--index", "ByName", "--fields", "Name", "--from", "2", "--limit", "1", "--json"},
       R"({"records":[{"recno":2,"values":{"Name":"Bob"}}]})" "\n"},
      {{"PDF", "--from", "4", "--json"}, R"({"records":[]})" "\n"},
      {{"PDF", "--limit", "0", "--json"}, R"({"records":[]})" "\n"},
      {{"Plain", "--json"},  // no index: natural order, the deleted record left out
       R"({"records":[{"recno":1,"values":{"Name":"Alice"}},{"recno":2,"values":{"Name":"Bob"}}]})" "\n"},
      {{"PDF", "--index", "ByName", "--fields", "ID,Name"},
       "recno  ID  Name\n"
       "1      2   \"Alice\"\n"
       "2      3   \"Bob\"\n"
       "0      1   \"Carol\"\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"select", db_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Step(args), c.expected) << c.args[1];
  }
}

TEST_F(SelectCommandsTest, RefusesWhatItCannotShow) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;  // first line of standard error
  };
  const Case cases[] = {
      {{"NoSuch"}, 1, "Table 'NoSuch' not found"},
      {{"PDF", "--index", "NoSuch"}, 1, "Index 'NoSuch' not found"},
      {{"PDF", "--fields", "Name,NoSuch"}, 1, "Field 'NoSuch' not found"},
      {{"PDF", "--from", "0"}, 2, ""},
      {{"PDF", "--limit", "-1"}, 2, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"select", db_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testing::TRun run = Run(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    if (!c.error.empty()) {
      EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.error);
    }
  }
}

}  // namespace
}  // namespace davuzi
