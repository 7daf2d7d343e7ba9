// The integrity checker over small real database files: a sound file reports nothing, and
// each hand-made break of one invariant is reported with its table and record.
#include "engine/storage/IntegrityCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/process/DatabaseError.h"
#include "engine/storage/FieldType.h"
#include "engine/storage/FileFormat.h"
#include "engine/storage/OptimBlobStream.h"
#include "engine/storage/TinyTableIO.h"
#include "tests/support/RecordWriter.h"
#include "tests/support/TempDir.h"

namespace davuzi {
namespace {

using testing::Int32Value;
using testing::TempDir;
using testing::TextValue;
using testing::TRecordWriter;

// Fields and indexes of the table "People".
constexpr int kIdField = 0, kNameField = 1, kNoteField = 2;
// Index numbers follow the order in which the indexes exist on "People": the primary index "ID" is
// 0 and "ByName", created later, is 1.
constexpr int kIdIndex = 0, kNameIndex = 1;
// Name is ftString(20), and its slot is 20 bytes plus a terminating NUL. The layout test counts a
// string of 10 as 11 bytes in the same way.
constexpr int32_t kNameSlotSize = 21;

// Renders a whole report for the failure output of an EXPECT. Each problem goes on one line as
// "[table #record] message", followed by any notes, so a failing case shows everything the checker
// found.
std::string Describe(const TIntegrityReport& report) {
  std::ostringstream text;
  for (const TIntegrityProblem& problem : report.Problems)
    text << "  [" << problem.Table << " #" << problem.RecordNo << "] " << problem.Message << "\n";
  for (const std::string& note : report.Notes) text << "  note: " << note << "\n";
  return text.str();
}

// A match needs the exact table and record number but only a substring of the message. Expected
// texts can therefore be fragments such as "record block at offset". RecordNo -1 marks problems of
// a table as a whole, and the table "" marks problems of the file.
bool HasProblem(const TIntegrityReport& report, const std::string& table, int32_t recordNo,
                const std::string& text) {
  for (const TIntegrityProblem& problem : report.Problems)
    if (problem.Table == table && problem.RecordNo == recordNo && problem.Message.find(text) != std::string::npos)
      return true;
  return false;
}

// A database in a temporary directory with two tables:
//   "People": ID ftAutoInc (primary index "ID"), Name ftString(20) (index "ByName", unique
//             and case-insensitive), Note ftMemo;
//   "Tags":   Weight ftInteger (index "ByWeight", descending).
// Blob data is compressed with "ZIP"; with a password the values are encrypted with Blowfish.
class TPeopleDatabase {
 public:
  // The steps run in order: create the file, open it, give the password, then create both tables
  // and their indexes. The writers are made last, because each one binds to an existing table by
  // name. EXPECT is used rather than ASSERT because gtest's fatal assertions cannot be used in a
  // constructor.
  explicit TPeopleDatabase(const std::string& password = "") : fileName_(dir_.File("check.plk")) {
    // An empty password means no encryption and no cipher name. Any other password turns on
    // Blowfish for the stored values.
    const bool encrypt = !password.empty();
    EXPECT_TRUE(fileIO_.CreateDatabase(fileName_, true, 1, "ZIP", encrypt, encrypt ? "Blowfish" : "", password, false));
    fileIO_.Open(fileName_, mtDisk, false);
    EXPECT_TRUE(fileIO_.CheckPassword(password));
    fileIO_.CreateTable("People", {FieldItem("ID", ftAutoInc, 0, 0), FieldItem("Name", ftString, 20, 0),
                                   FieldItem("Note", ftMemo, 0, 0)});
    // Because "ByName" is unique and case-insensitive, "BRAVO" and "bravo" count as one key there.
    fileIO_.CreateIndex("People", "ByName", {tiUnique, tiCaseInsensitive}, {"Name"});
    fileIO_.CreateTable("Tags", {FieldItem("Weight", ftInteger, 0, 0)});
    // In the descending "ByWeight" index, 7 (record 0) must come before -3 (record 1).
    fileIO_.CreateIndex("Tags", "ByWeight", {tiDescending}, {"Weight"});
    // Both writers hold a reference to fileIO_, which is why they are declared after it and
    // destroyed before it.
    people_ = std::make_unique<TRecordWriter>(fileIO_, "People");
    tags_ = std::make_unique<TRecordWriter>(fileIO_, "Tags");
  }

