// Tests of the dataset layer through an in-memory dataset: navigation and its Bof/Eof
// rules, the buffer window of a data link and its resynchronisation, editing, bookmarks,
// events, error handling, calculated fields and the framework messages.
#include "engine/access/DataSet.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/DataSetFixture.h"
#include "tests/support/ErrorText.h"

namespace davuzi {
namespace {

using testing::ErrorOf;
using testing::Ids;
using testing::MakeNames;
using testing::TLinkedNames;
using testing::TLogLink;
using testing::TMemoryDataSet;

// Inclusive list first..last; empty when last is below first, as for Range(1, 0).
std::vector<int> Range(int first, int last) {
  std::vector<int> ids;
  for (int i = first; i <= last; ++i) ids.push_back(i);
  return ids;
}

// The ID of the active record, read through the field layer.
int ActiveId(TDataSet& dataSet) { return dataSet.FieldByName("ID")->AsInteger(); }

TEST(DataSet, NavigationOverNoneOneAndManyRecordsFollowsBofEofRules) {
  // Zero, one, two and many records, since Bof, Eof and RecNo differ at each edge.
  for (int count : {0, 1, 2, 7}) {
    SCOPED_TRACE(count);
    auto dataSet = MakeNames(count);
    dataSet->Open();
    // Open sets Bof even when records exist; Eof is set only when there are none.
    EXPECT_TRUE(dataSet->Bof());
    EXPECT_EQ(dataSet->Eof(), count == 0);
    EXPECT_EQ(dataSet->IsEmpty(), count == 0);
    EXPECT_EQ(dataSet->RecordCount(), count);
    // RecNo is one-based and 0 on an empty dataset.
    EXPECT_EQ(dataSet->RecNo(), count == 0 ? 0 : 1);
    EXPECT_EQ(Ids(*dataSet), Range(1, count));
    // After Ids has walked every record the dataset sits at Eof.
    EXPECT_TRUE(dataSet->Eof());

    dataSet->Last();
    EXPECT_TRUE(dataSet->Eof());
    // Last sets Eof but not Bof, except on an empty dataset, where both hold.
    EXPECT_EQ(dataSet->Bof(), count == 0);
    if (count > 0) {
      EXPECT_EQ(ActiveId(*dataSet), count);
    }
    // Moving past either end stops on the last / first record and reports how far it went.
    EXPECT_EQ(dataSet->MoveBy(5), 0);
    // From the last of seven records MoveBy(-100) stops on the first and returns -6; on an empty
    // dataset it returns 0.
    EXPECT_EQ(dataSet->MoveBy(-100), count == 0 ? 0 : -(count - 1));
    EXPECT_TRUE(dataSet->Bof());
    if (count > 0) {
      EXPECT_EQ(ActiveId(*dataSet), 1);
    }
    dataSet->First();
    // Moving forward likewise returns count - 1, 6 for seven records, and RecNo stays on the last
    // record rather than beyond it.
    EXPECT_EQ(dataSet->MoveBy(100), count == 0 ? 0 : count - 1);
    EXPECT_TRUE(dataSet->Eof());
    EXPECT_EQ(dataSet->RecNo(), count);
    dataSet->Prior();
    // Prior clears Eof whenever there is a record to stand on.
    EXPECT_EQ(dataSet->Eof(), count == 0);
    if (count > 1) {
      EXPECT_EQ(ActiveId(*dataSet), count - 1);
    }
  }
}

TEST(DataSet, SetRecNoMovesOnlyToRecordsThatExist) {
  struct Case {
    int32_t value;
    int32_t expected;
    int scrolls;
  } cases[] = {{3, 3, 1}, {5, 5, 1}, {0, 2, 0}, {-1, 2, 0}, {6, 2, 0}, {2, 2, 0}};
  // The dataset starts on record 2 of five: 3 and 5 move with one AfterScroll; 0, -1 and 6 name no
  // record and are ignored; 2 is already current and fires no scroll.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto dataSet = MakeNames(5);
    dataSet->Open();
    dataSet->Next();
    int scrolls = 0;
    // Installed after the Next, so only SetRecNo's scrolls are counted.
    dataSet->AfterScroll = [&](TDataSet*) { ++scrolls; };
    dataSet->SetRecNo(c.value);
    EXPECT_EQ(dataSet->RecNo(), c.expected);
    EXPECT_EQ(ActiveId(*dataSet), c.expected);
    EXPECT_EQ(scrolls, c.scrolls);
  }
}

TEST(DataSet, LinkWindowOfThreeBuffersScrollsWithTheActiveRecord) {
  // Ten records seen through a data link with three buffers; Window() lists the buffered IDs, with
  // "*" on the active one.
  TLinkedNames linked(10, 3);
  auto& dataSet = linked.DataSet;
  TLogLink& link = linked.Link;
  dataSet->Open();
  EXPECT_EQ(dataSet->BufferCount(), 3);
  EXPECT_EQ(link.Window(), "1* 2 3");
  // Moves inside the window only shift the "*" and do not scroll.
  dataSet->MoveBy(2);
  EXPECT_EQ(link.Window(), "1 2 3*");
  link.Log.clear();
  dataSet->Next();
  EXPECT_EQ(link.Window(), "2 3 4*");
  // Stepping past the bottom scrolls the window by one buffer, after the link is asked to check
  // browse mode.
  EXPECT_EQ(link.Log, (std::vector<std::string>{"check browse", "scrolled 1"}));
  dataSet->Prior();
  dataSet->Prior();
  EXPECT_EQ(link.Window(), "2* 3 4");
  link.Log.clear();
  dataSet->Prior();
  EXPECT_EQ(link.Window(), "1* 2 3");
  EXPECT_EQ(link.Log, (std::vector<std::string>{"check browse", "scrolled -1"}));
  dataSet->Last();
  EXPECT_EQ(link.Window(), "8 9 10*");
  // Jumping to a record outside the window rebuilds it with the target in the middle; MoveBy(-3)
  // from 5 then puts record 2 at the top.
  dataSet->SetRecNo(5);
  EXPECT_EQ(link.Window(), "4 5* 6");
  EXPECT_EQ(ActiveId(*dataSet), 5);
  dataSet->MoveBy(-3);
  EXPECT_EQ(link.Window(), "2* 3 4");
  // A smaller window keeps the active record.
  link.SetBufferCount(2);
  EXPECT_EQ(link.Window(), "2* 3");
  // Growing back to four fills below the active record while records remain after it.
  link.SetBufferCount(4);
  EXPECT_EQ(link.ActiveRecord(), 0);
  EXPECT_EQ(ActiveId(*dataSet), 2);
  EXPECT_EQ(link.Window(), "2* 3 4 5");
  // Near the end a larger window fills with records before it, and the link hears of it.
  dataSet->Last();
  link.Log.clear();
  link.SetBufferCount(6);
  // With the last record active nothing follows it, so the six buffers hold 5 to 10 and the link
  // gets a single "changed" notice.
  EXPECT_EQ(link.Window(), "5 6 7 8 9 10*");
  EXPECT_EQ(link.Log, std::vector<std::string>{"changed"});
}

TEST(DataSet, WindowResyncsAfterDeleteAndInsertAtStartMiddleAndEnd) {
  struct Case {
    const char* name;
    int32_t recNo;
    char action;  // d delete, i insert, a append
    const char* window;
    std::vector<int> ids;
  } cases[] = {
      {"delete first", 1, 'd', "2* 3 4", {2, 3, 4, 5, 6}},
      {"delete middle", 4, 'd', "3 5* 6", {1, 2, 3, 5, 6}},
      {"delete last", 6, 'd', "3 4 5*", {1, 2, 3, 4, 5}},
      {"insert first", 1, 'i', "0* 1 2", {0, 1, 2, 3, 4, 5, 6}},
      {"insert middle", 4, 'i', "3 0* 4", {1, 2, 3, 0, 4, 5, 6}},
      {"insert last", 6, 'i', "4 5 0*", {1, 2, 3, 4, 5, 0, 6}},
      {"append", 3, 'a', "5 6 0*", {1, 2, 3, 4, 5, 6, 0}},
  };
  // Deleting makes the next record active, or the new last one when the last was deleted; an
  // insert takes the active record's place and pushes it down; an append goes to the end wherever
  // the cursor was, here record 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLinkedNames linked(6, 3);
    auto& dataSet = linked.DataSet;
    TLogLink& link = linked.Link;
    dataSet->Open();
    dataSet->SetRecNo(c.recNo);
    if (c.action == 'd') {
      dataSet->Delete();
    } else {
      if (c.action == 'i') dataSet->Insert();
      else dataSet->Append();
      dataSet->FieldByName("ID")->SetAsInteger(0);
      dataSet->Post();
    }
    // The window is resynchronised around the new active record, e.g. after deleting 4 it shows 3
    // 5* 6.
    EXPECT_EQ(link.Window(), c.window);
    EXPECT_EQ(Ids(*dataSet), c.ids);
  }
}

