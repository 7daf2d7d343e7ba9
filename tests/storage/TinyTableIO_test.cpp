/*
 * Tests of TTinyTableIO on a real database file created through TTableFixture. Most tests build
 * table "T" (auto-increment ID with its primary index, Num, a 10-character Name and a Data blob),
 * then append, change, delete, read and search through one or more connections. Results are
 * checked three ways: through the object's own order lists, through a second load of the same
 * file, and through raw file bytes and IntegrityProblems. Several tests damage bytes, inject
 * failing or corrupted I/O through env_, or fork a child process that writes with its own
 * connection, to check the file stays sound and each object stays in step with it.
 */
#include "engine/storage/TinyTableIO.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <limits>

#include <sys/wait.h>
#include <unistd.h>

#include "engine/process/Compress_Zip.h"
#include "engine/storage/DateValue.h"
#include "tests/support/TableFixture.h"

namespace davuzi::testing {
namespace {

// Fields of the usual test table "T".
constexpr int kId = 0, kNum = 1, kName = 2, kData = 3;

// Shared helpers; each test reuses file_, io_ and others_ from the fixture, and tests that loop
// over cases tear these down and remove the file before building the next table.
class TinyTableIOTest : public TTableFixture {
 protected:
  // "T": ID ftAutoInc (primary index "ID"), Num ftInteger, Name ftString 10, Data ftBlob.
  void CreateStandardTable(const TTestDatabaseOptions& options = {}) {
    CreateDatabase(options);
    CreateTable("T", {FieldItem("ID", ftAutoInc, 0, 0), FieldItem("Num", ftInteger, 0, 0),
                      FieldItem("Name", ftString, 10, 0), FieldItem("Data", ftBlob, 0, 0)});
  }
  // An id of 0 lets the engine assign the next auto-increment value; a nonzero id is stored as
  // given.
  void Append(TTinyTableIO& table, int32_t id, int32_t num, const std::string& name = "",
              const std::string& data = "") {
    TTestRecord record(table);
    record.SetInt(kId, id).SetInt(kNum, num).SetText(kName, name).SetBlob(kData, data);
    table.AppendRecord(record.Buffers(), false);
  }
  // The record at `position` of list `k`, read back.
  // Runs `work` on table "T" in a child process with a connection of its own; true when
  // it ran to the end.
  bool InAnotherProcess(const std::function<void(TTinyTableIO&)>& work) {
    // The child gets its own TDavuZIFileIO and table object, so the write really comes from
    // another process and shares no in-memory state with the parent's connections.
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
      try {
        TDavuZIFileIO io;
        io.Open(file_, mtDisk, false);
        TTinyTableIO table(&io, "T");
        table.Open();
        work(table);
      } catch (...) {
        // Any exception becomes exit code 1; _exit skips atexit handlers and the test framework's
        // own teardown in the child.
        _exit(1);
      }
      _exit(0);
    }
    int status = -1;
    // True only when the child itself was reaped and exited normally with status 0.
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // Heap-allocated because a TTestRecord is bound to its table and the caller keeps it after this
  // returns.
  std::unique_ptr<TTestRecord> Read(TTinyTableIO& table, int position, int k = 0) {
    auto record = std::make_unique<TTestRecord>(table);
    table.ReadRecord(record->Buffers(), k, position);
    return record;
  }
  TBlobDescriptor Descriptor(TTinyTableIO& table, int position) {
    const std::vector<uint8_t> bytes = FileBytes();
    // The descriptor is decoded from the file's bytes at the Data slot of the record's block, so
    // it shows what was written, not what the object believes.
    const int32_t slot = table.OrderList(0)[static_cast<size_t>(position)].BlockOffset + table.FieldOffsets()[kData];
    return DecodeBlobDescriptor(bytes.data() + slot);
  }
};

// ---- Auto-increment, record numbers and strings --------------------------------------------

TEST_F(TinyTableIOTest, AutoIncrementFollowsCounterAndExplicitValues) {
  CreateStandardTable();
  auto table = OpenTable("T");
  struct Case {
    int32_t given;
    int32_t stored;
    int32_t counter;
  };
  // Traced: 0 becomes counter + 1 = 1; explicit 10 is stored and raises the counter to 10; 0 then
  // gives 11; explicit 5 lies below the counter, is stored as 5 and leaves the counter at 11.
  const Case cases[] = {{0, 1, 1}, {10, 10, 10}, {0, 11, 11}, {5, 5, 11}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    TTestRecord record(*table);
    record.SetInt(kId, cases[i].given);
    table->AppendRecord(record.Buffers(), false);
    EXPECT_EQ(record.Int(kId), cases[i].stored) << "append " << i;
    EXPECT_EQ(Read(*table, static_cast<int>(i))->Int(kId), cases[i].stored) << "append " << i;
    EXPECT_EQ(table->TableHeader().AutoIncCounter, cases[i].counter) << "append " << i;
  }
  // The counter of 11 must be persisted in the header, not just held by this object.
  auto reopened = OpenTableElsewhere("T");
  EXPECT_EQ(reopened->TableHeader().AutoIncCounter, 11);
  EXPECT_EQ(IntegrityProblems(), "");
}

TEST_F(TinyTableIOTest, AutoIncrementAtItsLimitIsRefusedBeforeAnythingIsWritten) {
  CreateStandardTable();
  auto table = OpenTable("T");
  // Storing INT32_MAX explicitly sets the counter to its maximum, so the next auto-assigned value
  // would overflow.
  Append(*table, std::numeric_limits<int32_t>::max(), 1);
  const std::vector<uint8_t> before = FileBytes();
  TTestRecord record(*table);
  // The refusal message quotes the limit, and the caller's ID field stays 0 because nothing was
  // assigned.
  EXPECT_NE(ErrorOf([&] { table->AppendRecord(record.Buffers(), false); }).find("2147483647"), std::string::npos);
  EXPECT_EQ(record.Int(kId), 0);
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(table->OrderList(0).size(), 1u);
}

TEST_F(TinyTableIOTest, DeletedRecordLeavesListZeroButKeepsItsNumber) {
  CreateStandardTable();
  auto table = OpenTable("T");
  for (int i = 0; i < 3; ++i) Append(*table, 0, i);
  // Deleting position 0 removes record 0 from list 0 and the ID index list, but RecordTotal stays
  // 3: record numbers are never reused.
  table->DeleteRecord(0, false);
  EXPECT_EQ(RecordNos(table->OrderList(0)), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(RecordNos(table->OrderList(1)), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(table->TableHeader().RecordTotal, 3);
  // The new record gets number 3 and ID 4, since the counter stood at 3.
  Append(*table, 0, 3);
  EXPECT_EQ(table->OrderList(0).back().RecordNo, 3);
  EXPECT_EQ(Read(*table, 2)->Int(kId), 4);
  EXPECT_EQ(IntegrityProblems(), "");
}

TEST_F(TinyTableIOTest, PositionsOutsideListZeroAreRefusedWithoutWriting) {
  CreateStandardTable();
  auto table = OpenTable("T");
  Append(*table, 0, 1);
  const std::vector<uint8_t> before = FileBytes();
  TTestRecord record(*table);
  // With one record, -1, 1 and 100 are all outside list 0; change, delete and read must each
  // raise, and none may write.
  for (int position : {-1, 1, 100}) {
    EXPECT_NE(ErrorOf([&] { table->ModifyRecord(record.Buffers(), position, nullptr, false); }), "");
    EXPECT_NE(ErrorOf([&] { table->DeleteRecord(position, false); }), "");
    EXPECT_NE(ErrorOf([&] { table->ReadRecord(record.Buffers(), 0, position); }), "");
  }
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(TinyTableIOTest, StringsAreCutToTheirSlotOnCharacterBoundaries) {
  CreateStandardTable();
  auto table = OpenTable("T");
  struct Case {
    std::string given;
    std::string stored;
  };
  // The slot holds 10 bytes plus a terminator. Six two-byte characters (12 bytes) are cut to five
  // (10 bytes); nine digits followed by a three-byte character (12 bytes) are cut to the nine
  // digits, since the character would end past byte 10.
  const Case cases[] = {
      {"ABCDEFGHIJKLMNO", "ABCDEFGHIJ"},
      {"exactly10!", "exactly10!"},
      {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"},
      {"123456789\xE2\x82\xAC", "123456789"},  // a euro sign would straddle the limit
      {"", ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // A buffer larger than the slot, as a careless caller might hand over.
    std::vector<char> text(32, '\0');
    std::memcpy(text.data(), cases[i].given.data(), cases[i].given.size());
    TFieldBuffers buffers;
    int32_t id = 0, num = 0;
    TOptimBlobStream blob;
    // Borrowed slots point into the caller's variables, so the engine reads and writes that memory
    // directly, in field order.
    buffers.Add(TFieldBufferItem::BorrowedSlot(ftAutoInc, BytesOf(id)));
    buffers.Add(TFieldBufferItem::BorrowedSlot(ftInteger, BytesOf(num)));
    buffers.Add(TFieldBufferItem::BorrowedSlot(ftString, BytesOf(text)));
    buffers.Add(TFieldBufferItem::BorrowedStream(ftBlob, &blob));
    table->AppendRecord(buffers, false);
    // The cut is also written back into the caller's 32-byte buffer, not only to disk.
    EXPECT_EQ(std::string(text.data()), cases[i].stored) << "case " << i;
    EXPECT_EQ(Read(*table, static_cast<int>(i))->Text(kName), cases[i].stored) << "case " << i;
    // On disk: the text, then zeros to the end of the 11-byte slot.
    const std::vector<uint8_t> bytes = FileBytes();
    // Slot address is the record's block offset plus the Name field offset; all 11 bytes are
    // compared, so stray bytes past the text would fail.
    const uint8_t* slot = bytes.data() + table->OrderList(0)[i].BlockOffset + table->FieldOffsets()[kName];
    std::vector<uint8_t> expected(11, 0);
    std::memcpy(expected.data(), cases[i].stored.data(), cases[i].stored.size());
    EXPECT_EQ(std::vector<uint8_t>(slot, slot + 11), expected) << "case " << i;

    // A change cuts the same way.
    std::memset(text.data(), 0, text.size());
    std::memcpy(text.data(), cases[i].given.data(), cases[i].given.size());
    table->ModifyRecord(buffers, static_cast<int>(i), nullptr, false);
    EXPECT_EQ(Read(*table, static_cast<int>(i))->Text(kName), cases[i].stored) << "case " << i;
  }
}

TEST_F(TinyTableIOTest, ReadingIntoSmallerBufferKeepsTextTerminatedAndWhole) {
  CreateStandardTable();
  auto table = OpenTable("T");
  Append(*table, 0, 1, "ab\xC3\xA4xyz");
  // "ab" plus a two-byte character is 4 bytes and needs a fifth for the terminator, so the
  // character is dropped whole and "ab" comes back terminated.
  std::vector<char> small(4, 'x');
  TFieldBuffers buffers;
  int32_t id = 0, num = 0;
  // Inactive fields are skipped on read, which is why the blob item can have no stream here.
  buffers.Add(TFieldBufferItem::BorrowedSlot(ftAutoInc, BytesOf(id))).SetActive(false);
  buffers.Add(TFieldBufferItem::BorrowedSlot(ftInteger, BytesOf(num))).SetActive(false);
  buffers.Add(TFieldBufferItem::BorrowedSlot(ftString, BytesOf(small)));
  buffers.Add(TFieldBufferItem::BorrowedStream(ftBlob, nullptr)).SetActive(false);
  table->ReadRecord(buffers, 0, 0);
  EXPECT_STREQ(small.data(), "ab");
}

// ---- Blob areas ----------------------------------------------------------------------------

TEST_F(TinyTableIOTest, NewBlobAreasArePaddedToTheNextMultipleOf64) {
  CreateStandardTable();
  auto table = OpenTable("T");
  struct Case {
    size_t length;
    int32_t area;
  };
  // Each area is the next multiple of 64 strictly above the length: 100 gives 128, 63 gives 64,
  // and 0 still gets 64; a length already on a multiple (64, 128) gets a further 64.
  const Case cases[] = {{100, 128}, {128, 192}, {0, 64}, {63, 64}, {64, 128}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The file end before the append; the new area must lie past it.
    const int64_t end = std::filesystem::file_size(file_);
    const std::string data(cases[i].length, static_cast<char>('a' + i));
    Append(*table, 0, 0, "", data);
    const TBlobDescriptor descriptor = Descriptor(*table, static_cast<int>(i));
    EXPECT_EQ(descriptor.StoredLength, static_cast<int32_t>(cases[i].length)) << "case " << i;
    EXPECT_EQ(descriptor.AreaLength, cases[i].area) << "case " << i;
    // The area follows its record block directly and ends the file (the first record's
    // index chunk comes after it).
    EXPECT_EQ(descriptor.AreaOffset, table->OrderList(0)[i].BlockOffset + table->RecordSize()) << "case " << i;
    // Only the first append also lays out the index chunk after its area, so kIndexChunkSize is
    // added once, for case 0.
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(file_)),
              descriptor.AreaOffset + descriptor.AreaLength + (i == 0 ? kIndexChunkSize : 0));
    EXPECT_GT(descriptor.AreaOffset, end);
    EXPECT_EQ(Read(*table, static_cast<int>(i))->Blob(kData), data) << "case " << i;
  }
}

TEST_F(TinyTableIOTest, ChangedBlobStaysInItsAreaGrowsAtTheEndOrMoves) {
  struct Case {
    const char* name;
    size_t newLength;
    bool appendAnother;  // another record's area then lies behind this one
    bool sameOffset;
    int32_t area;
  };
  // The original 100-byte value sits in a 128-byte area. Up to 127 bytes fit in place; 128 needs
  // 192, which grows in place only while the area ends the file, otherwise the value moves to the
  // old end of the file; 1000 needs 1024.
  const Case cases[] = {
      {"fits", 120, false, true, 128},
      {"fits although not last", 127, true, true, 128},
      {"grows in place at the end", 128, false, true, 192},
      {"moves when not last", 128, true, false, 192},
      {"moves far when not last", 1000, true, false, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateStandardTable();
    auto table = OpenTable("T");
    // The first record's append places the index chunk after its own area, so record 1's area can
    // end the file.
    Append(*table, 0, 0, "", "first");  // so that no index chunk follows the next area
    Append(*table, 0, 1, "", std::string(100, 'x'));
    if (c.appendAnother) Append(*table, 0, 2, "", "y");
    const TBlobDescriptor before = Descriptor(*table, 1);
    const int64_t sizeBefore = std::filesystem::file_size(file_);
    TTestRecord record(*table);
    // Reading first binds the record's blob stream before a new value is set on it.
    table->ReadRecord(record.Buffers(), 0, 1);
    const std::string value(c.newLength, 'z');
    record.SetBlob(kData, value);
    table->ModifyRecord(record.Buffers(), 1, nullptr, false);
    const TBlobDescriptor after = Descriptor(*table, 1);
    EXPECT_EQ(after.AreaOffset == before.AreaOffset, c.sameOffset);
    if (!c.sameOffset) {
      // A moved value starts exactly where the file ended before the change.
      EXPECT_EQ(after.AreaOffset, sizeBefore);
    }
    EXPECT_EQ(after.AreaLength, c.area);
    EXPECT_EQ(after.StoredLength, static_cast<int32_t>(c.newLength));
    EXPECT_EQ(Read(*table, 1)->Blob(kData), value);
    EXPECT_EQ(Read(*table, 0)->Blob(kData), "first");
    if (c.appendAnother) {
      EXPECT_EQ(Read(*table, 2)->Blob(kData), "y");
    }
    EXPECT_EQ(IntegrityProblems(), "");
    // Everything on the file is released and the file removed so the next case starts from an
    // empty database.
    table.reset();
    io_.reset();
    others_.clear();
    std::filesystem::remove(file_);
  }
}

TEST_F(TinyTableIOTest, InactiveFieldsAreNeitherReadNorChanged) {
  CreateStandardTable();
  auto table = OpenTable("T");
  Append(*table, 0, 7, "keep", "blob kept");
  TTestRecord record(*table);
  // Name and Data are inactive, so the read must leave these caller values as they are while
  // filling Num with 7.
  record.SetInt(kNum, 99).SetText(kName, "untouched").SetBlob(kData, "also untouched");
  record.SetActive(kName, false).SetActive(kData, false);
  table->ReadRecord(record.Buffers(), 0, 0);
  EXPECT_EQ(record.Int(kNum), 7);
  EXPECT_EQ(record.Text(kName), "untouched");
  EXPECT_EQ(record.Blob(kData), "also untouched");

  // The change likewise writes only Num; the stored Name and blob keep their values.
  record.SetInt(kNum, 8);
  table->ModifyRecord(record.Buffers(), 0, nullptr, false);
  auto stored = Read(*table, 0);
  EXPECT_EQ(stored->Int(kNum), 8);
  EXPECT_EQ(stored->Text(kName), "keep");
  EXPECT_EQ(stored->Blob(kData), "blob kept");
}

TEST_F(TinyTableIOTest, UnreadBlobOfTheRecordItselfIsKeptOnChange) {
  CreateStandardTable();
  auto table = OpenTable("T");
  Append(*table, 0, 1, "a", std::string(300, 'q'));
  const int64_t size = std::filesystem::file_size(file_);
  TTestRecord record(*table);
  table->ReadRecord(record.Buffers(), 0, 0);
  record.SetInt(kNum, 2);
  // Counts reads from here on, so only the change's own I/O is measured.
  env_.ReadBytes = 0;
  table->ModifyRecord(record.Buffers(), 0, nullptr, false);
  // The bound allows the header, directory and record block plus at most the 300 blob bytes, and
  // the file size must not change: the unread value is neither rewritten nor moved.
  EXPECT_LT(env_.ReadBytes, 300 + kTableHeaderSize + kDirectorySize + table->RecordSize() + 1);
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(file_)), size);
  EXPECT_EQ(Read(*table, 0)->Blob(kData), std::string(300, 'q'));
}

TEST_F(TinyTableIOTest, BlobThatFailedToLoadIsNotWrittenBackByAnotherChange) {
  CreateStandardTable({.Compress = true, .Encrypt = false, .Password = "", .CRC32 = false});
  auto table = OpenTable("T");
  Append(*table, 0, 1, "a", std::string(500, 'c'));
  // Damage the compressed bytes so decompression fails.
  const TBlobDescriptor descriptor = Descriptor(*table, 0);
  std::vector<uint8_t> bytes = FileBytes();
  // Every stored byte of the compressed value is inverted so that loading it fails.
  for (int i = 0; i < descriptor.StoredLength; ++i) bytes[static_cast<size_t>(descriptor.AreaOffset + i)] ^= 0xFF;
  WriteFileBytes(file_, bytes);

  TTestRecord record(*table);
  table->ReadRecord(record.Buffers(), 0, 0);
  // Loading raises and the stream remembers the failure.
  EXPECT_NE(ErrorOf([&] { record.Blob(kData); }), "");
  EXPECT_TRUE(record.Item(kData).BlobStream()->LoadFailed());
  record.SetInt(kNum, 2);
  // Changing only Num must not write the failed, empty value over the area; offset and damaged
  // bytes stay exactly as they were.
  table->ModifyRecord(record.Buffers(), 0, nullptr, false);
  const std::vector<uint8_t> after = FileBytes();
  EXPECT_EQ(Descriptor(*table, 0).AreaOffset, descriptor.AreaOffset);
  EXPECT_TRUE(std::equal(after.begin() + descriptor.AreaOffset,
                         after.begin() + descriptor.AreaOffset + descriptor.StoredLength,
                         bytes.begin() + descriptor.AreaOffset));
  EXPECT_EQ(Read(*table, 0)->Int(kNum), 2);
}

TEST_F(TinyTableIOTest, UnreadBlobOfAnotherRecordIsLoadedAndStoredAsItsValue) {
  CreateStandardTable({.Compress = true, .Encrypt = false, .Password = "", .CRC32 = false});
  auto table = OpenTable("T");
  Append(*table, 0, 1, "a", std::string(700, 'a'));
  Append(*table, 0, 2, "b", std::string(900, 'b'));
  // Record 0's values, the blob never read, become record 1's.
  TTestRecord record(*table);
  table->ReadRecord(record.Buffers(), 0, 0);
  // ID is inactive, so record 1 keeps its own ID 2 while taking record 0's other values.
  record.SetActive(kId, false);
  EXPECT_FALSE(record.Item(kData).BlobStream()->Loaded());
  // The blob was never loaded; the change must load it from record 0 and store it as record 1's
  // value, leaving record 0's area untouched.
  table->ModifyRecord(record.Buffers(), 1, nullptr, false);
  EXPECT_EQ(Read(*table, 1)->Blob(kData), std::string(700, 'a'));
  EXPECT_EQ(Read(*table, 1)->Int(kId), 2);
  EXPECT_EQ(Read(*table, 0)->Blob(kData), std::string(700, 'a'));
  EXPECT_EQ(IntegrityProblems(), "");
}

// ---- Opening --------------------------------------------------------------------------------

TEST_F(TinyTableIOTest, TwoOpensLoadOnceAndDefinitionsLiveUntilBothClose) {
  CreateStandardTable();
  // Opened under a name differing only in case from "T", and it finds table 0; TableIdx is -1
  // until the first open.
  TTinyTableIO table(io_.get(), "t");
  EXPECT_EQ(table.TableIdx(), -1);
  table.Open();
  table.Open();
  EXPECT_EQ(table.OpenCount(), 2);
  // The second open only counts; the table is loaded once.
  EXPECT_EQ(table.LoadGeneration(), 1);
  EXPECT_EQ(table.TableIdx(), 0);
  // Definitions survive until the last matching Close; the third Close on a count of 0 leaves it
  // at 0.
  table.Close();
  EXPECT_EQ(table.FieldDefs().Count(), 4);
  EXPECT_EQ(table.IndexDefs().Count(), 1);
  table.Close();
  table.Close();
  EXPECT_EQ(table.OpenCount(), 0);
  EXPECT_EQ(table.FieldDefs().Count(), 0);
  EXPECT_EQ(table.IndexDefs().Count(), 0);
  EXPECT_EQ(table.OrderListCount(), 0);
}

TEST_F(TinyTableIOTest, FailedFirstOpenIsNotCountedAndIsRetried) {
  CreateDatabase();
  TTinyTableIO table(io_.get(), "Later");
  // A failed first open raises, is not counted, and leaves the object able to open once another
  // connection has created the table.
  EXPECT_EQ(ErrorOf([&] { table.Open(); }), "Table 'Later' not found");
  EXPECT_EQ(table.OpenCount(), 0);
  auto other = OpenConnection();
  ASSERT_TRUE(other->CreateTable("Later", {FieldItem("A", ftInteger, 0, 0)}));
  table.Open();
  EXPECT_EQ(table.OpenCount(), 1);
  EXPECT_EQ(table.FieldDefs().Items(0).Name(), "A");
}

TEST_F(TinyTableIOTest, LayoutSlotsFromFieldTypes) {
  CreateDatabase();
  CreateTable("L", {FieldItem("I", ftInteger, 0, 0), FieldItem("S", ftString, 10, 0), FieldItem("B", ftBlob, 0, 0),
                    FieldItem("W", ftWord, 0, 0), FieldItem("D", ftDateTime, 0, 0)});
  auto table = OpenTable("L");
  // Slot sizes by type: integer 4, string 10 + 1 terminator = 11, blob descriptor 20, word 2,
  // date-time 8; 45 bytes in all, with offsets the running sums 0, 4, 15, 35, 37. No
  // auto-increment field and no primary index give -1 for both.
  EXPECT_EQ(table->RecordSize(), 4 + 11 + 20 + 2 + 8);
  EXPECT_EQ(table->FieldOffsets(), (std::vector<int32_t>{0, 4, 15, 35, 37}));
  EXPECT_EQ(table->AutoIncFieldIdx(), -1);
  EXPECT_EQ(table->PrimaryIndex(), -1);
}

TEST_F(TinyTableIOTest, FirstAppendLaysOutChunkBlockAreasAndIndexChunks) {
  CreateStandardTable();
  CreateIndex("T", "ByName", {}, {"Name"});
  // Before any record the file is 8642 bytes, and index 0's link table offset points at that end.
  EXPECT_EQ(std::filesystem::file_size(file_), 8642u);
  auto table = OpenTable("T");
  EXPECT_EQ(table->TableHeader().Indexes[0].LinkTabOffset, 8642);
  Append(*table, 0, 5, "n", std::string(100, 'd'));

  const int32_t recordSize = table->RecordSize();
  // The test expects the first record block at 13766, its 100-byte value in a 128-byte area right
  // after it, and the index chunks after that area.
  const int32_t areaAt = 13766 + recordSize;
  const int32_t firstIndexChunk = areaAt + 128;
  // The table header (at 3821 in these files) now gives 8642 as the record table offset, and the
  // record count is 1.
  EXPECT_EQ(FileInt(3821 + kTableHeaderRecordTabOffset), 8642);
  EXPECT_EQ(FileInt(3821 + kTableHeaderRecordTotal), 1);
  EXPECT_EQ(FileInt(8642 + kChunkNext), 0);
  // The record-table chunk at 8642 has no next chunk, its first item points at the block at 13766
  // and is not marked deleted.
  EXPECT_EQ(FileInt(8642 + kChunkItems), 13766);
  EXPECT_EQ(FileBytes()[8642 + kChunkItems + kRecordItemDeleted], 0);
  EXPECT_EQ(FileInt(13766 + table->FieldOffsets()[kNum]), 5);
  EXPECT_EQ(Descriptor(*table, 0).AreaOffset, areaAt);
  // Each of the two indexes, primary and ByName, gets its own link chunk; its head is record 0,
  // whose link holds record number 0 and next -1 as the end of the chain.
  for (int k = 0; k < 2; ++k) {
    const int32_t chunk = firstIndexChunk + k * kIndexChunkSize;
    const int32_t descriptor = 3821 + kTableHeaderIndexes + k * kIndexDescriptorSize;
    EXPECT_EQ(FileInt(descriptor + kIndexDescLinkTabOffset), chunk) << "index " << k;
    EXPECT_EQ(FileInt(descriptor + kIndexDescHead), 0) << "index " << k;
    EXPECT_EQ(FileInt(chunk + kChunkItems + kLinkItemRecordNo), 0) << "index " << k;
    EXPECT_EQ(FileInt(chunk + kChunkItems + kLinkItemNext), -1) << "index " << k;
  }
  // The file ends right after the second index chunk.
  EXPECT_EQ(std::filesystem::file_size(file_), static_cast<uintmax_t>(firstIndexChunk + 2 * kIndexChunkSize));
  EXPECT_EQ(IntegrityProblems(), "");
}

TEST_F(TinyTableIOTest, Record1024StartsSecondChunkAndSecondIndexChunk) {
  CreateStandardTable();
  auto table = OpenTable("T");
  // 1024 records fill the first record-table chunk exactly.
  for (int i = 0; i < 1024; ++i) Append(*table, 0, i);
  const int64_t end = std::filesystem::file_size(file_);
  Append(*table, 0, 1024);
  ASSERT_EQ(table->RecTabChunkOffsets().size(), 2u);
  // Record 1025 starts a second chunk at the old end of the file, linked from the first chunk, and
  // its block follows right after that chunk.
  EXPECT_EQ(table->RecTabChunkOffsets()[1], end);
  EXPECT_EQ(FileInt(table->RecTabChunkOffsets()[0] + kChunkNext), end);
  EXPECT_EQ(table->OrderList(0).back().BlockOffset, end + kRecordChunkSize);
  // The primary index also gets a second link chunk, chained from its first.
  ASSERT_EQ(table->IdxTabChunkOffsets(0).size(), 2u);
  EXPECT_EQ(FileInt(table->IdxTabChunkOffsets(0)[0] + kChunkNext), table->IdxTabChunkOffsets(0)[1]);

  auto reopened = OpenTableElsewhere("T");
  ASSERT_EQ(reopened->OrderList(0).size(), 1025u);
  EXPECT_EQ(Read(*reopened, 1024)->Int(kNum), 1024);
  // List 1 is the ID index; its last entry has ID 1025.
  EXPECT_EQ(Read(*reopened, 1024, 1)->Int(kId), 1025);
  EXPECT_EQ(IntegrityProblems(), "");
}

// ---- Indexes ---------------------------------------------------------------------------------

TEST_F(TinyTableIOTest, IndexOrderAndOnDiskLinks) {
  struct Case {
    TTDIndexOptions options;
    std::vector<int32_t> order;  // record numbers in index order
  };
  // Nums 5, 3, 8 are records 0, 1, 2: ascending order is 1, 0, 2; descending is 2, 0, 1.
  const Case cases[] = {{{}, {1, 0, 2}}, {{tiDescending}, {2, 0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.Bits());
    CreateStandardTable();
    CreateIndex("T", "ByNum", c.options, {"Num"});
    auto table = OpenTable("T");
    for (int32_t num : {5, 3, 8}) Append(*table, 0, num);
    // List k + 1 belongs to index k, so ByNum, index 1, is list 2.
    EXPECT_EQ(RecordNos(table->OrderList(2)), c.order);
    // Head, then each record's next, straight from the file.
    const int32_t descriptor = 3821 + kTableHeaderIndexes + kIndexDescriptorSize;
    EXPECT_EQ(FileInt(descriptor + kIndexDescHead), c.order[0]);
    const int32_t chunk = table->IdxTabChunkOffsets(1)[0];
    // Link items are addressed by record number; each holds its own record number and the next
    // record in order, -1 after the last.
    for (size_t i = 0; i < 3; ++i) {
      const int32_t next = i + 1 < 3 ? c.order[i + 1] : -1;
      EXPECT_EQ(FileInt(chunk + kChunkItems + kLinkItemSize * c.order[i] + kLinkItemNext), next);
      EXPECT_EQ(FileInt(chunk + kChunkItems + kLinkItemSize * c.order[i] + kLinkItemRecordNo), c.order[i]);
    }
    auto reopened = OpenTableElsewhere("T");
    EXPECT_EQ(RecordNos(reopened->OrderList(2)), c.order);
    EXPECT_EQ(IntegrityProblems(), "");
    // Teardown as for each case: release, then remove the file.
    table.reset();
    reopened.reset();
    io_.reset();
    others_.clear();
    std::filesystem::remove(file_);
  }
}

TEST_F(TinyTableIOTest, UniqueIndexesRefuseEqualKeysWithTheirValues) {
  CreateStandardTable();
  CreateIndex("T", "ByName", {tiUnique, tiCaseInsensitive}, {"Name"});
  CreateIndex("T", "ByNumName", {tiUnique}, {"Num", "Name"});
  auto table = OpenTable("T");
  Append(*table, 0, 1, "ABC");
  const std::vector<uint8_t> before = FileBytes();
  struct Case {
    int32_t id;
    int32_t num;
    std::string name;
    std::string error;
  };
  // Against "ABC" with ID 1 and Num 1: "abc" clashes with ByName regardless of case; an explicit
  // ID 1 clashes with the primary index; Num 1 with "ABC" clashes in both ByName and ByNumName,
  // and the message carries ByName's value alone. Each message quotes the new record's values.
  const Case cases[] = {
      {0, 2, "abc", "Invalid unique field value 'abc'"},
      {1, 2, "x", "Invalid unique field value '1'"},
      {0, 1, "ABC", "Invalid unique field value 'ABC'"},
  };
  for (const Case& c : cases) {
    TTestRecord record(*table);
    record.SetInt(kId, c.id).SetInt(kNum, c.num).SetText(kName, c.name);
    EXPECT_EQ(ErrorOf([&] { table->AppendRecord(record.Buffers(), false); }), c.error);
  }
  // No refused append wrote anything or added a list entry.
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(table->OrderList(0).size(), 1u);

  // A record keeps its own key; it cannot take another's.
  Append(*table, 0, 2, "other");
  auto first = Read(*table, 0);
  // Changing only Num compares the record's own Name with itself and is allowed.
  first->SetInt(kNum, 3);
  table->ModifyRecord(first->Buffers(), 0, nullptr, false);
  // "OTHER" equals record 1's "other" once case is ignored, so the change is refused.
  first->SetText(kName, "OTHER");
  EXPECT_EQ(ErrorOf([&] { table->ModifyRecord(first->Buffers(), 0, nullptr, false); }),
            "Invalid unique field value 'OTHER'");
  EXPECT_EQ(IntegrityProblems(), "");
}

TEST_F(TinyTableIOTest, UniqueMessageRendersEachTypeAndJoinsWithCommas) {
  CreateDatabase();
  CreateTable("V", {FieldItem("B", ftBoolean, 0, 0), FieldItem("F", ftFloat, 0, 0), FieldItem("D", ftDate, 0, 0),
                    FieldItem("W", ftWord, 0, 0), FieldItem("L", ftLargeint, 0, 0)});
  CreateIndex("V", "All", {tiUnique}, {"B", "F", "D", "W", "L"});
  auto table = OpenTable("V");
  TTestRecord record(*table);
  // Boolean 1, float 2.5, date 738000, word 65535 and largeint -5000000000; a second identical
  // append must clash on the single five-field index.
  record.Put<uint16_t>(0, 1).SetDouble(1, 2.5).SetInt(2, 738000).Put<uint16_t>(3, 65535).SetInt64(4, -5000000000LL);
  table->AppendRecord(record.Buffers(), false);
  // Rendered as True, 2.5, the ISO date, unsigned 65535 and the 64-bit value, joined by commas
  // without spaces.
  EXPECT_EQ(ErrorOf([&] { table->AppendRecord(record.Buffers(), false); }),
            "Invalid unique field value 'True,2.5," + FormatIsoDate(738000) + ",65535,-5000000000'");
}

class SearchTest : public TinyTableIOTest {
 protected:
  // ByNum is index 1 (list 2) and ByName is index 2 (list 3).
  void SetUp() override {
    CreateStandardTable();
    CreateIndex("T", "ByNum", {}, {"Num"});
    CreateIndex("T", "ByName", {}, {"Name"});
    table_ = OpenTable("T");
  }
  TSearchResult SearchNum(int32_t num, bool first) {
    TTestRecord key(*table_);
    key.SetInt(kNum, num);
    return table_->SearchKeyEx(key.Buffers(), table_->OrderList(2), false, 0, first, 1);
  }
  TSearchResult SearchName(const std::string& name, bool partial) {
    TTestRecord key(*table_);
    key.SetText(kName, name);
    return table_->SearchKey(key.Buffers(), table_->OrderList(3), partial, 0, 2);
  }
  std::unique_ptr<TTinyTableIO> table_;
};

TEST_F(SearchTest, SearchKeyExFindsFirstOrLastEqualKey) {
  // Nums 2, 1, 3, 2, 2 give ByNum order 1, 0, 3, 4, 2: key 1 at position 0, key 2 at positions 1
  // to 3, key 3 at position 4.
  for (int32_t num : {2, 1, 3, 2, 2}) Append(*table_, 0, num);
  struct Case {
    int32_t key;
    bool first;
    int position;
    int comparison;
  };
  // Key 2 first gives 1 and last gives 3; key 4 lands on position 4 with comparison 1 (greater
  // than the last key); key 0 lands on 0 with -1; key 1 last is 0, its only entry.
  const Case cases[] = {{2, true, 1, 0}, {2, false, 3, 0}, {4, true, 4, 1}, {0, true, 0, -1}, {1, false, 0, 0}};
  for (const Case& c : cases) {
    const TSearchResult found = SearchNum(c.key, c.first);
    EXPECT_EQ(found.Position, c.position) << c.key << " first " << c.first;
    EXPECT_EQ(found.Comparison, c.comparison) << c.key << " first " << c.first;
  }
  // Deleting position 0 five times empties the table.
  table_->DeleteRecord(0, false);
  table_->DeleteRecord(0, false);
  table_->DeleteRecord(0, false);
  table_->DeleteRecord(0, false);
  table_->DeleteRecord(0, false);
  // On an empty list the search reports -2, and the insert position is 0.
  EXPECT_EQ(SearchNum(2, true).Comparison, -2);
  TTestRecord key(*table_);
  EXPECT_EQ(table_->InsertPosition(key.Buffers(), 1), 0);
}

TEST_F(SearchTest, PartialSearchComparesTheTextBeforeTheStar) {
  for (const char* name : {"Aa", "Abc", "Abd", "B"}) Append(*table_, 0, 0, name);
  struct Case {
    std::string key;
    bool partial;
    std::vector<std::string> matches;  // any of these may be found; none: no equal key
  };
  // "Ab*" with partial matches either name starting "Ab"; "Ab" without a star is compared whole
  // and is equal to none; without partial the star is literal and matches nothing; a lone star
  // matches any name.
  const Case cases[] = {
      {"Ab*", true, {"Abc", "Abd"}},
      {"Ab", true, {}},
      {"Ab*", false, {}},
      {"B*", true, {"B"}},
      {"*", true, {"Aa", "Abc", "Abd", "B"}},
  };
  for (const Case& c : cases) {
    const TSearchResult found = SearchName(c.key, c.partial);
    SCOPED_TRACE(c.key);
    if (c.matches.empty()) {
      EXPECT_NE(found.Comparison, 0);
      continue;
    }
    ASSERT_EQ(found.Comparison, 0);
    // The found position is in list 3, so the record is read through ByName.
    const std::string name = Read(*table_, found.Position, 3)->Text(kName);
    EXPECT_NE(std::find(c.matches.begin(), c.matches.end(), name), c.matches.end()) << name;
  }
  // Once an exact "Ab" exists, a plain search finds it.
  Append(*table_, 0, 0, "Ab");
  const TSearchResult exact = SearchName("Ab", false);
  ASSERT_EQ(exact.Comparison, 0);
  EXPECT_EQ(Read(*table_, exact.Position, 3)->Text(kName), "Ab");
}

TEST_F(SearchTest, MapPositionBetweenLists) {
  for (int32_t num : {30, 10, 20}) Append(*table_, 0, num);
  // Nums 30, 10, 20 give ByNum order 1, 2, 0.
  EXPECT_EQ(RecordNos(table_->OrderList(2)), (std::vector<int32_t>{1, 2, 0}));
  // Arguments are source list, position, target list: position 0 of list 2 is record 1, at
  // position 1 of list 0; record 0 sits at position 2 of list 2. A position outside the list or an
  // unknown list gives -1.
  EXPECT_EQ(table_->MapPosition(2, 0, 0), 1);
  EXPECT_EQ(table_->MapPosition(0, 0, 2), 2);
  EXPECT_EQ(table_->MapPosition(2, 2, 2), 2);
  EXPECT_EQ(table_->MapPosition(2, 3, 0), -1);
  EXPECT_EQ(table_->MapPosition(2, -1, 0), -1);
  EXPECT_EQ(table_->MapPosition(9, 0, 0), -1);
}

TEST_F(SearchTest, ChangesMoveRecordsOnDiskAndCallTheOrderHook) {
  // Distinct names: among equal keys a change may reorder, which this test does not want.
  for (int32_t num : {10, 20, 30, 40}) Append(*table_, 0, num, "n" + std::to_string(num));
  struct Case {
    int position;  // in list 0
    int32_t num;
    std::vector<int32_t> order;  // ByNum order after the change
    int from, to;                // hook for ByNum; from -1: not called
  };
  // Starting at nums 10, 20, 30, 40 (records 0 to 3). Record 0 to 35 moves from 0 to 2; then
  // record 3 to 5 moves from 3 to the front; record 1 to 25 stays between 5 and 30, so no hook
  // call; record 3 to 50 moves from the front to 3. The hook reports index 1 with positions before
  // and after the move; unchanged IDs and names never move.
  const Case cases[] = {
      {0, 35, {1, 2, 0, 3}, 0, 2},    // forward
      {3, 5, {3, 1, 2, 0}, 3, 0},     // to the front
      {1, 25, {3, 1, 2, 0}, -1, -1},  // same place
      {3, 50, {1, 2, 0, 3}, 0, 3},    // to the end
  };
  for (const Case& c : cases) {
    auto record = Read(*table_, c.position);
    record->SetInt(kNum, c.num);
    std::vector<std::array<int, 3>> calls;
    table_->ModifyRecord(record->Buffers(), c.position,
                         [&](int k, int from, int to) { calls.push_back({k, from, to}); }, false);
    EXPECT_EQ(RecordNos(table_->OrderList(2)), c.order) << "num " << c.num;
    if (c.from < 0)
      EXPECT_TRUE(calls.empty());
    else
      EXPECT_EQ(calls, (std::vector<std::array<int, 3>>{{1, c.from, c.to}})) << "num " << c.num;
    // Each new order must be in the file's links, not only in memory.
    auto reopened = OpenTableElsewhere("T");
    EXPECT_EQ(RecordNos(reopened->OrderList(2)), c.order) << "num " << c.num;
    EXPECT_EQ(IntegrityProblems(), "") << "num " << c.num;
  }
}

TEST_F(SearchTest, AppendCallsTheOrderHookForListZeroAndEveryIndex) {
  for (int32_t num : {10, 30}) Append(*table_, 0, num, "m");
  TTestRecord record(*table_);
  record.SetInt(kNum, 20).SetText(kName, "a");
  std::vector<std::array<int, 3>> calls;
  TOrderEntry seen;
  // The hook receives each list with its insert position and the new entry.
  table_->AppendRecord(record.Buffers(), false, [&](int k, int position, const TOrderEntry& entry) {
    calls.push_back({k, position, entry.RecordNo});
    seen = entry;
  });
  // List 0 comes first as k -1 with position -1; then the ID index at position 2, ByNum at 1 (20
  // between 10 and 30), and ByName at 0 ("a" before "m").
  EXPECT_EQ(calls, (std::vector<std::array<int, 3>>{{-1, -1, 2}, {0, 2, 2}, {1, 1, 2}, {2, 0, 2}}));
  EXPECT_EQ(seen, table_->OrderList(0).back());
}

TEST_F(SearchTest, ChangeWithAutoIncrementZeroKeepsStoredValueAndIndexPlace) {
  for (int32_t num : {1, 2, 3}) Append(*table_, 0, num);
  auto record = Read(*table_, 2);
  // ID 0 on a change means keep the stored ID, here 3, and its place in the ID index.
  record->SetInt(kId, 0).SetInt(kNum, 33);
  table_->ModifyRecord(record->Buffers(), 2, nullptr, false);
  EXPECT_EQ(Read(*table_, 2)->Int(kId), 3);
  EXPECT_EQ(RecordNos(table_->OrderList(1)), (std::vector<int32_t>{0, 1, 2}));
  auto reopened = OpenTableElsewhere("T");
  EXPECT_EQ(RecordNos(reopened->OrderList(1)), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(IntegrityProblems(), "");
}

TEST_F(SearchTest, OrderSurvivesDeleteAndReopen) {
  // Nums 40, 10, 30, 20 give ByNum order 1, 3, 2, 0; deleting list-0 position 2 removes record 2
  // (num 30).
  for (int32_t num : {40, 10, 30, 20}) Append(*table_, 0, num);
  table_->DeleteRecord(2, false);  // num 30
  EXPECT_EQ(RecordNos(table_->OrderList(2)), (std::vector<int32_t>{1, 3, 0}));
  // Close and Open reload everything from the file.
  table_->Close();
  table_->Open();
  EXPECT_EQ(RecordNos(table_->OrderList(2)), (std::vector<int32_t>{1, 3, 0}));
  EXPECT_EQ(RecordNos(table_->OrderList(0)), (std::vector<int32_t>{0, 1, 3}));
  // New records still go in key order around the deleted one.
  Append(*table_, 0, 25);
  EXPECT_EQ(RecordNos(table_->OrderList(2)), (std::vector<int32_t>{1, 3, 4, 0}));
  EXPECT_EQ(IntegrityProblems(), "");
}

// ---- Processing of values -------------------------------------------------------------------

TEST_F(TinyTableIOTest, CompressedAndEncryptedBlobsAndPlainDPModeField) {
  CreateDatabase({.Compress = true, .Encrypt = true, .Password = "secret", .CRC32 = false});
  // The fourth argument 1 stores Plain and Raw as they are; Secret and Memo go through the
  // database's processing.
  CreateTable("E", {FieldItem("Plain", ftInteger, 0, 1), FieldItem("Secret", ftInteger, 0, 0),
                    FieldItem("Memo", ftMemo, 0, 0), FieldItem("Raw", ftBlob, 0, 1)});
  CreateIndex("E", "BySecret", {}, {"Secret"});
  auto table = OpenTable("E");
  const std::string memo(2000, 'm');
  for (int32_t i : {3, 1, 2}) {
    TTestRecord record(*table);
    record.SetInt(0, 0x11223344 + i).SetInt(1, i).SetBlob(2, memo).SetBlob(3, "raw value");
    table->AppendRecord(record.Buffers(), false);
  }
  // Secrets 3, 1, 2 give BySecret order 1, 2, 0.
  EXPECT_EQ(RecordNos(table->OrderList(1)), (std::vector<int32_t>{1, 2, 0}));
  const std::vector<uint8_t> bytes = FileBytes();
  const int32_t block = table->OrderList(0)[0].BlockOffset;
  // In record 0's block: Plain at 0, Secret at 4, Memo's 20-byte descriptor at 8, Raw's at 28.
  EXPECT_EQ(GetInt32(bytes.data() + block), 0x11223347);  // DPMode 1: stored as it is
  EXPECT_NE(GetInt32(bytes.data() + block + 4), 3);       // encrypted
  const TBlobDescriptor memoArea = DecodeBlobDescriptor(bytes.data() + block + 8);
  // 2000 repeated bytes must store in under 200.
  EXPECT_LT(memoArea.StoredLength, 200);  // compressed
  const TBlobDescriptor rawArea = DecodeBlobDescriptor(bytes.data() + block + 28);
  EXPECT_EQ(std::string(bytes.begin() + rawArea.AreaOffset, bytes.begin() + rawArea.AreaOffset + 9), "raw value");

  auto reopened = OpenTableElsewhere("E");
  for (int position = 0; position < 3; ++position) {
    TTestRecord record(*reopened);
    // Reading through BySecret (list 1) yields secrets 1, 2, 3 in order.
    reopened->ReadRecord(record.Buffers(), 1, position);
    EXPECT_EQ(record.Int(1), position + 1);
    EXPECT_EQ(record.Blob(2), memo);
    EXPECT_EQ(record.Blob(3), "raw value");
  }
  TMemoryStream value;
  // Arguments are stream, record number and field: record 0's Secret comes back decoded as 3.
  reopened->ReadFieldValue(value, 0, 1);
  EXPECT_EQ(GetInt32(value.Memory()), 3);
  EXPECT_EQ(IntegrityProblems(), "");
}

TEST_F(TinyTableIOTest, CompressedMemosOfEverySizeClassReadBackThroughAnotherConnection) {
  CreateDatabase({.Compress = true, .Encrypt = false, .Password = "", .CRC32 = false});
  CreateTable("M", {FieldItem("Memo", ftMemo, 0, 0)});
  auto table = OpenTable("M");
  std::vector<std::string> values;
  // Sizes sit on and either side of the zip chunk boundaries, plus 0 and 1.
  for (int32_t size : {0, 1, kZipSmallChunk - 1, kZipSmallChunk, kZipSmallChunk + 1, kZipChunkSize - 1,
                       kZipChunkSize, kZipChunkSize + 1}) {
    std::string value;
    while (value.size() < static_cast<size_t>(size)) value += "note " + std::to_string(value.size() % 97) + " ";
    value.resize(static_cast<size_t>(size));
    values.push_back(value);
    TTestRecord record(*table);
    record.SetBlob(0, value);
    table->AppendRecord(record.Buffers(), false);
  }
  auto reader = OpenTableElsewhere("M");
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i].size());
    TTestRecord record(*reader);
    reader->ReadRecord(record.Buffers(), 0, static_cast<int>(i));
    EXPECT_EQ(record.Blob(0), values[i]);
    TMemoryStream stream;
    // Reading the value directly by record number must agree with reading it through the record.
    reader->ReadFieldValue(stream, static_cast<int32_t>(i), 0);
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), values[i]);
  }
  EXPECT_EQ(IntegrityProblems(), "");
}

TEST_F(TinyTableIOTest, ABlobLoadedAfterAnotherConnectionChangedItShowsTheNewValue) {
  // The reader reads the record (and so sees its descriptor), the writer changes the value,
  // then the reader loads it: it must get the writer's value, wherever that went.
  struct Case {
    const char* name;
    bool compress;
    std::string newValue;
    bool appendBehind;  // another record's area then lies behind the value, so a longer one moves
  };
  const std::string old(100, 'o');
  const Case cases[] = {
      {"same length in place", false, std::string(100, 'n'), false},
      {"shorter in place", false, "short", false},
      {"longer, grown at the end", false, std::string(300, 'g'), false},
      {"longer, moved past another record", false, std::string(300, 'm'), true},
      {"compressed, same stored place", true, std::string(100, 'c'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateStandardTable({.Compress = c.compress, .Encrypt = false, .Password = "", .CRC32 = false});
    auto writer = OpenTable("T");
    Append(*writer, 0, 1, "", old);
    if (c.appendBehind) Append(*writer, 0, 2, "", "behind");
    auto reader = OpenTableElsewhere("T");
    TTestRecord held(*reader);
    // The reader holds the record's old descriptor without having loaded the value.
    reader->ReadRecord(held.Buffers(), 0, 0);
    auto changed = Read(*writer, 0);
    changed->SetBlob(kData, c.newValue);
    writer->ModifyRecord(changed->Buffers(), 0, nullptr, false);
    // Loading after the writer's change must give the new value, whether it stayed in place, grew
    // at the end or moved.
    EXPECT_EQ(held.Blob(kData), c.newValue);
    // A record the writer appended after the reader last asked the file's size reads too.
    Append(*writer, 0, 3, "", std::string(5000, 'w'));
    // The reader reloads list 0 to see the appended record, whose area lies past the file size the
    // reader last saw.
    reader->LoadOrderList(0, true);
    EXPECT_EQ(Read(*reader, static_cast<int>(reader->OrderList(0).size()) - 1)->Blob(kData), std::string(5000, 'w'));
    writer.reset();
    reader.reset();
    io_.reset();
    others_.clear();
    std::filesystem::remove(file_);
  }
}

// A value read together with its record block (once earlier reads showed the values are
// wanted) is decoded without another read, yet never stale after a write of this process;
// records another process appended past the size this one has seen read whole.
TEST_F(TinyTableIOTest, BlobsReadWithTheirBlockStayCurrent) {
  auto value = [](int i, size_t size) {
    std::string text;
    while (text.size() < size) text += "value " + std::to_string(i) + " ";
    text.resize(size);
    return text;
  };
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "stored");
    CreateStandardTable({.Compress = compress, .Encrypt = false, .Password = "", .CRC32 = false});
    auto writer = OpenTable("T");
    // Five records with 300-byte values.
    for (int i = 0; i < 5; ++i) Append(*writer, 0, i, "", value(i, 300));
    auto reader = OpenTableElsewhere("T");
    TTestRecord held(*reader);
    // These three loads are the earlier reads that show values are wanted.
    for (int i = 0; i < 3; ++i) {
      reader->ReadRecord(held.Buffers(), 0, i);
      EXPECT_EQ(held.Blob(kData), value(i, 300));
    }
    reader->ReadRecord(held.Buffers(), 0, 3);
    const int64_t readBefore = env_.ReadBytes;
    // No bytes may be read for record 3's value: it came with its block.
    EXPECT_EQ(held.Blob(kData), value(3, 300));
    EXPECT_EQ(env_.ReadBytes, readBefore) << "the value came with its block";

    // Changed in place by another connection between reading the record and its value.
    reader->ReadRecord(held.Buffers(), 0, 4);
    auto changed = Read(*writer, 4);
    changed->SetBlob(kData, std::string(300, 'n'));
    writer->ModifyRecord(changed->Buffers(), 4, nullptr, false);
    EXPECT_EQ(held.Blob(kData), std::string(300, 'n'));
    // Changed by the reader's own connection, after the reader had read the record.
    reader->ReadRecord(held.Buffers(), 0, 4);
    auto own = Read(*reader, 4);
    own->SetBlob(kData, std::string(300, 'o'));
    reader->ModifyRecord(own->Buffers(), 4, nullptr, false);
    // The same after a change through the reader's own connection.
    EXPECT_EQ(held.Blob(kData), std::string(300, 'o'));

    // Another process grows the file by records of every size around the read-ahead limit.
    const std::vector<size_t> sizes = {0, 1, 300, 4095, 4096, 4097, 70000};
    ASSERT_TRUE(InAnotherProcess([&](TTinyTableIO& table) {
      for (size_t j = 0; j < sizes.size(); ++j) {
        TTestRecord record(table);
        record.SetInt(kNum, 100 + static_cast<int32_t>(j)).SetBlob(kData, value(static_cast<int>(j), sizes[j]));
        table.AppendRecord(record.Buffers(), false);
      }
    }));
    // The child has grown the file; the reader reloads and must read each new value whole, from
    // empty to 70000 bytes.
    reader->LoadOrderList(0, true);
    ASSERT_EQ(reader->OrderList(0).size(), 5 + sizes.size());
    for (size_t j = 0; j < sizes.size(); ++j) {
      auto record = Read(*reader, static_cast<int>(5 + j));
      EXPECT_EQ(record->Int(kNum), 100 + static_cast<int32_t>(j));
      EXPECT_EQ(record->Blob(kData), value(static_cast<int>(j), sizes[j])) << "size " << sizes[j];
    }
    writer.reset();
    reader.reset();
    io_.reset();
    others_.clear();
    std::filesystem::remove(file_);
  }
}

// A bulk read gives what the file holds in any order of records, sees every write of this
// process made during the pass, and leaves nothing behind once the pass ends.
TEST_F(TinyTableIOTest, BulkReadsGiveWhatTheFileHolds) {
  CreateStandardTable({.Compress = true, .Encrypt = false, .Password = "", .CRC32 = false});
  auto writer = OpenTable("T");
  constexpr int kCount = 400;
  // Lengths vary as i * 37 % 900 and letters cycle, so a value read for the wrong record shows.
  auto blob = [](int i) { return std::string(static_cast<size_t>(i * 37 % 900), static_cast<char>('a' + i % 26)); };
  for (int i = 0; i < kCount; ++i) Append(*writer, 0, i, "n" + std::to_string(i), blob(i));
  auto reader = OpenTableElsewhere("T");
  std::vector<int> forward(kCount), backward(kCount), scattered(kCount);
  for (int i = 0; i < kCount; ++i) {
    forward[static_cast<size_t>(i)] = i;
    backward[static_cast<size_t>(i)] = kCount - 1 - i;
    // 157 shares no factor with 400, so i * 157 % 400 visits each position once in scattered
    // order.
    scattered[static_cast<size_t>(i)] = i * 157 % kCount;
  }
  for (const std::vector<int>& order : {forward, backward, scattered, forward}) {
    // Each order is one bulk pass, ended when the guard goes out of scope.
    TBulkReadGuard bulk(*reader);
    for (int position : order) {
      auto record = Read(*reader, position);
      ASSERT_EQ(record->Int(kNum), position);
      ASSERT_EQ(record->Text(kName), "n" + std::to_string(position));
      ASSERT_EQ(record->Blob(kData), blob(position));
    }
  }

  {
    TBulkReadGuard bulk(*reader);
    // Reading position 10 fills the window that already covers 11 and 12.
    EXPECT_EQ(Read(*reader, 10)->Int(kNum), 10);
    // Another connection of this process changes records the window already holds.
    for (int position : {11, 12}) {
      auto changed = Read(*writer, position);
      changed->SetInt(kNum, 1000 + position).SetBlob(kData, "changed");
      writer->ModifyRecord(changed->Buffers(), position, nullptr, false);
    }
    auto record = Read(*reader, 11);
    // Changes made in this process during the pass show, including the new value.
    EXPECT_EQ(record->Int(kNum), 1011);
    EXPECT_EQ(record->Blob(kData), "changed");
    EXPECT_EQ(Read(*reader, 12)->Int(kNum), 1012);
  }

  // After the pass, a change by another process shows at the next read, also in a new pass.
  {
    TBulkReadGuard bulk(*reader);
    EXPECT_EQ(Read(*reader, 20)->Int(kNum), 20);
    EXPECT_EQ(Read(*reader, 21)->Int(kNum), 21);
  }
  // The change comes from another process after the pass ended.
  ASSERT_TRUE(InAnotherProcess([](TTinyTableIO& table) {
    TTestRecord record(table);
    table.ReadRecord(record.Buffers(), 0, 21);
    record.SetInt(kNum, 2021);
    table.ModifyRecord(record.Buffers(), 21, nullptr, false);
  }));
  // It shows at the next read outside a pass and again in a new pass.
  EXPECT_EQ(Read(*reader, 21)->Int(kNum), 2021);
  TBulkReadGuard bulk(*reader);
  EXPECT_EQ(Read(*reader, 20)->Int(kNum), 20);
  EXPECT_EQ(Read(*reader, 21)->Int(kNum), 2021);
}

TEST_F(TinyTableIOTest, ADescriptorReachingPastTheFileIsRefusedWhenLoaded) {
  // The damage is made either after the reader already holds the descriptor or before it reads the
  // record.
  for (bool readFirst : {true, false}) {
    SCOPED_TRACE(readFirst ? "descriptor seen before the damage" : "descriptor seen with the damage");
    CreateStandardTable();
    auto table = OpenTable("T");
    Append(*table, 0, 1, "", "value");
    auto reader = OpenTableElsewhere("T");
    TTestRecord record(*reader);
    if (readFirst) reader->ReadRecord(record.Buffers(), 0, 0);
    std::vector<uint8_t> bytes = FileBytes();
    const int32_t slot = table->OrderList(0)[0].BlockOffset + table->FieldOffsets()[kData];
    TBlobDescriptor descriptor = DecodeBlobDescriptor(bytes.data() + slot);
    // A stored length that reaches far past the end of the file.
    descriptor.StoredLength = 0x7FFF0000;
    EncodeBlobDescriptor(descriptor, bytes.data() + slot);
    WriteFileBytes(file_, bytes);
    if (!readFirst) reader->ReadRecord(record.Buffers(), 0, 0);
    // Loading must raise with this message rather than read outside the file.
    EXPECT_NE(ErrorOf([&] { record.Blob(kData); }).find("points outside the file"), std::string::npos);
    table.reset();
    reader.reset();
    io_.reset();
    others_.clear();
    std::filesystem::remove(file_);
  }
}

TEST_F(TinyTableIOTest, VerifiedBlobWriteRetriesThenGivesUp) {
  CreateStandardTable({.Compress = false, .Encrypt = false, .Password = "", .CRC32 = true});
  auto table = OpenTable("T");
  Append(*table, 0, 1, "", "first");
  struct Case {
    int corruptions;
    bool succeeds;
  };
  // One or three bad read-backs are retried and the write succeeds; a thousand make it give up
  // with an error.
  const Case cases[] = {{1, true}, {3, true}, {1000, false}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int64_t end = std::filesystem::file_size(file_);
    // The new value's area starts one record block past the old end of the file, since the area
    // directly follows its block; reads there are corrupted the given number of times.
    env_.CorruptOffset = end + table->RecordSize();
    env_.CorruptCount = cases[i].corruptions;
    const std::string error = ErrorOf([&] { Append(*table, 0, 2, "", "verified value"); });
    env_.CorruptCount = 0;
    if (cases[i].succeeds) {
      EXPECT_EQ(error, "") << "case " << i;
      EXPECT_EQ(Read(*table, static_cast<int>(table->OrderList(0).size()) - 1)->Blob(kData), "verified value");
    } else {
      EXPECT_NE(error.find("did not read back correctly"), std::string::npos) << error;
    }
  }
  // The first record plus the two appends that succeeded; the refused one is not live, here or in
  // a fresh load.
  EXPECT_EQ(table->OrderList(0).size(), 3u);
  auto reopened = OpenTableElsewhere("T");
  EXPECT_EQ(reopened->OrderList(0).size(), 3u);
}

// ---- Failures and limits --------------------------------------------------------------------

TEST_F(TinyTableIOTest, FailedAppendLeavesNoLiveRecordWhereverItStops) {
  CreateStandardTable();
  CreateIndex("T", "ByNum", {}, {"Num"});
  auto table = OpenTable("T");
  Append(*table, 0, 50);
  size_t live = 1;
  // Fail the first write of an append, then the second, and so on until one gets through.
  for (int64_t failAt = 1; failAt < 40; ++failAt) {
    SCOPED_TRACE(failAt);
    env_.FailWriteIn = failAt;
    const std::string error = ErrorOf([&] { Append(*table, 0, 10, "", "blob"); });
    // The countdown reaching 0 means the failure was actually injected.
    const bool reached = env_.FailWriteIn == 0;
    env_.FailWriteIn = 0;
    // The last write only zeroes the journal's header: the append is whole in the file by
    // then, and its failure fails nothing.
    if (!reached || error.empty()) {
      EXPECT_EQ(error, "");
      // Success: one more live record and a sound file, which ends the test.
      EXPECT_EQ(table->OrderList(0).size(), live + 1);
      EXPECT_EQ(IntegrityProblems(), "");
      return;
    }
    // Otherwise the list is as before the failed append, and a fresh load agrees for list 0 and
    // ByNum.
    EXPECT_EQ(error, "injected write failure");
    // The same object and a fresh load agree: only the sound records are live.
    EXPECT_EQ(table->OrderList(0).size(), live);
    auto fresh = OpenTableElsewhere("T");
    EXPECT_EQ(RecordNos(fresh->OrderList(0)), RecordNos(table->OrderList(0)));
    EXPECT_EQ(RecordNos(fresh->OrderList(2)), RecordNos(table->OrderList(2)));
    // And the table takes the next record soundly, in key order.
    Append(*table, 0, 30);
    ++live;
    EXPECT_EQ(table->OrderList(2).back().RecordNo, 0);
    EXPECT_EQ(IntegrityProblems(), "");
  }
  ADD_FAILURE() << "no append got through";
}

TEST_F(TinyTableIOTest, AppendPastTwoGigabytesFailsBeforeWriting) {
  CreateStandardTable();
  {
    auto table = OpenTable("T");
    Append(*table, 0, 1, "", "x");
  }
  io_.reset();
  // The file is grown to 300 bytes short of the limit, with the table already holding one record.
  std::filesystem::resize_file(file_, kMaxFileSize - 300);
  io_ = OpenConnection();
  auto table = OpenTable("T");
  const std::vector<uint8_t> head = [&] {
    // The bytes up to the end of the table header are saved to check that failures change nothing
    // there.
    std::vector<uint8_t> bytes(kDataAreaOffset + kTableHeaderSize);
    io_->ReadBuffer(0, bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
  }();
  // Block plus a 400-byte value would pass the limit: the append raises quoting it and the file
  // size is unchanged.
  EXPECT_NE(ErrorOf([&] { Append(*table, 0, 2, "", std::string(400, 'b')); }).find("2147483647"),
            std::string::npos);
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(file_)), kMaxFileSize - 300);
  // A change whose blob must move to the end fails the same way, touching nothing.
  auto record = Read(*table, 0);
  record->SetBlob(kData, std::string(400, 'c'));
  EXPECT_NE(ErrorOf([&] { table->ModifyRecord(record->Buffers(), 0, nullptr, false); }).find("2147483647"),
            std::string::npos);
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(file_)), kMaxFileSize - 300);
  std::vector<uint8_t> after(head.size());
  io_->ReadBuffer(0, after.data(), static_cast<int64_t>(after.size()));
  // Header bytes are untouched and the old value still reads back.
  EXPECT_EQ(after, head);
  EXPECT_EQ(Read(*table, 0)->Blob(kData), "x");
}

