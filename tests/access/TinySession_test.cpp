// Tests of TTinySession and the session list: finding sessions, names and automatic names,
// starting and stopping, the nesting lock, and the Temporary connections a session makes
// for cursors.
#include "engine/access/TinySession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "engine/access/Engine.h"
#include "engine/access/TinyDatabase.h"
#include "tests/support/AccessTestSupport.h"
#include "tests/support/TempDir.h"

namespace davuzi {
namespace {

using testing::CreateTestDatabase;
using testing::ErrorOf;
using testing::TempDir;
using testing::TTestDataSet;

// True when another thread can take the process-wide critical section now.
bool CriticalSectionFree() {
  // The probe runs on a separate thread, so a hold by the calling thread also counts as taken. The
  // probe unlocks straight after a successful try_lock, which leaves the section as it found it.
  // get() blocks until the probe has answered.
  return std::async(std::launch::async, [] {
           TSessionCriticalSection& section = Sessions().CriticalSection();
           if (!section.try_lock()) return false;
           section.unlock();
           return true;
         }).get();
}

// Tests that make a session here mostly leave it alive. TearDown's StopEngine runs after each
// test; only the tests that are about destruction delete a session themselves.
TTinySession* NewSession(const std::string& sessionName, TComponent* owner = nullptr) {
  auto* session = new TTinySession(owner);
  session->SetSessionName(sessionName);
  return session;
}

// Each test gets its own temporary directory. TearDown calls StopEngine after every test, so
// sessions, connections and handlers set by one test do not reach the next.
class TinySessionTest : public ::testing::Test {
 protected:
  void TearDown() override { StopEngine(); }

  TTinySession* DefaultSession() { return Sessions().DefaultSession(); }

