// The platform file layer: the byte-range file lock, exclusive and shared opening,
// read-only detection, and the in-memory medium over registered streams.
#include "engine/storage/Env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "engine/process/DatabaseError.h"
#include "tests/support/TempDir.h"

namespace davuzi {
namespace {

// Gives each test its own temporary directory holding a 100-byte file in which every byte is 7.
// Open goes through the default environment and by default asks for a shared, writable open.
class EnvTest : public ::testing::Test {
 protected:
  // SetUp runs before every test, so each case starts from the same bytes. Later checks that byte
  // 0 is still 7, or that the size is still 100, depend on this.
  void SetUp() override {
    fileName_ = dir_.File("data.db");
    testing::WriteFileBytes(fileName_, std::vector<uint8_t>(100, 7));
  }
  // Returns null when the environment refuses the open, and the sharing tests compare against
  // nullptr for that reason.
  std::unique_ptr<TDavuZIFile> Open(bool exclusive = false, bool readOnly = false) {
    return TEnv::Default()->OpenFile(fileName_, exclusive, readOnly);
  }

  testing::TempDir dir_;
  std::string fileName_;
};

// Two handles on one file in one process: the lock belongs to a handle, not to the process. The
// second handle's TryLock therefore fails until the holder unlocks.
TEST_F(EnvTest, FileLockExcludesOtherOpensInTheSameProcess) {
  auto holder = Open();
  auto other = Open();
  ASSERT_TRUE(holder && other);
  EXPECT_TRUE(holder->TryLock());
  EXPECT_FALSE(other->TryLock());
  // Closing some other descriptor of the file must not drop the holder's lock.
  Open().reset();
  // Still refused after the third handle closed. The holder's lock must survive another descriptor
  // of the same file being closed.
  EXPECT_FALSE(other->TryLock());
  holder->Unlock();
  EXPECT_TRUE(other->TryLock());
  // Once `other` holds the lock, the former holder is refused in its turn. A handle gets no
  // special right back after unlocking.
  EXPECT_FALSE(holder->TryLock());
}

// Read-only handles take a shared lock. Two readers hold it together, a writer is refused until
// both have released it, and then the writer excludes the readers.
TEST_F(EnvTest, ReadOnlyOpenTakesAReadLockThatStillExcludesWriters) {
  auto reader = Open(false, true);
  auto secondReader = Open(false, true);
  auto writer = Open();
  ASSERT_TRUE(reader && secondReader && writer);
  EXPECT_TRUE(reader->IsReadOnly());
  EXPECT_FALSE(writer->IsReadOnly());
  EXPECT_TRUE(reader->TryLock());
  EXPECT_TRUE(secondReader->TryLock());
  EXPECT_FALSE(writer->TryLock());
  reader->Unlock();
  secondReader->Unlock();
  EXPECT_TRUE(writer->TryLock());
  EXPECT_FALSE(reader->TryLock());
}

// Only two shared opens can coexist. Any exclusive side makes the second open fail, including an
// exclusive read-only first open. A read-only shared first open also refuses an exclusive second
// one.
TEST_F(EnvTest, ExclusiveAndSharedOpens) {
  struct Case {
    const char* what;
    bool firstExclusive;
    bool firstReadOnly;
    bool secondExclusive;
    bool secondOpens;
  };
  const Case cases[] = {
      {"shared then shared", false, false, false, true},
      {"shared then exclusive", false, false, true, false},
      {"exclusive then shared", true, false, false, false},
      {"exclusive then exclusive", true, false, true, false},
      {"read-only shared then exclusive", false, true, true, false},
      {"read-only exclusive then exclusive", true, true, true, false},
  };
  for (const auto& c : cases) {
    auto first = Open(c.firstExclusive, c.firstReadOnly);
    ASSERT_TRUE(first) << c.what;
    // The second open is always writable, because readOnly defaults to false. Only its exclusivity
    // varies from case to case.
    EXPECT_EQ(Open(c.secondExclusive) != nullptr, c.secondOpens) << c.what;
    // Closing the first handle must free the file, so the second kind of open succeeds in every
    // case. The returned handle is a temporary, so it is dropped at once and the next case starts
    // with the file unopened.
    first.reset();
    EXPECT_TRUE(Open(c.secondExclusive)) << c.what << ": the first open's close releases the file";
  }
}

// CreateFile returns null while any handle is open, leaving the old 100 bytes in place. With no
// handle open it replaces the file with an empty one and holds it exclusively.
TEST_F(EnvTest, CreateRefusesAFileThatIsOpenAndReplacesOneThatIsNot) {
  {
    auto open = Open();
    EXPECT_EQ(TEnv::Default()->CreateFile(fileName_), nullptr);
  }
  EXPECT_EQ(testing::ReadFileBytes(fileName_).size(), 100u);
  auto created = TEnv::Default()->CreateFile(fileName_);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->Size(), 0);
  EXPECT_EQ(Open(), nullptr) << "a created file is held exclusively";
}

TEST_F(EnvTest, PositionedReadsAndWrites) {
  auto file = Open();
  ASSERT_TRUE(file);
  // Writing 3 bytes at offset 150 past the 100-byte end extends the file to 153 bytes. The gap
  // from 100 to 149 reads back as zeros.
  file->WriteAt(150, "abc", 3);
  EXPECT_EQ(file->Size(), 153);
  char buffer[10] = {};
  // A read of 10 bytes at 148 returns only the 5 that exist: two zero gap bytes, then "abc". A
  // read that starts wholly past the end returns 0.
  EXPECT_EQ(file->ReadAt(148, buffer, 10), 5);
  EXPECT_EQ(std::memcmp(buffer, "\0\0abc", 5), 0);
  EXPECT_EQ(file->ReadAt(500, buffer, 10), 0);
  file->Sync();
  file->Truncate(10);
  EXPECT_EQ(file->Size(), 10);
}

// Writes through a read-only handle throw EDatabaseError. The file's first byte stays at the 7
// written in SetUp.
TEST_F(EnvTest, WritesThroughAReadOnlyOpenFailWithAnError) {
  auto file = Open(false, true);
  ASSERT_TRUE(file);
  EXPECT_THROW(file->WriteAt(0, "x", 1), EDatabaseError);
  EXPECT_EQ(testing::ReadFileBytes(fileName_)[0], 7);
}

// Root passes every permission check, so the detection is tried by an ordinary user in a
// child process; without root the test's own user is ordinary already.
TEST_F(EnvTest, FileThisUserCannotWriteOpensReadOnly) {
  // The directory gets mode 0755 and the file 0444, so an ordinary user can reach the file but
  // cannot write it.
  ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(fileName_.c_str(), 0444), 0);
  // The child reports its result only through its exit code, because gtest assertions made in the
  // child would not reach the parent.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Under root the child drops to a non-root group and user before opening the file, and exits
    // 10 if either call fails. The group is changed first because a process that is no longer root
    // cannot change it afterwards.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    // Asks for a writable shared open. The environment must fall back to read-only rather than
    // refuse, and the lock must still be obtainable.
    auto file = TEnv::Default()->OpenFile(fileName_, false, false);
    if (!file) _exit(11);
    if (!file->IsReadOnly()) _exit(12);
    if (!file->TryLock()) _exit(13);
    _exit(0);
  }
  int status = 0;
  // The parent waits for this exact child, then requires a normal exit with code 0. The other
  // codes are explained in the failure message.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot drop root, 11: not opened, 12: not read-only, 13: no lock";
}

