// Write batches of a table: many appends, changes and deletes under one hold of the file
// lock, reaching the file in groups. A process killed anywhere in a batch leaves a sound file
// holding the batch as it stood after some group, never less than an earlier kill left; a
// write that fails inside a batch, or in another table written during it, takes back only
// itself; another process waiting for the lock gets it once the batch ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/FieldType.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TableFixture.h"
#include "tests/support/TestBytes.h"

namespace davuzi::testing {
namespace {

enum Field { kId, kName, kNum, kNote };

std::string NameOf(int i) { return "r" + std::to_string(100 + i); }

// One step of the batch the tests run, and what the table holds after it.
struct TStep {
  enum { kAppend, kChange, kDelete } Kind;
  int Row;  // appended row, or the record number changed or deleted
};

const std::vector<TStep>& Steps() {
  static const std::vector<TStep> steps = [] {
    std::vector<TStep> list;
    for (int i = 0; i < 10; ++i) list.push_back({TStep::kAppend, i});
    list.push_back({TStep::kChange, 3});
    list.push_back({TStep::kDelete, 5});
    for (int i = 10; i < 13; ++i) list.push_back({TStep::kAppend, i});
    return list;
  }();
  return steps;
}

struct TRow {
  int Id;
  std::string Name;
  int Num;
  std::string Note;
};

// The live rows after the first `count` steps, in natural order.
std::vector<TRow> RowsAfter(size_t count) {
  std::vector<TRow> rows;
  for (size_t s = 0; s < count; ++s) {
    const TStep& step = Steps()[s];
    if (step.Kind == TStep::kAppend) {
      rows.push_back({step.Row + 1, NameOf(step.Row), step.Row * 7 % 5, NoteOf(step.Row, 120 + 37 * step.Row)});
      continue;
    }
    for (size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].Id != step.Row + 1) continue;
      if (step.Kind == TStep::kDelete) {
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(r));
      } else {
        rows[r].Num = 99;
        rows[r].Note = NoteOf(50, 900);
      }
      break;
    }
  }
  return rows;
}

std::string Text(const std::vector<TRow>& rows) {
  std::string text;
  for (const TRow& row : rows)
    text += std::to_string(row.Id) + " " + row.Name + " " + std::to_string(row.Num) + " " + row.Note + "\n";
  return text;
}

void RunStep(TTinyTableIO& table, const TStep& step) {
  TTestRecord record(table);
  if (step.Kind == TStep::kAppend) {
    record.SetInt(kId, 0).SetText(kName, NameOf(step.Row)).SetInt(kNum, step.Row * 7 % 5);
    record.SetBlob(kNote, NoteOf(step.Row, 120 + 37 * static_cast<size_t>(step.Row)));
    table.AppendRecord(record.Buffers(), false);
  } else if (step.Kind == TStep::kChange) {
    for (int f = 0; f < record.Buffers().Count(); ++f) record.SetActive(f, false);
    record.SetActive(kNum, true).SetInt(kNum, 99);
    record.SetActive(kNote, true).SetBlob(kNote, NoteOf(50, 900));
    table.ModifyRecordNo(record.Buffers(), step.Row, false);
  } else {
    table.DeleteRecordNo(step.Row, false);
  }
}

// Table T (auto-increment primary index, unique ByName, non-unique ByNum, a compressed memo)
// and a one-field table E, both empty.
class WriteBatchTest : public TTableFixture {
 protected:
  void SetUp() override {
    CreateDatabase({.Compress = true, .Encrypt = false, .Password = "", .CRC32 = true});
    CreateTable("T", {{"ID", ftAutoInc, 0, 0}, {"Name", ftString, 20, 0}, {"Num", ftInteger, 0, 0},
                      {"Note", ftMemo, 0, 0}});
    CreateIndex("T", "ByName", {tiUnique}, {"Name"});
    CreateIndex("T", "ByNum", {}, {"Num"});
    CreateTable("E", {{"X", ftInteger, 0, 0}});
    CreateIndex("E", "ByX", {tiUnique}, {"X"});
  }