// Random moves, edits, inserts, deletes and window sizes against a model list: after every
// step the active record, RecNo, the link's window and the stored records must agree.
TEST(DataSet, SeededSessionsMatchAModelList) {
  // Twenty seeds, each a fresh session of sixty random steps.
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // Both bounds are inclusive.
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    // Zero to eight records and a window of one to five buffers.
    TLinkedNames linked(pick(0, 8), pick(1, 5));
    auto& dataSet = linked.DataSet;
    TLogLink& link = linked.Link;
    std::vector<int> model = Range(1, static_cast<int>(dataSet->Rows.size()));
    std::vector<std::string> names;
    // Names mirror the r<id> values MakeNames stores, so the final Name column can be checked.
    for (int id : model) names.push_back("r" + std::to_string(id));
    // The model's zero-based index of the active record, kept at 0 while the model is empty.
    int position = 0;
    // New IDs start at 100, above the at most eight initial ones, so every ID stays unique.
    int nextId = 100;
    dataSet->Open();
    for (int step = 0; step < 60; ++step) {
      const int count = static_cast<int>(model.size());
      const int op = pick(0, 9);
      std::ostringstream what;
      what << "step " << step << " op " << op;
      SCOPED_TRACE(what.str());
      switch (op) {
        // The dataset stops on the last record, so the model clamps there; with no records the
        // position stays 0.
        case 0: dataSet->Next(); position = std::min(position + 1, std::max(count - 1, 0)); break;
        case 1: dataSet->Prior(); position = std::max(position - 1, 0); break;
        case 2: {
          const int distance = pick(-6, 6);
          dataSet->MoveBy(distance);
          // MoveBy stops at either end, so the model clamps the same way: position 2 with distance
          // -6 ends at 0.
          position = std::clamp(position + distance, 0, std::max(count - 1, 0));
          break;
        }
        case 3:
          if (pick(0, 1) == 0) {
            dataSet->First();
            position = 0;
          } else {
            dataSet->Last();
            position = std::max(count - 1, 0);
          }
          break;
        case 4: {
          // Picks from -1 to count + 1, so out-of-range numbers, which leave the position alone,
          // are exercised too.
          const int recNo = pick(-1, count + 1);
          dataSet->SetRecNo(recNo);
          if (recNo >= 1 && recNo <= count) position = recNo - 1;
          break;
        }
        case 5:
          if (count == 0) break;
          dataSet->Delete();
          model.erase(model.begin() + position);
          names.erase(names.begin() + position);
          // The next record becomes active, or the new last one when the last went: five records
          // with position 4 end at position 3.
          position = std::min(position, std::max(count - 2, 0));
          break;
        case 6: case 7: {
          const bool append = op == 7;
          if (append) dataSet->Append();
          else dataSet->Insert();
          dataSet->FieldByName("ID")->SetAsInteger(nextId);
          dataSet->Post();
          // Insert puts the new record at the active position and pushes the old one down; Append,
          // or any insert into an empty dataset, puts it at the end. Its Name is never set, so the
          // model holds an empty name.
          if (append || count == 0) position = count;
          model.insert(model.begin() + position, nextId);
          names.insert(names.begin() + position, "");
          ++nextId;
          break;
        }
        case 8: {
          if (count == 0) break;
          const std::string name = "e" + std::to_string(step);
          dataSet->Edit();
          dataSet->FieldByName("Name")->SetAsString(name);
          dataSet->Post();
          names[static_cast<size_t>(position)] = name;
          break;
        }
        case 9: link.SetBufferCount(pick(1, 5)); break;
      }
      ASSERT_EQ(dataSet->RecordCount(), static_cast<int>(model.size()));
      // An empty dataset must also leave the link with no buffered records.
      if (model.empty()) {
        EXPECT_TRUE(dataSet->IsEmpty());
        EXPECT_EQ(link.RecordCount(), 0);
        continue;
      }
      ASSERT_EQ(ActiveId(*dataSet), model[static_cast<size_t>(position)]);
      ASSERT_EQ(dataSet->RecNo(), position + 1);
      // The window is a full slice of the model holding the active record in its place.
      const int rows = std::min(link.BufferCount(), static_cast<int>(model.size()));
      ASSERT_EQ(link.RecordCount(), rows);
      // The model index of the window's first row; the whole window must lie within the model.
      const int first = position - link.ActiveRecord();
      ASSERT_GE(first, 0);
      ASSERT_LE(first + rows, static_cast<int>(model.size()));
      std::string window;
      for (int row = 0; row < rows; ++row)
        window += (row ? " " : "") + std::to_string(model[static_cast<size_t>(first + row)]) + (row == link.ActiveRecord() ? "*" : "");
      ASSERT_EQ(link.Window(), window);
    }
    // After all steps the stored IDs and names must match the model in order.
    EXPECT_EQ(Ids(*dataSet), model);
    EXPECT_EQ(dataSet->Column(1), names);
  }
}