TEST_F(TinyTableIOTest, DamagedChainsAndDescriptorsAreBoundedAndNeverWrittenThrough) {
  // Each case damages a sound three-record table, then loads it through a new connection.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&, TTinyTableIO&)> damage;
    std::string loadError;                   // part of the message, or "" when it loads
    std::vector<int32_t> byNum;              // the ByNum order it then shows
  };
  const int32_t header = 3821;
  // ByNum is index 1, so its descriptor follows index 0's.
  const int32_t byNumDescriptor = header + kTableHeaderIndexes + kIndexDescriptorSize;
  auto linkNext = [](TTinyTableIO& table, int32_t recordNo) {
    return table.IdxTabChunkOffsets(1)[0] + kChunkItems + kLinkItemSize * recordNo + kLinkItemNext;
  };
  // Nums 20, 10, 30 give ByNum chain 1, 0, 2. The first case points a record item past the file
  // and the load fails. A head of -1 loads an empty order. Record 2's next pointing back to 1
  // stops the walk at the repeat, keeping 1, 0, 2. Record 0's next pointing past the records ends
  // the chain at 1, 0. A blob area placed inside the file header still loads in its sound order.
  const Case cases[] = {
      {"record block outside the file",
       [](std::vector<uint8_t>& bytes, TTinyTableIO& table) {
         PutInt32(bytes.data() + table.RecTabChunkOffsets()[0] + kChunkItems + kRecordItemSize, 0x7FFFFF00);
       },
       "damaged", {}},
      {"empty index order", [&](std::vector<uint8_t>& bytes, TTinyTableIO&) { PutInt32(bytes.data() + byNumDescriptor + kIndexDescHead, -1); },
       "", {}},
      {"chain that loops",
       [&](std::vector<uint8_t>& bytes, TTinyTableIO& table) { PutInt32(bytes.data() + linkNext(table, 2), 1); },
       "", {1, 0, 2}},
      {"chain leaving the records",
       [&](std::vector<uint8_t>& bytes, TTinyTableIO& table) { PutInt32(bytes.data() + linkNext(table, 0), 12345); },
       "", {1, 0}},
      {"blob area inside the file header",
       [](std::vector<uint8_t>& bytes, TTinyTableIO& table) {
         EncodeBlobDescriptor({100, 1, 64}, bytes.data() + table.OrderList(0)[0].BlockOffset + table.FieldOffsets()[kData]);
       },
       "", {1, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateStandardTable();
    CreateIndex("T", "ByNum", {}, {"Num"});
    {
      auto table = OpenTable("T");
      for (int32_t num : {20, 10, 30}) Append(*table, 0, num, "", "v");
      std::vector<uint8_t> bytes = FileBytes();
      c.damage(bytes, *table);
      WriteFileBytes(file_, bytes);
    }
    auto connection = OpenConnection();
    auto damaged = std::make_unique<TTinyTableIO>(connection.get(), "T");
    // Each load goes through a new connection, so nothing the writer held hides the damage.
    const std::string error = ErrorOf([&] { damaged->Open(); });
    if (!c.loadError.empty()) {
      EXPECT_NE(error.find(c.loadError), std::string::npos) << error;
    } else {
      ASSERT_EQ(error, "");
      EXPECT_EQ(RecordNos(damaged->OrderList(2)), c.byNum);
      // Changes and deletes work on what could be loaded, and never write into the header.
      const std::vector<uint8_t> before = FileBytes();
      auto record = Read(*damaged, 0);
      record->SetInt(kNum, 25).SetBlob(kData, "new");
      damaged->ModifyRecord(record->Buffers(), 0, nullptr, false);
      EXPECT_EQ(Read(*damaged, 0)->Blob(kData), "new");
      damaged->DeleteRecord(1, false);
      const std::vector<uint8_t> after = FileBytes();
      EXPECT_TRUE(std::equal(after.begin(), after.begin() + header, before.begin()));
      EXPECT_EQ(damaged->OrderList(0).size(), 2u);
    }
    damaged.reset();
    connection.reset();
    io_.reset();
    others_.clear();
    std::filesystem::remove(file_);
  }
}

// ---- Two connections ---------------------------------------------------------------------------

TEST_F(TinyTableIOTest, TwoConnectionsSeeEachOthersWritesBeforeTheirOwn) {
  CreateStandardTable();
  CreateIndex("T", "ByNum", {}, {"Num"});
  auto otherIo = OpenConnection();
  auto a = OpenTable("T");
  auto b = OpenTable("T", otherIo.get());

  Append(*a, 0, 50, "a1");
  // b must bring itself up to date before writing, or its record would take record 0's item; b1
  // becomes record 1 and a2 record 2 with ID 3.
  Append(*b, 0, 40, "b1");  // must not overwrite a1's record item
  Append(*a, 0, 30, "a2");
  EXPECT_EQ(RecordNos(a->OrderList(0)), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(Read(*a, 1)->Text(kName), "b1");
  EXPECT_EQ(Read(*a, 2)->Int(kId), 3);

  // b changes a record a appended, a deletes one b appended, then each appends again.
  auto changed = std::make_unique<TTestRecord>(*b);
  // b reloads, changes record 0 to num 10; a deletes record 1; b appends b2 as record 3 (ID 4) and
  // a appends a3 as record 4 (ID 5).
  b->LoadOrderList(0, true);
  b->ReadRecord(changed->Buffers(), 0, 0);
  changed->SetInt(kNum, 10);
  b->ModifyRecord(changed->Buffers(), 0, nullptr, false);
  a->DeleteRecord(1, false);
  Append(*b, 0, 45, "b2");
  Append(*a, 0, 20, "a3");
  EXPECT_EQ(a->TableHeader().AutoIncCounter, 5);
  // a reloaded before at least one of its writes.
  EXPECT_GT(a->LoadGeneration(), 1);

  // b loaded the table at its last write; a now deletes b2, which b still holds.
  a->DeleteRecord(2, false);
  ASSERT_EQ(RecordNos(b->OrderList(0)), (std::vector<int32_t>{0, 2, 3}));
  // b can still read the deleted record through its old list, but the change is refused.
  auto stale = Read(*b, 2);
  stale->SetInt(kNum, 99);
  EXPECT_NE(ErrorOf([&] { b->ModifyRecord(stale->Buffers(), 2, nullptr, false); }), "");

  for (TTinyTableIO* table : {a.get(), b.get()}) {
    table->LoadOrderList(0, true);
    EXPECT_EQ(RecordNos(table->OrderList(0)), (std::vector<int32_t>{0, 2, 4}));
    EXPECT_EQ(RecordNos(table->OrderList(1)), (std::vector<int32_t>{0, 2, 4}));
    // Nums: record 0 is 10, record 2 is 30, record 4 is 20.
    EXPECT_EQ(RecordNos(table->OrderList(2)), (std::vector<int32_t>{0, 4, 2}));  // 10, 20, 30
  }
  std::vector<int32_t> ids;
  for (int position = 0; position < 3; ++position) ids.push_back(Read(*b, position)->Int(kId));
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3, 5}));
  EXPECT_EQ(IntegrityProblems(), "");
}