  TempDir dir_;
  // Members are initialised in declaration order. dir_ is declared before path_, so it already
  // exists when File builds the path.
  std::string path_ = dir_.File("test.plk");
};

// ---- Finding sessions ---------------------------------------------------------------------------

TEST_F(TinySessionTest, EmptyNameOrDefaultInAnyCaseFindsTheDefaultSession) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  // Each round builds and destroys its own connection and cursor. The cursor is declared after db,
  // so it is destroyed first and db is still alive while the cursor closes.
  for (const char* name : {"", "Default", "DEFAULT", "default", "dEfAuLt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Sessions().FindSession(name), DefaultSession());
    TTinyDatabase db;
    db.SetSessionName(name);
    db.SetDatabaseName(path_);
    db.Open();
    EXPECT_EQ(db.Session(), DefaultSession());
    TTestDataSet cursor;
    cursor.sessionName_ = name;
    cursor.databaseName_ = path_;
    cursor.Open();
    // The cursor finds the named connection by its database name instead of making a Temporary
    // one, so the session-name spelling does not split them apart.
    EXPECT_EQ(cursor.Database(), &db);
  }
}

TEST_F(TinySessionTest, UnknownSessionNameFails) {
  // FindSession answers an unknown name with nullptr, while GetSession and a cursor's Open throw
  // an error that quotes the name.
  EXPECT_EQ(Sessions().FindSession("Nope"), nullptr);
  EXPECT_EQ(ErrorOf([] { Sessions().GetSession("Nope"); }), "Invalid session name Nope");
  TTestDataSet cursor;
  cursor.sessionName_ = "Nope";
  EXPECT_EQ(ErrorOf([&] { cursor.Open(); }), "Invalid session name Nope");
}

TEST_F(TinySessionTest, SessionNamesAreUniqueWithoutRegardToCase) {
  TTinySession* first = NewSession("Work");
  auto* second = new TTinySession();
  // The component name is what prefixes each error message. The session name is unset at this
  // point, so none of the cases starts from a clash with itself.
  second->SetName("Second");
  struct Case {
    std::string name;
    std::string error;
  };
  const Case cases[] = {
      {"DEFAULT", "Second: Duplicate session name 'DEFAULT'"},
      {"Default", "Second: Duplicate session name 'Default'"},
      {"wORK", "Second: Duplicate session name 'wORK'"},
      {"Other", ""},
      {"other", ""},  // its own name again
      {"", ""},
  };
  // The cases run in order and each one changes the session's name. "other" is accepted because
  // "Other" from the previous case is its own current name, not another session's. The empty name
  // is accepted as well, which shows it is not checked against the default session.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { second->SetSessionName(c.name); }), c.error);
  }
  // The refused renames left the first session and the default session where they were.
  EXPECT_EQ(Sessions().FindSession("WORK"), first);
  EXPECT_EQ(Sessions().FindSession("Default"), DefaultSession());
}

// ---- Properties ------------------------------------------------------------------------------------

TEST_F(TinySessionTest, DefaultsAndNegativeLockSettings) {
  auto* session = new TTinySession();
  // These are the values a new session starts with.
  EXPECT_EQ(session->LockRetryCount(), 20);
  EXPECT_EQ(session->LockWaitTime(), 100);
  EXPECT_TRUE(session->SQLHourGlass());
  EXPECT_FALSE(session->KeepConnections());
  EXPECT_FALSE(session->Active());
  EXPECT_TRUE(session->Passwords().empty());
  struct Case {
    int value;
    int stored;
  };
  // Negative lock settings are stored as 0. For example, -5 reads back as 0, while 3 is kept as it
  // is.
  const Case cases[] = {{-5, 0}, {-1, 0}, {0, 0}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    session->SetLockRetryCount(c.value);
    session->SetLockWaitTime(c.value);
    EXPECT_EQ(session->LockRetryCount(), c.stored);
    EXPECT_EQ(session->LockWaitTime(), c.stored);
  }
}

// ---- Starting and stopping ----------------------------------------------------------------------------

TEST_F(TinySessionTest, StartingRaisesOnStartupAndStartsTheDefaultSession) {
  TTinySession* session = NewSession("Work");
  std::vector<TComponent*> started;
  session->OnStartup = [&](TComponent* sender) { started.push_back(sender); };
  ASSERT_FALSE(DefaultSession()->Active());
  // Starting a named session also starts the default session.
  session->SetActive(true);
  EXPECT_TRUE(session->Active());
  EXPECT_TRUE(DefaultSession()->Active());
  EXPECT_EQ(started, (std::vector<TComponent*>{session}));
  // OnStartup is only raised on a change from inactive to active.
  session->SetActive(true);  // no change: not raised again
  EXPECT_EQ(started.size(), 1u);
}

TEST_F(TinySessionTest, StartingWithoutANameFailsAndStaysInactive) {
  auto* session = new TTinySession();
  session->SetName("Nameless");
  int startups = 0;
  session->OnStartup = [&](TComponent*) { ++startups; };
  EXPECT_EQ(ErrorOf([&] { session->SetActive(true); }), "Nameless: Session name missing");
  EXPECT_FALSE(session->Active());
  // The handler ran once even though the start failed, so OnStartup is raised before the missing
  // name is detected.
  EXPECT_EQ(startups, 1);
  // The nesting lock gives the critical section back when the start fails.
  EXPECT_EQ(ErrorOf([&] { session->LockSession(); }), "Nameless: Session name missing");
  EXPECT_TRUE(CriticalSectionFree());
  // The failed LockSession left no nesting level behind, so this extra unlock must neither throw
  // nor release anything.
  session->UnlockSession();  // unbalanced: nothing
  EXPECT_TRUE(CriticalSectionFree());
}

TEST_F(TinySessionTest, NameChangesRefusedWhileActive) {
  TTinySession* session = NewSession("Work");
  // The component name is what the refusal message quotes. The session name stays "Work".
  session->SetName("Session1");
  session->SetActive(true);
  const std::string refused = "Session1: Cannot perform this operation on an active session";
  EXPECT_EQ(ErrorOf([&] { session->SetSessionName("Other"); }), refused);
  EXPECT_EQ(ErrorOf([&] { session->SetAutoSessionName(true); }), refused);
  EXPECT_EQ(session->SessionName(), "Work");
  EXPECT_FALSE(session->AutoSessionName());
  // Once the session is stopped, the same rename is accepted again.
  session->SetActive(false);
  EXPECT_EQ(ErrorOf([&] { session->SetSessionName("Other"); }), "");
}

TEST_F(TinySessionTest, ActiveReadWhileLoadingStartsAfterLoading) {
  TTinySession* session = NewSession("Work");
  // While loading, SetActive only records the wish. EndLoading is what carries it out.
  session->BeginLoading();
  session->SetActive(true);
  EXPECT_FALSE(session->Active());
  session->EndLoading();
  EXPECT_TRUE(session->Active());
}

TEST_F(TinySessionTest, StoppingDestroysTemporariesAndDisconnectsTheOthers) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  const std::string otherPath = dir_.File("other.plk");
  ASSERT_TRUE(CreateTestDatabase(otherPath));
  TTinySession* session = NewSession("Work");
  TTinyDatabase named;
  named.SetSessionName("Work");
  named.SetDatabaseName(path_);
  named.Open();
  TTestDataSet cursor;
  cursor.sessionName_ = "Work";
  cursor.databaseName_ = otherPath;
  cursor.Open();
  // A cursor naming a file that no connection in its session covers gets a Temporary connection.
  // That makes two registrations: the named one and this one.
  ASSERT_TRUE(cursor.Database()->Temporary());
  ASSERT_EQ(session->DatabaseCount(), 2);
  std::vector<TDatabaseEvent> events;
  session->OnDatabaseNotify = [&](TDatabaseEvent event, TTinyDatabase*) { events.push_back(event); };

