// Tests of TTinyDatabase: connecting and disconnecting, passwords and the login dialog,
// property rules, names, creation operations, registered cursors and the file lock
// settings taken from the session.
#include "engine/access/TinyDatabase.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/access/Engine.h"
#include "engine/access/TinySession.h"
#include "engine/storage/TinyTableIO.h"
#include "tests/support/AccessTestSupport.h"
#include "tests/support/TempDir.h"

namespace davuzi {
namespace {

using testing::CreateTestDatabase;
using testing::ErrorOf;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::TFaultEnv;
using testing::TTestDataSet;
using testing::WriteFileBytes;

// The password of the encrypted test files created with CreateTestDatabase(path_, kPassword).
const char* const kPassword = "secret";

// The auto-increment ID makes CreateTable add a primary index named "ID", which is checked in
// CreateTableConnectsAndKeepsTheTableObjectsInStep.
std::vector<TFieldItem> PdfFields() {
  return {TTinyDatabase::FieldItem("ID", ftAutoInc, 0, 0), TTinyDatabase::FieldItem("Name", ftString, 20, 0),
          TTinyDatabase::FieldItem("Note", ftMemo, 0, 0)};
}

// Fields without an auto-increment field: creating the table takes the file lock once.
std::vector<TFieldItem> PlainFields() { return {TTinyDatabase::FieldItem("Name", ftString, 20, 0)}; }

// Answers the login dialog as told and counts how often it was shown.
struct TDialogScript {
  std::optional<std::string> answer;  // nullopt: the user cancels
  // Counts how often the dialog was shown.
  int calls = 0;
  // The database name the dialog was shown for.
  std::string shownName;
};

class TinyDatabaseTest : public ::testing::Test {
 protected:
  // The login dialog procedure is global, so it is cleared here; StopEngine ends the sessions so
  // the next test starts over.
  void TearDown() override {
    SetLoginDialogProc(nullptr);
    StopEngine();
  }

  void InstallDialog(TDialogScript& script) {
    // The lambda keeps a reference to script, so the script must outlive the procedure or be
    // removed before it goes. Returning false means the user cancelled; true comes with the
    // password filled in.
    SetLoginDialogProc([&script](const std::string& databaseName, std::string& password) {
      ++script.calls;
      script.shownName = databaseName;
      if (!script.answer) return false;
      password = *script.answer;
      return true;
    });
  }

  TTinySession* DefaultSession() { return Sessions().DefaultSession(); }

  // dir_ is declared before path_, so it exists when path_ is initialized from it.
  TempDir dir_;
  std::string path_ = dir_.File("test.plk");
};

// ---- Connecting and disconnecting ------------------------------------------------------------

TEST_F(TinyDatabaseTest, UnencryptedConnectGivesAccessWithoutDialog) {
  // An unencrypted file grants access on Open, so CheckCanAccess passes and the dialog is never
  // called.
  ASSERT_TRUE(CreateTestDatabase(path_));
  TDialogScript dialog;
  InstallDialog(dialog);
  TTinyDatabase db;
  db.SetDatabaseName(path_);
  db.Open();
  EXPECT_TRUE(db.Connected());
  EXPECT_TRUE(db.CanAccess());
  db.CheckCanAccess();
  EXPECT_EQ(dialog.calls, 0);
}

// Expected order: BeforeConnect, then AfterConnect, with the registered cursor told true once. On
// Close: BeforeDisconnect, then the session's notification with event 1, then AfterDisconnect,
// with the cursor told false once. The second Open and second Close change nothing.
TEST_F(TinyDatabaseTest, EventsCursorsAndSessionAreToldInOrder) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  std::vector<std::string> log;
  TTinyDatabase db;
  db.SetName("Db");
  db.SetDatabaseName(path_);
  TTestDataSet cursor;
  db.RegisterClient(&cursor);
  db.BeforeConnect = [&](TComponent* sender) { log.push_back(sender == &db ? "BeforeConnect" : "?"); };
  db.AfterConnect = [&](TComponent*) { log.push_back(db.Connected() ? "AfterConnect" : "AfterConnect closed"); };
  db.BeforeDisconnect = [&](TComponent*) { log.push_back(db.Connected() ? "BeforeDisconnect" : "?"); };
  db.AfterDisconnect = [&](TComponent*) { log.push_back(db.Connected() ? "?" : "AfterDisconnect"); };
  // The session is shared, so only events for this db are logged.
  DefaultSession()->OnDatabaseNotify = [&](TDatabaseEvent event, TTinyDatabase* database) {
    if (database == &db) log.push_back("session " + std::to_string(event));
  };
  db.Open();
  db.Open();  // already connected: nothing
  EXPECT_EQ(cursor.connectChanges, (std::vector<bool>{true}));
  db.Close();
  db.Close();
  EXPECT_EQ(cursor.connectChanges, (std::vector<bool>{true, false}));
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "AfterConnect", "BeforeDisconnect", "session 1",
                                           "AfterDisconnect"}));
  // Cleared so the shared default session keeps no callback that refers to this test's locals.
  DefaultSession()->OnDatabaseNotify = nullptr;
}