TEST(DataSet, EditPostAndDeleteActOnTheActiveBufferNotTheLastRecordRead) {
  TLinkedNames linked(5, 4);
  auto& dataSet = linked.DataSet;
  dataSet->Open();
  // Filling the window left the cursor below on record 4; the active record is 1.
  EXPECT_EQ(dataSet->Position(), 3);
  EXPECT_EQ(dataSet->RecNo(), 1);
  // Edit and Post change the active record 1, not record 4 that filling the window read last.
  dataSet->Edit();
  dataSet->FieldByName("Name")->SetAsString("first");
  dataSet->Post();
  EXPECT_EQ(dataSet->Column(1), (std::vector<std::string>{"first", "r2", "r3", "r4", "r5"}));
  dataSet->Next();
  dataSet->Delete();
  // Delete also acts on the active record, 2 after the Next, and 3 becomes active.
  EXPECT_EQ(dataSet->Column(0), (std::vector<std::string>{"1", "3", "4", "5"}));
  EXPECT_EQ(ActiveId(*dataSet), 3);
}

TEST(DataSet, CancelRestoresTheRecordAndCloseDiscardsAnEdit) {
  auto dataSet = MakeNames(3);
  dataSet->Open();
  dataSet->Next();
  dataSet->Edit();
  EXPECT_EQ(dataSet->State(), dsEdit);
  dataSet->FieldByName("Name")->SetAsString("changed");
  // The field write sets Modified; Cancel clears it and puts back "r2".
  EXPECT_TRUE(dataSet->Modified());
  dataSet->Cancel();
  EXPECT_EQ(dataSet->State(), dsBrowse);
  EXPECT_EQ(dataSet->FieldByName("Name")->AsString(), "r2");
  dataSet->Insert();
  dataSet->FieldByName("Name")->SetAsString("new");
  // Cancelling an insert drops the new record and returns to the record it stood before.
  dataSet->Cancel();
  EXPECT_EQ(dataSet->FieldByName("Name")->AsString(), "r2");
  dataSet->Edit();
  dataSet->FieldByName("Name")->SetAsString("lost");
  // Closing while editing discards the change without writing: Writes stays 0.
  dataSet->Close();
  EXPECT_EQ(dataSet->Column(1), (std::vector<std::string>{"r1", "r2", "r3"}));
  EXPECT_EQ(dataSet->Writes, 0);
}