  // Stopping closes the cursor, frees and unregisters the Temporary connection, and only
  // disconnects the named one, which stays registered.
  session->SetActive(false);
  EXPECT_FALSE(session->Active());
  EXPECT_FALSE(cursor.Active());
  EXPECT_EQ(session->FindDatabase(otherPath), nullptr);
  EXPECT_EQ(session->FindDatabase(path_), &named);
  EXPECT_FALSE(named.Connected());
  // The Temporary one (registered last) goes first: unregistered, then disconnected.
  EXPECT_EQ(events, (std::vector<TDatabaseEvent>{dbRemove, dbClose, dbClose}));
  // Connecting starts the session again.
  named.Open();
  EXPECT_TRUE(session->Active());
  // The session outlives this test body until TearDown. The handler captures the local events
  // vector by reference, so it is cleared before that vector goes away.
  session->OnDatabaseNotify = nullptr;
}

// ---- Temporary connections ---------------------------------------------------------------------------

TEST_F(TinySessionTest, CursorsShareOneTemporaryConnection) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  struct Case {
    bool keepConnections;
    bool survives;
  };
  // With KeepConnections off, the shared Temporary connection goes with its last cursor. With it
  // on, the connection stays connected and registered with a RefCount of 0.
  const Case cases[] = {{false, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keepConnections);
    TTinySession* session = DefaultSession();
    session->SetKeepConnections(c.keepConnections);
    TTestDataSet first, second;
    first.databaseName_ = path_;
    second.databaseName_ = path_;
    first.Open();
    second.Open();
    TTinyDatabase* temporary = first.Database();
    ASSERT_EQ(second.Database(), temporary);
    EXPECT_TRUE(temporary->Temporary());
    EXPECT_EQ(temporary->Owner(), session);
    // RefCount counts the cursors that hold the Temporary connection. Here there are 2: both
    // cursors share it, and it is registered only once.
    EXPECT_EQ(temporary->RefCount(), 2);
    EXPECT_EQ(temporary->KeepConnection(), c.keepConnections);
    EXPECT_EQ(session->DatabaseCount(), 1);
    first.Close();
    EXPECT_EQ(session->FindDatabase(path_), temporary);
    second.Close();
    TTinyDatabase* left = session->FindDatabase(path_);
    if (c.survives) {
      ASSERT_EQ(left, temporary);
      EXPECT_TRUE(temporary->Connected());
      EXPECT_EQ(temporary->RefCount(), 0);
      // A kept Temporary connection is not freed by closing its cursors, so the test deletes it to
      // leave no registration for the next round.
      delete temporary;
    } else {
      EXPECT_EQ(left, nullptr);
      // The Temporary connection was owned by the session, so freeing it leaves the session with
      // no components.
      EXPECT_EQ(session->ComponentCount(), 0);
    }
    session->SetKeepConnections(false);
  }
}

TEST_F(TinySessionTest, TemporaryTakesTheMediumOfItsCursor) {
  TMemoryStream stream;
  // The returned name is what a connection uses to reach this in-memory stream.
  const std::string name = RegisterMemoryStream(&stream);
  {
    // The creator lives in its own block, so it is destroyed before the cursor opens the stream it
    // wrote.
    TTinyDatabase creator;
    creator.SetMediumType(mtMemory);
    ASSERT_TRUE(creator.CreateDatabase(name, false, 0, "", false, "", "", false));
  }
  TTestDataSet cursor;
  // The cursor's medium setting is copied onto the Temporary connection it makes. Without it, the
  // name would presumably be opened as a file.
  cursor.hasMediumType = true;
  cursor.mediumType = mtMemory;
  cursor.databaseName_ = name;
  cursor.Open();
  EXPECT_EQ(cursor.Database()->MediumType(), mtMemory);
  EXPECT_TRUE(cursor.Database()->Connected());
  cursor.Close();
  // The cursor is closed before the stream is unregistered, so the connection never refers to a
  // stream that is no longer registered.
  UnregisterMemoryStream(&stream);
}

TEST_F(TinySessionTest, FailedOpenDestroysTheNewConnectionAndUnlocks) {
  TTestDataSet cursor;
  cursor.databaseName_ = dir_.File("missing.plk");
  EXPECT_EQ(ErrorOf([&] { cursor.Open(); }), "Cannot open file " + dir_.File("missing.plk"));
  // A failed open leaves no registration, no owned component and no held critical section behind.
  EXPECT_EQ(DefaultSession()->DatabaseCount(), 0);
  EXPECT_EQ(DefaultSession()->ComponentCount(), 0);
  EXPECT_TRUE(CriticalSectionFree());
}