// When FileName is set it gives the path, and DatabaseName serves only as a name. Even a
// DatabaseName pointing at a missing file is ignored.
TEST_F(TinyDatabaseTest, FileNameWinsOverDatabaseName) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  struct Case {
    std::string databaseName;
    std::string fileName;
  };
  const Case cases[] = {
      {path_, ""},
      {"Alias", path_},
      {dir_.File("missing.plk"), path_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.databaseName + " / " + c.fileName);
    TTinyDatabase db;
    db.SetDatabaseName(c.databaseName);
    db.SetFileName(c.fileName);
    db.Open();
    ASSERT_NE(db.FileIO(), nullptr);
    EXPECT_EQ(db.FileIO()->FileName(), path_);
  }
}

// For each failure the test checks the exact error, and that the connection has no file object, no
// access, no table definitions and no AfterConnect call. The 5000 'x' bytes are not accepted as a
// database file.
TEST_F(TinyDatabaseTest, FailedConnectLeavesNoFileObject) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  const std::string textFile = dir_.File("notes.txt");
  WriteFileBytes(textFile, std::vector<uint8_t>(5000, 'x'));
  struct Case {
    std::string databaseName;
    std::string sessionName;
    std::string error;
  };
  const Case cases[] = {
      {"", "", "Db: Database name missing"},
      {dir_.File("missing.plk"), "", "Cannot open file " + dir_.File("missing.plk")},
      {textFile, "", "Database file '" + textFile + "' is a invalid DavuZI"},
      {path_, "NoSuchSession", "Invalid session name NoSuchSession"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TTinyDatabase db;
    db.SetName("Db");
    db.SetDatabaseName(c.databaseName);
    if (!c.sessionName.empty()) db.SetSessionName(c.sessionName);
    bool afterConnect = false;
    db.AfterConnect = [&](TComponent*) { afterConnect = true; };
    EXPECT_EQ(ErrorOf([&] { db.Open(); }), c.error);
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(db.FileIO(), nullptr);
    EXPECT_FALSE(db.CanAccess());
    EXPECT_FALSE(afterConnect);
    EXPECT_EQ(db.TableDefs().Count(), 0);
  }
}

// Close clears the table definitions, the table and file objects, the reference count and the
// password. After reopening there is no access, and a wrong SetPassword while connected raises
// nothing but grants nothing.
TEST_F(TinyDatabaseTest, DisconnectForgetsTablesPasswordAndRefCount) {
  ASSERT_TRUE(CreateTestDatabase(path_, kPassword));
  TTinyDatabase db;
  db.SetDatabaseName(path_);
  db.Open();
  db.SetPassword(kPassword);
  ASSERT_TRUE(db.CanAccess());
  ASSERT_TRUE(db.CreateTable("PDF", PdfFields()));
  db.Close();
  EXPECT_FALSE(db.CanAccess());
  EXPECT_EQ(db.RefCount(), 0);
  EXPECT_EQ(db.TableDefs().Count(), 0);
  EXPECT_EQ(db.FindTableIO("PDF"), nullptr);
  EXPECT_EQ(db.FileIO(), nullptr);
  // The password went with the connection: reconnecting asks again.
  db.Open();
  EXPECT_FALSE(db.CanAccess());
  EXPECT_EQ(ErrorOf([&] { db.SetPassword("wrong"); }), "");
  EXPECT_FALSE(db.CanAccess());
}

// ---- Passwords ---------------------------------------------------------------------------------

