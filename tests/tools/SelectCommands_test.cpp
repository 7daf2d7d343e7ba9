// End-to-end runs of the shell's select command: records in the cursor's order, chosen
// fields, a window of records, JSON and text output, and refused arguments.
#include <gtest/gtest.h>

#include "tests/tools/ShellFixture.h"

namespace davuzi {
namespace {

// Both tables get Carol, Alice and Bob in that order, so their record numbers are 0, 1 and 2 and
// the IDs in PDF run 1, 2 and 3. Natural order therefore differs from the alphabetical order of
// ByName, which lets each case show which order the cursor used.
class SelectCommandsTest : public testing::TShellTest {
 protected:
  void SetUp() override {
    TShellTest::SetUp();
    // Every Step must exit with status 0 and write nothing to standard error, so a broken setup
    // shows up in the step that failed.
    Step({"create", db_});
    Step({"create-table", db_, "PDF", "ID:ftAutoInc", "Name:ftString:20", "Note:ftMemo"});
    Step({"create-index", db_, "PDF", "ByName", "Name"});
    Step({"create-table", db_, "Plain", "Name:ftString:20"});
    for (const char* name : {"Carol", "Alice", "Bob"}) {
      // For Carol this builds {"Name":"Carol","Note":"n-Carol"}; ID is left out, so the
      // auto-increment counter fills it in.
      Step({"insert", db_, "PDF", std::string(R"({"Name":")") + name + R"(","Note":"n-)" + name + R"("})"});
      Step({"insert", db_, "Plain", std::string(R"({"Name":")") + name + R"("})"});
    }
    // Deleting Carol, record 0 of Plain, leaves a gap that the unindexed listing must skip.
    Step({"delete", db_, "Plain", "0"});
  }
};

TEST_F(SelectCommandsTest, ListsRecordsInTheCursorsOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // --from counts from 1 in cursor order. With ByName, --from 2 --limit 1 yields Bob (Alice, Bob,
  // Carol). --from 4 is past the three records and --limit 0 stops before the first, so both print
  // an empty list. Text output pads the columns and quotes strings.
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
    // The case's second argument labels a failing case.
    EXPECT_EQ(Step(args), c.expected) << c.args[1];
  }
}

// Lookups of names that do not exist exit with 1. Numbers out of range (--from 0, a negative
// limit) exit with 2, and their message is not checked. Every refusal must leave standard output
// empty.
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
      // Only the first line of standard error is compared, so any further lines may change freely.
      EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.error);
    }
  }
}

// A --find or --locate that matches nothing exits with 3 and prints nothing. A filter that matches
// nothing still exits with 0 and prints an empty list.
TEST_F(SelectCommandsTest, FiltersAndSearchesThroughTheCursor) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // This lambda builds the JSON for a single record. For example, ("\"ID\":3", 2) gives
  // {"records":[{"recno":2,"values":{"ID":3}}]} and a newline.
  const auto only = [](const std::string& values, int recno) {
    return R"({"records":[{"recno":)" + std::to_string(recno) + R"(,"values":{)" + values + "}}]}\n";
  };
  // Name = 'a*' finds nothing until ci is given, and then it matches Alice. With nopartial the *
  // is no longer a wildcard, so 'A*' matches nothing. --find 2 on PDF without --index returns
  // record 1, whose ID is 2. With the filter ID <> 2 in force, that same find fails, because the
  // filter hides the record. --locate is case-sensitive unless --ci is given. With --partial,
  // "Ca*" together with ID=1 finds Carol.
  const Case cases[] = {
      {{"PDF", "--filter", "ID > 1", "--fields", "Name", "--json"}, 0,
       R"({"records":[{"recno":1,"values":{"Name":"Alice"}},{"recno":2,"values":{"Name":"Bob"}}]})" "\n"},
      {{"PDF", "--filter", "Name = 'a*'", "--fields", "Name", "--json"}, 0, R"({"records":[]})" "\n"},
      {{"PDF", "--filter", "Name = 'a*'", "--filter-options", "ci", "--fields", "Name", "--json"}, 0,
       only(R"("Name":"Alice")", 1)},
      {{"PDF", "--filter", "Name = 'A*'", "--filter-options", "ci,nopartial", "--json"}, 0, R"({"records":[]})" "\n"},
      {{"PDF", "--find", "2", "--fields", "Name", "--json"}, 0, only(R"("Name":"Alice")", 1)},
      {{"PDF", "--find", "9", "--json"}, 3, ""},
      {{"PDF", "--index", "ByName", "--find", "Bob", "--fields", "ID", "--json"}, 0, only(R"("ID":3)", 2)},
      {{"PDF", "--filter", "ID <> 2", "--find", "2", "--json"}, 3, ""},
      {{"PDF", "--locate", "Name=bob", "--ci", "--fields", "ID", "--json"}, 0, only(R"("ID":3)", 2)},
      {{"PDF", "--locate", "Name=bob", "--json"}, 3, ""},
      {{"PDF", "--locate", "Name=Ca*;ID=1", "--partial", "--fields", "Name", "--json"}, 0, only(R"("Name":"Carol")", 0)},
      {{"PDF", "--locate", "Name=Bob", "--fields", "ID,Name"}, 0, "recno  ID  Name\n2      3   \"Bob\"\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"select", db_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testing::TRun run = Run(args);
    EXPECT_EQ(run.status, c.status) << c.args[1] << " " << c.args[2] << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.args[1] << " " << c.args[2];
  }
}

// Parse and lookup errors exit with 1; conflicting or malformed options exit with 2. Plain has no
// index, so --find there is refused.
TEST_F(SelectCommandsTest, RefusesBadFiltersAndSearches) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;  // first line of standard error
  };
  const Case cases[] = {
      {{"PDF", "--filter", "Name ="}, 1, "Expression expected but nothing found"},
      {{"PDF", "--filter", "NoSuch = 1"}, 1, "Field 'NoSuch' not found"},
      {{"PDF", "--filter", "Name + 1"}, 1, "Type mismatch in expression"},
      {{"PDF", "--filter-options", "ci,loud"}, 2, "Unknown filter option 'loud' (ci, nopartial)"},
      {{"Plain", "--find", "x"}, 1, "No index currently active"},
      {{"PDF", "--find", "x"}, 1, ""},
      {{"PDF", "--locate", "NoSuch=1"}, 1, "Field 'NoSuch' not found"},
      {{"PDF", "--locate", "Name"}, 2, "--locate takes FIELD=VALUE[;FIELD=VALUE]"},
      {{"PDF", "--find", "1", "--locate", "ID=1"}, 2, "--find and --locate exclude each other"},
      {{"PDF", "--ci"}, 2, "--ci and --partial go with --locate"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"select", db_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testing::TRun run = Run(args);
    EXPECT_EQ(run.status, c.status) << c.args[1] << " " << c.args[2] << ": " << run.err;
    EXPECT_EQ(run.out, "");
    if (!c.error.empty()) {
      EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.error);
    }
  }
}

}  // namespace
}  // namespace davuzi