  // The live rows of T as a fresh connection reads them.
  std::string Rows() {
    TDavuZIFileIO io;
    io.Open(file_, mtDisk, false);
    TTinyTableIO table(&io, "T");
    table.Open();
    TTestRecord record(table);
    std::vector<TRow> rows;
    for (int position = 0; position < static_cast<int>(table.OrderList(0).size()); ++position) {
      table.ReadRecord(record.Buffers(), 0, position);
      rows.push_back({record.Int(kId), record.Text(kName), record.Int(kNum), record.Blob(kNote)});
    }
    return Text(rows);
  }
  int32_t CountOf(const std::string& tableName) {
    TDavuZIFileIO io;
    io.Open(file_, mtDisk, false);
    TTinyTableIO table(&io, tableName);
    table.Open();
    return static_cast<int32_t>(table.OrderList(0).size());
  }
  // What the integrity checker finds through a fresh connection.
  std::string Problems() {
    std::unique_ptr<TDavuZIFileIO> kept = std::move(io_);
    io_ = OpenConnection();
    const std::string problems = IntegrityProblems();
    io_ = std::move(kept);
    return problems;
  }
};

TEST_F(WriteBatchTest, AKilledBatchLeavesASoundFileAtAGroupBoundary) {
  std::vector<std::string> states;
  for (size_t count = 0; count <= Steps().size(); ++count) states.push_back(Text(RowsAfter(count)));
  const std::vector<uint8_t> empty = FileBytes();

  size_t reached = 0;
  int groupsSeen = 0;
  bool finished = false;
  for (int64_t k = 1; !finished; ++k) {
    ASSERT_LT(k, 500);
    SCOPED_TRACE("killed at write " + std::to_string(k));
    WriteFileBytes(file_, empty);
    std::filesystem::remove(file_ + "-journal");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TFaultEnv env;
      env.KillAtWrite = k;
      TDavuZIFileIO io(nullptr, mtDisk, false, &env);
      io.Open(file_, mtDisk, false);
      TTinyTableIO table(&io, "T");
      table.Open();
      table.SetBatchGroupBytes(1500);  // a few records per group
      TWriteBatch batch(table);
      for (const TStep& step : Steps()) RunStep(table, step);
      batch.End();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    finished = WEXITSTATUS(status) == 0;
    if (!finished) {
      ASSERT_EQ(WEXITSTATUS(status), TFaultEnv::kKilledStatus);
    }

    EXPECT_EQ(Problems(), "");
    const std::string now = Rows();
    size_t state = 0;
    while (state < states.size() && states[state] != now) ++state;
    ASSERT_LT(state, states.size()) << "not a state the batch passed through:\n" << now;
    EXPECT_GE(state, reached) << "a later kill lost what an earlier one kept";
    if (state != reached) ++groupsSeen;
    reached = state;
  }
  EXPECT_EQ(reached, Steps().size());
  EXPECT_GE(groupsSeen, 4) << "the batch reached the file in several groups";
}

TEST_F(WriteBatchTest, ExceptionsInsideABatchKeepEveryWriteBeforeThem) {
  auto table = OpenTable("T");
  auto other = OpenTable("E");
  try {
    TWriteBatch batch(*table);
    for (size_t s = 0; s < 4; ++s) RunStep(*table, Steps()[s]);
    // Refused writes of this table and of another one in the same connection take back
    // only themselves.
    TTestRecord clash(*table);
    clash.SetInt(kId, 0).SetText(kName, NameOf(1)).SetInt(kNum, 0).SetBlob(kNote, "x");
    EXPECT_EQ(ErrorOf([&] { table->AppendRecord(clash.Buffers(), false); }), "Invalid unique field value 'r101'");
    TTestRecord x(*other);
    x.SetInt(0, 7);
    other->AppendRecord(x.Buffers(), false);
    EXPECT_EQ(ErrorOf([&] { other->AppendRecord(x.Buffers(), false); }), "Invalid unique field value '7'");
    EXPECT_EQ(ErrorOf([&] { other->DeleteRecordNo(5, false); }), "Record 5 of table 'E' does not exist");
    RunStep(*table, Steps()[4]);
    // What the batch wrote so far reads back inside it.
    EXPECT_EQ(table->OrderList(0).size(), 5u);
    TTestRecord read(*table);
    table->ReadRecord(read.Buffers(), 0, 4);
    EXPECT_EQ(read.Blob(kNote), RowsAfter(5)[4].Note);
    throw std::runtime_error("the caller gives up");
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "the caller gives up");
  }
  EXPECT_FALSE(table->InBatch());
  EXPECT_EQ(Rows(), Text(RowsAfter(5)));
  EXPECT_EQ(CountOf("E"), 1);
  EXPECT_EQ(Problems(), "");

  // The lock went with the batch: another connection writes at once.
  auto elsewhere = OpenTableElsewhere("T");
  RunStep(*elsewhere, Steps()[5]);
  EXPECT_EQ(Rows(), Text(RowsAfter(6)));
}