TEST_F(TinyDatabaseTest, EncryptedConnectNeedsAPasswordFromListGivenTextOrDialog) {
  ASSERT_TRUE(CreateTestDatabase(path_, kPassword));
  enum Outcome { kAccess, kDenied, kAborted };
  struct Case {
    const char* name;
    std::vector<std::string> sessionPasswords;
    std::optional<std::string> given;
    bool dialogInstalled;
    std::optional<std::string> dialogAnswer;
    Outcome outcome;
    int dialogCalls;
  };
  const Case cases[] = {
      {"dialog right", {}, std::nullopt, true, kPassword, kAccess, 1},
      {"dialog wrong", {}, std::nullopt, true, "wrong", kDenied, 1},
      {"dialog cancelled", {}, std::nullopt, true, std::nullopt, kAborted, 1},
      {"no dialog installed", {}, std::nullopt, false, std::nullopt, kAborted, 0},
      {"session list", {"first", kPassword}, std::nullopt, true, std::nullopt, kAccess, 0},
      {"session list refused", {"first"}, std::nullopt, true, kPassword, kDenied, 0},
      {"given right", {}, kPassword, true, std::nullopt, kAccess, 0},
      {"given wrong", {}, "wrong", true, kPassword, kDenied, 0},
      {"given right after refused list", {"first", "second"}, kPassword, true, std::nullopt, kAccess, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDialogScript dialog;
    dialog.answer = c.dialogAnswer;
    if (c.dialogInstalled) {
      InstallDialog(dialog);
    } else {
      SetLoginDialogProc(nullptr);
    }
    // The default session's list is shared by all cases, so each case overwrites it, and it is
    // cleared after the loop.
    DefaultSession()->Passwords() = c.sessionPasswords;
    TTinyDatabase db;
    db.SetName("Db");
    db.SetDatabaseName(path_);
    if (c.given) db.SetPassword(*c.given);  // stored only: checked by CheckCanAccess
    db.Open();
    // On an encrypted file Open alone never grants access; CheckCanAccess decides it.
    EXPECT_FALSE(db.CanAccess());
    std::string error;
    bool aborted = false;
    try {
      db.CheckCanAccess();
    } catch (const EDatabaseError& e) {
      error = e.what();
    } catch (const EAbort&) {
      aborted = true;
    }
    EXPECT_EQ(db.CanAccess(), c.outcome == kAccess);
    EXPECT_EQ(error, c.outcome == kDenied ? "Db: Access denied" : "");
    EXPECT_EQ(aborted, c.outcome == kAborted);
    EXPECT_EQ(dialog.calls, c.dialogCalls);
    if (c.dialogCalls > 0) {
      EXPECT_EQ(dialog.shownName, path_);
    }
  }
  DefaultSession()->Passwords().clear();
}

// While connected, SetPassword checks the password at once: the wrong one leaves no access, and
// the right one grants it.
TEST_F(TinyDatabaseTest, PasswordGivenWhileConnectedDecidesAccessAtOnce) {
  ASSERT_TRUE(CreateTestDatabase(path_, kPassword));
  TTinyDatabase db;
  db.SetDatabaseName(path_);
  db.Open();
  db.SetPassword("wrong");
  EXPECT_FALSE(db.CanAccess());
  db.SetPassword(kPassword);
  EXPECT_TRUE(db.CanAccess());
  EXPECT_TRUE(db.Encrypted());
}

TEST_F(TinyDatabaseTest, CheckCanAccessOnAClosedConnectionFails) {
  TTinyDatabase db;
  db.SetName("Db");
  EXPECT_EQ(ErrorOf([&] { db.CheckCanAccess(); }), "Db: Cannot perform this operation on a closed database");
}

// ---- Property rules ------------------------------------------------------------------------------

TEST_F(TinyDatabaseTest, PropertiesRefuseChangesWhileConnected) {
  // A change to a different DatabaseName, FileName or MediumType is refused while open, and the
  // same value is accepted. Exclusive and SessionName are refused even when the value is
  // unchanged. KeepConnection and FlushOnWrite can always change.
  ASSERT_TRUE(CreateTestDatabase(path_));
  const std::string refused = "Db: Cannot perform this operation on an open database";
  struct Case {
    const char* name;
    std::function<void(TTinyDatabase&)> change;
    bool refusedWhileOpen;
  };
  const Case cases[] = {
      {"same DatabaseName", [&](TTinyDatabase& db) { db.SetDatabaseName(path_); }, false},
      {"other DatabaseName", [](TTinyDatabase& db) { db.SetDatabaseName("Other"); }, true},
      {"same FileName", [](TTinyDatabase& db) { db.SetFileName(""); }, false},
      {"other FileName", [&](TTinyDatabase& db) { db.SetFileName(path_); }, true},
      {"same MediumType", [](TTinyDatabase& db) { db.SetMediumType(mtDisk); }, false},
      {"other MediumType", [](TTinyDatabase& db) { db.SetMediumType(mtMemory); }, true},
      {"same Exclusive", [](TTinyDatabase& db) { db.SetExclusive(false); }, true},
      {"other Exclusive", [](TTinyDatabase& db) { db.SetExclusive(true); }, true},
      {"same SessionName", [](TTinyDatabase& db) { db.SetSessionName("Default"); }, true},
      {"KeepConnection", [](TTinyDatabase& db) { db.SetKeepConnection(true); }, false},
      {"FlushOnWrite", [](TTinyDatabase& db) { db.SetFlushOnWrite(true); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTinyDatabase db;
    db.SetName("Db");
    db.SetDatabaseName(path_);
    db.Open();
    EXPECT_EQ(ErrorOf([&] { c.change(db); }), c.refusedWhileOpen ? refused : "");
    // After a refused or accepted change, the connection and its original values are all still in
    // place.
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(db.DatabaseName(), path_);
    EXPECT_EQ(db.FileName(), "");
    EXPECT_EQ(db.MediumType(), mtDisk);
    EXPECT_FALSE(db.Exclusive());
    // While disconnected every change is accepted.
    db.Close();
    EXPECT_EQ(ErrorOf([&] { c.change(db); }), "");
  }
}

// While designing, a change that would be refused instead closes the connection silently and takes
// the new value.
TEST_F(TinyDatabaseTest, DesignTimeChangeClosesSilently) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTinyDatabase db;
  db.SetDatabaseName(path_);
  db.Open();
  db.SetDesigning(true);
  db.SetExclusive(true);
  EXPECT_FALSE(db.Connected());
  EXPECT_TRUE(db.Exclusive());
}

// Compressed, Encrypted and CRC32 read the open file's flags, so on a closed connection each
// raises the closed-database error. The test file is compressed, not encrypted, and has no CRC32.
TEST_F(TinyDatabaseTest, FileFlagsNeedAnOpenFile) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTinyDatabase db;
  db.SetName("Db");
  const std::string closed = "Db: Cannot perform this operation on a closed database";
  EXPECT_EQ(ErrorOf([&] { db.Compressed(); }), closed);
  EXPECT_EQ(ErrorOf([&] { db.Encrypted(); }), closed);
  EXPECT_EQ(ErrorOf([&] { db.CRC32(); }), closed);
  db.SetDatabaseName(path_);
  db.Open();
  EXPECT_TRUE(db.Compressed());
  EXPECT_FALSE(db.Encrypted());
  EXPECT_FALSE(db.CRC32());
}

// While loading, SetSessionName and SetConnected are only stored. EndLoading first moves the
// connection to the named session, then connects, which makes that session active.
TEST_F(TinyDatabaseTest, ConnectedValueReadWhileLoadingConnectsAfterLoading) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTinySession* other = new TTinySession();
  other->SetSessionName("Other");
  TTinyDatabase db;
  db.BeginLoading();
  db.SetDatabaseName(path_);
  db.SetSessionName("Other");  // only stored while loading
  db.SetConnected(true);
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.Session(), DefaultSession());
  db.EndLoading();
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.Session(), other);
  EXPECT_TRUE(other->Active());
}

