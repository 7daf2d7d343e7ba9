// The rollback journal: its image is recognised only when whole, and every write operation
// on a database is all or nothing however it is interrupted: a process killed at any write,
// any write failing (once, or from then on), or the power cut with only the synced bytes
// kept. After each, a fresh connection must find the file sound and reading exactly as
// before the operation or exactly as after it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/FieldType.h"
#include "engine/storage/Journal.h"
#include "tests/support/TableFixture.h"
#include "tests/support/TestBytes.h"

namespace davuzi::testing {
namespace {

// ---- The journal image ----------------------------------------------------------------------

TJournalContent SampleContent() {
  TJournalContent content;
  content.SizeBefore = 9000;
  content.SizeAfter = 12000;
  content.AfterCrc = 0x12345678;
  content.DatabaseId = 0x0BADF00D;
  content.AfterCoversAppend = true;
  std::fill_n(content.AddRecord(3821, 40), 40, uint8_t{7});
  std::fill_n(content.AddRecord(8000, 5), 5, uint8_t{1});
  return content;
}

TEST(JournalImageTest, OnlyAWholeImageIsHot) {
  const TJournalContent content = SampleContent();
  std::vector<uint8_t> image;
  EncodeJournal(content, image);
  TJournalContent decoded;
  ASSERT_TRUE(DecodeJournal(image, decoded));
  EXPECT_EQ(decoded.SizeBefore, 9000);
  EXPECT_EQ(decoded.SizeAfter, 12000);
  EXPECT_EQ(decoded.AfterCrc, 0x12345678u);
  EXPECT_EQ(decoded.DatabaseId, 0x0BADF00Du);
  EXPECT_TRUE(decoded.AfterCoversAppend);
  ASSERT_EQ(decoded.Records.size(), 2u);
  EXPECT_EQ(decoded.Records[1].Offset, 8000);
  EXPECT_EQ(decoded.Before, content.Before);

  // Torn at every length, or any one byte changed: not hot, so nothing is rolled back.
  for (size_t length = 0; length < image.size(); ++length)
    EXPECT_FALSE(DecodeJournal({image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length)}, decoded))
        << length;
  for (size_t at = 0; at < image.size(); ++at) {
    std::vector<uint8_t> flipped = image;
    flipped[at] ^= 0x01;
    EXPECT_FALSE(DecodeJournal(flipped, decoded)) << at;
  }
  EXPECT_FALSE(DecodeJournal(std::vector<uint8_t>(image.size(), 0), decoded));
}

TEST(JournalImageTest, ARecordBeyondTheOldSizeIsRefused) {
  TJournalContent content = SampleContent();
  content.AddRecord(8998, 3);  // one byte past 9000
  TJournalContent decoded;
  std::vector<uint8_t> image;
  EncodeJournal(content, image);
  EXPECT_FALSE(DecodeJournal(image, decoded));
}

// ---- Interrupted operations -----------------------------------------------------------------

enum Field { kId, kName, kNum, kNote };

// A database with table T (auto-increment primary index, a unique index ByName and a
// non-unique ByNum, a memo) holding four records, and an empty table E.
class JournalTest : public TTableFixture {
 protected:
  using TOperation = std::function<void(TDavuZIFileIO& io, bool flush)>;

  void SetUp() override {
    CreateDatabase({.Compress = true, .Encrypt = false, .Password = "", .CRC32 = false});
    CreateTable("T", {{"ID", ftAutoInc, 0, 0}, {"Name", ftString, 20, 0}, {"Num", ftInteger, 0, 0},
                      {"Note", ftMemo, 0, 0}});
    CreateIndex("T", "ByName", {tiUnique}, {"Name"});
    CreateIndex("T", "ByNum", {}, {"Num"});
    CreateTable("E", {{"X", ftInteger, 0, 0}});
    auto table = OpenTable("T");
    const struct {
      const char* name;
      int32_t num;
    } rows[] = {{"bbb", 10}, {"ccc", 20}, {"aaa", 20}, {"ddd", 40}};
    for (int i = 0; i < 4; ++i) {
      TTestRecord record(*table);
      record.SetInt(kId, 0).SetText(kName, rows[i].name).SetInt(kNum, rows[i].num).SetBlob(kNote, NoteOf(i, 300));
      table->AppendRecord(record.Buffers(), false);
    }
    table.reset();
    io_.reset();
    base_ = FileBytes();
  }

  std::string Journal() const { return file_ + "-journal"; }

