// Tests of the table cursor: opening through a session (index choice and its fall-backs,
// failed opens), the record list and position, record numbers, bookmarks, writing records
// with the order hooks, two cursors on one table, persistent field subsets and the setters.
#include "engine/access/TinyTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>

#include "engine/storage/FileFormat.h"
#include "tests/support/CursorFixture.h"
#include "tests/tools/ShellFixture.h"

namespace davuzi {
namespace {

using testing::CreateTestDatabase;
using testing::CursorFixture;
using testing::ErrorOf;

// Adds nothing to CursorFixture. Every test below works through its helpers (Cursor, AddPdf,
// AddNamed, Column, ErrorOf, IntegrityProblems) and through its db_ connection on path_ in dir_.
class TinyTableTest : public CursorFixture {};

// ---- Opening and the choice of index -------------------------------------------------------

TEST_F(TinyTableTest, IndexChoiceFallsBackToPrimaryThenNaturalOrder) {
  // An expectedIndex of -1 means no index is current and the list is in natural order, as the
  // Plain rows show.
  struct Case {
    std::string table;
    std::string indexName;
    int expectedIndex;
    std::vector<std::string> expectedNames;
  };
  {
    // The block fills all three tables in the order Carol, Alice, Bob. That makes insert order and
    // ID order differ from the sorted ByName order, so each row can tell which order it got.
    TTinyTable& pdf = Cursor("PDF");
    for (const char* name : {"Carol", "Alice", "Bob"}) AddPdf(pdf, name);
    TTinyTable& catalog = Cursor("Catalog");
    TTinyTable& plain = Cursor("Plain");
    for (const char* name : {"Carol", "Alice", "Bob"}) {
      AddNamed(catalog, name);
      AddNamed(plain, name);
    }
  }
  // Each row pairs an index name with the index position it must resolve to and the name order
  // that position gives. The positions match the order of IndexDefs checked in the next test.
  const Case cases[] = {
      {"PDF", "", 0, {"Carol", "Alice", "Bob"}},        // the automatic primary index "ID"
      {"PDF", "ByName", 1, {"Alice", "Bob", "Carol"}},
      {"PDF", "BYNAME", 1, {"Alice", "Bob", "Carol"}},  // case ignored
      {"PDF", "NoSuch", 0, {"Carol", "Alice", "Bob"}},  // no error, the primary index
      {"Catalog", "", 0, {"Carol", "Alice", "Bob"}},    // only the automatic primary index
      {"Plain", "", -1, {"Carol", "Alice", "Bob"}},     // no index: natural order
      {"Plain", "NoSuch", -1, {"Carol", "Alice", "Bob"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table + "/" + c.indexName);
    // Cursor opens a further cursor on the same table for each case, so a case never sees an
    // earlier case's index choice.
    TTinyTable& cursor = Cursor(c.table, c.indexName);
    EXPECT_EQ(cursor.CurrentIndex(), c.expectedIndex);
    EXPECT_EQ(Column(cursor, "Name"), c.expectedNames);
  }
}

TEST_F(TinyTableTest, OpenFillsFieldAndIndexDefinitions) {
  TTinyTable& cursor = Cursor("PDF");
  // PDF has six fields: the auto-increment ID first, a 20-byte string at position 2, a size-0
  // field at 4 and a memo at 5.
  ASSERT_EQ(cursor.FieldDefs().Count(), 6);
  EXPECT_EQ(cursor.FieldDefs().Items(0).Name, "ID");
  EXPECT_EQ(cursor.FieldDefs().Items(0).DataType, ftAutoInc);
  EXPECT_EQ(cursor.FieldDefs().Items(2).Size, 20);
  EXPECT_EQ(cursor.FieldDefs().Items(4).Size, 0);
  EXPECT_EQ(cursor.FieldDefs().Items(5).DataType, ftMemo);
  // The automatic primary index on ID is at position 0 and the Name index at 1. These are the
  // values CurrentIndex reports in the index tests.
  ASSERT_EQ(cursor.IndexDefs().Count(), 2);
  EXPECT_EQ(cursor.IndexDefs().Items(0).Name, "ID");
  EXPECT_EQ(cursor.IndexDefs().Items(0).Fields, "ID");
  EXPECT_TRUE(cursor.IndexDefs().Items(0).Options.Contains(tiPrimary));
  EXPECT_EQ(cursor.IndexDefs().Items(1).Fields, "Name");
  EXPECT_EQ(cursor.FieldCount(), 6);
  EXPECT_TRUE(cursor.IsEmpty());
  cursor.Close();
  EXPECT_EQ(cursor.FieldCount(), 0);  // made on open, gone on close
}

TEST_F(TinyTableTest, FailedOpenReleasesTheTemporaryConnection) {
  // The cursor names the file itself, so its session makes a Temporary connection for it.
  const std::string encrypted = dir_.File("secret.plk");
  // The file is created with the password "right", so the second and third rows must fail at the
  // login step.
  ASSERT_TRUE(CreateTestDatabase(encrypted, "right"));
  struct Case {
    std::string file;
    std::string table;
    std::vector<std::string> sessionPasswords;
    std::string expected;
  };
  const Case cases[] = {
      {path_, "NoSuch", {}, "Table 'NoSuch' not found"},
      {encrypted, "PDF", {"wrong"}, "Access denied"},
      {encrypted, "PDF", {}, "Operation aborted"},  // no dialog installed: as if cancelled
  };
  // The fixture's connection is closed so that, during Open, the only connection for the file is
  // the one the session makes. The FindDatabase check then expects that connection to be gone.
  db_->Close();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The session's stored passwords are set for each case. An empty list with no login dialog
    // installed ends as a cancel. The list is cleared at the end so later tests do not inherit
    // "wrong".
    Sessions().DefaultSession()->Passwords() = c.sessionPasswords;
    TTinyTable cursor;
    cursor.SetDatabaseName(c.file);
    cursor.SetTableName(c.table);
    // ErrorOf runs the lambda and yields the text of what it raised, and the whole message is
    // compared.
    EXPECT_EQ(ErrorOf([&] { cursor.Open(); }), c.expected);
    EXPECT_FALSE(cursor.Active());
    // After a failed Open the cursor holds no connection and the session lists none for the file,
    // so nothing carries over into the next case.
    EXPECT_EQ(cursor.Database(), nullptr);
    EXPECT_EQ(Sessions().DefaultSession()->FindDatabase(c.file), nullptr);
    // The cursor is usable afterwards.
    cursor.SetTableName("PDF");
    // Only the unencrypted file is reopened. The encrypted rows would fail again with the same
    // passwords.
    if (c.file == path_) {
      cursor.Open();
      EXPECT_TRUE(cursor.Active());
    }
  }
  Sessions().DefaultSession()->Passwords().clear();
}

TEST_F(TinyTableTest, APasswordDialogCancelledOrWrongClosesAndReleasesTheCursor) {
  const std::string encrypted = dir_.File("secret.plk");
  ASSERT_TRUE(CreateTestDatabase(encrypted, "right"));
  struct Case {
    const char* what;
    bool ok;               // the dialog's answer
    std::string password;  // entered when ok
    std::string expected;
  };
  const Case cases[] = {
      {"cancelled", false, "", "Operation aborted"},
      {"wrong", true, "wrong", "Access denied"},
  };
  db_->Close();
  TTinySession* session = Sessions().DefaultSession();
  // The baseline is taken after the fixture's connection is closed. Each case must bring the
  // session back to this count.
  const int connections = session->DatabaseCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int asked = 0;
    // The login proc counts its calls and answers with the case's password. Returning false stands
    // for the user cancelling.
    SetLoginDialogProc([&](const std::string&, std::string& password) {
      ++asked;
      password = c.password;
      return c.ok;
    });
    TTinyTable cursor;
    cursor.SetDatabaseName(encrypted);
    cursor.SetTableName("PDF");
    bool aborted = false;
    std::string error;
    // EAbort is caught first, so a cancel is told apart from every other error the open can raise.
    try {
      cursor.Open();
    } catch (const EAbort& e) {
      aborted = true;
      error = e.what();
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(aborted, !c.ok);  // a cancel is the silent abort, a refusal a real error
    EXPECT_EQ(error, c.expected);
    // The dialog is asked exactly once per open: a wrong password is not retried.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(cursor.Active());
    EXPECT_EQ(cursor.Database(), nullptr);
    EXPECT_EQ(cursor.FieldCount(), 0);
    EXPECT_EQ(session->FindDatabase(encrypted), nullptr);
    EXPECT_EQ(session->DatabaseCount(), connections);
  }
  // With the right password the same file opens.
  SetLoginDialogProc([](const std::string&, std::string& password) {
    password = "right";
    return true;
  });
  TTinyTable cursor;
  cursor.SetDatabaseName(encrypted);
  // A table that does not exist fails only after the login passed. The table error, rather than a
  // login error, shows the right password was taken, and the count check shows the connection was
  // still released.
  cursor.SetTableName("Nothing");
  EXPECT_EQ(ErrorOf([&] { cursor.Open(); }), "Table 'Nothing' not found");
  EXPECT_EQ(session->DatabaseCount(), connections);
}

TEST_F(TinyTableTest, OpeningADamagedTableFailsAndReleasesTheTemporaryConnection) {
  int32_t recordItem = 0;
  {
    TTinyTable& cursor = Cursor("PDF");
    for (const char* name : {"A", "B"}) AddPdf(cursor, name);
    // The patch position is the first record-table chunk's offset plus kChunkItems plus
    // kRecordItemSize. It is read while the table is open, because the offsets come from the
    // cursor's TableIO.
    recordItem = cursor.TableIO()->RecTabChunkOffsets()[0] + kChunkItems + kRecordItemSize;
    cursor.Close();
  }
  // The connection is closed before the file is read and rewritten as raw bytes, so the reopen
  // below reads the patched file.
  db_->Close();
  std::vector<uint8_t> bytes = testing::ReadFileBytes(path_);
  PutInt32(bytes.data() + recordItem, 0x7FFFFF00);  // the second record's block outside the file
  testing::WriteFileBytes(path_, bytes);
  TTinyTable cursor;
  cursor.SetDatabaseName(path_);
  cursor.SetTableName("PDF");
  const std::string error = ErrorOf([&] { cursor.Open(); });
  // Only the word "damaged" is required in the message, not its full text.
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  EXPECT_FALSE(cursor.Active());
  EXPECT_EQ(Sessions().DefaultSession()->FindDatabase(path_), nullptr);
}

TEST_F(TinyTableTest, ClosingReturnsATemporaryConnection) {
  db_->Close();
  TTinyTable cursor;
  cursor.SetDatabaseName(path_);
  cursor.SetTableName("PDF");
  cursor.Open();
  TTinyDatabase* temporary = Sessions().DefaultSession()->FindDatabase(path_);
  ASSERT_NE(temporary, nullptr);
  EXPECT_TRUE(temporary->Temporary());
  // The temporary connection counts this cursor as its only dataset. Closing the cursor is what
  // removes the connection from the session.
  EXPECT_EQ(temporary->GetDataSetCount(), 1);
  cursor.Close();
  EXPECT_EQ(Sessions().DefaultSession()->FindDatabase(path_), nullptr);
}

TEST_F(TinyTableTest, DisconnectingClosesEveryCursor) {
  TTinyTable& first = Cursor("PDF");
  TTinyTable& second = Cursor("Plain");
  AddPdf(first, "Alice");
  // Closing the connection closes both cursors on it and leaves it with no datasets.
  db_->Close();
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(db_->GetDataSetCount(), 0);
  // The appended record was written to the file before the disconnect, so it reads back once the
  // cursor opens again.
  first.Open();  // reconnects through the session
  EXPECT_EQ(Column(first, "Name"), std::vector<std::string>{"Alice"});
}

TEST_F(TinyTableTest, OpeningMovesAConnectionLeftInTheDefaultSessionToTheOneItNames) {
  db_->Close();
  db_->SetSessionName("Work");  // no such session yet: the connection stays in the default one
  ASSERT_EQ(db_->Session(), Sessions().DefaultSession());
  // The session is made after the connection took the name "Work". Opening the cursor in that
  // session is what moves db_ into it.
  auto* work = new TTinySession();  // owned by the session list
  work->SetSessionName("Work");
  TTinyTable cursor;
  cursor.SetSessionName("Work");
  cursor.SetDatabaseName("PDFDB");
  cursor.SetTableName("PDF");
  cursor.Open();
  EXPECT_EQ(db_->Session(), work);
  EXPECT_EQ(cursor.Database(), db_.get());
  cursor.Close();
  // An unknown session name is only reported when Open resolves it, not when it is set.
  cursor.SetSessionName("NoSuch");
  EXPECT_EQ(ErrorOf([&] { cursor.Open(); }), "Invalid session name NoSuch");
}

TEST_F(TinyTableTest, MediumTypeGoesToTheNamedConnection) {
  db_->Close();
  // A false third argument leaves the cursor closed, as the Open calls after it show. A setting
  // made while closed goes through to the named connection.
  TTinyTable& cursor = Cursor("PDF", "", false);
  cursor.SetMediumType(mtMemory);
  EXPECT_EQ(db_->MediumType(), mtMemory);
  cursor.SetMediumType(mtDisk);
  cursor.Open();
  EXPECT_EQ(ErrorOf([&] { cursor.SetMediumType(mtMemory); }), "Cannot perform this operation on an open dataset");
}

// ---- Position, record numbers, bookmarks ---------------------------------------------------

TEST_F(TinyTableTest, RecNoOfEmptyCursorAndOutOfRangeValues) {
  TTinyTable& cursor = Cursor("PDF");
  // An empty cursor reports record number 0.
  EXPECT_EQ(cursor.RecNo(), 0);
  for (const char* name : {"A", "B", "C"}) AddPdf(cursor, name);
  cursor.First();
  EXPECT_EQ(cursor.RecNo(), 1);
  cursor.SetRecNo(2);
  // Each of these is below 1 or past the count of 3, and each leaves the cursor on B at record 2.
  for (int32_t ignored : {-1, 0, 4, 100}) {
    cursor.SetRecNo(ignored);
    EXPECT_EQ(cursor.RecNo(), 2) << ignored;
    EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "B");
  }
  cursor.SetRecNo(3);
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "C");
}