TEST_F(TinySessionTest, TemporaryClosedByTheApplicationGoesOnceItsDisconnectHasFinished) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTestDataSet first, second;
  first.databaseName_ = second.databaseName_ = path_;
  first.Open();
  second.Open();
  TTinyDatabase* temporary = first.Database();
  bool afterDisconnect = false;
  temporary->AfterDisconnect = [&](TComponent* sender) {
    // Still alive and whole here, although both cursors have let go of it.
    afterDisconnect = sender == temporary && !temporary->Connected() && temporary->RefCount() == 0;
  };
  temporary->Close();
  // The handler recorded that the connection was disconnected, unreferenced and still readable.
  // The checks after this show it is freed only once the Close call has finished.
  EXPECT_TRUE(afterDisconnect);
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(DefaultSession()->FindDatabase(path_), nullptr);
  EXPECT_EQ(DefaultSession()->ComponentCount(), 0);
}

TEST_F(TinySessionTest, DesignTimeChangeOfAHeldTemporaryClosesItAndKeepsIt) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  // Each setter closes the connection first; its cursor lets go and the setter then goes on
  // with the object, so the Temporary connection must still be there afterwards.
  const std::function<void(TTinyDatabase&)> setters[] = {
      [](TTinyDatabase& db) { db.SetExclusive(true); },
      [](TTinyDatabase& db) { db.SetFileName(db.DatabaseName()); },
      [](TTinyDatabase& db) { db.SetMediumType(mtMemory); },
      [](TTinyDatabase& db) { db.SetSessionName("Default"); },
  };
  for (const auto& set : setters) {
    TTestDataSet cursor;
    cursor.databaseName_ = path_;
    cursor.Open();
    TTinyDatabase* temporary = cursor.Database();
    ASSERT_TRUE(temporary->Temporary());
    // The existing comment's rule applies at design time: closing must not free the object under a
    // setter that is still running.
    temporary->SetDesigning(true);
    set(*temporary);
    EXPECT_FALSE(cursor.Active());
    ASSERT_EQ(DefaultSession()->FindDatabase(path_), temporary);
    EXPECT_FALSE(temporary->Connected());
    EXPECT_EQ(temporary->RefCount(), 0);
    // The session keeps the disconnected connection registered. Deleting it here means the next
    // setter's round starts with nothing registered for path_.
    delete temporary;
  }
}

// A cursor whose close lets go of the connection and then looks at it again, as a cursor
// that tidies up after its session handed the connection back would.
class TLookingBackDataSet : public TTestDataSet {
 public:
  // The connection pointer is taken before the base close, because that close is what lets go of
  // it. Reading its name afterwards shows whether the object still exists.
  void CloseForDatabase() override {
    TTinyDatabase* database = Database();
    TTestDataSet::CloseForDatabase();
    if (database != nullptr) nameAfterClose = database->DatabaseName();
  }
  std::string nameAfterClose;
};

TEST_F(TinySessionTest, TemporaryWhoseCursorsAreClosedByTheApplicationGoesAfterTheLastOne) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TLookingBackDataSet first, second;
  first.databaseName_ = second.databaseName_ = path_;
  first.Open();
  second.Open();
  TTinyDatabase* temporary = first.Database();
  ASSERT_TRUE(temporary->Temporary());
  // CloseDataSets closes every cursor on the connection. The release by the last cursor must not
  // free the connection while the loop over its cursors is still going on.
  temporary->CloseDataSets();
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second.Active());
  // The first cursor closed last, releasing the connection, and could still look at it.
  EXPECT_EQ(first.nameAfterClose, path_);
  EXPECT_EQ(second.nameAfterClose, path_);
  EXPECT_EQ(DefaultSession()->FindDatabase(path_), nullptr);
  EXPECT_EQ(DefaultSession()->ComponentCount(), 0);
}