TEST_F(WriteBatchTest, AGroupThatFailsToReachTheFileIsReportedAndTheBatchGoesOn) {
  auto table = OpenTable("T");
  table->SetBatchGroupBytes(1);  // every write closes its group
  table->BeginBatch();
  RunStep(*table, Steps()[0]);
  RunStep(*table, Steps()[1]);
  env_.FailWriteIn = 2;  // the journal goes out, the file write fails
  env_.FailWriteErrno = EIO;
  EXPECT_NE(ErrorOf([&] { RunStep(*table, Steps()[2]); }), "");
  // Memory was read back from the file: the failed record is not there.
  EXPECT_EQ(table->OrderList(0).size(), 2u);
  RunStep(*table, Steps()[3]);
  table->EndBatch();
  std::vector<TRow> expected = RowsAfter(4);
  expected.erase(expected.begin() + 2);
  expected[2].Id = 3;  // the counter did not move for the lost record
  EXPECT_EQ(Rows(), Text(expected));
  EXPECT_EQ(Problems(), "");
}

TEST_F(WriteBatchTest, ATableClosedOrDestroyedInABatchKeepsItsWritesAndLetsTheLockGo) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "closed");
    auto table = OpenTable("T");
    table->BeginBatch();
    table->BeginBatch();
    RunStep(*table, Steps()[destroy ? 1 : 0]);
    if (destroy)
      table.reset();
    else
      table->Close();
    auto elsewhere = OpenTableElsewhere("T");
    EXPECT_EQ(elsewhere->OrderList(0).size(), destroy ? 2u : 1u);
  }
  EXPECT_EQ(Problems(), "");
}

// A helper process holds a batch open until told; the test waits for the lock meanwhile.
TEST_F(WriteBatchTest, AnotherProcessGetsTheLockOnceTheBatchEnds) {
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TDavuZIFileIO io;
    io.Open(file_, mtDisk, false);
    TTinyTableIO table(&io, "T");
    table.Open();
    char c = 0;
    table.BeginBatch();
    for (size_t s = 0; s < 3; ++s) RunStep(table, Steps()[s]);
    if (write(fromChild[1], "B", 1) != 1 || read(toChild[0], &c, 1) != 1) _exit(1);
    table.EndBatch();
    if (write(fromChild[1], "E", 1) != 1 || read(toChild[0], &c, 1) != 1) _exit(1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(fromChild[0], &c, 1), 1);

  struct TWaitingOwner : IFileIOOwner {
    int LockRetryCount() const override { return 0; }  // no limit
    int LockWaitTime() const override { return 1; }
    bool FlushOnWrite() const override { return false; }
    void DataProcessProgress(TProgressKind, int) override {}
  } owner;
  TDavuZIFileIO io(&owner, mtDisk, false, &env_);
  io.Open(file_, mtDisk, false);
  // Until the batch ends every attempt fails; the helper is told to end it at the 20th wait.
  bool told = false;
  env_.OnSleep = [&](int sleepNo) {
    if (sleepNo == 20) told = write(toChild[1], "G", 1) == 1;
    usleep(1000);
  };
  TTinyTableIO table(&io, "T");
  table.Open();
  EXPECT_TRUE(told);
  EXPECT_GE(env_.LockAttempts, 21);
  ASSERT_EQ(read(fromChild[0], &c, 1), 1);
  EXPECT_EQ(c, 'E');
  EXPECT_EQ(table.OrderList(0).size(), 3u) << "the whole batch is seen once the lock is had";
  RunStep(table, Steps()[3]);
  ASSERT_EQ(write(toChild[1], "X", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
  EXPECT_EQ(Rows(), Text(RowsAfter(4)));
}

}  // namespace
}  // namespace davuzi::testing