TEST(DataSet, CancelLeavesEditModeEvenWhenTheRecordWasDeletedElsewhere) {
  auto dataSet = MakeNames(3);
  dataSet->Open();
  dataSet->Next();
  dataSet->Edit();
  dataSet->FieldByName("Name")->SetAsString("typed");
  // Erasing the row directly makes the record vanish under the open edit.
  dataSet->Rows.erase(dataSet->Rows.begin() + 1);
  EXPECT_EQ(ErrorOf([&] { dataSet->Post(); }), "M: Record not found");
  // The failed Post keeps edit mode and the typed value, so nothing is lost.
  EXPECT_EQ(dataSet->State(), dsEdit);
  EXPECT_EQ(dataSet->FieldByName("Name")->AsString(), "typed");
  // Cancel still leaves edit mode though the record is gone, and the dataset shows the two
  // remaining rows.
  dataSet->Cancel();
  EXPECT_EQ(dataSet->State(), dsBrowse);
  EXPECT_EQ(dataSet->Column(1), (std::vector<std::string>{"r1", "r3"}));

  // A new record whose successor vanished: cancelling goes back to the start.
  dataSet->Last();
  dataSet->Insert();
  // Removes r3, the record the insert stands before, from under the open insert.
  dataSet->Rows.pop_back();
  dataSet->Cancel();
  EXPECT_EQ(dataSet->State(), dsBrowse);
  EXPECT_EQ(ActiveId(*dataSet), 1);
  EXPECT_EQ(dataSet->RecordCount(), 1);
}

TEST(DataSet, MovingWhileEditingPostsAModifiedRecordAndCancelsAnUntouchedOne) {
  auto dataSet = MakeNames(3);
  dataSet->Open();
  // Edit then Next on an untouched record cancels: Writes stays 0.
  dataSet->Edit();
  dataSet->Next();
  EXPECT_EQ(dataSet->Writes, 0);
  dataSet->Edit();
  dataSet->FieldByName("Name")->SetAsString("kept");
  // A changed record is posted when the cursor moves away.
  dataSet->Next();
  EXPECT_EQ(dataSet->State(), dsBrowse);
  EXPECT_EQ(dataSet->Column(1), (std::vector<std::string>{"r1", "kept", "r3"}));
}

TEST(DataSet, InsertAndAppendOnAnEmptyDataSetAndInRecordsGivenInFieldOrder) {
  auto dataSet = MakeNames(0);
  dataSet->Open();
  dataSet->Insert();
  EXPECT_FALSE(dataSet->IsEmpty());
  // While inserting into an empty dataset there is a current record, but it has no RecNo until it
  // is posted.
  EXPECT_EQ(dataSet->RecNo(), 0);
  dataSet->FieldByName("ID")->SetAsInteger(10);
  dataSet->Post();
  // Values go in field order, ID then Name; missing trailing values leave the fields empty, as for
  // 20 below and for the posted 10.
  dataSet->AppendRecord({int64_t{30}, std::string("thirty")});
  dataSet->First();
  dataSet->InsertRecord({int64_t{5}, std::string("five")});
  EXPECT_EQ(ActiveId(*dataSet), 5);
  dataSet->Last();
  // InsertRecord on the last record, 30, puts 20 before it.
  dataSet->InsertRecord({int64_t{20}});
  EXPECT_EQ(Ids(*dataSet), (std::vector<int>{5, 10, 20, 30}));
  EXPECT_EQ(dataSet->Column(1), (std::vector<std::string>{"five", "", "", "thirty"}));

  // A value the fields refuse, or one value too many, leaves nothing behind.
  struct Case {
    std::vector<TValue> values;
    const char* error;
  } cases[] = {
      {{std::string("x")}, "'x' is not a valid integer value for field 'ID'"},
      {{int64_t{1}, std::string("a"), std::string("b")}, "M: 3 values given for 2 fields"},
  };
  // Either failure raises before anything is stored: the dataset stays in browse mode with four
  // records.
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { dataSet->AppendRecord(c.values); }), c.error);
    EXPECT_EQ(dataSet->State(), dsBrowse);
    EXPECT_EQ(dataSet->RecordCount(), 4);
  }
}