// Each way a Temporary connection's last cursor can let go inside a longer engine call: the
// connection stays whole until that call has returned, and is gone right after it.
TEST_F(TinySessionTest, TemporaryReleasedInsideACallGoesWhenTheCallHasReturned) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  struct Case {
    const char* name;
    // Runs the call; `during` is called inside it once the last cursor has let go.
    std::function<void(TTinyDatabase& temporary, TTestDataSet& cursor, const std::function<void()>& during)> call;
  };
  // Each case holds an engine call open while the last cursor lets go: a disconnect with its
  // handler, an explicit session lock, or a disconnect whose BeforeDisconnect stops the whole
  // default session.
  const Case cases[] = {
      {"disconnect",
       [](TTinyDatabase& temporary, TTestDataSet&, const std::function<void()>& during) {
         temporary.AfterDisconnect = [during](TComponent*) { during(); };
         temporary.Close();
       }},
      {"the application's own LockSession",
       [this](TTinyDatabase&, TTestDataSet& cursor, const std::function<void()>& during) {
         // The guard holds the nesting lock for the whole lambda. Closing the cursor inside it
         // only marks the connection for release; the connection is freed when the guard ends.
         TSessionLockGuard guard(*DefaultSession());
         cursor.Close();
         during();
       }},
      {"a session stopped by the connection's own disconnect handler",
       [this](TTinyDatabase& temporary, TTestDataSet&, const std::function<void()>& during) {
         // Stopping the session from inside the connection's own disconnect nests a second path
         // that also ends in this connection. The connection must still be freed only once.
         temporary.BeforeDisconnect = [this](TComponent*) { DefaultSession()->SetActive(false); };
         temporary.AfterDisconnect = [during](TComponent*) { during(); };
         temporary.Close();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestDataSet cursor;
    cursor.databaseName_ = path_;
    cursor.Open();
    TTinyDatabase* temporary = cursor.Database();
    ASSERT_TRUE(temporary->Temporary());
    int checks = 0;
    // The during callback runs inside the call. There the connection is still one of the session's
    // components and reads back its name. The checks after the call show it is gone.
    c.call(*temporary, cursor, [&] {
      ++checks;
      EXPECT_FALSE(cursor.Active());
      // Still a whole object: its properties read back.
      EXPECT_EQ(temporary->DatabaseName(), path_);
      EXPECT_EQ(temporary->RefCount(), 0);
      EXPECT_EQ(DefaultSession()->ComponentCount(), 1);
    });
    // Exactly one run shows the callback was reached in each case and not repeated.
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(cursor.Active());
    EXPECT_EQ(DefaultSession()->FindDatabase(path_), nullptr);
    EXPECT_EQ(DefaultSession()->ComponentCount(), 0);
  }
}

TEST_F(TinySessionTest, TemporaryTakenAgainWithinTheSameCallStays) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTestDataSet first, second;
  first.databaseName_ = second.databaseName_ = path_;
  TTinyDatabase* temporary = nullptr;
  {
    // Inside one locked call, the first cursor's release is deferred. The second open therefore
    // finds and reuses the same Temporary connection instead of making a new one.
    TSessionLockGuard guard(*DefaultSession());
    first.Open();
    temporary = first.Database();
    first.Close();
    second.Open();
    EXPECT_EQ(second.Database(), temporary);
  }
  // After the guard ends, the connection survives because the second cursor holds it (RefCount 1).
  // It goes when that cursor closes.
  ASSERT_EQ(DefaultSession()->FindDatabase(path_), temporary);
  EXPECT_TRUE(temporary->Connected());
  EXPECT_EQ(temporary->RefCount(), 1);
  second.Close();
  EXPECT_EQ(DefaultSession()->FindDatabase(path_), nullptr);
  EXPECT_EQ(DefaultSession()->ComponentCount(), 0);
}

TEST_F(TinySessionTest, FailedConnectOfANewTemporaryFreesItsNameAtOnce) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  const std::string missing = dir_.File("missing.plk");
  std::vector<TDatabaseEvent> events;
  // The handler counts registrations. A failed new connection is unregistered at once, even while
  // the lock is held, so its name does not linger until the guard ends.
  DefaultSession()->OnDatabaseNotify = [&](TDatabaseEvent event, TTinyDatabase*) { events.push_back(event); };
  {
    TSessionLockGuard guard(*DefaultSession());
    TTestDataSet cursor;
    cursor.databaseName_ = missing;
    EXPECT_EQ(ErrorOf([&] { cursor.Open(); }), "Cannot open file " + missing);
    EXPECT_EQ(DefaultSession()->FindDatabase(missing), nullptr);
    EXPECT_EQ(DefaultSession()->DatabaseCount(), 0);
    // A second try inside the same call makes a connection of its own and fails the same way.
    EXPECT_EQ(ErrorOf([&] { cursor.Open(); }), "Cannot open file " + missing);
  }
  EXPECT_EQ(DefaultSession()->ComponentCount(), 0);
  // Each of the two attempts adds and removes its own connection, giving dbAdd, dbRemove twice.
  EXPECT_EQ(events, (std::vector<TDatabaseEvent>{dbAdd, dbRemove, dbAdd, dbRemove}));
  EXPECT_TRUE(CriticalSectionFree());
  DefaultSession()->OnDatabaseNotify = nullptr;
}

TEST_F(TinySessionTest, SessionDestroyedWhileItsReleasedTemporaryWaitsFreesItOnce) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTinySession* work = NewSession("Work");
  TTestDataSet open, released;
  open.sessionName_ = released.sessionName_ = "Work";
  open.databaseName_ = path_;
  released.databaseName_ = dir_.File("other.plk");
  ASSERT_TRUE(CreateTestDatabase(released.databaseName_));
  {
    // One engine call: the released connection waits for its end, the session goes first.
    TSessionLockGuard guard(*DefaultSession());
    open.Open();
    released.Open();
    released.Close();
    // The count of 2 covers the open cursor's Temporary connection and the released one that is
    // waiting for the call to end.
    ASSERT_EQ(work->ComponentCount(), 2);
    // Deleting the session frees both connections and closes the open cursor. The released one
    // must then not be freed a second time when the guard ends.
    delete work;
    EXPECT_FALSE(open.Active());
  }
  EXPECT_TRUE(CriticalSectionFree());
  EXPECT_EQ(Sessions().FindSession("Work"), nullptr);
  EXPECT_EQ(DefaultSession()->DatabaseCount(), 0);
}

