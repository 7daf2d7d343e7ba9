// Tests of engine start-up and shutdown: the session list with its default session, the
// registered algorithms, and a clean end with connections still open.
#include "engine/access/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/access/TinyDatabase.h"
#include "engine/access/TinySession.h"
#include "engine/process/AlgoRegistry.h"
#include "tests/support/AccessTestSupport.h"
#include "tests/support/TempDir.h"

namespace davuzi {
namespace {

template <class List>
std::vector<std::string> NamesOf(const List& list) {
  std::vector<std::string> names;
  for (const auto& entry : list) names.push_back(entry.Name);
  return names;
}

TEST(EngineTest, FirstUseStartsTheEngineWithTheDefaultSession) {
  StopEngine();
  EXPECT_FALSE(EngineStarted());
  TTinySessionList& sessions = Sessions();
  EXPECT_TRUE(EngineStarted());
  ASSERT_EQ(sessions.Count(), 1);
  TTinySession* session = sessions.DefaultSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session, sessions.Items(0));
  EXPECT_EQ(session->SessionName(), "Default");
  EXPECT_TRUE(session->IsDefault());
  EXPECT_EQ(session->Owner(), nullptr);
  EXPECT_FALSE(session->Active());
  EXPECT_EQ(NamesOf(CompressAlgoList()), (std::vector<std::string>{"ZIP"}));
  EXPECT_EQ(NamesOf(EncryptAlgoList()), (std::vector<std::string>{"Blowfish", "Twofish", "Gost"}));
}

TEST(EngineTest, StartTwiceKeepsOneEngineAndStopThenStartBuildsAFreshOne) {
  StartEngine();
  StartEngine();
  EXPECT_EQ(Sessions().Count(), 1);
  auto* work = new TTinySession();
  work->SetSessionName("Work");
  EXPECT_EQ(Sessions().Count(), 2);
  StopEngine();
  StopEngine();
  StartEngine();
  EXPECT_EQ(Sessions().Count(), 1);
  EXPECT_EQ(Sessions().FindSession("Work"), nullptr);
  EXPECT_EQ(Sessions().DefaultSession()->SessionName(), "Default");
}

// Leaves a connected Temporary connection and a user session behind on purpose: the end of
// the process must close and free them (the sanitizer build reports anything left).
TEST(EngineTest, ConnectionsLeftOpenAreFreedAtExit) {
  static testing::TempDir dir;
  const std::string path = dir.File("exit.plk");
  ASSERT_TRUE(testing::CreateTestDatabase(path));
  Sessions().DefaultSession()->SetKeepConnections(true);
  testing::TTestDataSet cursor;
  cursor.databaseName_ = path;
  cursor.Open();
  cursor.Close();
  TTinyDatabase* temporary = Sessions().DefaultSession()->FindDatabase(path);
  ASSERT_NE(temporary, nullptr);
  EXPECT_TRUE(temporary->Connected());
  auto* work = new TTinySession();
  work->SetSessionName("Work");
  auto* named = new TTinyDatabase(work);
  named->SetDatabaseName(path);
  named->SetFileName(path);
  named->Open();
}

}  // namespace
}  // namespace davuzi