TEST_F(TinyTableIOTest, WritesAfterAnotherConnectionRemovedTheTableRaiseEveryTime) {
  CreateStandardTable();
  auto table = OpenTable("T");
  Append(*table, 0, 1);
  // A copy of list 0 as a cursor would hold it, kept past the table's removal.
  const TOrderList cursorCopy = table->OrderList(0);
  TTestRecord reader(*table);
  auto otherIo = OpenConnection();
  ASSERT_TRUE(otherIo->DeleteTable("T"));
  const std::vector<uint8_t> before = FileBytes();
  // The first write finds the table gone and drops what it had loaded; later writes on the
  // same object must still raise, not act on lists that no longer exist.
  for (int attempt = 0; attempt < 2; ++attempt) {
    TTestRecord record(*table);
    EXPECT_NE(ErrorOf([&] { table->DeleteRecord(0, false); }), "") << "attempt " << attempt;
    EXPECT_NE(ErrorOf([&] { table->ModifyRecord(record.Buffers(), 0, nullptr, false); }), "") << "attempt " << attempt;
  }
  // Nor does a read through a cursor's copy of a list pass without reading anything.
  EXPECT_NE(ErrorOf([&] { table->ReadRecord(reader.Buffers(), cursorCopy, 0); }), "");
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(TinyTableIOTest, WriterKeepsAnIndexAnotherConnectionCreated) {
  CreateStandardTable();
  auto a = OpenTable("T");
  auto otherIo = OpenConnection();
  // The index is added after a loaded the table.
  ASSERT_TRUE(otherIo->CreateIndex("T", "ByNum", {}, {"Num"}));
  // a's append reloads, keeps the new index, and enters record 0 in it.
  Append(*a, 0, 7);
  EXPECT_EQ(a->IndexDefs().Count(), 2);
  auto fresh = OpenTableElsewhere("T");
  ASSERT_EQ(fresh->TableHeader().Indexes.size(), 2u);
  EXPECT_EQ(RecordNos(fresh->OrderList(2)), (std::vector<int32_t>{0}));
  EXPECT_EQ(IntegrityProblems(), "");
}

TEST_F(TinyTableIOTest, SearchesDoNotUseCachedKeysAfterAnotherConnectionChanged) {
  CreateStandardTable();
  CreateIndex("T", "ByNum", {}, {"Num"});
  auto a = OpenTable("T");
  for (int32_t num : {10, 20, 30}) Append(*a, 0, num);
  auto otherIo = OpenConnection();
  auto b = OpenTable("T", otherIo.get());
  auto record = Read(*b, 1);
  record->SetInt(kNum, 21);
  // b changes record 1 from 20 to 21 after a has read those keys.
  b->ModifyRecord(record->Buffers(), 1, nullptr, false);
  // a's lists are as it loaded them, but the key it compares is the one in the file.
  TTestRecord key(*a);
  key.SetInt(kNum, 21);
  // a's list 2 is unchanged, but the search compares the key in the file, so 21 is found equal at
  // position 1.
  const TSearchResult found = a->SearchKey(key.Buffers(), a->OrderList(2), false, 0, 1);
  EXPECT_EQ(found.Comparison, 0);
  EXPECT_EQ(found.Position, 1);
}

}  // namespace
}  // namespace davuzi::testing