TEST_F(TinySessionTest, CloseDatabaseNeverLowersRefCountBelowZero) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTinyDatabase db;
  db.SetDatabaseName(path_);
  // KeepConnection keeps the database connected when its reference count is lowered. The RefCount
  // check shows the count stays at 0 rather than going negative.
  db.SetKeepConnection(true);
  db.Open();
  DefaultSession()->CloseDatabase(&db);
  EXPECT_EQ(db.RefCount(), 0);
  EXPECT_TRUE(db.Connected());
  // A null database is accepted without an error.
  DefaultSession()->CloseDatabase(nullptr);
}

// ---- Registration ----------------------------------------------------------------------------------

TEST_F(TinySessionTest, RegistrationIsNotified) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTinySession* work = NewSession("Work");
  std::vector<std::pair<std::string, TDatabaseEvent>> events;
  work->OnDatabaseNotify = [&](TDatabaseEvent event, TTinyDatabase*) { events.push_back({"work", event}); };
  DefaultSession()->OnDatabaseNotify = [&](TDatabaseEvent event, TTinyDatabase*) {
    events.push_back({"default", event});
  };
  // The session is this database's owner, so it starts out in the Work session.
  auto* db = new TTinyDatabase(work);
  db->SetDatabaseName(path_);
  db->Open();
  db->Close();
  // Moving the closed database to the default session unregisters it from Work. A later
  // notification then goes to the default session.
  db->SetSessionName("");
  db->Open();
  delete db;
  using E = std::vector<std::pair<std::string, TDatabaseEvent>>;
  EXPECT_EQ(events, (E{{"work", dbAdd},
                       {"work", dbClose},
                       {"work", dbRemove},
                       {"default", dbAdd},
                       {"default", dbRemove},
                       {"default", dbClose}}));
  // This clears the handler before the captured events vector goes away. Work's handler is not
  // cleared here.
  DefaultSession()->OnDatabaseNotify = nullptr;
}

// ---- The nesting lock ---------------------------------------------------------------------------------

TEST_F(TinySessionTest, LockSessionNestsAndStartsTheSession) {
  TTinySession* session = NewSession("Work");
  // The first LockSession starts the session and takes the critical section. The nested second
  // call only counts, so the section is held until the count is back to zero.
  session->LockSession();
  EXPECT_TRUE(session->Active());
  EXPECT_FALSE(CriticalSectionFree());
  session->LockSession();
  session->UnlockSession();
  EXPECT_FALSE(CriticalSectionFree());
  session->UnlockSession();
  EXPECT_TRUE(CriticalSectionFree());
  {
    // The guard takes one nesting level and gives it back when it goes out of scope.
    TSessionLockGuard guard(*session);
    EXPECT_FALSE(CriticalSectionFree());
  }
  EXPECT_TRUE(CriticalSectionFree());
}

TEST_F(TinySessionTest, LockSessionKeepsASecondThreadOutUntilTheFirstLetsGo) {
  TTinySession* session = NewSession("Work");
  std::atomic<bool> firstHolds{true};
  session->LockSession();
  struct Seen {
    bool firstStillHeld;
    bool secondHolds;
  };
  // The second thread reads firstHolds only after its own LockSession returns. It can see false
  // only if it was kept out until the first thread had cleared the flag and unlocked.
  auto second = std::async(std::launch::async, [&] {
    session->LockSession();
    Seen seen{firstHolds.load(), Sessions().CriticalSection().HeldByThisThread()};
    session->UnlockSession();
    return seen;
  });
  // A lock that lets the second thread through shows it within this wait; a sound one
  // keeps it waiting however long this lasts.
  second.wait_for(std::chrono::milliseconds(200));
  // The flag is cleared before unlocking, so a second thread admitted only after the unlock is
  // bound to read false.
  firstHolds = false;
  session->UnlockSession();
  const Seen seen = second.get();
  EXPECT_FALSE(seen.firstStillHeld);
  // HeldByThisThread shows the second thread really owned the section while it ran.
  EXPECT_TRUE(seen.secondHolds);
  EXPECT_TRUE(CriticalSectionFree());
}

// ---- Threads --------------------------------------------------------------------------------------