// EndLoading without a connect raises no error for an unknown session name and leaves the
// connection in the default session. The name is matched regardless of case, so "other" finds
// "Other".
TEST_F(TinyDatabaseTest, LoadingWithoutConnectResolvesTheSessionLeniently) {
  TTinySession* other = new TTinySession();
  other->SetSessionName("Other");
  struct Case {
    std::string sessionName;
    bool movesToOther;
  };
  const Case cases[] = {{"other", true}, {"Missing", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sessionName);
    TTinyDatabase db;
    db.BeginLoading();
    db.SetSessionName(c.sessionName);
    EXPECT_EQ(ErrorOf([&] { db.EndLoading(); }), "");
    EXPECT_EQ(db.Session(), c.movesToOther ? other : DefaultSession());
    EXPECT_FALSE(db.Connected());
  }
}

// ---- Names and sessions ---------------------------------------------------------------------------

TEST_F(TinyDatabaseTest, DuplicateDatabaseNameInOneSessionIsRefused) {
  // Database names are unique within a session regardless of case. A refused name leaves
  // DatabaseName empty.
  TTinyDatabase first;
  first.SetDatabaseName("Alias");
  TTinyDatabase second;
  second.SetName("Second");
  EXPECT_EQ(ErrorOf([&] { second.SetDatabaseName("ALIAS"); }), "Second: Duplicate database name 'ALIAS'");
  EXPECT_EQ(second.DatabaseName(), "");
  // Another session may hold the same name.
  TTinySession* other = new TTinySession();
  other->SetSessionName("Other");
  second.SetSessionName("Other");
  EXPECT_EQ(ErrorOf([&] { second.SetDatabaseName("ALIAS"); }), "");
}

// A cursor opened with a path creates a temporary connection. While that connection is in use
// (RefCount 1) its name stays taken. Once unused, even though KeepConnections keeps it connected,
// a named connection claiming the name removes it, so the session then holds only the named one.
TEST_F(TinyDatabaseTest, UnusedTemporaryGivesWayToANamedConnection) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTinySession* session = DefaultSession();
  session->SetKeepConnections(true);
  TTestDataSet cursor;
  cursor.databaseName_ = path_;
  cursor.Open();
  TTinyDatabase* temporary = cursor.Database();
  ASSERT_TRUE(temporary->Temporary());
  EXPECT_EQ(temporary->RefCount(), 1);

  TTinyDatabase named;
  named.SetName("Named");
  // In use: the name is taken.
  EXPECT_EQ(ErrorOf([&] { named.SetDatabaseName(path_); }), "Named: Duplicate database name '" + path_ + "'");
  cursor.Close();
  ASSERT_EQ(session->FindDatabase(path_), temporary);
  EXPECT_EQ(temporary->RefCount(), 0);
  EXPECT_TRUE(temporary->Connected());  // KeepConnections kept it
  // Unused: it goes, and the name is free.
  EXPECT_EQ(ErrorOf([&] { named.SetDatabaseName(path_); }), "");
  EXPECT_EQ(session->FindDatabase(path_), &named);
  EXPECT_EQ(session->DatabaseCount(), 1);
  session->SetKeepConnections(false);
}

