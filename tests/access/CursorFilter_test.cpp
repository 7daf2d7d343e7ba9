// Tests of the table cursor's filter: activation over the cursor's list (the text, the
// handler, the progress, the index path), switching it off and changing it, the searches
// by filter, and a differential run of activation against the evaluator record by record.
#include "engine/access/CursorFilter.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/access/SQLWaitCursor.h"
#include "tests/support/CursorFixture.h"
#include "tests/support/FilterTestRecord.h"

namespace davuzi {
namespace {

using testing::CursorFixture;
using testing::ErrorOf;

class CursorFilterTest : public CursorFixture {
 protected:
  // PDF records "a".."f" in folders 1, 2, 1, 3, 2, 1.
  TTinyTable& Links() {
    TTinyTable& cursor = Cursor("PDF");
    // Appends six records named "a" to "f" with these folders, so folder 1 holds a, c and f,
    // folder 2 holds b and e, and folder 3 only d; First then leaves the cursor on "a".
    const int folders[] = {1, 2, 1, 3, 2, 1};
    for (int i = 0; i < 6; ++i) AddPdf(cursor, std::string(1, static_cast<char>('a' + i)), folders[i]);
    cursor.First();
    return cursor;
  }
};

TEST_F(CursorFilterTest, FolderFilterShowsOnlyMatchingRecordsAndOffShowsAllAgain) {
  TTinyTable& cursor = Links();
  cursor.SetFilter("FolderID=1");
  EXPECT_EQ(cursor.RecordCount(), 6) << "the text alone filters nothing";
  cursor.SetFiltered(true);
  EXPECT_EQ(cursor.RecordCount(), 3);
  EXPECT_EQ(Column(cursor, "Name"), (std::vector<std::string>{"a", "c", "f"}));
  // Switching the filter off from the last record still goes back to the first record, with Bof
  // set.
  cursor.Last();
  cursor.SetFiltered(false);
  EXPECT_EQ(cursor.RecordCount(), 6);
  EXPECT_TRUE(cursor.Bof());
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "a");
}

TEST_F(CursorFilterTest, FilterOptionsAndTextChangesApplyAtOnce) {
  TTinyTable& cursor = Links();
  cursor.SetFilter("Name = 'A'");
  cursor.SetFiltered(true);
  // The comparison is case-sensitive by default, so "A" matches none of the lower-case names; each
  // setter below re-applies the active filter at once.
  EXPECT_EQ(cursor.RecordCount(), 0);
  cursor.SetFilterOptions(foCaseInsensitive);
  EXPECT_EQ(Column(cursor, "Name"), (std::vector<std::string>{"a"}));
  cursor.SetFilter("FolderID = 2");
  EXPECT_EQ(Column(cursor, "Name"), (std::vector<std::string>{"b", "e"}));
}

TEST_F(CursorFilterTest, ASyntaxErrorLeavesTheOldFilterInForce) {
  TTinyTable& cursor = Links();
  cursor.SetFilter("FolderID=2");
  cursor.SetFiltered(true);
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"FolderID = ", "Expression expected but nothing found"},
      {"Nope = 1", "Field 'Nope' not found"},
      {"Name + 1 = 2", "Type mismatch in expression"},
  };
  // Each case fails at parse time with its own message, and the filter in force keeps its text,
  // its flag and its result list.
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { cursor.SetFilter(c.text); }), c.error) << c.text;
    EXPECT_EQ(cursor.Filter(), "FolderID=2");
    EXPECT_TRUE(cursor.Filtered());
    EXPECT_EQ(Column(cursor, "Name"), (std::vector<std::string>{"b", "e"}));
  }
}

TEST_F(CursorFilterTest, AFilterThatFailsWhileActivatingGivesWayToTheOldOne) {
  TTinyTable& cursor = Links();
  cursor.SetFilter("FolderID=2");
  cursor.SetFiltered(true);
  // Parses, but divides by zero on the first record.
  EXPECT_NE(ErrorOf([&] { cursor.SetFilter("FolderID / 0 = 1"); }), "");
  EXPECT_EQ(cursor.Filter(), "FolderID=2");
  EXPECT_TRUE(cursor.Filtered());
  EXPECT_EQ(Column(cursor, "Name"), (std::vector<std::string>{"b", "e"}));
  // The failed activation leaves the cursor in browse mode.
  EXPECT_EQ(cursor.State(), dsBrowse);

  // Switching it on fails the same way and leaves the filter off, before the first record.
  TTinyTable& other = Cursor("PDF");
  // Here the faulty text is set while the filter is off, so the error comes from
  // SetFiltered(true), which leaves the flag off and all six records visible.
  other.SetFilter("FolderID / 0 = 1");
  EXPECT_NE(ErrorOf([&] { other.SetFiltered(true); }), "");
  EXPECT_FALSE(other.Filtered());
  EXPECT_EQ(other.RecordCount(), 6);
  EXPECT_EQ(other.State(), dsBrowse);
  EXPECT_TRUE(other.Bof());
}