  // Records 0..5: delta, Alpha, charlie, Bravo (deleted), echo, bravo, with IDs 1..6. The
  // live order of "ByName" is then 1, 5, 2, 0, 4; the deleted 3 stays linked before 5.
  void AddFewRecords() {
    const std::string longNote(100000, 'n');  // more than one compressed frame
    const char* names[] = {"delta", "Alpha", "charlie", "Bravo", "echo"};
    // Note 0 shrinks when compressed, so its area holds real zlib data.
    const std::string notes[] = {"the first note, the first note, the first note", "", longNote, "deleted soon", "fifth"};
    // The ID is passed as 0 because the auto-increment field receives its value from the table.
    // Record n ends up with ID n+1.
    for (int i = 0; i < 5; ++i) people_->Append({Int32Value(0), TextValue(names[i]), TextValue(notes[i])});
    // Record 3 is only marked deleted and keeps its slot. That is why "bravo", which equals
    // "Bravo" without regard to case, can still be appended as record 5 under the unique index.
    people_->Delete(3);
    people_->Append({Int32Value(0), TextValue("bravo"), TextValue("same name as a deleted one")});
    // Tags: record 0 holds 7 and record 1 holds -3, which is already the descending order.
    tags_->Append({Int32Value(7)});
    tags_->Append({Int32Value(-3)});
  }

  // Records "N0000", "N0001", ... : more than one chunk in every chain.
  void AddManyRecords(int count) {
    // With count = kItemsPerChunk + 6, the record table and every link table need a second chunk.
    for (int i = 0; i < count; ++i) {
      char name[16];
      // The zero-padded names sort in record order while count stays below 10000, and "N%04d" plus
      // its NUL fits the 16-byte buffer.
      std::snprintf(name, sizeof name, "N%04d", i);
      people_->Append({Int32Value(0), TextValue(name), TextValue("n")});
    }
  }

  // Checks through this same connection, so it decodes encrypted values with the password that was
  // given in the constructor.
  TIntegrityReport Check(const TIntegrityOptions& options = {}) { return CheckIntegrity(fileIO_, options); }

  // Offsets for breaking things by hand.
  int64_t PeopleHeader() { return fileIO_.TableHeaderOffset(people_->TableIdx()); }
  int64_t TagsHeader() { return fileIO_.TableHeaderOffset(tags_->TableIdx()); }
  // The descriptors lie one after another behind kTableHeaderIndexes. For example, index 1 is at
  // PeopleHeader() + kTableHeaderIndexes + kIndexDescriptorSize. The int64_t{} makes the
  // multiplication 64-bit.
  int64_t IndexDescriptor(int indexNo) { return PeopleHeader() + kTableHeaderIndexes + int64_t{kIndexDescriptorSize} * indexNo; }
  int64_t FieldDescriptor(int fieldNo) { return PeopleHeader() + kTableHeaderFields + int64_t{kFieldDescriptorSize} * fieldNo; }