// Moving into a session that already has the name raises the duplicate error, yet the move still
// happens and DatabaseName is cleared, so neither session holds two connections named "Alias".
TEST_F(TinyDatabaseTest, MovingToASessionThatHasTheNameClearsDatabaseName) {
  TTinySession* other = new TTinySession();
  other->SetSessionName("Other");
  auto* there = new TTinyDatabase(other);  // the session owns it
  there->SetDatabaseName("Alias");
  ASSERT_EQ(there->Session(), other);
  EXPECT_EQ(there->SessionName(), "Other");

  TTinyDatabase here;
  here.SetName("Here");
  here.SetDatabaseName("Alias");
  EXPECT_EQ(ErrorOf([&] { here.SetSessionName("OTHER"); }), "Here: Duplicate database name 'Alias'");
  EXPECT_EQ(here.Session(), other);
  EXPECT_EQ(here.DatabaseName(), "");
  EXPECT_EQ(DefaultSession()->FindDatabase("Alias"), nullptr);
}

// Deleting a session disconnects its connections, clears their session name and moves them to the
// default session, where they can connect again.
TEST_F(TinyDatabaseTest, DestroyedSessionMovesItsConnectionsToTheDefaultSession) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTinySession* other = new TTinySession();
  other->SetSessionName("Other");
  TTinyDatabase db;
  db.SetSessionName("Other");
  db.SetDatabaseName(path_);
  db.Open();
  ASSERT_EQ(db.Session(), other);
  delete other;
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.SessionName(), "");
  EXPECT_EQ(db.Session(), DefaultSession());
  EXPECT_EQ(DefaultSession()->FindDatabase(path_), &db);
  db.Open();
  EXPECT_TRUE(db.Connected());
}

// StopEngine disconnects the connection and leaves it without a session. Reopening attaches it to
// the restarted engine's default session.
TEST_F(TinyDatabaseTest, StoppedEngineLeavesNoDanglingSession) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTinyDatabase db;
  db.SetDatabaseName(path_);
  db.Open();
  StopEngine();
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.Session(), nullptr);
  // The settings fall back to the defaults without a session.
  EXPECT_EQ(db.LockRetryCount(), kDefaultLockRetryCount);
  // A restarted engine takes the connection back by its session name.
  db.Open();
  EXPECT_EQ(db.Session(), DefaultSession());
  EXPECT_TRUE(db.Connected());
}

// ---- Creation -------------------------------------------------------------------------------------

TEST_F(TinyDatabaseTest, CreateDatabaseLeavesTheConnectionAlone) {
  TTinyDatabase db;
  db.SetDatabaseName("Alias");
  struct Case {
    std::string fileName;
    bool created;
  };
  const Case cases[] = {
      {path_, true},
      {dir_.File("no/such/dir/x.plk"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    EXPECT_EQ(db.CreateDatabase(c.fileName, true, 1, "ZIP", false, "Twofish", "", false), c.created);
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(db.DatabaseName(), "Alias");
  }
  EXPECT_EQ(ErrorOf([&] { db.CreateDatabase(dir_.File("y.plk"), true, 1, "ZIP", true, "Rot13", "pw", false); }),
            "Encryption algorithm module 'Rot13' not found");
}

// The connection is opened by CreateTable, and creating over its own file is refused, also through
// a path with "." in it; the file's bytes stay the same. Creating another file succeeds, and the
// open connection keeps its table.
TEST_F(TinyDatabaseTest, CreateDatabaseRefusesTheFileThisConnectionHasOpen) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTinyDatabase db;
  db.SetName("Db");
  db.SetDatabaseName(path_);
  ASSERT_TRUE(db.CreateTable("PDF", PdfFields()));
  const std::vector<uint8_t> before = ReadFileBytes(path_);
  const std::string refused = "Db: Cannot perform this operation on an open database";
  for (const std::string& name : {path_, dir_.File(".") + "/test.plk"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf([&] { db.CreateDatabase(name, true, 1, "ZIP", false, "", "", false); }), refused);
  }
  EXPECT_EQ(ReadFileBytes(path_), before);
  EXPECT_TRUE(db.CreateDatabase(dir_.File("other.plk"), true, 1, "ZIP", false, "", "", false));
  EXPECT_NE(db.FindTableIO("PDF"), nullptr);
}

// The registered stream is refused under its own name, in lower case and with its first character
// replaced by ":0", and its bytes are unchanged.
TEST_F(TinyDatabaseTest, CreateDatabaseRefusesTheStreamThisConnectionHasOpen) {
  TMemoryStream stream;
  const std::string name = RegisterMemoryStream(&stream);
  TTinyDatabase db;
  db.SetName("Db");
  db.SetMediumType(mtMemory);
  ASSERT_TRUE(db.CreateDatabase(name, true, 1, "ZIP", false, "", "", false));
  db.SetDatabaseName(name);
  ASSERT_TRUE(db.CreateTable("PDF", PdfFields()));
  const std::vector<uint8_t> before = stream.Bytes();
  std::string lowerCase = name;
  for (char& ch : lowerCase) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const std::string& alias : {name, lowerCase, ":0" + name.substr(1)}) {
    SCOPED_TRACE(alias);
    EXPECT_EQ(ErrorOf([&] { db.CreateDatabase(alias, true, 1, "ZIP", false, "", "", false); }),
              "Db: Cannot perform this operation on an open database");
  }
  EXPECT_EQ(stream.Bytes(), before);
  db.Close();
  UnregisterMemoryStream(&stream);
}

