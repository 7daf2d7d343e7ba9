// End-to-end runs of the shell's record commands: insert, update, delete and dump with
// every value form, refused input, and several processes appending to one table at once.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "engine/access/TinyDatabase.h"
#include "engine/access/TinySession.h"
#include "engine/storage/TinyTableIO.h"
#include "tests/support/TableFixture.h"
#include "tests/tools/ShellFixture.h"

namespace davuzi {
namespace {

using testing::TableDump;
using testing::TRun;

// Fixture for the record-command tests: its helpers build argument lists for the shell and run
// them through Step, whose returned text is what the command printed on standard output and is
// compared as it stands, line feed included.
class RecordCommandsTest : public testing::TShellTest {
 protected:
  // `fields` as create-table takes them ("Name:Type[:Size]").
  void CreateTable(const std::string& table, const std::vector<std::string>& fields) {
    // The fields follow the table name in the given order, and that order fixes each field's index
    // in a record: with CreateWritersTable, RunWriter sets field 0 as ID, 1 as Worker and 2 as
    // Name.
    std::vector<std::string> args = {"create-table", db_, table};
    args.insert(args.end(), fields.begin(), fields.end());
    Step(args);
  }
  // Returns what insert printed: the auto-increment value given to the record, or its record
  // number when the table has no such field, followed by a line feed.
  std::string Insert(const std::string& table, const std::string& json) {
    return Step({"insert", db_, table, json});
  }
  // Table T with an auto-increment field and two indexes besides its primary one.
  void CreateWritersTable() {
    Step({"create", db_});
    CreateTable("T", {"ID:ftAutoInc", "Worker:ftInteger", "Name:ftString:20"});
    Step({"create-index", db_, "T", "ByWorker", "Worker"});
    // The unique ByName index would refuse a second equal name, so every writer below builds names
    // from its worker number and loop count ("w1-7", "s2-13"), which never repeat across writers.
    Step({"create-index", db_, "T", "ByName", "Name", "--unique"});
  }
  std::string DumpJson(const std::vector<std::string>& tables) {
    std::vector<std::string> args = {"dump", db_, "--json"};
    args.insert(args.end(), tables.begin(), tables.end());
    return Step(args);
  }
};

// EveryTypeValues lists the same names after ID and in the same order, so a field added, removed
// or moved here must change there too, or the expected dump no longer matches.
const std::vector<std::string> kEveryType = {
    "ID:ftAutoInc", "S:ftString:8", "FC:ftFixedChar:4", "I16:ftSmallint", "I32:ftInteger", "W:ftWord",
    "B:ftBoolean",  "F:ftFloat",    "C:ftCurrency",     "D:ftDate",       "T:ftTime",      "DT:ftDateTime",
    "L:ftLargeint", "M:ftMemo",     "FM:ftFmtMemo",     "BL:ftBlob",      "G:ftGraphic"};

// What a record of kEveryType shows when only `field` (and the ID) was given.
std::string EveryTypeValues(int id, const std::string& field, const std::string& shown) {
  // What dump shows for each field left out of the insert: numbers, dates and date-times as 0, the
  // time as a text of midnight, texts and memos as "", blobs as an empty base64 object.
  const std::pair<const char*, const char*> empty[] = {
      {"S", R"("")"}, {"FC", R"("")"}, {"I16", "0"}, {"I32", "0"}, {"W", "0"}, {"B", "false"},
      {"F", "0"}, {"C", "0"}, {"D", "0"}, {"T", R"("00:00:00.000")"}, {"DT", "0"}, {"L", "0"},
      {"M", R"("")"}, {"FM", R"("")"}, {"BL", R"({"base64":""})"}, {"G", R"({"base64":""})"}};
  std::string values = R"({"ID":)" + std::to_string(id);
  // Only the named field takes `shown`. For example, field "B" with shown "true" gives
  // {"ID":13,...,"B":true,...} while every other field keeps its empty value.
  for (const auto& [name, value] : empty)
    values += std::string(",\"") + name + "\":" + (field == name ? shown : std::string(value));
  return values + "}";
}

// Each case stores one record in V holding only its field, checks that dump shows `shown` (or
// `given`), then stores the shown form into V2 and requires the same dump, so every form dump
// prints is accepted back unchanged.
TEST_F(RecordCommandsTest, EveryValueFormComesBackFromDumpAndGoesInAgain) {
  Step({"create", db_});
  CreateTable("V", kEveryType);
  CreateTable("V2", kEveryType);
  std::string large;
  // The 93,336 base64 characters built from this string decode, 3 bytes to every 4 characters, to
  // the 70,002 bytes.
  for (int i = 0; i < 23334; ++i) large += "ABCD";  // 70,002 bytes: more than one compression chunk
  struct Case {
    std::string field;
    std::string given;  // JSON
    std::string shown;  // JSON in dump; "" when it is `given`
  };
  // Date fields come back as yyyy-mm-dd text from 0001-01-01 (day 1) on, and as day numbers below
  // it: 0000-12-31 is day 0 and, with year 0 counted as a leap year of 366 days, -0001-12-31 is
  // day -366. DT follows at 86,400,000 milliseconds per day. T shows a number outside one day, so
  // "45296789" (12 h 43,200,000 + 34 min 2,040,000 + 56,789) is text but 86400000 and -1 stay
  // numbers. A base64 text is shown as a plain string only when its bytes are UTF-8.
  const Case cases[] = {
      {"S", R"("h\u00e9llo")", "\"h\xC3\xA9llo\""},
      {"S", R"("12345678")", ""},
      {"S", R"({"base64":"/w=="})", ""},  // not UTF-8
      {"S", R"({"base64":"w6k="})", "\"\xC3\xA9\""},
      {"S", R"("tab\t\"q\"\\")", ""},
      {"S", R"("\u0001")", ""},
      {"FC", R"("abcd")", ""},
      {"I16", "-32768", ""},
      {"I16", "32767", ""},
      {"I32", "-2147483648", ""},
      {"I32", "null", "0"},
      {"W", "65535", ""},
      {"B", "true", ""},
      {"F", "0.1", ""},
      {"F", "2.5E-3", "0.0025"},
      {"F", "-1e300", "-1e+300"},
      {"F", "-0", ""},
      {"F", R"("NaN")", ""},
      {"C", R"("Infinity")", ""},
      {"C", R"("-Infinity")", ""},
      {"C", "12.25", ""},
      {"D", R"("2024-02-29")", ""},
      {"D", R"("0001-01-01")", ""},
      {"D", R"("2024-2-9")", R"("2024-02-09")"},
      {"D", "0", ""},
      {"D", "-5", ""},
      {"D", R"("0000-12-31")", "0"},
      {"D", R"("-0001-12-31")", "-366"},
      {"T", R"("23:59:59.999")", ""},
      {"T", R"("7:05")", R"("07:05:00.000")"},
      {"T", "45296789", R"("12:34:56.789")"},
      {"T", "86400000", ""},
      {"T", "-1", ""},
      {"DT", R"("2024-02-29T13:14:15.016")", ""},
      {"DT", R"("2024-02-29 13:14")", R"("2024-02-29T13:14:00.000")"},
      {"DT", R"("0001-01-01")", R"("0001-01-01T00:00:00.000")"},
      {"DT", "86400000", R"("0001-01-01T00:00:00.000")"},
      {"DT", "86399999", ""},  // day 0
      {"DT", "86400000.5", ""},
      {"DT", R"("-Infinity")", ""},
      {"L", "9223372036854775807", ""},
      {"L", "-9223372036854775808", ""},
      {"M", R"("line1\nline2")", ""},
      {"M", R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      {"M", R"({"base64":"gA=="})", ""},
      {"M", R"("a\u0000b")", ""},
      {"FM", R"("fmt")", ""},
      {"BL", R"({"base64":"AAECAwQ="})", ""},
      {"BL", R"("text")", R"({"base64":"dGV4dA=="})"},
      {"BL", R"({"base64":""})", ""},
      {"G", R"({"base64":")" + large + R"("})", ""},
  };
  std::vector<std::pair<int, std::string>> records;
  std::string order;
  for (const auto& c : cases) {
    // Records are numbered from 0 while the auto-increment counter starts at 1, so record n of V
    // is expected to print and show ID n + 1.
    const int recordNo = static_cast<int>(records.size());
    EXPECT_EQ(Insert("V", "{\"" + c.field + "\":" + c.given + "}"), std::to_string(recordNo + 1) + "\n") << c.given;
    records.emplace_back(recordNo, EveryTypeValues(recordNo + 1, c.field, c.shown.empty() ? c.given : c.shown));
    // IDs rise with the record numbers, so the ID order lists the records as they were inserted:
    // "0,1,2,...".
    order += (recordNo ? "," : "") + std::to_string(recordNo);
  }
  const std::string dump = DumpJson({"V"});
  const std::string expected = TableDump("V", records, R"({"ID":[)" + order + "]}");
  // The whole dump holds the 93,336-character blob, so EXPECT_TRUE on == is used instead of
  // EXPECT_EQ to keep a mismatch from printing it; the size check and the per-record search before
  // it point a failure to the case that caused it.
  EXPECT_EQ(dump.size(), expected.size());
  for (size_t i = 0; i < records.size(); ++i)
    EXPECT_NE(dump.find(records[i].second), std::string::npos) << "case " << i << ": " << cases[i].given;
  EXPECT_TRUE(dump == expected);

  // What dump shows is taken back as it is.
  for (const auto& c : cases) Insert("V2", "{\"" + c.field + "\":" + (c.shown.empty() ? c.given : c.shown) + "}");
  EXPECT_TRUE(DumpJson({"V2"}) == TableDump("V2", records, R"({"ID":[)" + order + "]}"));
  EXPECT_EQ(Step({"check", db_}), "No problems found\n");
}

// In A, a given ID is stored as it is and moves the counter up to it (10, then 11 for ID 0), but a
// lower one (5) leaves the counter at 11, so the next free insert gets 12; the table name "a" and
// field "id" are matched regardless of case. P has no auto-increment field, so insert prints the
// record number, and after record 1 is deleted the next insert gets 2 instead of reusing it.
TEST_F(RecordCommandsTest, InsertPrintsTheAutoIncrementValueOrTheRecordNumber) {
  Step({"create", db_});
  CreateTable("A", {"ID:ftAutoInc", "N:ftInteger"});
  CreateTable("P", {"N:ftInteger"});
  struct Case {
    std::vector<std::string> args;
    std::string printed;
  };
  const Case cases[] = {
      {{"insert", db_, "A", "{}"}, "1\n"},
      {{"insert", db_, "A", R"({"ID":10})"}, "10\n"},
      {{"insert", db_, "A", R"({"ID":0,"N":3})"}, "11\n"},
      {{"insert", db_, "A", R"({"ID":5})"}, "5\n"},
      {{"insert", db_, "a", R"({"id":null})"}, "12\n"},
      {{"insert", db_, "P", "{}"}, "0\n"},
      {{"insert", db_, "P", R"({"N":1})"}, "1\n"},
      {{"delete", db_, "P", "1"}, ""},
      {{"insert", db_, "P", R"({"N":2})"}, "2\n"},
  };
  // args[3] is the JSON or record number of the case, which tells the failing case apart.
  for (const auto& c : cases) EXPECT_EQ(Step(c.args), c.printed) << c.args[3];
  // Sorting the IDs 1, 10, 11, 5, 12 of records 0 to 4 gives 1, 5, 10, 11, 12, hence the ID order
  // 0,3,1,2,4.
  EXPECT_EQ(DumpJson({"A"}), TableDump("A",
                                       {{0, R"({"ID":1,"N":0})"},
                                        {1, R"({"ID":10,"N":0})"},
                                        {2, R"({"ID":11,"N":3})"},
                                        {3, R"({"ID":5,"N":0})"},
                                        {4, R"({"ID":12,"N":0})"}},
                                       R"({"ID":[0,3,1,2,4]})"));
}

// Each case updates record 0 and then dumps the whole table, so fields left out of a change,
// record 1 and both index orders are checked after every step, including after refused changes.
TEST_F(RecordCommandsTest, UpdateChangesOnlyTheNamedFields) {
  Step({"create", db_});
  CreateTable("U", {"ID:ftAutoInc", "N:ftString:10", "Q:ftInteger", "M:ftMemo", "BL:ftBlob"});
  Step({"create-index", db_, "U", "ByN", "N", "--unique"});
  Insert("U", R"({"N":"one","Q":1,"M":"memo1","BL":{"base64":"AQI="}})");
  Insert("U", R"({"N":"two","Q":2})");
  const std::string second = R"({"ID":2,"N":"two","Q":2,"M":"","BL":{"base64":""}})";
  struct Case {
    std::string json;
    std::string err;     // "" for success
    std::string first;   // record 0 afterwards
    std::string byId;    // order of the ID index afterwards
    std::string byName;  // order of ByN afterwards
  };
  // ID 0 in a change keeps the stored ID 1, while ID 7 replaces it and moves record 0 after record
  // 1 (ID 2) in the ID order. "zzz" sorts after "two", hence ByN 1,0. The last case gives a valid
  // Q along with a name too long, and Q stays 10: a change with one bad field stores none of it.
  const Case cases[] = {
      {R"({"Q":10})", "", R"({"ID":1,"N":"one","Q":10,"M":"memo1","BL":{"base64":"AQI="}})", "0,1", "0,1"},
      {R"({"n":"zzz","M":null})", "", R"({"ID":1,"N":"zzz","Q":10,"M":"","BL":{"base64":"AQI="}})", "0,1", "1,0"},
      {R"({"ID":0,"BL":"xy"})", "", R"({"ID":1,"N":"zzz","Q":10,"M":"","BL":{"base64":"eHk="}})", "0,1", "1,0"},
      {R"({"ID":7})", "", R"({"ID":7,"N":"zzz","Q":10,"M":"","BL":{"base64":"eHk="}})", "1,0", "1,0"},
      {"{}", "", R"({"ID":7,"N":"zzz","Q":10,"M":"","BL":{"base64":"eHk="}})", "1,0", "1,0"},
      {R"({"N":"two"})", "Invalid unique field value 'two'",
       R"({"ID":7,"N":"zzz","Q":10,"M":"","BL":{"base64":"eHk="}})", "1,0", "1,0"},
      {R"({"Q":1,"N":"much too long"})", "Field 'N': the text has 13 bytes; the field holds at most 10",
       R"({"ID":7,"N":"zzz","Q":10,"M":"","BL":{"base64":"eHk="}})", "1,0", "1,0"},
  };
  for (const auto& c : cases) {
    TRun run = Run({"update", db_, "U", "0", c.json});
    EXPECT_EQ(run.status, c.err.empty() ? 0 : 1) << c.json;
    EXPECT_EQ(run.err, c.err.empty() ? "" : c.err + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(DumpJson({"U"}), TableDump("U", {{0, c.first}, {1, second}}, R"({"ID":[)" + c.byId + R"(],"ByN":[)" + c.byName + "]}"))
        << c.json;
  }
  // The counter followed the value 7 given in a change.
  EXPECT_EQ(Insert("U", R"({"N":"three"})"), "8\n");
  EXPECT_EQ(Step({"check", db_}), "No problems found\n");
}

// P has no auto-increment field, so records are named only by number; the four inserts make
// records 0 to 3 holding d, c, b and a.
TEST_F(RecordCommandsTest, RecordNumbersNameRecordsAcrossDeletions) {
  Step({"create", db_});
  CreateTable("P", {"N:ftString:5"});
  Step({"create-index", db_, "P", "ByN", "N"});
  for (const char* name : {"d", "c", "b", "a"}) Insert("P", std::string(R"({"N":")") + name + "\"}");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Record numbers below 0 or not numbers at all are refused while reading the arguments (status
  // 2, with the usage line); numbers that are valid but name a deleted or never-stored record fail
  // later with status 1.
  const Case cases[] = {
      {{"delete", db_, "P", "1"}, 0, ""},
      {{"update", db_, "P", "2", R"({"N":"e"})"}, 0, ""},
      {{"delete", db_, "P", "1"}, 1, "Record 1 of table 'P' is deleted\n"},
      {{"update", db_, "P", "1", "{}"}, 1, "Record 1 of table 'P' is deleted\n"},
      {{"delete", db_, "P", "4"}, 1, "Record 4 of table 'P' does not exist\n"},
      {{"update", db_, "P", "2147483647", "{}"}, 1, "Record 2147483647 of table 'P' does not exist\n"},
      {{"delete", db_, "P", "-1"}, 2,
       "Invalid record number '-1': expected a number from 0 to 2147483647\n"
       "Usage: folivo-db delete FILE TABLE RECNO [--no-sync] [--password P]\n"},
      {{"delete", db_, "P", "x"}, 2,
       "Invalid record number 'x': expected a number from 0 to 2147483647\n"
       "Usage: folivo-db delete FILE TABLE RECNO [--no-sync] [--password P]\n"},
      {{"delete", db_, "Q", "0"}, 1, "Table 'Q' not found\n"},
  };
  for (const auto& c : cases) {
    TRun run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args[3];
    EXPECT_EQ(run.err, c.err);
  }
  // Record 1 stays deleted and record 2 now holds "e", so ByN sorts a (3), d (0), e (2).
  EXPECT_EQ(DumpJson({"P"}), TableDump("P", {{0, R"({"N":"d"})"}, {2, R"({"N":"e"})"}, {3, R"({"N":"a"})"}},
                                       R"({"ByN":[3,0,2]})"));
  // The insert gets number 4: deleted record 1 is not reused.
  EXPECT_EQ(Insert("P", R"({"N":"f"})"), "4\n");
  EXPECT_EQ(Step({"check", db_}), "No problems found\n");
}

TEST_F(RecordCommandsTest, BadInputIsRefusedAndLeavesTheFileAlone) {
  Step({"create", db_});
  CreateTable("B", {"ID:ftAutoInc", "S:ftString:5", "I16:ftSmallint", "W:ftWord", "B:ftBoolean", "F:ftFloat",
                    "D:ftDate", "T:ftTime", "DT:ftDateTime", "BL:ftBlob"});
  const std::vector<uint8_t> before = testing::ReadFileBytes(db_);
  // The object is level 1 and each '[' adds one; `{"S":` takes offsets 0 to 4, so the 100th
  // bracket, at offset 104, is level 101, the first over the limit, which is the offset the case
  // expects.
  const std::string deep = R"({"S":)" + std::string(101, '[') + std::string(101, ']') + "}";
  struct Case {
    std::string json;
    std::string err;
  };
  // Offsets count bytes of the JSON text from 0: in `{"S":"x",}` the refused '}' is byte 9. Text
  // that parses but does not fit the table (wrong type, unknown field, range, length) is reported
  // per field without an offset, while 1e999 already fails in the JSON parser as an overflow.
  const Case cases[] = {
      {"", "Invalid JSON at offset 0: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"{", "Invalid JSON at offset 1: syntax error while parsing object key - unexpected end of input; expected string literal"},
      {R"({"S":)", "Invalid JSON at offset 5: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {R"({"S":"x",})", "Invalid JSON at offset 9: syntax error while parsing object key - unexpected '}'; expected string literal"},
      {R"({"S":"x"} 1)", "Invalid JSON at offset 10: syntax error while parsing value - unexpected number literal; expected end of input"},
      {R"({'S':1})", "Invalid JSON at offset 1: syntax error while parsing object key - invalid literal"},
      {R"({"S" 1})", "Invalid JSON at offset 5: syntax error while parsing object separator - unexpected number literal; expected ':'"},
      {R"({"S":"\x"})", "Invalid JSON at offset 7: syntax error while parsing value - invalid string: forbidden character after backslash"},
      {R"({"S":"\u12"})", "Invalid JSON at offset 10: syntax error while parsing value - invalid string: '\\u' must be followed by 4 hex digits"},
      {R"({"S":"\u12)", "Invalid JSON at offset 10: syntax error while parsing value - invalid string: '\\u' must be followed by 4 hex digits"},
      {R"({"S":"\ud800\u00")", "Invalid JSON at offset 16: syntax error while parsing value - invalid string: '\\u' must be followed by 4 hex digits"},
      {R"({"S":"\ud800x"})", "Invalid JSON at offset 12: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
      {R"({"S":"\ud800\u0041"})", "Invalid JSON at offset 17: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
      {R"({"S":"\udc00"})", "Invalid JSON at offset 11: syntax error while parsing value - invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF"},
      {"{\"S\":\"a\x01\"}", "Invalid JSON at offset 7: syntax error while parsing value - invalid string: control character U+0001 (SOH) must be escaped to \\u0001"},
      {"{\"S\":\"\xC3\"}", "Invalid JSON at offset 7: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
      {"{\"S\":\"\xC0\xAF\"}", "Invalid JSON at offset 6: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
      {R"({"S":"unterminated)", "Invalid JSON at offset 18: syntax error while parsing value - invalid string: missing closing quote"},
      {R"({"S":"a","S":"b"})", "Invalid JSON at offset 9: duplicate key \"S\""},
      {R"({"I16":1.})", "Invalid JSON at offset 9: syntax error while parsing value - invalid number; expected digit after '.'"},
      {R"({"I16":1e})", "Invalid JSON at offset 9: syntax error while parsing value - invalid number; expected '+', '-', or digit after exponent"},
      {R"({"I16":-})", "Invalid JSON at offset 8: syntax error while parsing value - invalid number; expected digit after '-'"},
      {R"({"I16":01})", "Invalid JSON at offset 8: syntax error while parsing object - unexpected number literal; expected '}'"},
      {R"({"I16":+1})", "Invalid JSON at offset 7: syntax error while parsing value - invalid literal"},
      {R"({"B":tru})", "Invalid JSON at offset 8: syntax error while parsing value - invalid literal"},
      {deep, "Invalid JSON at offset 104: nested more than 100 levels deep"},
      {"[]", "The record must be a JSON object of field values"},
      {R"("S")", "The record must be a JSON object of field values"},
      {R"({"Nope":1})", "Field 'Nope' not found"},
      {R"({"s":"a","S":"b"})", "Field 'S' is given twice"},
      {R"({"S":"toolong"})", "Field 'S': the text has 7 bytes; the field holds at most 5"},
      {R"({"S":"a\u0000"})", "Field 'S': a text field cannot hold a NUL character"},
      {R"({"S":5})", "Field 'S': expected a string or {\"base64\": \"...\"}"},
      {R"({"I16":32768})", "Field 'I16': expected a whole number from -32768 to 32767"},
      {R"({"I16":1.0})", "Field 'I16': expected a whole number from -32768 to 32767"},
      {R"({"I16":"1"})", "Field 'I16': expected a whole number from -32768 to 32767"},
      {R"({"W":-1})", "Field 'W': expected a whole number from 0 to 65535"},
      {R"({"ID":2147483648})", "Field 'ID': expected a whole number from -2147483648 to 2147483647"},
      {R"({"B":1})", "Field 'B': expected true or false"},
      {R"({"F":"nan"})",
       "Field 'F': expected a number within the range of a double, \"NaN\", \"Infinity\" or \"-Infinity\""},
      {R"({"F":1e999})", "Invalid JSON at offset 9: number overflow parsing '1e999'"},
      {R"({"D":"2023-02-29"})", "Field 'D': expected a date yyyy-mm-dd or a day number"},
      {R"({"D":1.5})", "Field 'D': expected a whole number from -2147483648 to 2147483647"},
      {R"({"T":"24:00"})", "Field 'T': expected a time hh:mm:ss.zzz or milliseconds"},
      {R"({"DT":"13:00"})", "Field 'DT': expected a date-time yyyy-mm-ddThh:mm:ss.zzz or milliseconds"},
      {R"({"BL":{"base64":"AAE"}})", "Field 'BL': invalid base64 data"},
      {R"({"BL":{"base64":"AB=="}})", "Field 'BL': invalid base64 data"},
      {R"({"BL":{"base64":"A=AA"}})", "Field 'BL': invalid base64 data"},
      {R"({"BL":{"base64":"AA==","x":1}})", "Field 'BL': expected a string or {\"base64\": \"...\"}"},
      {R"({"BL":{"b64":"AA=="}})", "Field 'BL': expected a string or {\"base64\": \"...\"}"},
      {R"({"BL":[1]})", "Field 'BL': expected a string or {\"base64\": \"...\"}"},
  };
  // Each bad record goes through insert and through update of record 0; only update's status is
  // checked, since its message is not compared.
  for (const auto& c : cases) {
    TRun run = Run({"insert", db_, "B", c.json});
    EXPECT_EQ(run.status, 1) << c.json;
    EXPECT_EQ(run.err, c.err + "\n") << c.json;
    EXPECT_EQ(run.out, "");
    run = Run({"update", db_, "B", "0", c.json});
    EXPECT_EQ(run.status, 1) << c.json;
  }
  TRun unknownTable = Run({"insert", db_, "Nope", "{}"});
  EXPECT_EQ(unknownTable.err, "Table 'Nope' not found\n");
  // Comparing the file's bytes with the copy taken before the loop shows that no refused command
  // wrote anything to it.
  EXPECT_TRUE(testing::ReadFileBytes(db_) == before);
}

TEST_F(RecordCommandsTest, DumpListsTheNamedTablesAsText) {
  Step({"create", db_});
  CreateTable("A", {"ID:ftAutoInc", "N:ftString:5"});
  Step({"create-index", db_, "A", "ByN", "N", "--descending"});
  CreateTable("E", {"X:ftInteger"});
  for (const char* name : {"a", "b", "c"}) Insert("A", std::string(R"({"N":")") + name + "\"}");
  Step({"delete", db_, "A", "1"});
  // Record 1 ("b") is deleted and missing from the list; ByN is descending, so "c" (record 2)
  // comes before "a" (record 0).
  const std::string a =
      "Table A: 2 records\n"
      "  record 0: ID=1, N=\"a\"\n"
      "  record 2: ID=3, N=\"c\"\n"
      "  order ID: 0 2\n"
      "  order ByN: 2 0\n";
  struct Case {
    std::vector<std::string> tables;
    std::string out;
  };
  // With no tables named, every table is listed in creation order with a blank line between
  // tables; named tables are matched regardless of case and listed in the order given.
  const Case cases[] = {
      {{}, a + "\nTable E: 0 records\n"},
      {{"a"}, a},
      {{"E", "A"}, "Table E: 0 records\n\n" + a},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"dump", db_};
    args.insert(args.end(), c.tables.begin(), c.tables.end());
    EXPECT_EQ(Step(args), c.out);
  }
  EXPECT_EQ(DumpJson({"E"}), R"({"tables":[{"name":"E","records":[],"orders":{}}]})" "\n");
  // One unknown name among the tables fails the whole command: A, named first, is not printed
  // either.
  TRun missing = Run({"dump", db_, "A", "Nope", "--json"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Table 'Nope' not found\n");
  EXPECT_EQ(missing.out, "");
}

// A writer process: appends `count` records through a connection of its own and exits 0
// once all of them are stored.
[[noreturn]] void RunWriter(const std::string& fileName, int worker, int count) {
  // The child of fork leaves through _exit, never by returning, so it does not run on into the
  // test program or its exit handlers and stdio buffers; any exception turns into a message and
  // exit status 1.
  int status = 0;
  try {
    // Wait for the file lock as long as the others hold it, trying often.
    Sessions().DefaultSession()->SetLockRetryCount(0);
    Sessions().DefaultSession()->SetLockWaitTime(1);
    TTinyDatabase database;
    database.SetDatabaseName("writer");
    database.SetFileName(fileName);
    database.Open();
    // FindTableIO returns nullptr for a missing table, turned into an exception so the writer
    // fails with a message instead of dereferencing it.
    TTinyTableIO* table = database.FindTableIO("T");
    if (table == nullptr) throw std::runtime_error("no table T");
    table->Open();
    testing::TTestRecord record(*table);
    for (int i = 0; i < count; ++i) {
      // Field 0 is ID, given 0 so the table hands out the next counter value, as the check of IDs
      // 1 to 800 below expects; the name joins the worker and the loop count, so no two records
      // share one.
      record.SetInt(0, 0).SetInt(1, worker).SetText(2, "w" + std::to_string(worker) + "-" + std::to_string(i));
      table->AppendRecord(record.Buffers(), false);
      // Lets the other writers in between appends.
      sched_yield();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "writer %d: %s\n", worker, error.what());
    status = 1;
  }
  _exit(status);
}

TEST_F(RecordCommandsTest, SeveralProcessesAppendToOneTableAtOnce) {
  CreateWritersTable();
  constexpr int kWriters = 4;
  constexpr int kRecordsEach = 200;
  // Output still buffered before fork would be copied into every child; flushing first keeps it
  // from being written more than once.
  std::fflush(nullptr);
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // RunWriter never returns, so only the parent reaches push_back and waits for the children.
    if (pid == 0) RunWriter(db_, w, kRecordsEach);
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    EXPECT_EQ(testing::ExitStatus(raw), 0);
  }

  // check must find no problem after four processes appended at once, which would fail if their
  // writes to the records or indexes had interleaved badly.
  TRun check = Run({"check", db_});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "No problems found\n");

  TTinyDatabase database;
  database.SetDatabaseName("reader");
  database.SetFileName(db_);
  database.Open();
  TTinyTableIO& table = *database.FindTableIO("T");
  table.Open();
  // Order 0 holds one entry per record, so its length is the number of records stored: 4 writers ×
  // 200 = 800.
  ASSERT_EQ(table.OrderList(0).size(), static_cast<size_t>(kWriters * kRecordsEach));
  // The counter ends at the highest ID handed out, 800, with no value skipped or used twice.
  EXPECT_EQ(table.TableHeader().AutoIncCounter, kWriters * kRecordsEach);
  testing::TTestRecord record(table);
  std::set<int32_t> ids;
  std::set<std::string> names;
  for (int position = 0; position < kWriters * kRecordsEach; ++position) {
    table.ReadRecord(record.Buffers(), 0, position);
    ids.insert(record.Int(0));
    names.insert(record.Text(2));
    // rfind(prefix, 0) == 0 means the name starts with "w<Worker>-", so the Worker and Name fields
    // of each record came from the same writer.
    EXPECT_EQ(record.Text(2).rfind("w" + std::to_string(record.Int(1)) + "-", 0), 0u) << record.Text(2);
  }
  // Every record arrived once with an ID of its own: 1..800 with no gap.
  EXPECT_EQ(ids.size(), static_cast<size_t>(kWriters * kRecordsEach));
  // 800 distinct IDs from a smallest of 1 to a largest of 800 can only be 1 to 800, each once.
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), kWriters * kRecordsEach);
  EXPECT_EQ(names.size(), static_cast<size_t>(kWriters * kRecordsEach));
}

TEST_F(RecordCommandsTest, ParallelInsertCommandsEachGetAnIdOfTheirOwn) {
  CreateWritersTable();
  constexpr int kWriters = 4;
  constexpr int kInsertsEach = 25;
  // Each writer is a loop of shell runs printing the IDs they stored into a file of its own.
  std::string script = "pids=''\n";
  for (int w = 0; w < kWriters; ++w) {
    // Inside the shell's double quotes the escaped quotes reach insert as plain ones and $i is
    // expanded, so worker 1 at turn 3 passes {"Worker":1,"Name":"s1-3"}. Standard input comes from
    // /dev/null so no insert waits on the terminal, and `|| exit 1` ends a loop at its first
    // failed insert.
    const std::string loop = "i=0; while [ $i -lt " + std::to_string(kInsertsEach) + " ]; do " +
                             CommandLine({"insert", db_, "T"}) + " \"{\\\"Worker\\\":" + std::to_string(w) +
                             ",\\\"Name\\\":\\\"s" + std::to_string(w) + "-$i\\\"}\" >>" +
                             testing::Quoted(dir_.File("ids" + std::to_string(w))) +
                             " </dev/null || exit 1; i=$((i+1)); done";
    // $! is the process ID of the subshell just started in the background; the list lets the
    // script wait for each loop and learn its status.
    script += "( " + loop + " ) & pids=\"$pids $!\"\n";
  }
  // Waiting for every loop, not only until the first failure, leaves no insert running once the
  // script has ended; one failed loop makes the script exit 1.
  script += "status=0; for p in $pids; do wait $p || status=1; done; exit $status\n";
  const std::string scriptFile = dir_.File("writers.sh");
  std::ofstream(scriptFile) << script;
  // std::system returns a wait status, decoded by testing::ExitStatus as the waitpid statuses are
  // above.
  EXPECT_EQ(testing::ExitStatus(std::system(("sh " + testing::Quoted(scriptFile)).c_str())), 0);

  std::set<int> printed;
  for (int w = 0; w < kWriters; ++w) {
    std::istringstream ids(testing::ReadText(dir_.File("ids" + std::to_string(w))));
    // insert().second is false when the ID is already in the set, that is when two insert commands
    // printed the same ID.
    for (int id; ids >> id;) EXPECT_TRUE(printed.insert(id).second) << "ID " << id << " printed twice";
  }
  // 100 distinct IDs from 1 to 100 mean every insert received its own value with no gap.
  EXPECT_EQ(printed.size(), static_cast<size_t>(kWriters * kInsertsEach));
  EXPECT_EQ(*printed.begin(), 1);
  EXPECT_EQ(*printed.rbegin(), kWriters * kInsertsEach);
  EXPECT_EQ(Step({"check", db_}), "No problems found\n");
}

}  // namespace
}  // namespace davuzi