// A FIFO and a directory are never reported as existing, and are neither opened nor created, in
// either mode. The regular file from SetUp still counts as existing.
TEST_F(EnvTest, OnlyRegularFilesAreOpened) {
  const std::string fifo = dir_.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // A FIFO with no writer would block an ordinary open for ever.
  for (const std::string& name : {fifo, dir_.Path().string()}) {
    EXPECT_FALSE(TEnv::Default()->FileExists(name)) << name;
    EXPECT_EQ(TEnv::Default()->OpenFile(name, false, false), nullptr) << name;
    EXPECT_EQ(TEnv::Default()->OpenFile(name, false, true), nullptr) << name;
    EXPECT_EQ(TEnv::Default()->CreateFile(name), nullptr) << name;
  }
  EXPECT_TRUE(TEnv::Default()->FileExists(fileName_));
}

// Registering a memory stream gives it a name: ':' followed by uppercase hex digits. Registering
// the same stream again yields the same name.
TEST(EnvMemory, RegisteredStreamsOpenByName) {
  TMemoryStream stream(std::vector<uint8_t>{1, 2, 3});
  std::string name = RegisterMemoryStream(&stream);
  EXPECT_EQ(RegisterMemoryStream(&stream), name) << "registering again keeps the name";
  ASSERT_GE(name.size(), 2u);
  EXPECT_EQ(name[0], ':');
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 1), std::string::npos);

  // Builds two aliases of the name: the lowercase form, and the form with three extra leading
  // zeros after the colon. All three names reach the same 3-byte stream.
  std::string lower = name, padded = ":000" + name.substr(1);
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  for (const std::string& alias : {name, lower, padded}) {
    auto file = TEnv::Default()->OpenMemoryFile(alias);
    ASSERT_TRUE(file) << alias;
    EXPECT_EQ(file->Size(), 3);
  }
  auto file = TEnv::Default()->OpenMemoryFile(name);
  // Writing at offset 5 of a 3-byte stream grows it to 6 bytes and zero-fills bytes 3 and 4. The
  // change lands in the registered stream object itself.
  file->WriteAt(5, "x", 1);
  EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{1, 2, 3, 0, 0, 'x'}));
  EXPECT_TRUE(file->TryLock());
  EXPECT_FALSE(file->IsReadOnly());

  // After unregistering, the name no longer opens, but the stream object keeps its 6 bytes.
  UnregisterMemoryStream(&stream);
  EXPECT_THROW(TEnv::Default()->OpenMemoryFile(name), EDatabaseError);
  EXPECT_EQ(stream.Size(), 6);
}

// A name without a leading ':' is malformed, and so is one with a non-hex character or a space.
// Well-formed names that match no registered stream give a different message, including bare ':'
// and a 17-digit number.
TEST(EnvMemory, MalformedOrUnknownNamesFail) {
  struct Case {
    std::string name;
    std::string error;
  };
  const Case cases[] = {
      {"ABC", "Invalid database name 'ABC'"},
      {":12G4", "Invalid database name ':12G4'"},
      {"", "Invalid database name ''"},
      {": 1", "Invalid database name ': 1'"},
      {":", "No memory stream is registered under the database name ':'"},
      {":0", "No memory stream is registered under the database name ':0'"},
      {":FFFFFFFFFFFFFFFF1", "No memory stream is registered under the database name ':FFFFFFFFFFFFFFFF1'"},
  };
  // If no exception is thrown, error stays empty, which no case expects. Any exception other than
  // EDatabaseError escapes and fails the test.
  for (const auto& c : cases) {
    std::string error;
    try {
      TEnv::Default()->OpenMemoryFile(c.name);
    } catch (const EDatabaseError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace davuzi