// CreateTable connects on its own. The table definitions keep creation order, with TableIdx as the
// position. FindTableIO ignores case, GetTableNames replaces the list's old contents, and the
// header lists the primary index first. All of this must hold again after reconnecting.
TEST_F(TinyDatabaseTest, CreateTableConnectsAndKeepsTheTableObjectsInStep) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTinyDatabase db;
  db.SetDatabaseName(path_);
  ASSERT_TRUE(db.CreateTable("PDF", PdfFields()));
  EXPECT_TRUE(db.Connected());
  ASSERT_TRUE(db.CreateTable("Catalog", {TTinyDatabase::FieldItem("ID", ftAutoInc, 0, 0),
                                         TTinyDatabase::FieldItem("ParentID", ftInteger, 0, 0)}));
  ASSERT_TRUE(db.CreateIndex("Catalog", "ByParentID", {}, {"ParentID"}));

  auto check = [&] {
    ASSERT_EQ(db.TableDefs().Count(), 2);
    EXPECT_EQ(db.TableDefs().Items(0).Name(), "PDF");
    EXPECT_EQ(db.TableDefs().Items(1).Name(), "Catalog");
    EXPECT_EQ(db.TableDefs().Items(1).TableIdx, 1);
    EXPECT_EQ(db.TableIOCount(), 2);
    TTinyTableIO* catalog = db.FindTableIO("CATALOG");
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(catalog->TableName(), "Catalog");
    EXPECT_EQ(db.FindTableIO("Missing"), nullptr);
    std::vector<std::string> names{"stale"};
    db.GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"PDF", "Catalog"}));
    // The auto-increment field got its primary index; the explicit one follows.
    TTableHeader header = db.FileIO()->ReadTableHeader(1);
    ASSERT_EQ(header.Indexes.size(), 2u);
    EXPECT_EQ(header.Indexes[0].Name, "ID");
    EXPECT_TRUE(header.Indexes[0].Options.Contains(tiPrimary));
    EXPECT_EQ(header.Indexes[1].Name, "ByParentID");
  };
  check();
  db.Close();
  db.Open();
  check();
}

// Errors from the file reach the caller, and the connection made for the call stays open. A table
// name that differs only in case is a duplicate, and no second table object appears.
TEST_F(TinyDatabaseTest, CreationErrorsOfTheFileGoOn) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTinyDatabase db;
  db.SetDatabaseName(path_);
  EXPECT_EQ(ErrorOf([&] { db.CreateIndex("Nope", "ByName", {}, {"Name"}); }), "Table 'Nope' not found");
  EXPECT_TRUE(db.Connected());
  ASSERT_TRUE(db.CreateTable("PDF", PdfFields()));
  EXPECT_EQ(ErrorOf([&] { db.CreateTable("pdf", PdfFields()); }), "Duplicate table name 'pdf'");
  EXPECT_EQ(db.TableIOCount(), 1);
}

// Without a dialog, access is cancelled with EAbort and nothing is created; once the password is
// set, creation succeeds.
TEST_F(TinyDatabaseTest, CreateTableOnAnEncryptedFileAsksForAccessFirst) {
  ASSERT_TRUE(CreateTestDatabase(path_, kPassword));
  TTinyDatabase db;
  db.SetDatabaseName(path_);
  EXPECT_THROW(db.CreateTable("PDF", PdfFields()), EAbort);  // no dialog installed: cancelled
  EXPECT_EQ(db.TableIOCount(), 0);
  db.SetPassword(kPassword);
  EXPECT_TRUE(db.CreateTable("PDF", PdfFields()));
}

// While disconnected, GetTableNames leaves the list as it was instead of clearing it.
TEST_F(TinyDatabaseTest, GetTableNamesWhileDisconnectedLeavesTheList) {
  TTinyDatabase db;
  std::vector<std::string> names{"kept"};
  db.GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"kept"}));
}

// Field names are cut to 32 characters; the type, size and mode pass through unchanged.
TEST_F(TinyDatabaseTest, FieldItemCutsLongNames) {
  TFieldItem item = TTinyDatabase::FieldItem(std::string(40, 'N'), ftString, 12, 1);
  EXPECT_EQ(item.FieldName, std::string(32, 'N'));
  EXPECT_EQ(item.FieldType, ftString);
  EXPECT_EQ(item.DataSize, 12);
  EXPECT_EQ(item.DPMode, 1);
}

// ---- Registered cursors ----------------------------------------------------------------------------