TEST_F(CursorFilterTest, ProgressOverFourRecordsIsZeroToSeventyFive) {
  TTinyTable& cursor = Cursor("PDF");
  for (const char* name : {"w", "x", "y", "z"}) AddPdf(cursor, name);
  std::vector<int> percents;
  cursor.OnFilterProgress = [&](TComponent*, int percent) { percents.push_back(percent); };
  cursor.SetFilter("FolderID = 1");
  cursor.SetFiltered(true);
  // One value is reported per record, from the share of records already passed: with four records
  // 100*0/4 to 100*3/4 gives 0, 25, 50 and 75, and 100 is never reported.
  EXPECT_EQ(percents, (std::vector<int>{0, 25, 50, 75}));
}

TEST_F(CursorFilterTest, OnFilterRecordReadsFieldsAndRejectsBeforeTheText) {
  TTinyTable& cursor = Links();
  std::vector<std::string> seen;
  // The handler is called for every record, even those the text would reject, and can only narrow
  // the result: it drops "c" and the text drops b, d and e.
  cursor.OnFilterRecord = [&](TDataSet* dataSet, bool& accept) {
    const std::string name = dataSet->FieldByName("Name")->AsString();
    seen.push_back(name);
    accept = name != "c";
    // The handler may not move the cursor while it filters.
    EXPECT_NE(ErrorOf([&] { dataSet->Next(); }), "");
  };
  cursor.SetFilter("FolderID=1");
  cursor.SetFiltered(true);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(Column(cursor, "Name"), (std::vector<std::string>{"a", "f"}));
}

TEST_F(CursorFilterTest, AppendingUnderAFilterKeepsTheNewRecordInTheList) {
  TTinyTable& cursor = Links();
  cursor.SetFilter("FolderID=1");
  cursor.SetFiltered(true);
  // "g" lands in folder 9, which the filter rejects, yet it stays in the filtered list and is the
  // current record after posting.
  AddPdf(cursor, "g", 9);
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "g");
  EXPECT_EQ(Column(cursor, "Name"), (std::vector<std::string>{"a", "c", "f", "g"}));
}

// For both values, setting Filtered to what it already is still moves the cursor back to the first
// record.
TEST_F(CursorFilterTest, SettingFilteredToItsValueStillGoesToTheFirstRecord) {
  TTinyTable& cursor = Links();
  for (bool filtered : {false, true}) {
    cursor.SetFilter("FolderID<3");
    cursor.SetFiltered(filtered);
    cursor.Last();
    cursor.SetFiltered(filtered);
    EXPECT_TRUE(cursor.Bof()) << filtered;
    EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "a");
  }
}

TEST_F(CursorFilterTest, FilteredWhileClosedAppliesOnOpen) {
  TTinyTable& writer = Links();
  (void)writer;
  TTinyTable& cursor = Cursor("PDF", "", false);
  cursor.SetFilter("FolderID=3");
  cursor.SetFiltered(true);
  cursor.Open();
  EXPECT_EQ(Column(cursor, "Name"), (std::vector<std::string>{"d"}));
  cursor.Close();
  // Clearing the flag while closed likewise takes effect on the next Open.
  cursor.SetFiltered(false);
  cursor.Open();
  EXPECT_EQ(cursor.RecordCount(), 6);
}

TEST_F(CursorFilterTest, IndexChangeAndRefreshKeepTheFilter) {
  TTinyTable& cursor = Links();
  cursor.SetFilter("FolderID=1");
  cursor.SetFiltered(true);
  // Changing to the ByName order and refreshing both rebuild the list under the same filter.
  cursor.SetIndexName("ByName");
  EXPECT_EQ(Column(cursor, "Name"), (std::vector<std::string>{"a", "c", "f"}));
  cursor.Refresh();
  EXPECT_EQ(cursor.RecordCount(), 3);
}

TEST_F(CursorFilterTest, FindFirstNextPriorLastFollowTheFilterWhetherOnOrOff) {
  TTinyTable& cursor = Links();
  // Filtered is never set: the Find methods apply the filter text themselves, and the record count
  // stays 6.
  cursor.SetFilter("FolderID=2");
  EXPECT_TRUE(cursor.FindFirst());
  EXPECT_TRUE(cursor.Found());
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "b");
  EXPECT_TRUE(cursor.FindNext());
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "e");
  EXPECT_FALSE(cursor.FindNext());
  EXPECT_FALSE(cursor.Found());
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "e") << "not found stays";
  EXPECT_TRUE(cursor.FindPrior());
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "b");
  EXPECT_FALSE(cursor.FindPrior());
  EXPECT_TRUE(cursor.FindLast());
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "e");
  EXPECT_EQ(cursor.RecordCount(), 6);
}