TEST_F(TinyTableTest, SetRecNoOutsideTheListOrOnTheCurrentRecordIsIgnored) {
  struct Case {
    std::vector<const char*> names;
    int32_t start;  // RecNo before; 0 for an empty table
  };
  // The three cases start in the middle (2), on the last record (3) and on an empty table (0).
  const Case cases[] = {{{"A", "B", "C"}, 2}, {{"A", "B", "C"}, 3}, {{}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.size());
    TTinyTable& cursor = Cursor("Plain");
    // The Plain table is emptied from its end so every case starts from no records. Deleting the
    // last record leaves the new last one current.
    cursor.Last();
    while (!cursor.IsEmpty()) cursor.Delete();
    for (const char* name : c.names) AddNamed(cursor, name);
    if (c.start > 0) cursor.SetRecNo(c.start);
    ASSERT_EQ(cursor.RecNo(), c.start);
    int scrolls = 0;
    // Any real move would fire these hooks. A count of 0 shows that both the out-of-range values
    // and the current record number were ignored without scrolling.
    cursor.BeforeScroll = [&](TDataSet*) { ++scrolls; };
    cursor.AfterScroll = [&](TDataSet*) { ++scrolls; };
    const int32_t count = cursor.RecordCount();
    // INT32_MIN checks the range test for overflow. count + 1 is the first number past the end,
    // and c.start is the record already current.
    for (int32_t value : {INT32_MIN, -1, 0, count + 1, count + 7, c.start}) {
      SCOPED_TRACE(value);
      cursor.SetRecNo(value);
      EXPECT_EQ(cursor.RecNo(), c.start);
      EXPECT_EQ(cursor.State(), dsBrowse);
      if (c.start > 0) {
        // RecNo counts from 1, so record c.start holds names[c.start - 1].
        EXPECT_EQ(cursor.FieldByName("Name")->AsString(), c.names[static_cast<size_t>(c.start - 1)]);
      }
    }
    EXPECT_EQ(scrolls, 0);
    // A value below 1 leaves an edit going; the others finish it first.
    if (c.start > 0) {
      cursor.Edit();
      cursor.SetRecNo(0);
      EXPECT_EQ(cursor.State(), dsEdit);
      cursor.Cancel();
    }
    cursor.Close();
  }
}