TEST_F(TinyDatabaseTest, RegistrationIgnoresNullAndRepeats) {
  // Null and repeated registrations are ignored, order is kept, and an index out of range raises
  // with the index in the message. Unregistering an absent cursor does nothing.
  TTinyDatabase db;
  TTestDataSet a, b;
  db.RegisterClient(&a);
  db.RegisterClient(nullptr);
  db.RegisterClient(&a);
  db.RegisterClient(&b);
  ASSERT_EQ(db.GetDataSetCount(), 2);
  EXPECT_EQ(db.GetDataSet(0), &a);
  EXPECT_EQ(db.GetDataSet(1), &b);
  EXPECT_EQ(ErrorOf([&] { db.GetDataSet(2); }), "List index out of bounds (2)");
  EXPECT_EQ(ErrorOf([&] { db.GetDataSet(-1); }), "List index out of bounds (-1)");
  db.UnRegisterClient(&a);
  db.UnRegisterClient(&a);
  ASSERT_EQ(db.GetDataSetCount(), 1);
  EXPECT_EQ(db.GetDataSet(0), &b);
}

// CloseDataSets calls close once on each cursor and empties the list even when a cursor stays
// open.
TEST_F(TinyDatabaseTest, CloseDataSetsEndsEvenWhenClosingDoesNothing) {
  TTinyDatabase db;
  TTestDataSet stubborn, plain;
  stubborn.ignoreClose = true;
  db.RegisterClient(&stubborn);
  db.RegisterClient(&plain);
  db.CloseDataSets();
  EXPECT_EQ(db.GetDataSetCount(), 0);
  EXPECT_EQ(stubborn.closeCalls, 1);
  EXPECT_EQ(plain.closeCalls, 1);
}

// A cursor that looks at its connection's file and table objects while it is closed.
class TInspectingDataSet : public TTestDataSet {
 public:
  // Records whether the file and the "PDF" table object still exist at the moment the connection
  // asks this cursor to close.
  void CloseForDatabase() override {
    fileOpen = Database() != nullptr && Database()->FileIO() != nullptr && Database()->FileIO()->IsOpen();
    tableFound = Database() != nullptr && Database()->FindTableIO("PDF") != nullptr;
    TTestDataSet::CloseForDatabase();
  }
  bool fileOpen = false;
  bool tableFound = false;
};

// Close asks the cursors to close while the file is still open and the table objects still exist,
// and only then drops them, leaving the reference count at 0.
TEST_F(TinyDatabaseTest, DisconnectClosesCursorsWhileTheFileIsStillOpen) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTinyDatabase db;
  db.SetDatabaseName(path_);
  ASSERT_TRUE(db.CreateTable("PDF", PdfFields()));
  TInspectingDataSet cursor;
  cursor.databaseName_ = path_;
  cursor.Open();
  ASSERT_EQ(cursor.Database(), &db);
  EXPECT_EQ(db.RefCount(), 1);
  db.Close();
  EXPECT_TRUE(cursor.fileOpen);
  EXPECT_TRUE(cursor.tableFound);
  EXPECT_FALSE(cursor.Active());
  EXPECT_EQ(db.GetDataSetCount(), 0);
  EXPECT_EQ(db.RefCount(), 0);
  EXPECT_FALSE(db.Connected());
}

// Destroying the connection closes its cursor and removes it from the session.
TEST_F(TinyDatabaseTest, DestroyingAConnectionClosesItsCursors) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTestDataSet cursor;
  {
    TTinyDatabase db;
    db.SetDatabaseName(path_);
    cursor.databaseName_ = path_;
    cursor.Open();
    ASSERT_EQ(cursor.Database(), &db);
  }
  EXPECT_FALSE(cursor.Active());
  EXPECT_EQ(DefaultSession()->DatabaseCount(), 0);
}

// A new medium type is passed only to cursors that report a medium of their own.
TEST_F(TinyDatabaseTest, NewMediumReachesCursorsWithAMediumOfTheirOwn) {
  TTinyDatabase db;
  TTestDataSet withMedium, without;
  withMedium.hasMediumType = true;
  db.RegisterClient(&withMedium);
  db.RegisterClient(&without);
  db.SetMediumType(mtMemory);
  EXPECT_EQ(withMedium.mediumType, mtMemory);
  EXPECT_EQ(without.mediumType, mtDisk);
}

// ---- KeepConnection ---------------------------------------------------------------------------------

TEST_F(TinyDatabaseTest, KeepConnectionOffWithoutCursorsDisconnects) {
  // Turning KeepConnection off disconnects only when no cursor uses the connection; with one open,
  // the connection stays.
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTinyDatabase db;
  db.SetDatabaseName(path_);
  db.SetKeepConnection(true);
  db.Open();
  TTestDataSet cursor;
  cursor.databaseName_ = path_;
  cursor.Open();
  db.SetKeepConnection(false);  // a cursor holds it
  EXPECT_TRUE(db.Connected());
  db.SetKeepConnection(true);
  cursor.Close();
  EXPECT_TRUE(db.Connected());
  db.SetKeepConnection(false);
  EXPECT_FALSE(db.Connected());
}