TEST_F(CursorFilterTest, TheWaitCursorIsShownWhileAFilterIsActivatedAndAlwaysRestored) {
  TTinyTable& cursor = Links();
  std::vector<bool> calls;
  // The process-wide hook records each show (true) and hide (false) request; it is reset to null
  // at the end so later tests see no hook.
  SetSQLWaitCursorProc([&](bool waiting) { calls.push_back(waiting); });
  cursor.SetFilter("FolderID=1");
  cursor.SetFiltered(true);
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
  calls.clear();
  cursor.SetFiltered(false);
  cursor.SetFilter("FolderID / 0 = 1");
  EXPECT_NE(ErrorOf([&] { cursor.SetFiltered(true); }), "");
  // A failing activation still hides the wait cursor again.
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
  calls.clear();
  // With the session's hour glass switched off, activation asks for no wait cursor at all; it is
  // switched back on before leaving.
  cursor.Session()->SetSQLHourGlass(false);
  cursor.SetFilter("FolderID=1");
  cursor.SetFiltered(true);
  EXPECT_TRUE(calls.empty());
  cursor.Session()->SetSQLHourGlass(true);
  SetSQLWaitCursorProc(nullptr);
}

// Random filters over a random table: the cursor's filtered list against the evaluator run
// record by record on the same values, with and without the index path, in three orders.
TEST_F(CursorFilterTest, ActivationAgreesWithDirectEvaluation) {
  // Table R has an autoincrement key, an integer, a smallint and a string, indexed by A, by B then
  // A, and by S case-insensitively.
  ASSERT_TRUE(db_->CreateTable("R", {TTinyDatabase::FieldItem("ID", ftAutoInc, 0, 0),
                                     TTinyDatabase::FieldItem("A", ftInteger, 0, 0),
                                     TTinyDatabase::FieldItem("B", ftSmallint, 0, 0),
                                     TTinyDatabase::FieldItem("S", ftString, 10, 0)}));
  ASSERT_TRUE(db_->CreateIndex("R", "ByA", {}, {"A"}));
  ASSERT_TRUE(db_->CreateIndex("R", "ByBA", {}, {"B", "A"}));
  ASSERT_TRUE(db_->CreateIndex("R", "ByS", {tiCaseInsensitive}, {"S"}));
  // A fixed seed makes the 300 records and the 180 filters (60 rounds in each of three orders) the
  // same on every run.
  std::mt19937 rng(12);
  const char* texts[] = {"ab", "Ab", "b", "abc", "", "ba"};
  TTinyTable& writer = Cursor("R");
  for (int i = 0; i < 300; ++i) {
    writer.Append();
    // A takes -1 to 4, B 0 to 3 and S one of six texts, the empty string among them, so equal keys
    // and case-only differences are common.
    writer.FieldByName("A")->SetAsInteger(static_cast<int32_t>(rng() % 6) - 1);
    writer.FieldByName("B")->SetAsInteger(static_cast<int32_t>(rng() % 4));
    writer.FieldByName("S")->SetAsString(texts[rng() % std::size(texts)]);
    writer.Post();
  }

  // A stand-alone record with the same fields, loaded from each cursor row in turn, lets the
  // evaluator decide each record without the cursor's filter code.
  test::TFilterTestRecord record;
  record.AddField("ID", ftAutoInc);
  record.AddField("A", ftInteger);
  record.AddField("B", ftSmallint);
  record.AddField("S", ftString, 10);
  TFilterParser evaluator(&record);

  // Constants run from -2 to 4, so some match no A or B value at all.
  auto number = [&] { return std::to_string(static_cast<int>(rng() % 7) - 2); };
  auto term = [&]() -> std::string {
    switch (rng() % 9) {
      case 0: case 1: return "A = " + number();
      case 2: return "B = " + number();
      case 3: return "(" + number() + ") = B";
      case 4: return "A > " + number();
      case 5: return "S = '" + std::string(texts[rng() % std::size(texts)]) + "'";
      case 6: return "S LIKE 'a%'";
      // 70000 lies beyond the smallint range, so no B value equals it.
      case 7: return "B = 70000";
      default: return "ID < " + std::to_string(rng() % 300);
    }
  };
  auto filter = [&]() -> std::string {
    std::string text = term();
    const int more = static_cast<int>(rng() % 3);
    // Up to two more terms are joined, with AND three times in four and OR otherwise; one filter
    // in eight is negated as a whole.
    for (int i = 0; i < more; ++i) text += (rng() % 4 == 0 ? " OR " : " AND ") + term();
    return rng() % 8 == 0 ? "NOT (" + text + ")" : text;
  };

  for (const char* index : {"", "ByA", "ByS"}) {
    TTinyTable& cursor = Cursor("R", index);
    for (int round = 0; round < 60; ++round) {
      const std::string text = filter();
      // Values 0 to 3 cover every combination of the two option bits.
      const TFilterOptions options = static_cast<TFilterOptions>(rng() % 4);
      std::vector<int32_t> expected;
      evaluator.Parse(text);
      // The expected IDs are gathered unfiltered in the cursor's own order, so the comparison
      // below also checks the order of the filtered list.
      cursor.SetFiltered(false);
      for (cursor.First(); !cursor.Eof(); cursor.Next()) {
        record.Set<int32_t>("ID", cursor.FieldByName("ID")->AsInteger());
        record.Set<int32_t>("A", cursor.FieldByName("A")->AsInteger());
        record.Set<int16_t>("B", static_cast<int16_t>(cursor.FieldByName("B")->AsInteger()));
        record.SetText("S", cursor.FieldByName("S")->AsString());
        if (evaluator.Evaluate(options)) expected.push_back(cursor.FieldByName("ID")->AsInteger());
      }
      for (bool indexPath : {false, true}) {
        cursor.SetFiltered(false);
        // The index path is switched while the filter is off, so each setting activates the filter
        // afresh.
        cursor.SetFilterIndexPath(indexPath);
        cursor.SetFilterOptions(options);
        cursor.SetFilter(text);
        cursor.SetFiltered(true);
        std::vector<int32_t> ids;
        for (cursor.First(); !cursor.Eof(); cursor.Next()) ids.push_back(cursor.FieldByName("ID")->AsInteger());
        EXPECT_EQ(ids, expected) << "'" << text << "' options " << int{options} << " index '" << index << "'"
                                 << (indexPath ? " with" : " without") << " the index path";
      }
    }
  }
}