// Two threads open and close connections through the default session at the same time, each
// with its own files: named connections, Temporary ones made for cursors, and lookups. The
// default session starts under both of them at once. Run under ThreadSanitizer too.
TEST_F(TinySessionTest, TwoThreadsUseTheDefaultSessionAtOnce) {
  // Stopping the engine here leaves the default session inactive, so both threads race to start
  // it.
  StopEngine();
  constexpr int kThreads = 2;
  constexpr int kRounds = 30;
  std::vector<std::string> files;
  for (int t = 0; t < kThreads; ++t) {
    files.push_back(dir_.File("thread" + std::to_string(t) + ".plk"));
    ASSERT_TRUE(CreateTestDatabase(files.back()));
  }
  std::atomic<int> ready{0};
  auto work = [&](int t) -> std::string {
    // This counter is a simple barrier: no thread starts its rounds until both have arrived.
    ++ready;
    while (ready.load() < kThreads) std::this_thread::yield();
    const std::string alias = "Alias" + std::to_string(t);
    try {
      for (int round = 0; round < kRounds; ++round) {
        {
          TTestDataSet first, second;
          first.databaseName_ = second.databaseName_ = files[t];
          first.Open();
          second.Open();
          if (first.Database() != second.Database()) return "cursors got two Temporary connections";
          if (Sessions().DefaultSession()->FindDatabase(files[t]) != first.Database()) return "lookup missed";
          first.Close();
        }
        if (Sessions().DefaultSession()->FindDatabase(files[t]) != nullptr) return "Temporary connection stayed";
        TTinyDatabase named;
        named.SetDatabaseName(alias);
        named.SetFileName(files[t]);
        named.Open();
        TTestDataSet cursor;
        cursor.databaseName_ = alias;
        cursor.Open();
        if (cursor.Database() != &named) return "cursor missed the named connection";
        // Closing the named connection also closes the cursor that uses it.
        named.Close();
        if (cursor.Active()) return "cursor stayed open";
      }
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  };
  std::vector<std::future<std::string>> threads;
  for (int t = 0; t < kThreads; ++t) threads.push_back(std::async(std::launch::async, work, t));
  for (auto& thread : threads) EXPECT_EQ(thread.get(), "");
  // The default session stays started after both threads finish, and no connection or owned
  // component is left.
  EXPECT_TRUE(DefaultSession()->Active());
  EXPECT_EQ(DefaultSession()->DatabaseCount(), 0);
  EXPECT_EQ(DefaultSession()->ComponentCount(), 0);
}

// ---- Automatic session names -----------------------------------------------------------------------

TEST_F(TinySessionTest, AutomaticNamesAreNumberedAndNumbersReused) {
  TComponent form1, form2, form3;
  // Owners differ because automatic naming refuses a second session on the same owner (see the
  // next test).
  auto* first = new TTinySession(&form1);
  first->SetName("DataSession");
  first->SetAutoSessionName(true);
  EXPECT_EQ(first->SessionName(), "DataSession_1");
  auto* second = new TTinySession(&form2);
  second->SetName("DataSession");
  second->SetAutoSessionName(true);
  EXPECT_EQ(second->SessionName(), "DataSession_2");
  EXPECT_EQ(ErrorOf([&] { second->SetSessionName("Manual"); }),
            "DataSession: Cannot modify SessionName while AutoSessionName is enabled");
  second->SetName("Renamed");
  // Renaming the component renames the session but keeps its number: DataSession_2 becomes
  // Renamed_2.
  EXPECT_EQ(second->SessionName(), "Renamed_2");

  first->SetAutoSessionName(false);
  // Switching off automatic naming frees the number. Numbers are shared across prefixes, so Third
  // takes 1 while DataSession_1 still exists.
  EXPECT_EQ(first->SessionName(), "DataSession_1");  // the name stays; the number is free
  auto* third = new TTinySession(&form3);
  third->SetName("Third");
  third->SetAutoSessionName(true);
  EXPECT_EQ(third->SessionName(), "Third_1");
  // A destroyed session gives its number back too.
  delete second;
  auto* fourth = new TTinySession();
  fourth->SetName("Fourth");
  fourth->SetAutoSessionName(true);
  // The number freed by deleting second is reused. Fourth has no owner and still gets 2, the
  // lowest free number after 1 was taken by Third.
  EXPECT_EQ(fourth->SessionName(), "Fourth_2");
}

TEST_F(TinySessionTest, AutomaticNamesNeedTheOnlySessionOfTheOwner) {
  TComponent form;
  auto* first = new TTinySession(&form);
  first->SetName("First");
  auto* second = new TTinySession(&form);
  second->SetName("Second");
  // The refusal leaves the flag off. Deleting the second session then lets the same call succeed.
  EXPECT_EQ(ErrorOf([&] { first->SetAutoSessionName(true); }),
            "First: Cannot enable AutoSessionName property with more than one session on a form or data-module");
  EXPECT_FALSE(first->AutoSessionName());
  delete second;
  first->SetAutoSessionName(true);
  const int sessionsBefore = Sessions().Count();
  // The constructor throws and leaves no trace: the owner still has one component and the session
  // list keeps its size.
  EXPECT_EQ(ErrorOf([&] { new TTinySession(&form); }),
            "Cannot add a session to the form or data-module while session 'First' has AutoSessionName enabled");
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(Sessions().Count(), sessionsBefore);
}

TEST_F(TinySessionTest, AutomaticNameReachesTheOwnersCursorsAndConnections) {
  TComponent form;
  auto* db = new TTinyDatabase(&form);
  auto* cursor = new TTestDataSet(&form);
  auto* session = new TTinySession(&form);
  session->SetName("DataSession");
  // Enabling automatic naming passes the new name to the cursors and connections already on the
  // same owner. The connection also moves to the session itself.
  session->SetAutoSessionName(true);
  EXPECT_EQ(db->SessionName(), "DataSession_1");
  EXPECT_EQ(db->Session(), session);
  EXPECT_EQ(cursor->SessionName(), "DataSession_1");
  // Components inserted later take the session directly.
  auto* laterDb = new TTinyDatabase(&form);
  auto* laterCursor = new TTestDataSet(&form);
  EXPECT_EQ(laterDb->Session(), session);
  EXPECT_EQ(laterDb->SessionName(), "DataSession_1");
  EXPECT_EQ(laterCursor->SessionName(), "DataSession_1");
  // Both connections on the owner now belong to this session, and none remain with the default
  // session.
  EXPECT_EQ(session->DatabaseCount(), 2);
  EXPECT_EQ(DefaultSession()->DatabaseCount(), 0);
}

TEST_F(TinySessionTest, AutomaticNameRefusedByAnOpenConnectionOfTheOwner) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TComponent form;
  auto* db = new TTinyDatabase(&form);
  db->SetName("Db");
  db->SetDatabaseName(path_);
  db->Open();
  auto* session = new TTinySession(&form);
  session->SetName("DataSession");
  // An open connection on the owner blocks the change, and the error quotes that connection's
  // component name.
  EXPECT_EQ(ErrorOf([&] { session->SetAutoSessionName(true); }),
            "Db: Cannot perform this operation on an open database");
  EXPECT_FALSE(session->AutoSessionName());
  EXPECT_EQ(db->Session(), DefaultSession());
  // The number was not kept.
  auto* other = new TTinySession();
  other->SetName("Other");
  other->SetAutoSessionName(true);
  // The failed attempt gave its number back, so a new automatic name starts again at 1.
  EXPECT_EQ(other->SessionName(), "Other_1");
}