TEST(DataSet, OnNewRecordFillsTheNewBufferWithoutMarkingItModified) {
  auto dataSet = MakeNames(1);
  dataSet->OnNewRecord = [](TDataSet* d) { d->FieldByName("Name")->SetAsString("default"); };
  dataSet->Open();
  dataSet->Append();
  EXPECT_EQ(dataSet->FieldByName("Name")->AsString(), "default");
  // Values set in OnNewRecord do not count as modifications.
  EXPECT_FALSE(dataSet->Modified());
  // Unmodified: leaving the record cancels it.
  dataSet->First();
  // Leaving the unmodified new record cancels it, so there is still one record.
  EXPECT_EQ(dataSet->RecordCount(), 1);
}

TEST(DataSet, BookmarksReturnToTheRecordAndReportOneThatIsGone) {
  auto dataSet = MakeNames(5);
  dataSet->Open();
  // An empty bookmark names no record.
  EXPECT_EQ(ErrorOf([&] { dataSet->GotoBookmark(TBookmark()); }), "M: Bookmark not found");
  dataSet->SetRecNo(3);
  const TBookmark mark = dataSet->GetBookmark();
  EXPECT_FALSE(mark.Empty());
  EXPECT_TRUE(dataSet->BookmarkValid(mark));
  dataSet->Last();
  // GotoBookmark returns from the last record to record 3.
  dataSet->GotoBookmark(mark);
  EXPECT_EQ(ActiveId(*dataSet), 3);
  dataSet->Delete();
  EXPECT_FALSE(dataSet->BookmarkValid(mark));
  // Once record 3 is deleted its bookmark is invalid, and the failed jump leaves the active record
  // at 4, where the delete moved it.
  EXPECT_EQ(ErrorOf([&] { dataSet->GotoBookmark(mark); }), "M: Bookmark not found");
  EXPECT_EQ(ActiveId(*dataSet), 4);
  dataSet->Append();
  // A record not yet posted has no bookmark, nor has an empty dataset.
  EXPECT_TRUE(dataSet->GetBookmark().Empty());
  dataSet->Cancel();
  auto empty = MakeNames(0);
  empty->Open();
  EXPECT_TRUE(empty->GetBookmark().Empty());
}

TEST(DataSet, EventsOfATypicalSessionComeInOrder) {
  auto dataSet = MakeNames(3);
  std::vector<std::string> log;
  // Builds a handler that appends the given literal to log.
  auto record = [&log](const char* name) { return [&log, name](TDataSet*) { log.push_back(name); }; };
  dataSet->BeforeOpen = record("BeforeOpen");
  dataSet->AfterOpen = record("AfterOpen");
  dataSet->BeforeClose = record("BeforeClose");
  dataSet->AfterClose = record("AfterClose");
  dataSet->BeforeInsert = record("BeforeInsert");
  dataSet->AfterInsert = record("AfterInsert");
  dataSet->BeforeEdit = record("BeforeEdit");
  dataSet->AfterEdit = record("AfterEdit");
  dataSet->BeforePost = record("BeforePost");
  dataSet->AfterPost = record("AfterPost");
  dataSet->BeforeCancel = record("BeforeCancel");
  dataSet->AfterCancel = record("AfterCancel");
  dataSet->BeforeDelete = record("BeforeDelete");
  dataSet->AfterDelete = record("AfterDelete");
  dataSet->BeforeScroll = record("BeforeScroll");
  dataSet->AfterScroll = record("AfterScroll");
  dataSet->BeforeRefresh = record("BeforeRefresh");
  dataSet->AfterRefresh = record("AfterRefresh");
  dataSet->OnNewRecord = record("OnNewRecord");

  dataSet->Open();
  dataSet->Next();
  dataSet->Edit();
  dataSet->FieldByName("Name")->SetAsString("x");
  dataSet->Post();
  dataSet->Insert();
  dataSet->Cancel();
  dataSet->Delete();
  dataSet->Refresh();
  dataSet->Close();
  // Open, Insert, Cancel and Refresh fire no scroll events; Next does, and Delete fires
  // BeforeScroll before AfterDelete and AfterScroll after it; OnNewRecord comes between
  // BeforeInsert and AfterInsert.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "BeforeOpen", "AfterOpen", "BeforeScroll", "AfterScroll", "BeforeEdit", "AfterEdit",
                     "BeforePost", "AfterPost", "BeforeInsert", "OnNewRecord", "AfterInsert", "BeforeCancel",
                     "AfterCancel", "BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll", "BeforeRefresh",
                     "AfterRefresh", "BeforeClose", "AfterClose"}));
}