TEST_F(CursorFilterTest, TheIndexPathGivesCandidatesOnlyForEqualitiesOnLeadingKeyFields) {
  ASSERT_TRUE(db_->CreateIndex("PDF", "ByFolderName", {}, {"FolderID", "Name"}));
  TTinyTable& cursor = Links();
  // Record numbers are zero-based in insertion order: a 0, b 1, c 2, d 3, e 4, f 5. Exact is true
  // in these cases only when no term is left for the evaluator; two contradictory equalities mark
  // nothing yet stay exact.
  const struct {
    const char* text;
    bool applies;
    bool exact;
    std::set<int32_t> records;  // record numbers marked
  } cases[] = {
      {"FolderID = 1", true, true, {0, 2, 5}},
      {"1 = FolderID", true, true, {0, 2, 5}},
      {"FolderID = 1 AND Name = 'c'", true, false, {0, 2, 5}},  // text is left to the evaluator
      {"Name LIKE 'a%' AND (FolderID > 0 OR ID = 1) AND FolderID = 2", true, false, {1, 4}},
      {"FolderID = 1 AND FolderID = 2", true, true, {}},
      {"FolderID = 5000000000", false, false, {}},  // a float constant
      {"ID = 4 AND FolderID = 3", true, false, {3}},  // one index checks one of them
      {"FolderID = 7", true, true, {}},
      {"FolderID > 1", false, false, {}},
      {"FolderID = 1 OR FolderID = 2", false, false, {}},
      {"FolderID = ID", false, false, {}},
      {"Name = 'a'", false, false, {}},
  };
  // The filter is parsed against the table's storage layer directly, without activating it on a
  // cursor.
  TCursorFilter filter;
  for (const auto& c : cases) {
    filter.Parse(*cursor.TableIO(), c.text);
    std::vector<bool> marks;
    bool exact = false;
    // Inequalities, ORs, field-to-field comparisons, a float constant and a lone Name condition
    // all give false, and their marks are not compared.
    ASSERT_EQ(filter.IndexCandidates(marks, exact), c.applies) << c.text;
    if (!c.applies) continue;
    EXPECT_EQ(exact, c.exact) << c.text;
    std::set<int32_t> marked;
    for (size_t r = 0; r < marks.size(); ++r)
      if (marks[r]) marked.insert(static_cast<int32_t>(r));
    EXPECT_EQ(marked, c.records) << c.text;
  }
}

}  // namespace
}  // namespace davuzi
