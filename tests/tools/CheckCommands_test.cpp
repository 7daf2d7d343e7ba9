// End-to-end runs of the shell's check command on sound files and on files broken by hand
// at the offsets of the file layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/storage/DavuZIFileIO.h"
#include "engine/storage/FieldBuffers.h"
#include "engine/storage/FileFormat.h"
#include "engine/storage/TinyTableIO.h"
#include "tests/support/RecordWriter.h"
#include "tests/tools/ShellFixture.h"

namespace davuzi {
namespace {

using testing::TRun;

// Where the structures of the first table lie, read once, and raw writes into the file.
class TLayout {
 public:
  explicit TLayout(const std::string& fileName) : fileName_(fileName) {
    TDavuZIFileIO fileIO;
    fileIO.Open(fileName, mtDisk, false);
    HeaderOffset = fileIO.TableHeaderOffset(0);
    Header = fileIO.ReadTableHeader(0);
    FileSize = static_cast<int32_t>(fileIO.FileSize());
  }

  int32_t ReadInt32(int64_t offset) const {
    uint8_t bytes[4] = {};
    std::ifstream in(fileName_, std::ios::binary);
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(bytes), 4);
    return GetInt32(bytes);
  }
  void WriteInt32(int64_t offset, int32_t value) const {
    uint8_t bytes[4];
    PutInt32(bytes, value);
    std::fstream out(fileName_, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(offset);
    out.write(reinterpret_cast<const char*>(bytes), 4);
  }

  int64_t RecordItem(int32_t recordNo) const { return RecordTabItemOffset(Header.RecordTabOffset, recordNo); }
  int32_t BlockOffset(int32_t recordNo) const { return ReadInt32(RecordItem(recordNo) + kRecordItemBlockOffset); }
  int64_t LinkNext(int indexNo, int32_t recordNo) const {
    return IndexTabItemOffset(Header.Indexes[static_cast<size_t>(indexNo)].LinkTabOffset, recordNo) + kLinkItemNext;
  }
  int64_t IndexHead(int indexNo) const {
    return int64_t{HeaderOffset} + kTableHeaderIndexes + int64_t{kIndexDescriptorSize} * indexNo + kIndexDescHead;
  }

  int32_t HeaderOffset = 0;
  TTableHeader Header;
  int32_t FileSize = 0;

 private:
  std::string fileName_;
};

class CheckCommandsTest : public testing::TShellTest {
 protected:
  // Table T (ID, Name with the index ByName, Data blob) holding "a", "b", "c" as records 0..2.
  void BuildSoundFile() {
    Step({"create", db_});
    Step({"create-table", db_, "T", "ID:ftAutoInc", "Name:ftString:10", "Data:ftBlob"});
    Step({"create-index", db_, "T", "ByName", "Name"});
    for (const char* name : {"a", "b", "c"})
      Step({"insert", db_, "T", std::string(R"({"Name":")") + name + R"(","Data":"blob of )" + name + "\"}"});
  }
};

constexpr int kByName = 1;  // index 0 is the primary index of ID
constexpr int32_t kDataSlot = 4 + 11;  // behind ID and Name

TEST_F(CheckCommandsTest, SoundFileIsClean) {
  BuildSoundFile();
  struct Case {
    std::vector<std::string> options;
    std::string out;
  };
  const Case cases[] = {
      {{}, "No problems found\n"},
      {{"--json"}, R"({"problems":[],"notes":[]})" "\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"check", db_};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(Step(args), c.out);
  }
}

TEST_F(CheckCommandsTest, NamesEachDamageWithItsTableAndRecord) {
  struct Case {
    const char* damage;
    // Breaks the file; returns a line the report must hold.
    std::function<std::string(const TLayout&)> corrupt;
  };
  const Case cases[] = {
      {"broken link",
       [](const TLayout& layout) {
         layout.WriteInt32(layout.LinkNext(kByName, 1), 7);
         return "Table T, record 1: order of index 'ByName' reaches record 7, outside the 3 records\n";
       }},
      {"block outside the file",
       [](const TLayout& layout) {
         const int32_t outside = layout.FileSize + 1000;
         layout.WriteInt32(layout.RecordItem(2) + kRecordItemBlockOffset, outside);
         return "Table T, record 2: record block at offset " + std::to_string(outside) +
                " (35 bytes) lies outside the file\n";
       }},
      {"blob area outside the file",
       [](const TLayout& layout) {
         const int32_t outside = layout.FileSize + 64;
         layout.WriteInt32(int64_t{layout.BlockOffset(0)} + kDataSlot + kBlobDescAreaOffset, outside);
         return "Table T, record 0: blob area of field 'Data' at offset " + std::to_string(outside);
       }},
      {"unsorted index",
       [](const TLayout& layout) {
         // "b", "a", "c": the chain stays whole, only its order is wrong.
         layout.WriteInt32(layout.IndexHead(kByName), 1);
         layout.WriteInt32(layout.LinkNext(kByName, 1), 0);
         layout.WriteInt32(layout.LinkNext(kByName, 0), 2);
         layout.WriteInt32(layout.LinkNext(kByName, 2), -1);
         return "Table T, record 0: index 'ByName' is out of order: record 1 comes before record 0\n";
       }},
  };
  for (const auto& c : cases) {
    BuildSoundFile();
    const std::string expected = c.corrupt(TLayout(db_));
    TRun run = Run({"check", db_});
    EXPECT_EQ(run.status, 1) << c.damage << ": " << run.out << run.err;
    EXPECT_NE(run.out.find(expected), std::string::npos) << c.damage << ": " << run.out;
    EXPECT_NE(run.out.find(" found\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// A chain whose first chunk was moved to the end of the file runs backwards: the loader
// refuses it, so the check must not pass it.
TEST_F(CheckCommandsTest, ChainThatRunsBackwardsIsReported) {
  struct Case {
    const char* chain;
    int32_t chunkSize;
    // Where the offset of the chain's first chunk is kept in the file.
    std::function<int64_t(TDavuZIFileIO&, const testing::TRecordWriter&)> firstOffsetAt;
    std::function<int32_t(const testing::TRecordWriter&)> firstChunk;
  };
  const Case cases[] = {
      {"record-table chain", kRecordChunkSize,
       [](TDavuZIFileIO& fileIO, const testing::TRecordWriter&) {
         return fileIO.TableHeaderOffset(0) + kTableHeaderRecordTabOffset;
       },
       [](const testing::TRecordWriter& writer) { return writer.RecordChunk(0); }},
      {"link table of index 'ByName'", kIndexChunkSize,
       [](TDavuZIFileIO& fileIO, const testing::TRecordWriter&) {
         return fileIO.TableHeaderOffset(0) + kTableHeaderIndexes + int64_t{kIndexDescriptorSize} * kByName +
                kIndexDescLinkTabOffset;
       },
       [](const testing::TRecordWriter& writer) { return writer.IndexChunk(kByName, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chain);
    std::filesystem::remove(db_);
    Step({"create", db_});
    Step({"create-table", db_, "T", "ID:ftAutoInc", "Name:ftString:10", "Data:ftBlob"});
    Step({"create-index", db_, "T", "ByName", "Name"});
    {
      TDavuZIFileIO fileIO;
      fileIO.Open(db_, mtDisk, false);
      testing::TRecordWriter writer(fileIO, "T");
      for (int i = 0; i < kItemsPerChunk + 1; ++i)
        writer.Append({testing::Int32Value(0), testing::TextValue("n" + std::to_string(i)), testing::TextValue("")});
      std::vector<uint8_t> chunk(static_cast<size_t>(c.chunkSize));
      fileIO.ReadBuffer(c.firstChunk(writer), chunk.data(), c.chunkSize);
      writer.WriteInt32(c.firstOffsetAt(fileIO, writer), fileIO.AppendBuffer(chunk.data(), c.chunkSize));
    }
    TRun run = Run({"check", db_});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find(std::string("Table T: ") + c.chain), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    // What the check reports, reading the table refuses.
    TRun dump = Run({"dump", db_, "T"});
    EXPECT_NE(dump.status, 0) << dump.out;
    EXPECT_NE(dump.err.find("is damaged"), std::string::npos) << dump.err;
  }
}

TEST_F(CheckCommandsTest, JsonReportCarriesTableAndRecord) {
  BuildSoundFile();
  const TLayout layout(db_);
  const int32_t outside = layout.FileSize + 1000;
  layout.WriteInt32(layout.RecordItem(2) + kRecordItemBlockOffset, outside);
  TRun run = Run({"check", db_, "--json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find(R"({"table":"T","recno":2,"message":"record block at offset )" + std::to_string(outside) +
                         R"( (35 bytes) lies outside the file"})"),
            std::string::npos)
      << run.out;
}

TEST_F(CheckCommandsTest, FileThatIsNoDatabaseIsAnError) {
  std::ofstream(db_) << "not a database at all, but long enough to hold a signature block";
  TRun run = Run({"check", db_});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Database file '" + db_ + "' is a invalid DavuZI\n");
}

}  // namespace
}  // namespace davuzi

namespace davuzi {
namespace {

// A writer that appends, changes (the name key and a growing blob) and deletes in a loop
// until it is stopped, pausing a moment between operations as a busy user would (the lock is
// taken by polling, which a writer that never pauses would starve); runs in a process of
// its own.
[[noreturn]] void BusyWriter(const std::string& fileName) {
  try {
    TDavuZIFileIO fileIO;
    fileIO.Open(fileName, mtDisk, false);
    TTinyTableIO table(&fileIO, "T");
    table.Open();
    for (int round = 0;; ++round) {
      TFieldBuffers record = MakeRecordBuffers(table);
      const std::string name = "n" + std::to_string(round);
      record.Items(1).SetText(name);
      table.AppendRecord(record, false);
      TFieldBuffers change = MakeRecordBuffers(table);
      change.Items(0).SetActive(false);
      change.Items(1).SetText("m" + std::to_string(round));
      std::string data(static_cast<size_t>(100 + round % 50 * 40), 'x');
      change.Items(2).BlobStream()->Write(data.data(), static_cast<int64_t>(data.size()));
      table.ModifyRecord(change, static_cast<int>(table.OrderList(0).size()) - 1, nullptr, false);
      if (round % 3 == 0) table.DeleteRecord(0, false);
      usleep(1000);
    }
  } catch (...) {
    _exit(1);
  }
}

TEST_F(CheckCommandsTest, CheckBesideABusyWriterFindsNothing) {
  BuildSoundFile();
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) BusyWriter(db_);
  for (int i = 0; i < 20; ++i) {
    TRun run = Run({"check", db_});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "No problems found\n");
  }
  kill(writer, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
  // Killed in the middle of whatever it did: the next check rolls that back first.
  EXPECT_EQ(Step({"check", db_}), "No problems found\n");
}

}  // namespace
}  // namespace davuzi