TEST_F(TinySessionTest, AutomaticNameIsPassedOnAfterLoading) {
  TComponent form;
  auto* session = new TTinySession(&form);
  auto* db = new TTinyDatabase(&form);
  session->BeginLoading();
  session->SetName("DataSession");
  session->SetAutoSessionName(true);
  // The name is computed at once during loading. Handing it to the owner's components waits for
  // EndLoading.
  EXPECT_EQ(session->SessionName(), "DataSession_1");
  EXPECT_EQ(db->Session(), DefaultSession());
  session->EndLoading();
  EXPECT_EQ(db->Session(), session);
}

// ---- Ownership and shutdown --------------------------------------------------------------------------

TEST_F(TinySessionTest, OwnerFreesItsSessionAndShutdownFreesOwnedOnes) {
  const int before = Sessions().Count();
  auto* form = new TComponent();
  // A session created with an owner is freed when that owner is deleted.
  new TTinySession(form);
  EXPECT_EQ(Sessions().Count(), before + 1);
  delete form;
  EXPECT_EQ(Sessions().Count(), before);

  TComponent stackForm;
  new TTinySession(&stackForm);
  // Shutdown frees sessions owned by a stack component. The component is left with none, so its
  // own destructor later has nothing to delete.
  StopEngine();
  EXPECT_EQ(stackForm.ComponentCount(), 0);
}

TEST_F(TinySessionTest, DestroyedSessionLetsGoOfConnectionsRegisteredByHand) {
  TTinySession* work = NewSession("Work");
  TTinyDatabase db;  // belongs to the default session
  work->AddDatabase(&db);
  // Adding the same database twice registers it once.
  work->AddDatabase(&db);
  EXPECT_EQ(work->DatabaseCount(), 1);
  delete work;
  // Deleting the session hands a database it held back to the default session instead of freeing
  // it, since the test owns it on the stack.
  EXPECT_EQ(db.Session(), DefaultSession());
  EXPECT_EQ(DefaultSession()->DatabaseCount(), 1);
}

TEST_F(TinySessionTest, DestroyedSessionFreesTheTemporariesItMade) {
  ASSERT_TRUE(CreateTestDatabase(path_));
  TTinySession* session = NewSession("Work");
  // KeepConnections keeps the Temporary connection registered after the cursor closes. Only
  // deleting the session can free it.
  session->SetKeepConnections(true);
  TTestDataSet cursor;
  cursor.sessionName_ = "Work";
  cursor.databaseName_ = path_;
  cursor.Open();
  cursor.Close();
  ASSERT_NE(session->FindDatabase(path_), nullptr);
  delete session;
  // The freed Temporary connection was not passed on to the default session.
  EXPECT_EQ(DefaultSession()->FindDatabase(path_), nullptr);
}

}  // namespace
}  // namespace davuzi