TEST_F(TinyTableTest, BookmarkOfARecordGoneRaises) {
  TTinyTable& cursor = Cursor("PDF", "ByName");
  // In ByName order the records are A, B, C, so First lands on A even though it was added second.
  for (const char* name : {"C", "A", "B"}) AddPdf(cursor, name);
  cursor.First();
  const TBookmark a = cursor.GetBookmark();
  cursor.Last();
  cursor.GotoBookmark(a);
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "A");
  EXPECT_TRUE(cursor.BookmarkValid(a));
  // The record deleted is A itself, the one the bookmark points to.
  cursor.Delete();
  EXPECT_FALSE(cursor.BookmarkValid(a));
  EXPECT_EQ(ErrorOf([&] { cursor.GotoBookmark(a); }), "Bookmark not found");
}

// ---- Writing -------------------------------------------------------------------------------

TEST_F(TinyTableTest, NaturalOrderInsertGoesToTheEnd) {
  TTinyTable& cursor = Cursor("Plain");
  for (const char* name : {"A", "B", "C"}) AddNamed(cursor, name);
  cursor.First();
  // Insert is called on the first record, yet in natural order Post puts the record at the end, at
  // record number 4.
  cursor.Insert();
  cursor.FieldByName("Name")->SetAsString("New");
  cursor.Post();
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "New");
  EXPECT_EQ(cursor.RecNo(), 4);
  EXPECT_EQ(Column(cursor, "Name"), (std::vector<std::string>{"A", "B", "C", "New"}));
}

TEST_F(TinyTableTest, PostKeepsTheListInIndexOrder) {
  TTinyTable& cursor = Cursor("PDF", "ByName");
  for (const char* name : {"Mia", "Bea", "Tom"}) AddPdf(cursor, name);
  // Sorted, the three names are Bea, Mia, Tom. Tom, posted last, is current at 3.
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "Tom");
  EXPECT_EQ(cursor.RecNo(), 3);
  // Ann sorts before Bea, so the new current record moves to position 1.
  AddPdf(cursor, "Ann");
  EXPECT_EQ(cursor.RecNo(), 1);  // the new record is current, at its key position
  // The list is now Ann, Bea, Mia, Tom, so position 2 is Bea.
  cursor.SetRecNo(2);            // Bea
  cursor.Edit();
  cursor.FieldByName("Name")->SetAsString("Zoe");
  // Renamed to Zoe, the record moves past Tom to the end, and the cursor follows it to 4.
  cursor.Post();
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "Zoe");
  EXPECT_EQ(cursor.RecNo(), 4);
  EXPECT_EQ(Column(cursor, "Name"), (std::vector<std::string>{"Ann", "Mia", "Tom", "Zoe"}));
  // IntegrityProblems yields the text of any problems found in the file; an empty string means
  // none were found.
  EXPECT_EQ(IntegrityProblems(), "");
}