TEST(DataSet, ErrorEventsChooseBetweenFailAbortAndRetry) {
  // Each case fails the write a number of times and picks one action in OnPostError: daFail raises
  // the write's error, daAbort raises "Operation aborted", and daRetry posts again until the third
  // write succeeds.
  struct Case {
    TDataAction action;
    int failures;  // writes that fail before one succeeds
    const char* error;
    TDataSetState state;
    int rows;
  } cases[] = {
      {daFail, 1, "Key violation", dsInsert, 3},
      {daAbort, 1, "Operation aborted", dsInsert, 3},
      {daRetry, 2, "", dsBrowse, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    auto dataSet = MakeNames(3);
    int failures = c.failures;
    int errorCalls = 0;
    // Throws while failures remain, then lets every later write through.
    dataSet->BeforeWrite = [&] {
      if (failures-- > 0) throw EDatabaseError("Key violation");
    };
    dataSet->OnPostError = [&](TDataSet*, const EDatabaseError& error, TDataAction& action) {
      EXPECT_STREQ(error.what(), "Key violation");
      ++errorCalls;
      action = c.action;
    };
    dataSet->Open();
    dataSet->Append();
    dataSet->FieldByName("Name")->SetAsString("typed");
    EXPECT_EQ(ErrorOf([&] { dataSet->Post(); }), c.error);
    // OnPostError runs once per failed write: once for fail and abort, twice for retry.
    EXPECT_EQ(errorCalls, c.failures);
    EXPECT_EQ(dataSet->State(), c.state);
    EXPECT_EQ(static_cast<int>(dataSet->Rows.size()), c.rows);
    // Nothing typed is lost: a failed post keeps the buffer, and the next post can succeed.
    EXPECT_EQ(dataSet->FieldByName("Name")->AsString(), "typed");
    // The single failure is spent, so a second Post stores the typed record.
    if (c.state == dsInsert) {
      dataSet->Post();
      EXPECT_EQ(dataSet->Column(1).back(), "typed");
    }
  }
}

TEST(DataSet, DeleteAndEditErrorEventsSeeTheFailure) {
  auto dataSet = MakeNames(2);
  dataSet->Open();
  int failures = 1;
  // The first write fails; with daRetry the delete is tried again and succeeds, leaving only
  // record 2.
  dataSet->BeforeWrite = [&] {
    if (failures-- > 0) throw EDatabaseError("Locked");
  };
  int deleteErrors = 0;
  dataSet->OnDeleteError = [&](TDataSet*, const EDatabaseError&, TDataAction& action) {
    ++deleteErrors;
    action = daRetry;
  };
  dataSet->Delete();
  EXPECT_EQ(deleteErrors, 1);
  EXPECT_EQ(dataSet->Column(0), std::vector<std::string>{"2"});


  // Edit: a record lock that fails once; abort leaves browse mode silently, retry edits.
  for (TDataAction action : {daAbort, daRetry}) {
    auto editing = MakeNames(1);
    editing->Open();
    int locks = 1;
    // The record lock fails only the first time Edit takes it.
    editing->LockRecord = [&] {
      if (locks-- > 0) throw EDatabaseError("Record locked");
    };
    editing->OnEditError = [&](TDataSet*, const EDatabaseError&, TDataAction& chosen) { chosen = action; };
    // Abort raises "Operation aborted" and stays in browse mode; retry takes the lock again and
    // enters edit mode without error.
    EXPECT_EQ(ErrorOf([&] { editing->Edit(); }), action == daAbort ? "Operation aborted" : "");
    EXPECT_EQ(editing->State(), action == daAbort ? dsBrowse : dsEdit);
  }
}

TEST(DataSet, CalculatedFieldsAreComputedPerRecordAndNeverWritten) {
  auto dataSet = MakeNames(3);
  dataSet->AddField(std::make_unique<TIntegerField>("ID"));
  dataSet->AddField(std::make_unique<TStringField>("Name", 20));
  // Fields added before Open are persistent; Label is calculated.
  TField* label = dataSet->AddField(std::make_unique<TStringField>("Label", 30, fkCalculated));
  int calls = 0;
  dataSet->OnCalcFields = [&](TDataSet* d) {
    ++calls;
    // Record 2 keeps its label null.
    if (d->FieldByName("ID")->AsInteger() != 2) d->FieldByName("Label")->SetAsString(d->FieldByName("Name")->AsString() + "!");
  };
  dataSet->Open();
  EXPECT_FALSE(dataSet->DefaultFields());
  // A calculated field has no stored column, so its FieldNo is 0.
  EXPECT_EQ(label->FieldNo(), 0);
  EXPECT_EQ(label->AsString(), "r1!");
  EXPECT_FALSE(label->IsNull());
  EXPECT_FALSE(dataSet->FieldByName("Name")->IsNull());
  dataSet->Next();
  // The handler leaves record 2's label unset, so it reads null and as an empty string.
  EXPECT_TRUE(label->IsNull());
  EXPECT_EQ(label->AsString(), "");
  dataSet->Next();
  dataSet->Edit();
  dataSet->FieldByName("Name")->SetAsString("three");
  // Writing Name in edit mode recalculates Label at once.
  EXPECT_EQ(label->AsString(), "three!");
  EXPECT_EQ(ErrorOf([&] { dataSet->FieldByName("Name")->Clear(); }), "");
  EXPECT_EQ(dataSet->FieldByName("Name")->AsString(), "three");
  dataSet->Post();
  // The stored row still has two values: the calculated Label is never written.
  EXPECT_EQ(dataSet->Rows.back().Values.size(), 2u);
  EXPECT_EQ(dataSet->Column(1).back(), "three");
  // The handler runs for each record read and again after field changes, so more than three times.
  EXPECT_GT(calls, 3);
  // Outside edit mode a calculated field is written only while it is being calculated.
  EXPECT_EQ(ErrorOf([&] { label->SetAsString("x"); }), "M: Dataset not in edit or insert mode");
  dataSet->Close();
  // Persistent fields stay after closing.
  EXPECT_EQ(dataSet->FieldCount(), 3);
}

// Each misuse is tried inside OnCalcFields during Refresh and must fail with the busy message,
// leaving the dataset on record 1 with three records.
TEST(DataSet, CalcFieldsHandlerCannotMoveOrCloseTheDataSet) {
  auto dataSet = MakeNames(3);
  dataSet->AddField(std::make_unique<TIntegerField>("ID"));
  dataSet->AddField(std::make_unique<TIntegerField>("Twice", fkCalculated));
  std::function<void()> misuse;
  std::string error;
  dataSet->OnCalcFields = [&](TDataSet* d) {
    d->FieldByName("Twice")->SetAsInteger(d->FieldByName("ID")->AsInteger() * 2);
    if (misuse) error = ErrorOf(misuse);
  };
  dataSet->Open();
  const std::function<void()> misuses[] = {[&] { dataSet->Next(); }, [&] { dataSet->Close(); },
                                           [&] { dataSet->Delete(); }, [&] { dataSet->Edit(); }};
  for (const auto& action : misuses) {
    misuse = action;
    error.clear();
    dataSet->Refresh();
    misuse = nullptr;
    EXPECT_EQ(error, std::string("M: ") + kSBusy);
  }
  EXPECT_EQ(dataSet->FieldByName("Twice")->AsInteger(), 2);
  EXPECT_EQ(dataSet->RecNo(), 1);
  EXPECT_EQ(dataSet->RecordCount(), 3);
}

TEST(DataSet, PersistentFieldsMayBeASubsetAndMustMatchTheDefinitions) {
  auto subset = MakeNames(2);
  // A persistent field list may name a subset: NAME finds the Name definition despite the case,
  // takes its field number 2 and size 20, and ID gets no field.
  subset->AddField(std::make_unique<TStringField>("NAME"));
  subset->Open();
  EXPECT_EQ(subset->FieldCount(), 1);
  EXPECT_EQ(subset->Fields(0)->FieldNo(), 2);
  EXPECT_EQ(subset->Fields(0)->Size(), 20);
  EXPECT_EQ(subset->Fields(0)->AsString(), "r1");
  EXPECT_EQ(subset->FindField("ID"), nullptr);

  struct Case {
    const char* name;
    std::function<std::unique_ptr<TField>()> make;
    const char* error;
  } cases[] = {
      {"unknown", [] { return std::make_unique<TIntegerField>("Nope"); }, "M: Field 'Nope' not found"},
      {"type", [] { return std::make_unique<TFloatField>("ID"); },
       "M: Type mismatch for field 'ID', expecting: ftFloat actual: ftInteger"},
      {"calculated blob", [] { return std::make_unique<TMemoField>("Notes", fkCalculated); },
       "M: Field 'Notes' cannot be calculated"},
  };
  // Each bad field makes Open fail with its message before AfterOpen fires, and the dataset stays
  // closed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dataSet = MakeNames(1);
    int afterOpen = 0;
    dataSet->AfterOpen = [&](TDataSet*) { ++afterOpen; };
    dataSet->AddField(c.make());
    EXPECT_EQ(ErrorOf([&] { dataSet->Open(); }), c.error);
    EXPECT_FALSE(dataSet->Active());
    EXPECT_EQ(afterOpen, 0);
  }
}