  // Takes an absolute file offset. The Tags cases pass Tags offsets through here as well.
  void WriteInt32(int64_t offset, int32_t value) { people_->WriteInt32(offset, value); }
  // Raw bytes with no encryption. Text written here is therefore only correct for unencrypted
  // files; WriteName handles encryption.
  void WriteBytes(int64_t offset, const std::vector<uint8_t>& bytes) {
    fileIO_.WriteBuffer(offset, bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  void WriteByte(int64_t offset, uint8_t value) { fileIO_.WriteBuffer(offset, &value, 1); }
  // Puts `text` into a record's Name slot, encrypted when the database encrypts.
  void WriteName(int32_t recordNo, const std::string& text) {
    // Zero-filling pads a short text with NULs up to the full 21 bytes.
    std::vector<uint8_t> slot(kNameSlotSize, 0);
    std::copy(text.begin(), text.end(), slot.begin());
    // Encodes in place. The header's Encrypt flag decides whether the bytes change, so the same
    // call serves both plain and encrypted databases.
    fileIO_.EncodeDataBuffer(slot.data(), slot.data(), fileIO_.DPHeader().Encrypt, kNameSlotSize);
    WriteBytes(people_->Slot(recordNo, kNameField), slot);
  }

  const std::string& FileName() const { return fileName_; }
  // Gives the cases direct access to the connection for reading, appending and measuring the file.
  TDavuZIFileIO& FileIO() { return fileIO_; }
  TRecordWriter& People() { return *people_; }
  TRecordWriter& Tags() { return *tags_; }

 private:
  // dir_ is declared before fileName_ because members are initialised in declaration order, and
  // fileName_ is built from dir_.File.
  TempDir dir_;
  std::string fileName_;
  TDavuZIFileIO fileIO_;
  std::unique_ptr<TRecordWriter> people_;
  std::unique_ptr<TRecordWriter> tags_;
};

TEST(IntegrityCheck, SoundFileHasNoProblemsAndStaysUnchanged) {
  TPeopleDatabase db;
  // Checked once before any record exists: tables with no records must also pass.
  EXPECT_TRUE(db.Check().Problems.empty()) << "empty tables";

  db.AddFewRecords();
  // The byte snapshot taken before the check and compared after it shows that checking writes
  // nothing to the file.
  const std::vector<uint8_t> before = testing::ReadFileBytes(db.FileName());
  const TIntegrityReport report = db.Check();
  EXPECT_TRUE(report.Problems.empty()) << Describe(report);
  EXPECT_TRUE(report.Notes.empty()) << Describe(report);
  EXPECT_EQ(testing::ReadFileBytes(db.FileName()), before);

  // No null indicator exists: a blob slot never written is zero and reads as an empty value.
  db.WriteBytes(db.People().Slot(1, kNoteField), std::vector<uint8_t>(kBlobDescriptorSize, 0));
  EXPECT_TRUE(db.Check().Problems.empty()) << Describe(db.Check());
  // The stream starts with "old", so a size of 0 afterwards shows that the read replaced its
  // contents.
  TMemoryStream value(std::vector<uint8_t>{'o', 'l', 'd'});
  ReadBlobValue(db.FileIO(), db.People().Slot(1, kNoteField), true, false, value);
  EXPECT_EQ(value.Size(), 0);
}

// Each case damages one invariant of a freshly filled database. It then expects one problem naming
// the table, the record and a fragment of the message. Record -1 means the table itself.
TEST(IntegrityCheck, EachBrokenInvariantIsReportedWithItsRecord) {
  struct Case {
    const char* name;
    std::function<void(TPeopleDatabase&)> breakIt;
    const char* table;
    int32_t recordNo;
    const char* expected;
  };
  // The worked cases rely on the live "ByName" order 1, 5, 2, 0, 4. Setting record 4's next to 1
  // returns to the head. Setting record 5's next to 0 skips record 2, so record 2 is missing.
  // "zulu" at record 2 sorts after record 0's "delta", and "BRAVO" collides with record 5. Setting
  // the counter to 4 falls below record 4's ID of 5.
  const Case cases[] = {
      {"next link outside the records",
       [](TPeopleDatabase& db) { db.WriteInt32(db.People().LinkItem(kNameIndex, 2) + kLinkItemNext, 77); },
       "People", 2, "order of index 'ByName' reaches record 77, outside the 6 records"},
      {"link item naming another record",
       [](TPeopleDatabase& db) { db.WriteInt32(db.People().LinkItem(kIdIndex, 4) + kLinkItemRecordNo, 3); },
       "People", 4, "link item in index 'ID' names record 3"},
      {"order looping back to its head",
       [](TPeopleDatabase& db) { db.WriteInt32(db.People().LinkItem(kNameIndex, 4) + kLinkItemNext, 1); },
       "People", 4, "order of index 'ByName' returns to record 1 (the chain loops)"},
      {"live record unlinked from an index",
       [](TPeopleDatabase& db) { db.WriteInt32(db.People().LinkItem(kNameIndex, 5) + kLinkItemNext, 0); },
       "People", 2, "record is missing from index 'ByName'"},
      {"index without a link table",
       [](TPeopleDatabase& db) { db.WriteInt32(db.IndexDescriptor(kNameIndex) + kIndexDescLinkTabOffset, 0); },
       "People", -1, "index 'ByName' has no link table"},
      {"record block outside the file",
       [](TPeopleDatabase& db) {
         // A record block that starts 10 bytes before the end cannot fit, since the ID and Name
         // slots alone take 25 bytes.
         db.WriteInt32(db.People().RecordItem(2) + kRecordItemBlockOffset, static_cast<int32_t>(db.FileIO().FileSize()) - 10);
       },
       "People", 2, "record block at offset"},
      {"deleted flag neither 0 nor 1",
       [](TPeopleDatabase& db) { db.WriteByte(db.People().RecordItem(1) + kRecordItemDeleted, 7); },
       "People", 1, "deleted flag is 7"},
      {"blob area outside the file",
       [](TPeopleDatabase& db) {
         // Note 0's area is moved to 10 bytes before the end of the file, so it runs past the end.
         db.WriteInt32(db.People().Slot(0, kNoteField) + kBlobDescAreaOffset, static_cast<int32_t>(db.FileIO().FileSize()) - 10);
       },
       "People", 0, "blob area of field 'Note' at offset"},
      {"blob area length not a multiple of 64",
       [](TPeopleDatabase& db) { db.WriteInt32(db.People().Slot(0, kNoteField) + kBlobDescAreaLength, 100); },
       "People", 0, "area length 100 is not a multiple of 64"},
      {"blob area no longer than its stored bytes",
       [](TPeopleDatabase& db) {
         // Copying the area length into the stored length leaves record 4's area with no spare
         // bytes above its content, and the check reports that.
         db.WriteInt32(db.People().Slot(4, kNoteField) + kBlobDescStoredLength, db.People().Blob(4, kNoteField).AreaLength);
       },
       "People", 4, "is not a multiple of 64 above the stored length"},
      {"garbage in a compressed blob",
       [](TPeopleDatabase& db) {
         // Note 0 compresses to fewer bytes than its text, so StoredLength is above 4 and the
         // overwrite reaches real zlib data.
         const TBlobDescriptor blob = db.People().Blob(0, kNoteField);
         // The frame header stays; the zlib data after it does not.
         db.WriteBytes(blob.AreaOffset + 4, std::vector<uint8_t>(blob.StoredLength - 4, 0xA5));
       },
       "People", 0, "blob data of field 'Note' cannot be decoded: Cannot Uncompress."},
      {"text without its NUL",
       [](TPeopleDatabase& db) { db.WriteBytes(db.People().Slot(0, kNameField), std::vector<uint8_t>(kNameSlotSize, 'x')); },
       "People", 0, "text of field 'Name' has no NUL within its 21 bytes"},
      {"key changed out of order",
       [](TPeopleDatabase& db) { db.WriteName(2, "zulu"); },
       "People", 0, "index 'ByName' is out of order: record 2 comes before record 0"},
      {"equal keys in a unique index, differing only in case",
       [](TPeopleDatabase& db) { db.WriteName(2, "BRAVO"); },
       "People", 2, "duplicate key in unique index 'ByName': records 5 and 2"},
      {"equal keys in the primary index",
       [](TPeopleDatabase& db) { db.WriteInt32(db.People().Slot(2, kIdField), 2); },
       "People", 2, "duplicate key in unique index 'ID': records 1 and 2"},
      {"auto-increment counter below a stored value",
       [](TPeopleDatabase& db) { db.WriteInt32(db.PeopleHeader() + kTableHeaderAutoIncCounter, 4); },
       "People", 4, "value 5 of auto-increment field 'ID' is above the table's counter 4"},
      {"last record-table chunk pointing on",
       [](TPeopleDatabase& db) { db.WriteInt32(db.People().RecordChunk(0) + kChunkNext, kDataAreaOffset); },
       "People", -1, "record-table chain: the last chunk points on to offset 3821"},
      {"record in the second table",
       [](TPeopleDatabase& db) { db.WriteByte(db.Tags().RecordItem(1) + kRecordItemDeleted, 2); },
       "Tags", 1, "deleted flag is 2"},
      {"ascending keys in a descending index",
       [](TPeopleDatabase& db) { db.WriteInt32(db.Tags().Slot(1, 0), 100); },
       "Tags", 1, "index 'ByWeight' is out of order: record 0 comes before record 1"},
  };
  // Every case runs against its own new database, so one case's damage never carries over into the
  // next.
  for (const Case& c : cases) {
    // SCOPED_TRACE adds the case name to every failure inside this loop iteration.
    SCOPED_TRACE(c.name);
    TPeopleDatabase db;
    db.AddFewRecords();
    c.breakIt(db);
    const TIntegrityReport report = db.Check();
    EXPECT_TRUE(HasProblem(report, c.table, c.recordNo, c.expected)) << Describe(report);
    // Only the broken table is blamed.
    for (const TIntegrityProblem& problem : report.Problems) EXPECT_EQ(problem.Table, c.table) << Describe(report);
  }
}

TEST(IntegrityCheck, ChainsOverSeveralChunks) {
  // Six records more than one chunk holds forces exactly two chunks per chain. The expected "1030
  // records" shows kItemsPerChunk is 1024.
  constexpr int kRecords = kItemsPerChunk + 6;
  struct Case {
    const char* name;
    std::function<void(TPeopleDatabase&)> breakIt;
    const char* expected;
  };
  // The "sound" case has no expected text. It only requires an empty report, which shows that
  // two-chunk chains themselves are not flagged.
  const Case cases[] = {
      {"sound", [](TPeopleDatabase&) {}, nullptr},
      {"record-table chain cut short",
       [](TPeopleDatabase& db) { db.WriteInt32(db.People().RecordChunk(0) + kChunkNext, 0); },
       "record-table chain ends after 1 of the 2 chunks its 1030 records need"},
      {"record-table chunk outside the file",
       [](TPeopleDatabase& db) {
         // A second chunk placed 100 bytes before the end of the file cannot fit there.
         db.WriteInt32(db.People().RecordChunk(0) + kChunkNext, static_cast<int32_t>(db.FileIO().FileSize()) - 100);
       },
       "record-table chain: chunk 1 at offset"},
      {"record-table chain looping",
       [](TPeopleDatabase& db) { db.WriteInt32(db.People().RecordChunk(0) + kChunkNext, db.People().RecordChunk(0)); },
       "record-table chain: chunk 1 at offset"},
      {"index chain cut short",
       [](TPeopleDatabase& db) { db.WriteInt32(db.People().IndexChunk(kNameIndex, 0) + kChunkNext, 0); },
       "link table of index 'ByName' ends after 1 of the 2 chunks"},
      {"index chain looping",
       [](TPeopleDatabase& db) {
         // Pointing the first chunk of the "ID" link table at itself makes its chain loop.
         db.WriteInt32(db.People().IndexChunk(kIdIndex, 0) + kChunkNext, db.People().IndexChunk(kIdIndex, 0));
       },
       "link table of index 'ID': chunk 1 at offset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPeopleDatabase db;
    db.AddManyRecords(kRecords);
    c.breakIt(db);
    const TIntegrityReport report = db.Check();
    // The nullptr case is the undamaged file and must produce no problems at all.
    if (c.expected == nullptr) {
      EXPECT_TRUE(report.Problems.empty()) << Describe(report);
      continue;
    }
    // Chain damage belongs to the table as a whole, so it is expected with record -1.
    EXPECT_TRUE(HasProblem(report, "People", -1, c.expected)) << Describe(report);
    // A cut chain is one problem (and one summary), not one per record behind it.
    EXPECT_LE(report.Problems.size(), 3u) << Describe(report);
  }
}

// The checker and the table loader apply one set of chain rules: every chain the loader
// refuses is a problem of the check, and a chain the check passes loads.
TEST(IntegrityCheck, CheckReportsEveryChainThatLoadingRefuses) {
  constexpr int kRecords = kItemsPerChunk + 6;  // two chunks in every chain
  struct Chain {
    const char* name;        // as the chain walkers of the check and of the loader name it
    const char* headerName;  // as the header decoder names it when it sees the first offset
    int32_t chunkSize;
    std::function<int64_t(TPeopleDatabase&)> firstOffsetAt;  // where the chain's start is kept
    std::function<int32_t(TPeopleDatabase&, int)> chunk;     // offset of chunk c
  };
  // Two chains are tested: the record table of "People" and the link table of "ByName". Each chain
  // comes with the place its first offset is stored and a way to find each chunk.
  const Chain chains[] = {
      {"record-table chain", "the record table of table 'People'", kRecordChunkSize,
       [](TPeopleDatabase& db) { return db.PeopleHeader() + kTableHeaderRecordTabOffset; },
       [](TPeopleDatabase& db, int c) { return db.People().RecordChunk(c); }},
      {"link table of index 'ByName'", "link table of index 'ByName'", kIndexChunkSize,
       [](TPeopleDatabase& db) { return db.IndexDescriptor(kNameIndex) + kIndexDescLinkTabOffset; },
       [](TPeopleDatabase& db, int c) { return db.People().IndexChunk(kNameIndex, c); }},
  };
  // Overwrites the next pointer of chunk c. The int64_t{} widens the offset before kChunkNext is
  // added.
  auto setNext = [](TPeopleDatabase& db, const Chain& chain, int c, int32_t next) {
    db.WriteInt32(int64_t{chain.chunk(db, c)} + kChunkNext, next);
  };
  // A copy of chunk c appended at the end of the file; returns its offset.
  auto copyToEnd = [](TPeopleDatabase& db, const Chain& chain, int c) {
    // The copy includes the chunk's own next pointer. A copy of chunk 0 therefore still points to
    // chunk 1, which lies at a lower offset.
    std::vector<uint8_t> bytes(static_cast<size_t>(chain.chunkSize));
    db.FileIO().ReadBuffer(chain.chunk(db, c), bytes.data(), chain.chunkSize);
    return db.FileIO().AppendBuffer(bytes.data(), chain.chunkSize);
  };
  // broken says whether both the checker and the loader must reject the chain. When it is false,
  // both must accept it.
  struct Damage {
    const char* name;
    std::function<void(TPeopleDatabase&, const Chain&)> apply;
    bool broken;
  };
  // Worked damages: "overlaps" sets the next pointer to chunk 0 plus half a chunk, which lands
  // inside chunk 0. "runs on" points the last chunk at kDataAreaOffset, and the layout test shows
  // the first table header is there at 3821. "runs backwards" starts at the copy at the end of the
  // file, whose next pointer leads back to the earlier chunk 1.
  const Damage damages[] = {
      {"sound", [](TPeopleDatabase&, const Chain&) {}, false},
      {"runs backwards: its first chunk moved to the end of the file",
       [&](TPeopleDatabase& db, const Chain& chain) { db.WriteInt32(chain.firstOffsetAt(db), copyToEnd(db, chain, 0)); },
       true},
      {"loops back to its first chunk",
       [&](TPeopleDatabase& db, const Chain& chain) { setNext(db, chain, 0, chain.chunk(db, 0)); }, true},
      {"overlaps the chunk before",
       [&](TPeopleDatabase& db, const Chain& chain) { setNext(db, chain, 0, chain.chunk(db, 0) + chain.chunkSize / 2); },
       true},
      {"runs past the end of the file",
       [&](TPeopleDatabase& db, const Chain& chain) {
         // A chunk that starts half a chunk before the end of the file reaches past the end.
         setNext(db, chain, 0, static_cast<int32_t>(db.FileIO().FileSize()) - chain.chunkSize / 2);
       },
       true},
      {"ends one chunk short", [&](TPeopleDatabase& db, const Chain& chain) { setNext(db, chain, 0, 0); }, true},
      {"runs on behind its last chunk, back to the table header",
       [&](TPeopleDatabase& db, const Chain& chain) { setNext(db, chain, 1, kDataAreaOffset); }, true},
      {"first chunk before the data area",
       [&](TPeopleDatabase& db, const Chain& chain) { db.WriteInt32(chain.firstOffsetAt(db), kDataAreaOffset - 1); },
       true},
      // An append chains its new chunk before it counts the record: a crash in between
      // leaves the last chunk pointing on to a whole chunk that nothing reads yet.
      {"runs on to a chunk an interrupted append left behind",
       [&](TPeopleDatabase& db, const Chain& chain) { setNext(db, chain, 1, copyToEnd(db, chain, 1)); }, false},
  };
  // Nine damages applied to each of two chains give 18 runs, each with a new file.
  for (const Chain& chain : chains)
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::string(chain.name) + " " + damage.name);
      TPeopleDatabase db;
      db.AddManyRecords(kRecords);
      damage.apply(db, chain);

      // The check runs before the loader opens the table, so both see the same damaged bytes.
      const TIntegrityReport report = db.Check();
      // Stays empty when Open succeeds. A sound chain is expected to leave it empty.
      std::string loadError;
      try {
        // Open throws EDatabaseError when it refuses a chain. When that happens, the two size
        // expectations below are skipped.
        TTinyTableIO table(&db.FileIO(), "People");
        table.Open();
        // Every record reached through both chains.
        EXPECT_EQ(table.OrderList(0).size(), static_cast<size_t>(kRecords));
        EXPECT_EQ(table.OrderList(kNameIndex + 1).size(), static_cast<size_t>(kRecords));
      } catch (const EDatabaseError& error) {
        loadError = error.what();
      }
      // Sound and interrupted-append chains must be accepted by both the checker and the loader.
      if (!damage.broken) {
        EXPECT_TRUE(report.Problems.empty()) << Describe(report);
        EXPECT_EQ(loadError, "");
        continue;
      }
      // A damaged first offset may be reported by the header decoder under headerName rather than
      // under the walker's name. Either name counts.
      auto names = [&](const std::string& text) {
        return text.find(chain.name) != std::string::npos || text.find(chain.headerName) != std::string::npos;
      };
      bool named = false;
      for (const TIntegrityProblem& problem : report.Problems)
        named = named || (problem.Table == "People" && names(problem.Message));
      EXPECT_TRUE(named) << Describe(report);
      // The loader's message must say "is damaged" and name the same chain the check named.
      EXPECT_NE(loadError.find("is damaged"), std::string::npos) << loadError;
      EXPECT_TRUE(names(loadError)) << loadError;
    }
}

// Damage in a table header is reported against the table with record -1. The exception is the
// duplicate table name, which belongs to no single table and is expected with table "".
TEST(IntegrityCheck, DamagedHeaderIsAProblemOfItsTable) {
  struct Case {
    const char* name;
    std::function<void(TPeopleDatabase&)> breakIt;
    const char* table;
    const char* expected;
  };
  // Ranges come from the messages: field counts 1..95 and index counts 0..8. The "+ 4" points at
  // the second key entry of "ByName". "nAMe" collides with "Name" without regard to case. "PEOPLE"
  // is written over the start of the Tags header, where its name is kept.
  const Case cases[] = {
      {"field count 0", [](TPeopleDatabase& db) { db.WriteInt32(db.PeopleHeader() + kTableHeaderFieldCount, 0); },
       "People", "field count of 0, outside 1..95"},
      {"field count 96", [](TPeopleDatabase& db) { db.WriteInt32(db.PeopleHeader() + kTableHeaderFieldCount, 96); },
       "People", "field count of 96, outside 1..95"},
      {"index count 9", [](TPeopleDatabase& db) { db.WriteInt32(db.PeopleHeader() + kTableHeaderIndexCount, 9); },
       "People", "index count of 9, outside 0..8"},
      {"unknown field type", [](TPeopleDatabase& db) { db.WriteByte(db.FieldDescriptor(kNameField) + kFieldDescType, ftBCD); },
       "People", "unknown type code 8"},
      {"text field of size 0", [](TPeopleDatabase& db) { db.WriteInt32(db.FieldDescriptor(kNameField) + kFieldDescSize, 0); },
       "People", "impossible declared size 0"},
      {"declared size of a memo", [](TPeopleDatabase& db) { db.WriteInt32(db.FieldDescriptor(kNoteField) + kFieldDescSize, 5); },
       "People", "field 'Note' has the declared size 5; only text fields have one"},
      {"key field outside the fields",
       [](TPeopleDatabase& db) { db.WriteInt32(db.IndexDescriptor(kNameIndex) + kIndexDescKeyFields, 7); },
       "People", "key field number 7"},
      {"key field named twice",
       [](TPeopleDatabase& db) { db.WriteInt32(db.IndexDescriptor(kNameIndex) + kIndexDescKeyFields + 4, kNameField); },
       "People", "index 'ByName' names the key field 'Name' twice"},
      {"head outside the records", [](TPeopleDatabase& db) { db.WriteInt32(db.IndexDescriptor(kIdIndex) + kIndexDescHead, 99); },
       "People", "starts at record 99"},
      {"link table outside the file",
       [](TPeopleDatabase& db) { db.WriteInt32(db.IndexDescriptor(kIdIndex) + kIndexDescLinkTabOffset, 100); },
       "People", "link table of index 'ID': chunk 0 at offset 100 lies outside the file"},
      {"record total beyond the file",
       [](TPeopleDatabase& db) { db.WriteInt32(db.PeopleHeader() + kTableHeaderRecordTotal, 2000000000); },
       "People", "claims 2000000000 records"},
      {"field name used twice", [](TPeopleDatabase& db) { db.WriteBytes(db.FieldDescriptor(kNoteField), {'n', 'A', 'M', 'e', 0}); },
       "People", "field name 'nAMe' is used twice"},
      {"two primary indexes",
       [](TPeopleDatabase& db) { db.WriteByte(db.IndexDescriptor(kNameIndex) + kIndexDescOptions, 0x0B); },
       "People", "more than one primary index"},
      {"table name used twice", [](TPeopleDatabase& db) { db.WriteBytes(db.TagsHeader(), {'P', 'E', 'O', 'P', 'L', 'E', 0}); },
       "", "table name 'PEOPLE' is used twice"},
  };
  // Each case gets its own database, filled with the same records before the header is damaged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPeopleDatabase db;
    db.AddFewRecords();
    c.breakIt(db);
    const TIntegrityReport report = db.Check();
    // Every case expects a problem with record -1, whether it is against a table or against the
    // file.
    EXPECT_TRUE(HasProblem(report, c.table, -1, c.expected)) << Describe(report);
  }
}

// An unreadable table header must not stop the check. The later table is still checked.
TEST(IntegrityCheck, CheckGoesOnAfterATableItCannotRead) {
  TPeopleDatabase db;
  db.AddFewRecords();
  // kNameSize bytes of 'x' fill the whole name field, leaving no room for a NUL.
  db.WriteBytes(db.PeopleHeader(), std::vector<uint8_t>(kNameSize, 'x'));  // name without its NUL
  // A second, independent fault is placed in Tags to show that checking reaches the next table.
  db.WriteByte(db.Tags().RecordItem(0) + kRecordItemDeleted, 4);
  const TIntegrityReport report = db.Check();
  // ASSERT stops the test here if the count differs, before Problems[0] is read.
  ASSERT_EQ(report.Problems.size(), 2u) << Describe(report);
  // The file is named by whoever prints the report, not in every line of it.
  EXPECT_EQ(report.Problems[0].Table, "#0");
  // A table without a readable name is identified by its number, "#0", and this problem comes
  // first in the report.
  EXPECT_EQ(report.Problems[0].Message, "table name is not terminated");
  EXPECT_TRUE(HasProblem(report, "Tags", 0, "deleted flag is 4")) << Describe(report);
}

TEST(IntegrityCheck, ProblemsPerTableAreBounded) {
  TPeopleDatabase db;
  db.AddFewRecords();
  // Record 3 is already deleted and is skipped. The five live People records each get flag 9,
  // which is five problems.
  for (int32_t recordNo : {0, 1, 2, 4, 5}) db.WriteByte(db.People().RecordItem(recordNo) + kRecordItemDeleted, 9);
  db.WriteByte(db.Tags().RecordItem(0) + kRecordItemDeleted, 9);
  TIntegrityOptions options;
  options.MaxProblemsPerTable = 3;
  // With a limit of 3, People contributes 3 listed problems plus one summary line, and Tags adds
  // its one, for 5 in total.
  const TIntegrityReport report = db.Check(options);
  ASSERT_EQ(report.Problems.size(), 5u) << Describe(report);
  // Index 3 is the summary line that follows the three listed People problems.
  EXPECT_EQ(report.Problems[3].Table, "People");
  EXPECT_EQ(report.Problems[3].Message, "more than 3 problems; the rest are not listed");
  EXPECT_TRUE(HasProblem(report, "Tags", 0, "deleted flag is 9")) << Describe(report);
}

// Without the password, encrypted key values are not decoded. Their order goes unchecked and one
// note says so instead of a problem.
TEST(IntegrityCheck, EncryptedValuesAreCheckedOnlyWithThePassword) {
  struct Case {
    const char* name;
    bool passwordGiven;
    bool keyOutOfOrder;
    bool expectProblem;
  };
  const Case cases[] = {
      {"sound, with password", true, false, false},
      {"sound, without password", false, false, false},
      {"broken order, with password", true, true, true},
      {"broken order, without password", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPeopleDatabase db("secret");
    db.AddFewRecords();
    // "zulu" at record 2 now sorts after record 0's "delta", so the problem is blamed on record 0.
    if (c.keyOutOfOrder) db.WriteName(2, "zulu");
    TIntegrityReport report;
    if (c.passwordGiven) {
      report = db.Check();
    } else {
      // A second connection to the file that never learnt the password.
      TDavuZIFileIO withoutPassword;
      // Opened without CheckPassword, so this connection cannot decode the encrypted values.
      withoutPassword.Open(db.FileName(), mtDisk, false);
      TIntegrityOptions options;
      // With decoding switched off, the check skips encrypted values and leaves one note in their
      // place.
      options.DecodeEncrypted = false;
      report = CheckIntegrity(withoutPassword, options);
    }
    EXPECT_EQ(HasProblem(report, "People", 0, "index 'ByName' is out of order"), c.expectProblem) << Describe(report);
    EXPECT_EQ(report.Problems.size(), c.expectProblem ? 1u : 0u) << Describe(report);
    // Exactly one note is expected when the password is missing, and none when it is given.
    EXPECT_EQ(report.Notes.size(), c.passwordGiven ? 0u : 1u) << Describe(report);
  }
}

// The writer the other tests build on must lay files out as the table layer does.
TEST(IntegrityCheck, RecordWriterFollowsTheFileLayout) {
  TempDir dir;
  const std::string fileName = dir.File("layout.plk");
  TDavuZIFileIO fileIO;
  // A plain file with no compression or encryption, so the stored bytes equal the written values.
  ASSERT_TRUE(fileIO.CreateDatabase(fileName, false, 0, "", false, "", "", false));
  fileIO.Open(fileName, mtDisk, false);
  fileIO.CreateTable("PDF", {FieldItem("ID", ftAutoInc, 0, 0), FieldItem("Title", ftString, 10, 0),
                             FieldItem("Note", ftBlob, 0, 0), FieldItem("Rank", ftInteger, 0, 0)});
  fileIO.CreateIndex("PDF", "ByRank", {}, {"Rank"});
  // The first table header sits at 3821, the same offset the "runs on" chain case expects as
  // kDataAreaOffset.
  EXPECT_EQ(fileIO.TableHeaderOffset(0), 3821);
  TRecordWriter writer(fileIO, "PDF");
  // Ranks 5, 3, 8 in records 0, 1, 2 give the ascending "ByRank" order 1, 0, 2.
  for (int32_t rank : {5, 3, 8}) writer.Append({Int32Value(0), TextValue("t"), TextValue(std::string(100, 'b')), Int32Value(rank)});

  EXPECT_EQ(writer.RecordChunk(0), 8642);
  EXPECT_EQ(writer.Slot(0, kIdField), 13766);
  // Record size 4 + 11 + 20 + 4: the blob area follows the block, 100 bytes in 128.
  const TBlobDescriptor blob = writer.Blob(0, 2);
  // The blob area starts right after the 39-byte record block.
  EXPECT_EQ(blob.AreaOffset, 13766 + 39);
  EXPECT_EQ(blob.StoredLength, 100);
  // The 100 stored bytes round up to the next multiple of 64, which is 128.
  EXPECT_EQ(blob.AreaLength, 128);
  // The link tables follow the blob area: the "ID" table first and the "ByRank" table one
  // kIndexChunkSize later.
  EXPECT_EQ(writer.IndexChunk(0, 0), 13766 + 39 + 128);
  EXPECT_EQ(writer.IndexChunk(1, 0), 13766 + 39 + 128 + kIndexChunkSize);

  const TTableHeader header = fileIO.ReadTableHeader(0);
  EXPECT_EQ(header.RecordTotal, 3);
  // Three appends with ID 0 have drawn IDs 1..3, leaving the counter at 3.
  EXPECT_EQ(header.AutoIncCounter, 3);
  // The head of "ByRank" is record 1, which holds the smallest rank, 3.
  EXPECT_EQ(header.Indexes[1].Head, 1);
  struct Link {
    int32_t recordNo;
    int32_t next;
  };
  // Each record's link item names the record itself and the next record in rank order. The last
  // record, 2, ends the chain with -1.
  for (const Link& link : {Link{1, 0}, Link{0, 2}, Link{2, -1}}) {
    uint8_t item[kLinkItemSize];
    fileIO.ReadBuffer(writer.LinkItem(1, link.recordNo), item, kLinkItemSize);
    EXPECT_EQ(DecodeIndexTabItem(item).RecordNo, link.recordNo);
    EXPECT_EQ(DecodeIndexTabItem(item).Next, link.next) << "record " << link.recordNo;
  }
  // A file laid out by the writer must pass the full check, which is what the other tests build
  // on.
  EXPECT_TRUE(CheckIntegrity(fileIO).Problems.empty());
}

}  // namespace
}  // namespace davuzi