  // Everything a reader sees: tables, live records with their values, every index order.
  std::string Snapshot() {
    TDavuZIFileIO io;
    io.Open(file_, mtDisk, false);
    std::vector<std::string> names;
    io.GetTableNames(names);
    std::string text;
    for (const std::string& name : names) {
      TTinyTableIO table(&io, name);
      table.Open();
      const TTableHeader& header = table.TableHeader();
      text += "table " + name + " total " + std::to_string(header.RecordTotal) + " counter " +
              std::to_string(header.AutoIncCounter) + "\n";
      for (const TIndexDescriptor& index : header.Indexes) text += " index " + index.Name + "\n";
      TTestRecord record(table);
      for (int position = 0; position < static_cast<int>(table.OrderList(0).size()); ++position) {
        table.ReadRecord(record.Buffers(), 0, position);
        text += " #" + std::to_string(table.OrderList(0)[static_cast<size_t>(position)].RecordNo);
        for (int f = 0; f < record.Buffers().Count(); ++f) {
          const int type = header.Fields[static_cast<size_t>(f)].FieldType;
          if (IsBlobType(type) || IsStringType(type)) {
            text += " " + (IsBlobType(type) ? record.Blob(f) : record.Text(f));
            continue;
          }
          text += " ";
          for (uint8_t byte : record.Item(f).Slot()) text += std::to_string(byte) + ".";
        }
        text += "\n";
      }
      for (int k = 1; k < table.OrderListCount(); ++k) {
        text += " order";
        for (int32_t recordNo : RecordNos(table.OrderList(k))) text += " " + std::to_string(recordNo);
        text += "\n";
      }
    }
    return text;
  }

  void ResetFile() {
    WriteFileBytes(file_, base_);
    std::filesystem::remove(Journal());
  }

  // What a connection with FlushOnWrite tells its file I/O object.
  struct TFlushingOwner : IFileIOOwner {
    int LockRetryCount() const override { return kDefaultLockRetryCount; }
    int LockWaitTime() const override { return kDefaultLockWaitTime; }
    bool FlushOnWrite() const override { return true; }
    void DataProcessProgress(TProgressKind, int) override {}
  };

  // Runs `operation` on a connection over `env`; its error text, "" when it succeeded.
  std::string RunOn(TEnv& env, const TOperation& operation, bool flush) {
    return ErrorOf([&] {
      TFlushingOwner owner;
      TDavuZIFileIO io(flush ? &owner : nullptr, mtDisk, false, &env);
      io.Open(file_, mtDisk, false);
      operation(io, flush);
    });
  }

  // A fresh connection repairs what was left, then the file must be sound and read as
  // before or as after.
  void ExpectBeforeOrAfter(const std::string& before, const std::string& after, const std::string& what) {
    SCOPED_TRACE(what);
    try {
      io_ = OpenConnection();
      {
        // The repair happens at the latest when the lock is first taken.
        TFileLockGuard lock(*io_);
      }
      EXPECT_EQ(IntegrityProblems(), "");
      io_.reset();
      const std::string now = Snapshot();
      EXPECT_TRUE(now == before || now == after) << now;
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      io_.reset();
    }
  }

  // Interrupts `operation` at its first write, then its second, and so on until it gets
  // through, in every way there is.
  void Sweep(const std::string& name, const TOperation& operation) {
    SCOPED_TRACE(name);
    ResetFile();
    const std::string before = Snapshot();
    ASSERT_EQ(RunOn(env_, operation, false), "");
    const std::string after = Snapshot();
    ASSERT_NE(before, after);

    // Killed: a child process ends at its k-th write.
    for (int64_t k = 1;; ++k) {
      ASSERT_LT(k, 100);
      ResetFile();
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        TFaultEnv env;
        env.KillAtWrite = k;
        _exit(RunOn(env, operation, false).empty() ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      ExpectBeforeOrAfter(before, after, "killed at write " + std::to_string(k));
      if (WEXITSTATUS(status) != TFaultEnv::kKilledStatus) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        break;
      }
    }

    // Failing writes: once with EIO (the writer rolls back itself), or from then on with
    // ENOSPC (the roll-back fails too; the next connection does it).
    for (const bool stays : {false, true}) {
      for (int64_t k = 1;; ++k) {
        ASSERT_LT(k, 100);
        ResetFile();
        TFaultEnv env;
        env.FailWriteIn = k;
        env.FailWriteErrno = stays ? ENOSPC : EIO;
        env.FailingStays = stays;
        const std::string error = RunOn(env, operation, false);
        const bool reached = env.FailWriteIn == 0;
        ExpectBeforeOrAfter(before, after, (stays ? "ENOSPC from write " : "EIO at write ") + std::to_string(k));
        if (!reached) {
          EXPECT_EQ(error, "");
          break;
        }
      }
    }

    // Power cut with FlushOnWrite: only synced bytes survive, and the write the cut meets
    // is lost or torn half-way.
    for (const bool torn : {false, true}) {
      for (int64_t k = 1;; ++k) {
        ASSERT_LT(k, 100);
        ResetFile();
        TFaultEnv env;
        env.TrackSyncs = true;
        env.PowerLossAtWrite = k;
        const std::string error = RunOn(env, operation, true);
        if (!env.PoweredOff()) {
          EXPECT_EQ(error, "");
          break;
        }
        env.RestoreAfterPowerLoss(torn ? 20 : -1);
        ExpectBeforeOrAfter(before, after, (torn ? "torn write " : "power cut at write ") + std::to_string(k));
      }
    }
  }