TEST(DataSet, ReadOnlyDataSetRefusesEveryChange) {
  auto dataSet = MakeNames(2);
  dataSet->Open();
  // ReadOnly takes effect while the dataset is already open.
  dataSet->ReadOnly = true;
  EXPECT_FALSE(dataSet->CanModify());
  const std::function<void()> actions[] = {
      [&] { dataSet->Edit(); }, [&] { dataSet->Insert(); }, [&] { dataSet->Append(); },
      [&] { dataSet->Delete(); }, [&] { dataSet->AppendRecord({int64_t{9}}); }};
  for (const auto& action : actions) {
    EXPECT_EQ(ErrorOf(action), "M: Cannot modify a read-only dataset");
    EXPECT_EQ(dataSet->State(), dsBrowse);
  }
  // None of the refused changes reached storage.
  EXPECT_EQ(dataSet->Writes, 0);
}

TEST(DataSet, MisuseRaisesTheFrameworkMessagesWithTheDataSetName) {
  auto dataSet = MakeNames(0);
  struct Case {
    const char* name;
    std::function<void()> action;
    const char* error;
  } closed[] = {
      {"first", [&] { dataSet->First(); }, "M: Cannot perform this operation on a closed dataset"},
      {"edit", [&] { dataSet->Edit(); }, "M: Cannot perform this operation on a closed dataset"},
      {"delete", [&] { dataSet->Delete(); }, "M: Cannot perform this operation on a closed dataset"},
  };
  // A closed dataset refuses navigation and changes, but RecordCount and RecNo simply report 0.
  for (const Case& c : closed) EXPECT_EQ(ErrorOf(c.action), c.error) << c.name;
  EXPECT_EQ(dataSet->RecordCount(), 0);
  EXPECT_EQ(dataSet->RecNo(), 0);
  dataSet->Open();
  // Once open, fields cannot be added, nothing posts outside edit mode, an empty dataset has
  // nothing to delete, and this dataset supports no Locate, Find or filtering.
  const Case open[] = {
      {"add field", [&] { dataSet->AddField(std::make_unique<TIntegerField>("X")); },
       "M: Cannot perform this operation on an open dataset"},
      {"post", [&] { dataSet->Post(); }, "M: Dataset not in edit or insert mode"},
      {"delete", [&] { dataSet->Delete(); }, "M: No records"},
      {"field", [&] { dataSet->FieldByName("Nope"); }, "M: Field 'Nope' not found"},
      {"write", [&] { dataSet->FieldByName("ID")->SetAsInteger(1); }, "M: Dataset not in edit or insert mode"},
      {"locate", [&] { dataSet->Locate("ID", {int64_t{1}}, false, false); }, "M: Operation not supported"},
      {"find", [&] { dataSet->FindNext(); }, "M: Operation not supported"},
      {"filter", [&] { dataSet->SetFiltered(true); }, "M: Operation not supported"},
  };
  for (const Case& c : open) EXPECT_EQ(ErrorOf(c.action), c.error) << c.name;
  // An empty dataset has no current record: its fields report no value.
  EXPECT_TRUE(dataSet->FieldByName("ID")->IsNull());
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 0);
}