TEST_F(TinyTableTest, DeletingTheLastRecordLeavesTheNewLastCurrent) {
  TTinyTable& cursor = Cursor("PDF");
  for (const char* name : {"A", "B", "C"}) AddPdf(cursor, name);
  cursor.Last();
  cursor.Delete();
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "B");
  EXPECT_EQ(cursor.RecNo(), 2);
  cursor.Delete();
  cursor.Delete();
  EXPECT_TRUE(cursor.IsEmpty());
  EXPECT_EQ(cursor.RecNo(), 0);
  // Delete on an empty cursor raises instead of doing nothing.
  EXPECT_EQ(ErrorOf([&] { cursor.Delete(); }), "No records");
}

TEST_F(TinyTableTest, ValuesRoundTripThroughTheFile) {
  TTinyTable& cursor = Cursor("PDF");
  cursor.Append();
  cursor.FieldByName("FolderID")->SetAsInteger(7);
  // In UTF-8, Ü and ï take two bytes each, so these 33 characters are 35 bytes. The first 18
  // characters, up to and including the space after "that", fill exactly 20 bytes.
  cursor.FieldByName("Name")->SetAsString("Ünïcode name that is far too long");
  cursor.FieldByName("datetime")->SetAsDateTime(45000.5);
  cursor.FieldByName("Note")->SetAsString("a note");
  cursor.Post();
  // Closing and reopening makes the checks read the record back from the file. The cursor then
  // stands on its only record.
  cursor.Close();
  cursor.Open();
  // The auto-increment field gave the first record ID 1 without the test setting it.
  EXPECT_EQ(cursor.FieldByName("ID")->AsInteger(), 1);
  EXPECT_EQ(cursor.FieldByName("FolderID")->AsInteger(), 7);
  EXPECT_EQ(cursor.FieldByName("Name")->AsString().size(), 20u);  // cut to 20 bytes, whole characters
  EXPECT_EQ(cursor.FieldByName("datetime")->AsDateTime(), 45000.5);
  EXPECT_EQ(cursor.FieldByName("Note")->AsString(), "a note");
  EXPECT_FALSE(cursor.FieldByName("Path")->IsNull());  // data fields always have a value
}

TEST_F(TinyTableTest, ReadOnlyOnAnOpenCursorRefusesTheNextChange) {
  TTinyTable& cursor = Cursor("PDF");
  AddPdf(cursor, "A");
  cursor.SetReadOnly(true);
  EXPECT_FALSE(cursor.CanModify());
  // Each of TDataSet's four change methods is called through a member pointer. Each must raise and
  // leave the cursor browsing.
  for (auto change : {&TDataSet::Edit, &TDataSet::Insert, &TDataSet::Append, &TDataSet::Delete})
    EXPECT_EQ(ErrorOf([&] { (cursor.*change)(); }), "Cannot modify a read-only dataset");
  EXPECT_EQ(cursor.State(), dsBrowse);
  cursor.SetReadOnly(false);
  cursor.Edit();
  EXPECT_EQ(cursor.State(), dsEdit);
}

// ---- Setters -------------------------------------------------------------------------------