  // An operation on table T through its table I/O object.
  static TOperation OnT(const std::function<void(TTinyTableIO&, TTestRecord&, bool)>& change) {
    return [change](TDavuZIFileIO& io, bool flush) {
      TTinyTableIO table(&io, "T");
      table.Open();
      TTestRecord record(table);
      change(table, record, flush);
    };
  }
  // A change of record `recordNo` of T that writes only the fields `set` activates.
  static TOperation ChangeT(int32_t recordNo, const std::function<void(TTestRecord&)>& set) {
    return OnT([recordNo, set](TTinyTableIO& table, TTestRecord& record, bool flush) {
      for (int f = 0; f < record.Buffers().Count(); ++f) record.SetActive(f, false);
      set(record);
      table.ModifyRecordNo(record.Buffers(), recordNo, flush);
    });
  }

  std::vector<uint8_t> base_;
};

TEST_F(JournalTest, EveryOperationIsAllOrNothingWhereverItIsInterrupted) {
  Sweep("append", OnT([](TTinyTableIO& table, TTestRecord& record, bool flush) {
          record.SetInt(kId, 0).SetText(kName, "eee").SetInt(kNum, 15).SetBlob(kNote, NoteOf(9, 200));
          table.AppendRecord(record.Buffers(), flush);
        }));
  Sweep("blob grows", ChangeT(1, [](TTestRecord& record) {
          record.SetActive(kNote, true).SetBlob(kNote, NoteOf(7, 3000));
        }));
  Sweep("blob shrinks in place", ChangeT(1, [](TTestRecord& record) {
          record.SetActive(kNote, true).SetBlob(kNote, "changed");
        }));
  Sweep("key moves in the unique index", ChangeT(2, [](TTestRecord& record) {
          record.SetActive(kName, true).SetText(kName, "zzz");
          record.SetActive(kNote, true).SetBlob(kNote, "moved");
        }));
  Sweep("key moves in the non-unique index", ChangeT(3, [](TTestRecord& record) {
          record.SetActive(kNum, true).SetInt(kNum, 5);
        }));
  Sweep("delete", OnT([](TTinyTableIO& table, TTestRecord&, bool flush) { table.DeleteRecordNo(1, flush); }));
  Sweep("create table", [](TDavuZIFileIO& io, bool) {
    io.CreateTable("U", {{"ID", ftAutoInc, 0, 0}, {"S", ftString, 10, 0}});
  });
  Sweep("create index", [](TDavuZIFileIO& io, bool) { io.CreateIndex("E", "ByX", {tiUnique}, {"X"}); });
}

TEST_F(JournalTest, AnotherProcessRepairsAKilledWriteBeforeItsOwn) {
  io_ = OpenConnection();
  auto table = OpenTable("T");
  // The child dies after its journal and the first bytes of its change are written.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TFaultEnv env;
    env.KillAtWrite = 3;
    _exit(RunOn(env, ChangeT(0, [](TTestRecord& record) {
      record.SetActive(kName, true).SetText(kName, "zzz");
      record.SetActive(kNote, true).SetBlob(kNote, NoteOf(3, 5000));
    }), false).empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), TFaultEnv::kKilledStatus);

  // This connection was open all along; its next write finds the journal and rolls it back.
  TTestRecord record(*table);
  record.SetInt(kId, 0).SetText(kName, "eee").SetInt(kNum, 1).SetBlob(kNote, "mine");
  table->AppendRecord(record.Buffers(), false);
  EXPECT_EQ(IntegrityProblems(), "");
  table.reset();
  io_.reset();
  const std::string now = Snapshot();
  EXPECT_NE(now.find("bbb"), std::string::npos);
  EXPECT_EQ(now.find("zzz"), std::string::npos);
  EXPECT_NE(now.find("eee"), std::string::npos);
  EXPECT_NE(now.find(NoteOf(0, 300)), std::string::npos) << "the old note is whole";
}

TEST_F(JournalTest, AHotJournalIsNeverRolledBackIntoAnotherDatabase) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TFaultEnv env;
    env.KillAtWrite = 3;  // the journal is whole, the file half-written
    _exit(RunOn(env, ChangeT(1, [](TTestRecord& record) {
      record.SetActive(kNote, true).SetBlob(kNote, NoteOf(5, 40));
    }), false).empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), TFaultEnv::kKilledStatus);
  ASSERT_TRUE(std::filesystem::exists(Journal()));

  // Another database put in the file's place: the journal is not its own.
  TDavuZIFileIO creator;
  ASSERT_TRUE(creator.CreateDatabase(file_, false, 1, "", false, "", "", false));
  const std::vector<uint8_t> other = FileBytes();
  io_ = OpenConnection();
  {
    TFileLockGuard lock(*io_);
  }
  io_.reset();
  EXPECT_TRUE(FileBytes() == other);
}

}  // namespace
}  // namespace davuzi::testing