TEST(DataSet, FailedOpenLeavesTheDataSetClosed) {
  auto dataSet = MakeNames(1);
  dataSet->FailOpen = true;
  EXPECT_EQ(ErrorOf([&] { dataSet->Open(); }), "M: Table 'Memory' not found");
  // The failed open leaves the dataset closed, so a later Open can succeed.
  EXPECT_FALSE(dataSet->Active());
  dataSet->FailOpen = false;
  dataSet->Open();
  EXPECT_EQ(ActiveId(*dataSet), 1);
  // Without persistent fields Open makes default ones, and Close removes them again.
  EXPECT_TRUE(dataSet->DefaultFields());
  dataSet->Close();
  EXPECT_EQ(dataSet->FieldCount(), 0);

  // Open fails after the cursor opened, and closing it fails too: the first error is the
  // one raised, the second goes to the cursor's handler.
  dataSet->AddField(std::make_unique<TIntegerField>("Nope"));
  dataSet->FailClose = true;
  EXPECT_EQ(ErrorOf([&] { dataSet->Open(); }), "M: Field 'Nope' not found");
  // The close failure goes to the handler, counted here, instead of replacing the open error.
  EXPECT_EQ(dataSet->HandledErrors, 1);
  EXPECT_FALSE(dataSet->Active());
}

TEST(DataSet, RefreshKeepsTheActiveRecordAndReadsItAgain) {
  auto dataSet = MakeNames(4);
  dataSet->Open();
  dataSet->SetRecNo(3);
  // The row is changed directly in storage; Refresh rereads it, so the new value shows while the
  // active record stays 3.
  dataSet->Rows[2].Values[1] = testing::TextValue("outside", 20);
  dataSet->Refresh();
  EXPECT_EQ(dataSet->RecNo(), 3);
  EXPECT_EQ(dataSet->FieldByName("Name")->AsString(), "outside");
}

}  // namespace
}  // namespace davuzi