TEST_F(TinyTableTest, IndexChangeWhileOpenReloadsAndGoesToTheFirstRecord) {
  TTinyTable& cursor = Cursor("PDF");
  for (const char* name : {"C", "A", "B"}) AddPdf(cursor, name);
  // Switching index while open reloads the list in ByName order and moves to its first record, A.
  cursor.SetIndexName("ByName");
  EXPECT_EQ(cursor.CurrentIndex(), 1);
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "A");
  EXPECT_EQ(cursor.RecNo(), 1);
  EXPECT_EQ(Column(cursor, "Name"), (std::vector<std::string>{"A", "B", "C"}));
  // An empty index name selects the primary index again, whose ID order is the insert order C, A,
  // B.
  cursor.SetIndexName("");
  EXPECT_EQ(cursor.CurrentIndex(), 0);
  EXPECT_EQ(Column(cursor, "Name"), (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(TinyTableTest, IndexChangeFinishesAnEditFirst) {
  TTinyTable& cursor = Cursor("PDF");
  AddPdf(cursor, "A");
  cursor.Edit();
  cursor.FieldByName("Name")->SetAsString("Z");
  // The pending edit is posted, not cancelled: the state is browse and the new value Z is kept.
  cursor.SetIndexName("ByName");
  EXPECT_EQ(cursor.State(), dsBrowse);
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "Z");
}

TEST_F(TinyTableTest, NameSettersFollowTheOpenState) {
  TTinyTable& cursor = Cursor("PDF", "ByName", false);
  // The cursor was made with table PDF and index ByName but left closed.
  cursor.SetDatabaseName("PDFDB");  // unchanged name still clears both
  EXPECT_EQ(cursor.TableName(), "");
  EXPECT_EQ(cursor.IndexName(), "");
  cursor.SetTableName("PDF");
  cursor.Open();
  EXPECT_EQ(ErrorOf([&] { cursor.SetTableName("Plain"); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(ErrorOf([&] { cursor.SetDatabaseName("Other"); }), "Cannot perform this operation on an open dataset");
  EXPECT_EQ(ErrorOf([&] { cursor.SetSessionName("Other"); }), "Cannot perform this operation on an open dataset");
  // Setting the same table name on an open cursor is accepted, unlike a different one.
  cursor.SetTableName("PDF");  // unchanged: allowed
  EXPECT_EQ(cursor.TableName(), "PDF");
}

// ---- Two cursors on one table --------------------------------------------------------------

TEST_F(TinyTableTest, ChangingARecordAnotherCursorDeletedRaisesAndWritesNothing) {
  // mine lists in ByName order and other in ID order. other is the one that deletes the record
  // mine still lists.
  TTinyTable& mine = Cursor("PDF", "ByName");
  TTinyTable& other = Cursor("PDF");
  for (const char* name : {"A", "C"}) AddPdf(mine, name);
  struct Case {
    const char* what;
    bool editFirst;  // the edit started before the other cursor deleted the record
    std::function<void()> change;
  };
  const Case cases[] = {
      {"edit", false, [&] { mine.Edit(); }},
      {"post", true, [&] {
         mine.FieldByName("Name")->SetAsString("X");
         mine.Post();
       }},
      {"delete", false, [&] { mine.Delete(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case adds a fresh B to mine, so there is always a record for the other cursor to
    // delete.
    AddPdf(mine, "B");
    const TBookmark b = mine.GetBookmark();
    if (c.editFirst) mine.Edit();
    // other refreshes to learn of B before it goes to B by a bookmark taken from mine.
    other.Refresh();
    other.GotoBookmark(b);
    other.Delete();
    EXPECT_EQ(ErrorOf(c.change), "Record not found");
    // The failed change leaves mine's list as it was: three entries, B's stale one included.
    EXPECT_EQ(mine.RecordList().size(), 3u);
    // Cancel brings the edit and post cases back to browse. In the delete case the cursor is
    // already browsing.
    mine.Cancel();
    EXPECT_EQ(mine.State(), dsBrowse);
    // After the refresh B is gone and A and C are unchanged, so the failed change wrote nothing.
    mine.Refresh();
    EXPECT_EQ(Column(mine, "Name"), (std::vector<std::string>{"A", "C"}));
  }
  EXPECT_EQ(IntegrityProblems(), "");
}

TEST_F(TinyTableTest, AppendAfterAnotherCursorAppendedLandsInKeyOrder) {
  TTinyTable& mine = Cursor("PDF", "ByName");
  TTinyTable& other = Cursor("PDF", "ByName");
  // mine lists B and D. other then learns of them by refreshing and adds A and C, which mine never
  // loads.
  for (const char* name : {"B", "D"}) AddPdf(mine, name);
  other.Refresh();
  AddPdf(other, "A");  // mine does not know A
  AddPdf(other, "C");
  // E is placed by key among the entries mine has, after D, and becomes current.
  AddPdf(mine, "E");
  EXPECT_EQ(mine.FieldByName("Name")->AsString(), "E");
  // Bb lands between B and D. The A and C that mine does not list play no part in where it goes.
  AddPdf(mine, "Bb");
  EXPECT_EQ(mine.FieldByName("Name")->AsString(), "Bb");
  EXPECT_EQ(Column(mine, "Name"), (std::vector<std::string>{"B", "Bb", "D", "E"}));
  // An edit moves the record by key among the entries this cursor has.
  mine.First();
  // The first record is B. Renamed Da, it moves between D and E within mine's own list.
  mine.Edit();
  mine.FieldByName("Name")->SetAsString("Da");
  mine.Post();
  EXPECT_EQ(Column(mine, "Name"), (std::vector<std::string>{"Bb", "D", "Da", "E"}));
  mine.Refresh();
  // The refresh loads the whole table: mine's four records plus A and C.
  EXPECT_EQ(Column(mine, "Name"), (std::vector<std::string>{"A", "Bb", "C", "D", "Da", "E"}));
  EXPECT_EQ(IntegrityProblems(), "");
}

TEST_F(TinyTableTest, AnotherConnectionsChangesRaiseOrLandInKeyOrder) {
  // A second connection of its own session stands in for another process on the file.
  auto* elsewhere = new TTinySession();  // owned by the session list
  elsewhere->SetSessionName("Elsewhere");
  // The separate connection lives in the Elsewhere session under the same database name and file.
  // The other cursor, opened in that session, resolves PDFDB to it rather than to db_.
  TTinyDatabase otherDb;
  otherDb.SetSessionName("Elsewhere");
  otherDb.SetDatabaseName("PDFDB");
  otherDb.SetFileName(path_);
  TTinyTable& mine = Cursor("PDF", "ByName");
  for (const char* name : {"B", "D", "F"}) AddPdf(mine, name);
  TTinyTable other;
  other.SetSessionName("Elsewhere");
  other.SetDatabaseName("PDFDB");
  other.SetTableName("PDF");
  other.SetIndexName("ByName");
  other.Open();
  // In ByName order other's first record is B, which it deletes before adding C and E.
  other.First();
  other.Delete();      // B
  AddPdf(other, "C");  // unknown to mine
  AddPdf(other, "E");

  mine.First();  // B, gone elsewhere
  // mine still lists B, so the post reaches a record the other connection removed. Only part of
  // the message is checked.
  const std::string error = ErrorOf([&] {
    mine.Edit();
    mine.FieldByName("Name")->SetAsString("X");
    mine.Post();
  });
  EXPECT_NE(error.find("was deleted by another connection"), std::string::npos) << error;
  mine.Cancel();
  // An append through mine still works after the other connection's writes, and Ea becomes
  // current.
  AddPdf(mine, "Ea");
  EXPECT_EQ(mine.FieldByName("Name")->AsString(), "Ea");
  // The list from before the reload still reads every record at its own block, the new one too.
  mine.Last();
  // Walking back from the end gives F, Ea, D: the key order of mine's list B, D, Ea, F.
  EXPECT_EQ(mine.FieldByName("Name")->AsString(), "F");
  mine.Prior();
  EXPECT_EQ(mine.FieldByName("Name")->AsString(), "Ea");
  mine.Prior();
  EXPECT_EQ(mine.FieldByName("Name")->AsString(), "D");
  // After the refresh C and E from the other connection are in and B is gone. Both cursors then
  // agree.
  mine.Refresh();
  EXPECT_EQ(Column(mine, "Name"), (std::vector<std::string>{"C", "D", "E", "Ea", "F"}));
  other.Refresh();
  EXPECT_EQ(Column(other, "Name"), (std::vector<std::string>{"C", "D", "E", "Ea", "F"}));
  other.Close();
  EXPECT_EQ(IntegrityProblems(), "");
}

TEST_F(TinyTableTest, AStaleCursorAfterAnotherProcessChangedTheTable) {
  const std::string shell = testing::ShellPath();
  // The test is skipped when the shell path is empty or the program is absent.
  if (shell.empty() || !std::filesystem::exists(shell)) GTEST_SKIP() << "the folivo-db shell is not built";
  TTinyTable& mine = Cursor("PDF", "ByName");
  for (const char* name : {"B", "D", "F"}) AddPdf(mine, name);  // records 0, 1, 2; IDs 1, 2, 3
  // The shell is another process with its own connection on the file.
  const std::vector<std::vector<std::string>> steps = {
      {"delete", path_, "PDF", "0"},
      {"update", path_, "PDF", "1", R"({"Name":"Dz","FolderID":5})"},
      {"insert", path_, "PDF", R"({"Name":"C","FolderID":1})"},
  };
  // Each step runs the shell as a separate process on path_. A nonzero status stops the test and
  // shows the shell's error output.
  for (const auto& step : steps) {
    const testing::TRun run = testing::RunProgram(shell, step, dir_);
    ASSERT_EQ(run.status, 0) << step[0] << ": " << run.err;
  }
  // mine has not been refreshed, so it still counts three records, B among them.
  ASSERT_EQ(mine.RecordCount(), 3);  // still the old list, B included
  mine.First();
  ASSERT_EQ(mine.FieldByName("ID")->AsInteger(), 1);

  // Either of the two record-gone messages seen in the tests above is accepted here.
  const auto deletedError = [](const std::string& error) {
    return error == "Record not found" || error.find("was deleted by another connection") != std::string::npos;
  };
  // The file bytes are taken before the two failing changes. Comparing them afterwards shows
  // neither change wrote anything.
  const std::vector<uint8_t> before = testing::ReadFileBytes(path_);
  std::string error = ErrorOf([&] {
    mine.Edit();
    mine.FieldByName("Name")->SetAsString("X");
    mine.Post();
  });
  EXPECT_TRUE(deletedError(error)) << error;
  mine.Cancel();
  // After the cancel the cursor is moved back to B, so the delete is tried on the same gone
  // record.
  mine.First();
  error = ErrorOf([&] { mine.Delete(); });
  EXPECT_TRUE(deletedError(error)) << error;
  EXPECT_EQ(testing::ReadFileBytes(path_), before);  // neither wrote anything
  EXPECT_EQ(mine.RecordCount(), 3);

  // In mine's stale list B, D, F, position 2 is D with ID 2. The edit overwrites the other
  // process's Dz and FolderID 5.
  mine.SetRecNo(2);  // D, renamed to Dz elsewhere
  ASSERT_EQ(mine.FieldByName("ID")->AsInteger(), 2);
  mine.Edit();
  mine.FieldByName("Name")->SetAsString("E0");
  mine.FieldByName("FolderID")->SetAsInteger(9);
  mine.Post();
  // AddPdf yields the new record's ID. The other process's insert took 4, so this one gets 5.
  const int32_t appended = AddPdf(mine, "G");
  EXPECT_EQ(appended, 5);  // after the ID the other process gave
  mine.Refresh();
  EXPECT_EQ(mine.RecordCount(), 4);
  EXPECT_EQ(Column(mine, "Name"), (std::vector<std::string>{"C", "E0", "F", "G"}));
  // In ByName order: C has ID 4 from the shell, E0 is the renamed ID 2, F is 3 and G is 5. AddPdf
  // without a folder gives FolderID 1, as F and G show.
  EXPECT_EQ(Column(mine, "ID"), (std::vector<std::string>{"4", "2", "3", "5"}));
  EXPECT_EQ(Column(mine, "FolderID"), (std::vector<std::string>{"1", "9", "1", "1"}));
  EXPECT_EQ(IntegrityProblems(), "");
  // Both the cursor and the connection are closed before the shell's check command reads the file.
  mine.Close();
  db_->Close();
  EXPECT_EQ(testing::RunProgram(shell, {"check", path_}, dir_).out, "No problems found\n");
}

// ---- Persistent field subsets --------------------------------------------------------------

TEST_F(TinyTableTest, FieldsWithoutFieldObjectsKeepTheirValues) {
  TTinyTable& full = Cursor("PDF", "ByName");
  // The third argument becomes FolderID 3 and the fourth the note, as the later checks on the full
  // cursor show.
  AddPdf(full, "Old", 3, "kept note");
  // The closed cursor gets a field object for Name only, before Open, so it reads and writes just
  // that field.
  TTinyTable& subset = Cursor("PDF", "ByName", false);
  subset.AddField(std::make_unique<TStringField>("Name", 20));
  subset.Open();
  subset.Edit();
  // After Open the only record, Old, is current, and it is renamed without the cursor having ID,
  // FolderID or Note objects.
  subset.FieldByName("Name")->SetAsString("Renamed");
  subset.Post();
  subset.Append();  // no ID field object: the key is zero and the counter gives it
  subset.FieldByName("Name")->SetAsString("Added");
  subset.Post();
  // In ByName order Added sorts before Renamed.
  EXPECT_EQ(Column(subset, "Name"), (std::vector<std::string>{"Added", "Renamed"}));
  full.Refresh();
  // The full cursor is in ByName order too, so Last is the renamed record. Its ID, folder and note
  // kept the values written before.
  full.Last();
  EXPECT_EQ(full.FieldByName("Name")->AsString(), "Renamed");
  EXPECT_EQ(full.FieldByName("ID")->AsInteger(), 1);
  EXPECT_EQ(full.FieldByName("FolderID")->AsInteger(), 3);
  EXPECT_EQ(full.FieldByName("Note")->AsString(), "kept note");
  // The record added through the subset got the counter's next ID, 2, and an empty note.
  full.First();
  EXPECT_EQ(full.FieldByName("ID")->AsInteger(), 2);
  EXPECT_EQ(full.FieldByName("Note")->AsString(), "");
  EXPECT_EQ(IntegrityProblems(), "");
}

TEST_F(TinyTableTest, AChangeKeepsAKeyAnotherCursorChangedWhenTheCursorHasNoFieldForIt) {
  TTinyTable& full = Cursor("PDF");
  AddPdf(full, "A");
  TTinyTable& subset = Cursor("PDF", "ByName", false);
  subset.AddField(std::make_unique<TStringField>("Name", 20));
  subset.Open();  // has read ID 1 for its own searches
  full.Edit();
  // The full cursor changes the key the subset cursor read as 1 when it opened.
  full.FieldByName("ID")->SetAsInteger(50);
  full.Post();
  // The subset's post must not write back the ID 1 it read. The checks below find 50 together with
  // the new name.
  subset.Edit();
  subset.FieldByName("Name")->SetAsString("B");
  subset.Post();
  full.Refresh();
  EXPECT_EQ(full.FieldByName("ID")->AsInteger(), 50);
  EXPECT_EQ(full.FieldByName("Name")->AsString(), "B");
  EXPECT_EQ(IntegrityProblems(), "");
}

// ---- A seeded model ------------------------------------------------------------------------

// Random appends, edits, deletes, scrolls and index changes through two cursors; after every
// step each cursor, once refreshed where it may be stale, shows exactly the model's records.
TEST_F(TinyTableTest, TwoCursorsFollowAModel) {
  // A fixed seed makes the 300 steps repeat exactly, and the failure message names the step.
  std::mt19937 random(20260611);
  // A std::map keyed by ID iterates in ID order, which is the primary index's order. For ByName
  // the names are sorted in expected.
  std::map<int32_t, std::string> model;  // ID -> unique name
  // Cursor 0 starts on the primary index and cursor 1 on ByName. Index-change steps toggle either
  // one.
  TTinyTable* cursors[] = {&Cursor("PDF"), &Cursor("PDF", "ByName")};
  int counter = 0;
  auto expected = [&](TTinyTable& cursor) {
    std::vector<std::string> names;
    for (const auto& [id, name] : model) names.push_back(name);
    if (cursor.CurrentIndex() == 1) std::sort(names.begin(), names.end());
    return names;
  };
  for (int step = 0; step < 300; ++step) {
    TTinyTable& cursor = *cursors[random() % 2];
    // The other cursor may have changed the table since this cursor last loaded, so it refreshes
    // first.
    cursor.Refresh();
    // Actions 0 to 3 append, 4 and 5 edit, 6 and 7 delete, 8 scrolls and 9 toggles the index. An
    // empty cursor always appends, so the record-number ranges below are never empty.
    const int action = static_cast<int>(random() % 10);
    // Capitals and zero-padded digits: the collator orders them as their bytes.
    std::string name(1, static_cast<char>('A' + random() % 26));
    // The name is a letter and a five-digit serial. For example, letter K with counter 42 gives
    // K00042. The serial keeps every name unique.
    const std::string serial = std::to_string(++counter);
    name += std::string(5 - serial.size(), '0') + serial;
    if (action < 4 || cursor.IsEmpty()) {
      model[AddPdf(cursor, name)] = name;
      EXPECT_EQ(cursor.FieldByName("Name")->AsString(), name);
    } else if (action < 6) {
      // The value lies in 1 to RecordCount, so the move is always to a real record.
      cursor.SetRecNo(1 + static_cast<int32_t>(random() % static_cast<unsigned>(cursor.RecordCount())));
      cursor.Edit();
      cursor.FieldByName("Name")->SetAsString(name);
      cursor.Post();
      // The ID is read after Post because the edited record stays current at its new key position.
      model[cursor.FieldByName("ID")->AsInteger()] = name;
      EXPECT_EQ(cursor.FieldByName("Name")->AsString(), name);
    } else if (action < 8) {
      cursor.SetRecNo(1 + static_cast<int32_t>(random() % static_cast<unsigned>(cursor.RecordCount())));
      // The model entry is erased before Delete, while the doomed record is still current.
      model.erase(cursor.FieldByName("ID")->AsInteger());
      cursor.Delete();
    } else if (action < 9) {
      // MoveBy from -3 to 3 only moves the cursor. The checks after it require the contents to be
      // unchanged.
      cursor.MoveBy(static_cast<int>(random() % 7) - 3);
    } else {
      // This switches between the primary index ("") and ByName.
      cursor.SetIndexName(cursor.CurrentIndex() == 1 ? "" : "ByName");
    }
    // After every step the cursor's full column must equal the model in that cursor's order, and
    // its count must match.
    ASSERT_EQ(Column(cursor, "Name"), expected(cursor)) << "step " << step;
    ASSERT_EQ(cursor.RecordCount(), static_cast<int32_t>(model.size()));
  }
  EXPECT_EQ(IntegrityProblems(), "");
}

// ---- Key searches, Locate and Lookup --------------------------------------------------------

TEST_F(TinyTableTest, FindKeyOnThePrimaryIndexFindsByIdAndStaysWhenNotFound) {
  TTinyTable& cursor = Cursor("PDF");
  for (const char* name : {"a", "b", "c"}) AddPdf(cursor, name);
  cursor.First();
  // A key that is not found leaves the cursor where it stood, as on b after 9 and on c after 0.
  const struct {
    int64_t id;
    bool found;
    const char* name;  // where the cursor stands afterwards
  } cases[] = {{2, true, "b"}, {9, false, "b"}, {3, true, "c"}, {0, false, "c"}, {1, true, "a"}};
  for (const auto& c : cases) {
    EXPECT_EQ(cursor.FindKey({TValue(c.id)}), c.found) << c.id;
    EXPECT_EQ(cursor.FieldByName("Name")->AsString(), c.name) << c.id;
  }
  // The primary ID index has one key field.
  EXPECT_EQ(cursor.KeyFieldCount(), 1);
  // More values than key fields compare only the key fields.
  EXPECT_TRUE(cursor.FindKey({TValue(int64_t{2}), TValue(std::string("extra"))}));
  // The extra value does not change the key field count.
  EXPECT_EQ(cursor.KeyFieldCount(), 1);
}

TEST_F(TinyTableTest, FindKeyWithoutAnIndexRaisesAndUnderAFilterSeesOnlyShownRecords) {
  TTinyTable& plain = Cursor("Plain");
  AddNamed(plain, "x");
  // The Plain table has no index, so a key search raises instead of scanning.
  EXPECT_EQ(ErrorOf([&] { plain.FindKey({TValue(std::string("x"))}); }), "No index currently active");

  TTinyTable& cursor = Cursor("PDF");
  AddPdf(cursor, "a", 1);
  AddPdf(cursor, "b", 2);
  // With the filter, only FolderID 1 is shown. ID 2 exists but is hidden, so FindKey does not find
  // it.
  cursor.SetFilter("FolderID = 1");
  cursor.SetFiltered(true);
  EXPECT_FALSE(cursor.FindKey({TValue(int64_t{2})}));
  EXPECT_TRUE(cursor.FindKey({TValue(int64_t{1})}));
}

TEST_F(TinyTableTest, FindKeyOnATextIndexWithFewerValuesThanKeyFields) {
  TTinyTable& cursor = Cursor("PDF", "ByName");
  for (const char* name : {"delta", "alpha", "charlie", "bravo"}) AddPdf(cursor, name);
  EXPECT_TRUE(cursor.FindKey({TValue(std::string("charlie"))}));
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "charlie");
  // "echo" is absent, and the cursor stays on charlie.
  EXPECT_FALSE(cursor.FindKey({TValue(std::string("echo"))}));
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "charlie");
}

TEST_F(TinyTableTest, LocateChoosesAnIndexOnlyWhenItsCaseOptionMatches) {
  // Words gets only a case-insensitive ByName index. PDF gets a further index, ByPath, on Path.
  ASSERT_TRUE(db_->CreateTable("Words", {TTinyDatabase::FieldItem("Name", ftString, 20, 0),
                                         TTinyDatabase::FieldItem("Size", ftInteger, 0, 0)}));
  ASSERT_TRUE(db_->CreateIndex("Words", "ByName", {tiCaseInsensitive}, {"Name"}));
  ASSERT_TRUE(db_->CreateIndex("PDF", "ByPath", {}, {"Path"}));
  TTinyTable& words = Cursor("Words");
  TTinyTable& links = Cursor("PDF");
  // Both tables hold the same three names in mixed case.
  for (const char* name : {"Alpha", "beta", "GAMMA"}) {
    AddNamed(words, name);
    AddPdf(links, name);
  }
  // Words has only a case-insensitive index on Name, PDF only a case-sensitive one: the
  // index that does not fit the option is not used (a scan with the option's rule is).
  const struct {
    // An empty found means no match is expected.
    bool words;
    const char* value;
    bool caseInsensitive;
    bool partial;
    const char* found;  // the name found, "" for none
  } cases[] = {
      {true, "alpha", true, false, "Alpha"},  // the case-insensitive index
      {true, "alpha", false, false, ""},      // a case-sensitive scan
      {true, "Alpha", false, false, "Alpha"},
      {false, "alpha", true, false, "Alpha"}, // a case-insensitive scan
      {false, "alpha", false, false, ""},     // the case-sensitive index
      {false, "gamma", true, false, "GAMMA"},
      {false, "GA*", false, true, "GAMMA"},   // partial key through the index
      {false, "ga*", true, true, "GAMMA"},    // partial key scanning
      {false, "GA*", false, false, ""},
  };
  for (const auto& c : cases) {
    TTinyTable& cursor = c.words ? words : links;
    // Each search starts from the last record, so a find must move the cursor to the match.
    cursor.Last();
    const std::string context = std::string(c.words ? "Words " : "PDF ") + c.value + (c.caseInsensitive ? " ci" : "") +
                                (c.partial ? " partial" : "");
    // The arguments are the field list, the values, case-insensitive and partial key. With partial
    // off, "GA*" finds nothing.
    const bool found = cursor.Locate("Name", {TValue(std::string(c.value))}, c.caseInsensitive, c.partial);
    // A non-empty expected name means Locate must succeed.
    EXPECT_EQ(found, *c.found != 0) << context;
    if (found) {
      EXPECT_EQ(cursor.FieldByName("Name")->AsString(), c.found) << context;
    }
  }
}

TEST_F(TinyTableTest, LocateOnSeveralFieldsAndUnknownFields) {
  TTinyTable& cursor = Cursor("PDF");
  AddPdf(cursor, "a", 1);
  AddPdf(cursor, "b", 1);
  AddPdf(cursor, "b", 2);
  cursor.First();
  // Field names are separated by ";" with one value each. Only ID 3 has both b and folder 2.
  EXPECT_TRUE(cursor.Locate("Name;FolderID", {TValue(std::string("b")), TValue(int64_t{2})}, false, false));
  EXPECT_EQ(cursor.FieldByName("ID")->AsInteger(), 3);
  EXPECT_FALSE(cursor.Locate("Name;FolderID", {TValue(std::string("a")), TValue(int64_t{2})}, false, false));
  EXPECT_EQ(cursor.FieldByName("ID")->AsInteger(), 3) << "not found stays";
  // An unknown field name raises rather than returning false.
  EXPECT_EQ(ErrorOf([&] { cursor.Locate("Nope", {TValue(int64_t{1})}, false, false); }), "Field 'Nope' not found");
}

TEST_F(TinyTableTest, LocateThroughAnIndexFindsAShownDuplicateBehindAHiddenOne) {
  TTinyTable& cursor = Cursor("PDF");
  AddPdf(cursor, "dup", 1);
  AddPdf(cursor, "dup", 2);
  AddPdf(cursor, "dup", 3);
  // All three records share the name "dup". Each filter shows one of them, so Locate must pass
  // over hidden duplicates that come before it.
  for (int folder : {1, 2, 3}) {
    cursor.SetFilter("FolderID = " + std::to_string(folder));
    cursor.SetFiltered(true);
    ASSERT_TRUE(cursor.Locate("Name", {TValue(std::string("dup"))}, false, false)) << folder;
    EXPECT_EQ(cursor.FieldByName("FolderID")->AsInteger(), folder);
    // The same through a cursor in another order (the list mapped by its own key).
    cursor.SetIndexName("ByName");
    ASSERT_TRUE(cursor.Locate("Name", {TValue(std::string("dup"))}, false, false)) << folder;
    EXPECT_EQ(cursor.FieldByName("FolderID")->AsInteger(), folder);
    cursor.SetIndexName("");
  }
  // The filter is still on, and folder 4 hides every record.
  cursor.SetFilter("FolderID = 4");
  EXPECT_FALSE(cursor.Locate("Name", {TValue(std::string("dup"))}, false, false));
}

TEST_F(TinyTableTest, LookupGivesValuesWithoutMovingAndNullWhenNothingMatches) {
  TTinyTable& cursor = Cursor("PDF");
  AddPdf(cursor, "a", 4);
  AddPdf(cursor, "b", 5);
  cursor.First();
  // The match's FolderID is returned while the cursor stays on a.
  EXPECT_EQ(cursor.Lookup("Name", {TValue(std::string("b"))}, "FolderID"), TValue(int64_t{5}));
  EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "a");
  // No match yields an empty TValue rather than raising.
  EXPECT_EQ(cursor.Lookup("Name", {TValue(std::string("z"))}, "FolderID"), TValue());
  // LookupValues yields one value per ";"-separated result field, in that order. AddPdf gave b the
  // path /pdf/b.pdf.
  const std::vector<TValue> values = cursor.LookupValues("ID", {TValue(int64_t{2})}, "Name;Path");
  EXPECT_EQ(values, (std::vector<TValue>{TValue(std::string("b")), TValue(std::string("/pdf/b.pdf"))}));
  EXPECT_EQ(ErrorOf([&] { cursor.Lookup("ID", {TValue(int64_t{2})}, "Nope"); }), "Field 'Nope' not found");
}

TEST_F(TinyTableTest, ACursorWithoutSomeFieldObjectsFiltersOnThemButCannotSearchThem) {
  TTinyTable& full = Cursor("PDF");
  AddPdf(full, "a", 3);
  AddPdf(full, "b", 4);
  TTinyTable& subset = Cursor("PDF", "", false);
  // This cursor has a field object for Name only.
  subset.AddField(std::make_unique<TStringField>("Name", 20));
  subset.Open();
  // The filter reads the table's fields, not the cursor's field objects.
  subset.SetFilter("FolderID = 4 AND ID = 2");
  subset.SetFiltered(true);
  EXPECT_EQ(Column(subset, "Name"), (std::vector<std::string>{"b"}));
  // FindKey needs a field object for each key field, and the primary key ID has none here.
  EXPECT_EQ(ErrorOf([&] { subset.FindKey({TValue(int64_t{2})}); }), "Key field 'ID' has no field object");
  // Locate looks up field objects, so ID is reported as not found even though the filter could use
  // it.
  EXPECT_EQ(ErrorOf([&] { subset.Locate("ID", {TValue(int64_t{2})}, false, false); }), "Field 'ID' not found");
  EXPECT_TRUE(subset.Locate("Name", {TValue(std::string("b"))}, false, false));
}

}  // namespace
}  // namespace davuzi