// The cursors name the connection "alias" in lower case and still find it. Closing the last cursor
// disconnects unless KeepConnection is set. Either way the connection stays registered under
// "Alias".
TEST_F(TinyDatabaseTest, LastCursorClosingDisconnectsButKeepsAnApplicationConnection) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  struct Case {
    bool keepConnection;
    bool connectedAfter;
  };
  const Case cases[] = {{false, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keepConnection);
    TTinyDatabase db;
    db.SetDatabaseName("Alias");
    db.SetFileName(path_);
    db.SetKeepConnection(c.keepConnection);
    db.Open();
    TTestDataSet first, second;
    first.databaseName_ = second.databaseName_ = "alias";
    first.Open();
    second.Open();
    EXPECT_EQ(db.RefCount(), 2);
    first.Close();
    EXPECT_TRUE(db.Connected());
    second.Close();
    EXPECT_EQ(db.RefCount(), 0);
    EXPECT_EQ(db.Connected(), c.connectedAfter);
    EXPECT_EQ(DefaultSession()->FindDatabase("Alias"), &db);  // not Temporary: never destroyed
  }
}

// ---- File lock settings ------------------------------------------------------------------------------

TEST_F(TinyDatabaseTest, SessionLockSettingsReachTheFileLock) {
  // When the lock is never released, attempts are the retry count plus 1, with a sleep of the wait
  // time between each pair. Example: {1, 7} gives 2 attempts, one sleep of 7 and a time-out. A
  // release at sleep N gives N+1 attempts: 10 gives 11.
  ASSERT_TRUE(CreateTestDatabase(path_));
  struct Case {
    int retryCount;
    int waitTime;
    int releaseAtSleep;  // the holder lets go at this wait; 0: never
    std::string error;
    int attempts;
  };
  const Case cases[] = {
      {1, 7, 0, "Wait for unlock time out", 2},
      {3, 0, 0, "Wait for unlock time out", 4},
      {20, 5, 10, "", 11},
      {-5, 5, 40, "", 41},  // stored as 0: no limit, far beyond the default 20 retries
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retryCount);
    TFaultEnv env;
    TTinyDatabase db;
    db.SetEnv(&env);
    db.SetDatabaseName(path_);
    db.Open();
    DefaultSession()->SetLockRetryCount(c.retryCount);
    DefaultSession()->SetLockWaitTime(c.waitTime);
    // A second open of the file holds the lock; file locks exclude each other within a process too.
    TDavuZIFileIO holder;
    holder.Open(path_, mtDisk, false);
    holder.Lock();
    env.OnSleep = [&](int sleepNo) {
      if (sleepNo == c.releaseAtSleep) holder.Unlock();
    };
    // Each case creates a differently named table, so FindTableIO shows whether this case's
    // creation succeeded.
    const std::string table = "T" + std::to_string(c.attempts);
    EXPECT_EQ(ErrorOf([&] { db.CreateTable(table, PlainFields()); }), c.error);
    EXPECT_EQ(env.LockAttempts, c.attempts);
    // A negative wait time is expected as sleeps of 0.
    EXPECT_EQ(env.Sleeps, std::vector<int>(static_cast<size_t>(c.attempts - 1), std::max(0, c.waitTime)));
    EXPECT_EQ(db.FindTableIO(table) != nullptr, c.error.empty());
  }
}

// ---- Progress --------------------------------------------------------------------------------------

TEST_F(TinyDatabaseTest, ProgressOfTheFileReachesTheEventsWithTheConnectionAsSender) {
  // DataProcessProgress sends each kind to its own event, with the connection as sender.
  // Compressing 200000 bytes through the file object must report "compress" events, one of them at
  // 100.
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTinyDatabase db;
  db.SetDatabaseName(path_);
  db.Open();
  std::vector<std::pair<std::string, int>> seen;
  auto recorder = [&](const char* name) {
    return [&seen, &db, name](TComponent* sender, int percent) {
      if (sender == &db) seen.push_back({name, percent});
    };
  };
  db.OnCompressProgress = recorder("compress");
  db.OnUncompressProgress = recorder("uncompress");
  db.OnEncryptProgress = recorder("encrypt");
  db.OnDecryptProgress = recorder("decrypt");
  struct Case {
    TProgressKind kind;
    const char* name;
  };
  const Case cases[] = {{TProgressKind::pkCompress, "compress"},
                        {TProgressKind::pkUncompress, "uncompress"},
                        {TProgressKind::pkEncrypt, "encrypt"},
                        {TProgressKind::pkDecrypt, "decrypt"}};
  for (const Case& c : cases) {
    seen.clear();
    db.DataProcessProgress(c.kind, 42);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{c.name, 42}}));
  }
  // The real path: the file's compression algorithm reports through the connection.
  seen.clear();
  TMemoryStream source(std::vector<uint8_t>(200000, 'a'));
  TMemoryStream packed;
  db.FileIO()->EncodeDataStream(&source, &packed, true, false);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().first, "compress");
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(std::string("compress"), 100)), seen.end());
}

}  // namespace
}  // namespace davuzi
