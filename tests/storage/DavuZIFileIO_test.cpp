// TDavuZIFileIO on real database files: byte-exact layouts, every failure message of
// opening and of table and index creation, the file lock across processes, read-only and
// exclusive opening, damaged files, the in-memory medium and the data-processing calls.
#include "engine/storage/DavuZIFileIO.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/process/DatabaseError.h"
#include "engine/process/HashBase.h"
#include "engine/process/Hash_SHA.h"
#include "engine/storage/FieldType.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FaultEnv.h"
#include "tests/support/TempDir.h"

namespace davuzi {
namespace {

using testing::ErrorOf;

// Supplies the lock retry count and wait time that TDavuZIFileIO takes from its owner. Flushing on
// write is off. Every progress report is recorded. The fields are public so that a test can
// tighten the retries partway through.
class TestOwner : public IFileIOOwner {
 public:
  int LockRetryCount() const override { return retryCount; }
  int LockWaitTime() const override { return waitTime; }
  bool FlushOnWrite() const override { return false; }
  // Appended and never cleared, so a check looks for any report of a kind over the whole test.
  void DataProcessProgress(TProgressKind kind, int percent) override { progress.push_back({kind, percent}); }

  int retryCount = 20;
  int waitTime = 100;
  std::vector<std::pair<TProgressKind, int>> progress;
};

// A table whose first field is AutoInc. FirstTableWithAutoIncFieldAndItsIndex shows that creating
// it also adds a primary index named "ID" on field 0.
std::vector<TFieldItem> PdfFields() {
  return {FieldItem("ID", ftAutoInc, 0, 0), FieldItem("Name", ftString, 20, 0),
          FieldItem("FolderID", ftInteger, 0, 0), FieldItem("Note", ftMemo, 0, 0)};
}

// Each test gets its own file in a fresh temporary directory. env_ goes into every TDavuZIFileIO
// built here, so a test can count lock attempts, sleeps and writes and inject failures.
class FileIOTest : public ::testing::Test {
 protected:
  void SetUp() override { fileName_ = dir_.File("test.plk"); }

  // The creator has no owner. By default the database is compressed at level 1 with "ZIP",
  // unencrypted but still naming "Twofish", and without CRC32.
  bool Create(bool encrypt = false, const std::string& algo = "Twofish", const std::string& password = "",
              bool compress = true, bool crc32 = false) {
    TDavuZIFileIO creator(nullptr, mtDisk, false, &env_);
    return creator.CreateDatabase(fileName_, compress, 1, "ZIP", encrypt, algo, password, crc32);
  }
  // Open reports failure by throwing, which ErrorOf turns into the message. A pointer returned
  // from here refers to an open database.
  std::unique_ptr<TDavuZIFileIO> OpenDb(bool exclusive = false) {
    auto fileIO = std::make_unique<TDavuZIFileIO>(&owner_, mtDisk, false, &env_);
    fileIO->Open(fileName_, mtDisk, exclusive);
    return fileIO;
  }
  std::vector<uint8_t> Bytes() { return testing::ReadFileBytes(fileName_); }
  // Rewrites the file on disk directly, past any open object. The patched range must already lie
  // inside the file.
  void Patch(int64_t offset, const void* bytes, size_t length) {
    std::vector<uint8_t> data = Bytes();
    ASSERT_LE(offset + static_cast<int64_t>(length), static_cast<int64_t>(data.size()));
    std::memcpy(data.data() + offset, bytes, length);
    testing::WriteFileBytes(fileName_, data);
  }
  // Uses PutInt32, the same integer encoding the file uses.
  void PatchInt32(int64_t offset, int32_t value) {
    uint8_t bytes[4];
    PutInt32(bytes, value);
    Patch(offset, bytes, 4);
  }

  testing::TempDir dir_;
  std::string fileName_;
  testing::TFaultEnv env_;
  TestOwner owner_;
};

// ---- Layout ----------------------------------------------------------------------------------

TEST_F(FileIOTest, NewDatabaseIsTheFixedHeaderAndNothingElse) {
  // A fresh database is exactly 3821 bytes: signature and version, a key-check area, the
  // data-processing header and an empty directory.
  ASSERT_TRUE(Create());
  std::vector<uint8_t> bytes = Bytes();
  ASSERT_EQ(bytes.size(), 3821u);
  // The first six bytes are the signature and a NUL; the version text "2.0" follows, padded with
  // NULs.
  const uint8_t signature[12] = {'D', 'a', 'v', 'u', 'Z', 'I', 0, '2', '.', '0', 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data(), signature, 12), 0);
  // Without encryption the key-check area stays all zero.
  for (int i = kKeyCheckOffset; i < kDPHeaderOffset; ++i) ASSERT_EQ(bytes[i], 0) << i;

  const uint8_t* dp = &bytes[kDPHeaderOffset];
  EXPECT_EQ(dp[kDPCompressFlag], 1);
  EXPECT_EQ(dp[kDPCompressLevel], 1);
  uint8_t zipName[kNameSize] = {'Z', 'I', 'P'};
  uint8_t twofishName[kNameSize] = {'T', 'w', 'o', 'f', 'i', 's', 'h'};
  EXPECT_EQ(std::memcmp(dp + kDPCompressAlgoName, zipName, kNameSize), 0);
  EXPECT_EQ(dp[kDPEncryptFlag], 0);
  EXPECT_EQ(dp[kDPEncryptMode], 0);
  EXPECT_EQ(std::memcmp(dp + kDPEncryptAlgoName, twofishName, kNameSize), 0);
  EXPECT_EQ(dp[kDPCRC32Flag], 0);
  // The filler is random, so only its range of 20..122 can be checked.
  for (int i = 0; i < kDPFillerSize; ++i) {
    ASSERT_GE(dp[kDPFiller + i], 20);
    ASSERT_LE(dp[kDPFiller + i], 122);
  }
  // The digest of the empty password is written whatever the encryption flag.
  std::string digest = HashOfString<THash_SHA>("");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dp + kDPPasswordDigest)), digest);
  for (int i = kDPPasswordDigest + static_cast<int>(digest.size()); i < kDPHeaderSize; ++i) ASSERT_EQ(dp[i], 0) << i;
  for (int i = kDirectoryOffset; i < kNewDatabaseSize; ++i) ASSERT_EQ(bytes[i], 0) << i;

  // Reopening confirms the header reads back as an empty, writable database.
  auto db = OpenDb();
  EXPECT_EQ(db->Directory().TableCount, 0);
  EXPECT_FALSE(db->ReadOnly());
}

// Encrypting kKeyCheckEncryptedSize zero bytes with a fresh manager in mode 0 under the password
// must give the stored block. The block therefore depends only on algorithm, mode and password,
// with nothing random mixed in.
TEST_F(FileIOTest, EncryptedDatabaseKeyCheckBlockIsReproducible) {
  for (const char* algo : {"Blowfish", "Twofish", "Gost"}) {
    ASSERT_TRUE(Create(true, algo, "s3cret", false, true)) << algo;
    std::vector<uint8_t> bytes = Bytes();
    ASSERT_EQ(bytes.size(), 3821u);

    std::vector<uint8_t> expected(kKeyCheckEncryptedSize, 0);
    TEncryptMgr mgr(nullptr);
    mgr.SetAlgoName(algo);
    mgr.SetMode(0);
    mgr.InitKey("s3cret");
    mgr.EncryptBuffer(expected.data(), expected.data(), kKeyCheckEncryptedSize);
    // Rules out an identity cipher, which would make the equality below prove nothing.
    EXPECT_NE(expected, std::vector<uint8_t>(kKeyCheckEncryptedSize, 0));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + kKeyCheckOffset)) << algo;
    for (int i = kKeyCheckOffset + kKeyCheckEncryptedSize; i < kDPHeaderOffset; ++i) ASSERT_EQ(bytes[i], 0) << i;

    const uint8_t* dp = &bytes[kDPHeaderOffset];
    EXPECT_EQ(dp[kDPCompressFlag], 0);
    EXPECT_EQ(dp[kDPEncryptFlag], 1);
    EXPECT_EQ(dp[kDPEncryptMode], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dp + kDPEncryptAlgoName)), algo);
    EXPECT_EQ(dp[kDPCRC32Flag], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dp + kDPPasswordDigest)), HashOfString<THash_SHA>("s3cret"));
  }
}

// The algorithm lookup happens before the file is created, so a refused creation leaves no file
// behind.
TEST_F(FileIOTest, UnknownEncryptionAlgorithmRaisesBeforeAnythingIsWritten) {
  EXPECT_EQ(ErrorOf([&] { Create(true, "Rot13", "x"); }), "Encryption algorithm module 'Rot13' not found");
  EXPECT_FALSE(std::filesystem::exists(fileName_));
}

// Table headers are appended: the first goes at 3821, the old end of file, and the file grows to
// 8642.
TEST_F(FileIOTest, FirstTableWithAutoIncFieldAndItsIndex) {
  ASSERT_TRUE(Create());
  auto db = OpenDb();
  ASSERT_TRUE(db->CreateTable("PDF", PdfFields()));
  std::vector<uint8_t> bytes = Bytes();
  ASSERT_EQ(bytes.size(), 8642u);
  EXPECT_EQ(GetInt32(&bytes[kDirectoryOffset + kDirTableCount]), 1);
  EXPECT_EQ(GetInt32(&bytes[kDirectoryOffset + kDirTableHeaderOffsets]), 3821);

  const uint8_t* header = &bytes[3821];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header)), "PDF");
  EXPECT_EQ(GetInt32(header + kTableHeaderRecordTabOffset), 0);
  EXPECT_EQ(GetInt32(header + kTableHeaderRecordTotal), 0);
  EXPECT_EQ(GetInt32(header + kTableHeaderAutoIncCounter), 0);
  EXPECT_EQ(GetInt32(header + kTableHeaderFieldCount), 4);
  const uint8_t* name = header + kTableHeaderFields + kFieldDescriptorSize;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name)), "Name");
  EXPECT_EQ(name[kFieldDescType], ftString);
  EXPECT_EQ(GetInt32(name + kFieldDescSize), 20);
  EXPECT_EQ(name[kFieldDescDPMode], 0);
  EXPECT_EQ(GetInt32(header + kTableHeaderIndexCount), 1);
  const uint8_t* index = header + kTableHeaderIndexes;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(index)), "ID");
  // Options byte 1 decodes as tiPrimary. Only key slot 0 is used (field 0, ID); the rest hold -1.
  EXPECT_EQ(index[kIndexDescOptions], 1);
  EXPECT_EQ(GetInt32(index + kIndexDescKeyFields), 0);
  for (int k = 1; k < kMaxIndexFields; ++k) EXPECT_EQ(GetInt32(index + kIndexDescKeyFields + 4 * k), -1);
  // The automatic index's link table points at 8642, the file size after creation, where the next
  // append lands.
  EXPECT_EQ(GetInt32(index + kIndexDescLinkTabOffset), 8642);
  EXPECT_EQ(GetInt32(index + kIndexDescHead), 0);

  TTableHeader decoded = db->ReadTableHeader(0);
  ASSERT_EQ(decoded.Indexes.size(), 1u);
  EXPECT_TRUE(decoded.Indexes[0].Options.Contains(tiPrimary));
  EXPECT_EQ(decoded.Indexes[0].KeyFields, std::vector<int32_t>{0});
}

// GetTableNames replaces the vector's contents rather than adding to it. Table lookup ignores
// case. A declared size of 99 on an integer field is stored as 0.
TEST_F(FileIOTest, TableNamesLookupAndDeletion) {
  ASSERT_TRUE(Create());
  auto db = OpenDb();
  for (const char* table : {"Catalog", "PDF", "Extra"})
    ASSERT_TRUE(db->CreateTable(table, {FieldItem("Value", ftInteger, 99, 0)}));
  std::vector<std::string> names = {"stale"};
  db->GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Catalog", "PDF", "Extra"}));
  EXPECT_EQ(db->TableIndexOf("pdf"), 1);
  EXPECT_EQ(db->TableIndexOf("Nope"), -1);
  EXPECT_EQ(db->ReadTableHeader(2).Fields[0].DataSize, 0) << "a size is kept only for string types";

  // After PDF is deleted, Extra moves to slot 1 of the directory while its header stays at the
  // same file offset: the directory is compacted and no header is moved.
  int32_t extraOffset = db->TableHeaderOffset(2);
  ASSERT_TRUE(db->DeleteTable("PDF"));
  db->GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Catalog", "Extra"}));
  EXPECT_EQ(db->TableHeaderOffset(1), extraOffset);
  EXPECT_EQ(ErrorOf([&] { db->DeleteTable("PDF"); }), "Table 'PDF' not found");
  EXPECT_EQ(ErrorOf([&] { db->DeleteTable(""); }), "Invalid table name ''");
  // With two tables left, slot 2 is past the end.
  EXPECT_EQ(ErrorOf([&] { db->ReadTableHeader(2); }), "Table number 2 is outside the directory");
}

// ---- Creation failures -----------------------------------------------------------------------

std::vector<TFieldItem> ManyIntegers(int count) {
  std::vector<TFieldItem> fields;
  for (int i = 0; i < count; ++i) fields.push_back(FieldItem("F" + std::to_string(i), ftInteger, 0, 0));
  return fields;
}

// Cases with two faults show which check comes first: table name, field count, then per field the
// type, name, size, duplicate and AutoInc checks. Names are cut to 32 characters and compared
// without case, so long1 and long2 clash. The error shows the cut field name but the full table
// name.
TEST_F(FileIOTest, CreateTableChecksInOrder) {
  const std::string long1 = std::string(32, 'L') + "one";
  const std::string long2 = std::string(32, 'l') + "two";
  struct Case {
    const char* what;
    std::string table;
    std::vector<TFieldItem> fields;
    std::string error;  // "" when the table is created
  };
  const Case cases[] = {
      {"empty table name", "", {FieldItem("A", ftInteger, 0, 0)}, "Invalid table name ''"},
      {"control byte", "T\x01", {FieldItem("A", ftInteger, 0, 0)}, "Invalid table name 'T\x01'"},
      {"95 fields", "T", ManyIntegers(95), ""},
      {"96 fields", "T", ManyIntegers(96), "Too many fields"},
      {"no fields", "T", {}, "Field name expected"},
      {"type 8", "T", {FieldItem("A", ftBCD, 0, 0)}, "Field 'A' is of an unsupported type"},
      {"type 0", "T", {FieldItem("A", 0, 0, 0)}, "Field 'A' is of an unsupported type"},
      {"type 24", "T", {FieldItem("A", ftWideString, 5, 0)}, "Field 'A' is of an unsupported type"},
      {"type before name", "T", {FieldItem("", 99, 0, 0)}, "Field '' is of an unsupported type"},
      {"invalid field name", "T", {FieldItem("A\n", ftInteger, 0, 0)}, "Invalid field name 'A\n'"},
      {"name before size", "T", {FieldItem("", ftString, 0, 0)}, "Invalid field name ''"},
      {"string 8192", "T", {FieldItem("S", ftString, 8192, 0)}, ""},
      {"string 8193", "T", {FieldItem("S", ftString, 8193, 0)}, "Invalid field size"},
      {"string 0", "T", {FieldItem("S", ftFixedChar, 0, 0)}, "Invalid field size"},
      {"string -1", "T", {FieldItem("S", ftString, -1, 0)}, "Invalid field size"},
      {"blob 10", "T", {FieldItem("B", ftBlob, 10, 0)}, "Invalid field size"},
      {"blob 0", "T", {FieldItem("B", ftGraphic, 0, 0)}, ""},
      {"size ignored for integers", "T", {FieldItem("I", ftInteger, -7, 0)}, ""},
      {"duplicate field", "T", {FieldItem("Name", ftInteger, 0, 0), FieldItem("X", ftInteger, 0, 0),
                                FieldItem("NAME", ftInteger, 0, 0)}, "Duplicate field name 'Name'"},
      {"long names equal once cut", "T", {FieldItem(long1, ftInteger, 0, 0), FieldItem(long2, ftInteger, 0, 0)},
       "Duplicate field name '" + std::string(32, 'L') + "'"},
      {"two autoinc", "T", {FieldItem("A", ftAutoInc, 0, 0), FieldItem("B", ftAutoInc, 0, 0)}, "Duplicate AutoInc field"},
      {"duplicate before autoinc", "T", {FieldItem("A", ftAutoInc, 0, 0), FieldItem("a", ftAutoInc, 0, 0)},
       "Duplicate field name 'A'"},
      {"duplicate table", "existing", {FieldItem("A", ftInteger, 0, 0)}, "Duplicate table name 'existing'"},
      {"duplicate long table", std::string(32, 'X') + "tail", {FieldItem("A", ftInteger, 0, 0)},
       "Duplicate table name '" + std::string(32, 'X') + "tail'"},
  };
  // Each case starts from a database that already holds "Existing" and a table whose 32-character
  // cut name matches "duplicate long table".
  for (const auto& c : cases) {
    std::filesystem::remove(fileName_);
    ASSERT_TRUE(Create());
    auto db = OpenDb();
    ASSERT_TRUE(db->CreateTable("Existing", {FieldItem("A", ftInteger, 0, 0)}));
    ASSERT_TRUE(db->CreateTable(std::string(32, 'X') + "other", {FieldItem("A", ftInteger, 0, 0)}));
    int64_t sizeBefore = db->FileSize();
    // On success CreateTable must return true. On failure it throws, so the EXPECT never runs and
    // the message is compared instead.
    std::string error = ErrorOf([&] { EXPECT_TRUE(db->CreateTable(c.table, c.fields)); });
    EXPECT_EQ(error, c.error) << c.what;
    if (c.error.empty()) {
      EXPECT_EQ(db->Directory().TableCount, 3) << c.what;
      continue;
    }
    // A refused table must leave both the file size and the directory count unchanged.
    EXPECT_EQ(db->FileSize(), sizeBefore) << c.what << ": a refused table writes nothing";
    EXPECT_EQ(db->Directory().TableCount, 2) << c.what;
    // The lock was released on the way out: another open takes it at the first attempt.
    auto other = OpenDb();
    env_.LockAttempts = 0;
    other->Lock();
    other->Unlock();
    EXPECT_EQ(env_.LockAttempts, 1) << c.what;
  }
}

// At most 256 tables. The 257th is refused before anything is written, and a fresh open still sees
// 256.
TEST_F(FileIOTest, The257thTableIsRefused) {
  ASSERT_TRUE(Create());
  auto db = OpenDb();
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(db->CreateTable("T" + std::to_string(i), ManyIntegers(1)));
  int64_t size = db->FileSize();
  EXPECT_EQ(ErrorOf([&] { db->CreateTable("T256", ManyIntegers(1)); }), "Too many tables");
  EXPECT_EQ(db->FileSize(), size);
  EXPECT_EQ(OpenDb()->Directory().TableCount, 256);
}

// Each case creates PDF with its automatic ID index and then runs its own preparation. Cases with
// two faults fix the order: table name before index name, index count before duplicate name.
TEST_F(FileIOTest, CreateIndexChecksInOrder) {
  struct Case {
    const char* what;
    std::function<void(TDavuZIFileIO&)> prepare;
    std::string table;
    std::string index;
    TTDIndexOptions options;
    std::vector<std::string> fields;
    std::string error;  // "" when the index is created
  };
  auto noPrep = [](TDavuZIFileIO&) {};
  // Seven more indexes plus the automatic ID one make eight, the limit.
  auto fill = [](TDavuZIFileIO& db) {  // up to 8 indexes
    for (int i = 1; i < 8; ++i) db.CreateIndex("PDF", "I" + std::to_string(i), {}, {"Name"});
  };
  // What appending a record leaves in the header: a total and a record-table chunk.
  auto recordAppended = [](TDavuZIFileIO& db) {
    std::vector<uint8_t> chunk(kRecordChunkSize, 0);
    int32_t chunkOffset = db.AppendBuffer(chunk.data(), kRecordChunkSize);
    TTableHeader header = db.ReadTableHeader(0);
    header.RecordTabOffset = chunkOffset;
    header.RecordTotal = 1;
    db.WriteTableHeader(0, header);
  };
  const Case cases[] = {
      {"created", noPrep, "pdf", "ByName", {tiUnique}, {"name", "folderid"}, ""},
      {"invalid table", noPrep, "", "X", {}, {"Name"}, "Invalid table name ''"},
      {"invalid index", noPrep, "PDF", "", {}, {"Name"}, "Invalid index name ''"},
      {"table before index name", noPrep, "\x02", "", {}, {"Name"}, "Invalid table name '\x02'"},
      {"no table", noPrep, "Nope", "X", {}, {"Name"}, "Table 'Nope' not found"},
      {"ninth", fill, "PDF", "I8", {}, {"Name"}, "Too many indexes"},
      {"count before name", fill, "PDF", "ID", {}, {"Name"}, "Too many indexes"},
      {"duplicate name", noPrep, "PDF", "id", {}, {"Name"}, "Duplicate index name 'id'"},
      {"duplicate long name", [](TDavuZIFileIO& db) { db.CreateIndex("PDF", std::string(32, 'K') + "1", {}, {"Name"}); },
       "PDF", std::string(32, 'K') + "2", {}, {"Name"}, "Duplicate index name '" + std::string(32, 'K') + "2'"},
      {"duplicate primary", noPrep, "PDF", "P2", {tiPrimary, tiUnique}, {"Name"}, "Duplicate primary index"},
      {"record appended", recordAppended, "PDF", "X", {}, {"Name"}, "Fail to create index"},
      {"no fields", noPrep, "PDF", "X", {}, {}, "Field name expected"},
      {"duplicate fields", noPrep, "PDF", "X", {}, {"Name", "ID", "NAME"}, "Duplicate field name 'Name'"},
      {"unknown field", noPrep, "PDF", "X", {}, {"Name", "Missing"}, "Field 'Missing' not found"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(fileName_);
    ASSERT_TRUE(Create());
    auto db = OpenDb();
    ASSERT_TRUE(db->CreateTable("PDF", PdfFields()));
    c.prepare(*db);
    std::vector<uint8_t> before = Bytes();
    // As for tables, success must return true and failure must throw.
    std::string error = ErrorOf([&] { EXPECT_TRUE(db->CreateIndex(c.table, c.index, c.options, c.fields)); });
    EXPECT_EQ(error, c.error) << c.what;
    if (!c.error.empty()) {
      // A refused index must leave the file byte for byte as it was.
      EXPECT_EQ(Bytes(), before) << c.what << ": a refused index writes nothing";
      continue;
    }
    TTableHeader header = db->ReadTableHeader(0);
    ASSERT_EQ(header.Indexes.size(), 2u);
    EXPECT_EQ(header.Indexes[1].Name, "ByName");
    EXPECT_EQ(header.Indexes[1].Options, TTDIndexOptions{tiUnique});
    // Field names resolve without case: "name" and "folderid" become fields 1 and 2.
    EXPECT_EQ(header.Indexes[1].KeyFields, (std::vector<int32_t>{1, 2}));
    // The new index's link table is placed at the file's end as it was before creation.
    EXPECT_EQ(header.Indexes[1].LinkTabOffset, static_cast<int32_t>(before.size()));
  }
}

// Of ten key fields only the first eight are stored, in the order given.
TEST_F(FileIOTest, IndexKeepsTheFirstEightOfMoreKeyFields) {
  ASSERT_TRUE(Create());
  auto db = OpenDb();
  ASSERT_TRUE(db->CreateTable("Wide", ManyIntegers(10)));
  std::vector<std::string> keys;
  for (int i = 9; i >= 0; --i) keys.push_back("f" + std::to_string(i));
  ASSERT_TRUE(db->CreateIndex("Wide", "All", {tiDescending}, keys));
  EXPECT_EQ(db->ReadTableHeader(0).Indexes[0].KeyFields, (std::vector<int32_t>{9, 8, 7, 6, 5, 4, 3, 2}));
  // The tenth name lies beyond the eight that are kept, yet it is still looked up and refused.
  keys.back() = "Missing";
  EXPECT_EQ(ErrorOf([&] { db->CreateIndex("Wide", "Other", {}, keys); }), "Field 'Missing' not found");
}

// Table, field and index names are cut to 32 characters before they are stored, checked or looked
// up, so the cut name finds the table in any case. A field name with extra text past 32 characters
// still resolves.
TEST_F(FileIOTest, LongNamesAreCutBeforeTheyAreCheckedOrLookedUp) {
  ASSERT_TRUE(Create());
  auto db = OpenDb();
  const std::string table = std::string(32, 'T') + "able";
  const std::string field = std::string(32, 'I') + "dentifier";
  ASSERT_TRUE(db->CreateTable(table, {FieldItem(field, ftAutoInc, 0, 0)}));
  EXPECT_EQ(db->TableIndexOf(table), 0);
  EXPECT_EQ(db->TableIndexOf(std::string(32, 't')), 0);
  TTableHeader header = db->ReadTableHeader(0);
  EXPECT_EQ(header.TableName, std::string(32, 'T'));
  ASSERT_EQ(header.Indexes.size(), 1u);
  EXPECT_EQ(header.Indexes[0].Name, std::string(32, 'I'));
  ASSERT_TRUE(db->CreateIndex(table, "Second", {}, {field + "ignored"}));
}

// ---- Roll-back and write order ------------------------------------------------------------

TEST_F(FileIOTest, FailedHeaderOrDirectoryWriteLeavesTheDirectoryAsItWas) {
  struct Case {
    const char* what;
    int failWrite;  // 1: the table header, 2: the directory
  };
  for (const Case& c : {Case{"header", 1}, Case{"directory", 2}}) {
    std::filesystem::remove(fileName_);
    ASSERT_TRUE(Create());
    auto db = OpenDb();
    env_.Writes = 0;
    env_.FailWriteIn = c.failWrite;
    EXPECT_EQ(ErrorOf([&] { db->CreateTable("T", ManyIntegers(2)); }), "injected write failure") << c.what;
    env_.FailWriteIn = 0;
    EXPECT_EQ(db->Directory().TableCount, 0) << c.what;
    EXPECT_EQ(db->TableIndexOf("T"), -1) << c.what;
    // Reads the table count straight from the file rather than from the object.
    EXPECT_EQ(GetInt32(&Bytes()[kDirectoryOffset]), 0) << c.what;
    ASSERT_TRUE(db->CreateTable("T", ManyIntegers(2))) << c.what;
  }
}

// The third write, the automatic index's header update, fails. Only the new table is rolled back;
// "First" stays in memory and on disk.
TEST_F(FileIOTest, FailedAutomaticIndexRemovesOnlyTheNewTable) {
  ASSERT_TRUE(Create());
  auto db = OpenDb();
  ASSERT_TRUE(db->CreateTable("First", ManyIntegers(1)));
  env_.Writes = 0;
  env_.FailWriteIn = 3;  // header, directory, then the index's header write
  EXPECT_EQ(ErrorOf([&] { db->CreateTable("PDF", PdfFields()); }), "injected write failure");
  env_.FailWriteIn = 0;
  std::vector<std::string> names;
  db->GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"First"});
  EXPECT_EQ(OpenDb()->Directory().TableCount, 1);
  // The lock is free again and the name can be used.
  ASSERT_TRUE(db->CreateTable("PDF", PdfFields()));
  EXPECT_EQ(db->ReadTableHeader(1).Indexes.size(), 1u);
}

TEST_F(FileIOTest, NothingIsWrittenPastTheTwoGigabyteLimit) {
  ASSERT_TRUE(Create());
  auto db = OpenDb();
  env_.ExtraSize = kMaxFileSize - kNewDatabaseSize - 100;
  env_.Writes = 0;
  const std::string limit = "Database file '" + fileName_ + "' cannot grow past 2147483647 bytes";
  std::vector<uint8_t> block(101, 1);
  EXPECT_EQ(ErrorOf([&] { db->AppendBuffer(block.data(), 101); }), limit);
  EXPECT_EQ(ErrorOf([&] { db->CreateTable("T", ManyIntegers(1)); }), limit);
  EXPECT_EQ(ErrorOf([&] { db->WriteBuffer(kMaxFileSize - 10, block.data(), 11); }), limit);
  EXPECT_EQ(env_.Writes, 0);
  EXPECT_EQ(Bytes().size(), static_cast<size_t>(kNewDatabaseSize));
  env_.DropWrites = true;  // the last byte may still be written
  // 100 bytes end exactly at the limit and are allowed: one write, at offset kMaxFileSize - 100.
  EXPECT_EQ(db->AppendBuffer(block.data(), 100), kMaxFileSize - 100);
  EXPECT_EQ(env_.Writes, 1);
  env_.DropWrites = false;
  env_.ExtraSize = 0;
  // The real file is still a valid empty database once the simulated size is removed.
  EXPECT_EQ(OpenDb()->Directory().TableCount, 0);
  EXPECT_NE(ErrorOf([&] { db->WriteBuffer(-1, block.data(), 1); }), "");
}

// ---- Opening --------------------------------------------------------------------------------

TEST_F(FileIOTest, OpenFailuresAndAcceptedVersions) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string error;  // "" when the file opens
  };
  // Writes the text NUL-padded over the whole version field.
  auto version = [&](const char* text) {
    return [this, text] {
      uint8_t field[kVersionSize] = {};
      std::memcpy(field, text, std::strlen(text));
      Patch(kVersionOffset, field, kVersionSize);
    };
  };
  auto name = [&](int32_t offset, const char* text, uint8_t flag) {
    return [this, offset, text, flag] {
      uint8_t stored[kNameSize];
      PutName(stored, text);
      Patch(kDPHeaderOffset + offset, stored, kNameSize);
      Patch(kDPHeaderOffset + offset - 2, &flag, 1);  // each flag sits 2 bytes before its name
    };
  };
  // The message is matched verbatim.
  const std::string invalid = "Database file '" + fileName_ + "' is a invalid DavuZI";
  const Case cases[] = {
      {"missing", [&] { std::filesystem::remove(fileName_); }, "Cannot open file " + fileName_},
      {"directory", [&] { std::filesystem::remove(fileName_); std::filesystem::create_directory(fileName_); },
       "Cannot open file " + fileName_},
      {"text file", [&] { testing::WriteFileBytes(fileName_, {'h', 'e', 'l', 'l', 'o', '\n'}); }, invalid},
      {"empty file", [&] { testing::WriteFileBytes(fileName_, {}); }, invalid},
      {"1.00", version("1.00"), "Version 1.00 is not compatible"},
      {"1.5", version("1.5"), ""},
      {"2.0", version("2.0"), ""},
      {"2.1", version("2.1"), "Version of database file is too High"},
      {"3.0", version("3.0"), "Version of database file is too High"},
      {"compression", name(kDPCompressAlgoName, "LZMA", 1), "Compression algorithm module 'LZMA' not found"},
      {"compression off", name(kDPCompressAlgoName, "LZMA", 0), ""},
      {"encryption", name(kDPEncryptAlgoName, "Rot13", 1), "Encryption algorithm module 'Rot13' not found"},
      {"encryption off", name(kDPEncryptAlgoName, "Rot13", 0), ""},
  };
  for (const auto& c : cases) {
    // remove_all because the "directory" case leaves a directory at the file's path.
    std::filesystem::remove_all(fileName_);
    ASSERT_TRUE(Create());
    c.prepare();
    TDavuZIFileIO db(&owner_, mtDisk, false, &env_);
    EXPECT_EQ(ErrorOf([&] { db.Open(fileName_, mtDisk, false); }), c.error) << c.what;
    EXPECT_EQ(db.IsOpen(), c.error.empty()) << c.what;
    EXPECT_EQ(db.FileName(), c.error.empty() ? fileName_ : "") << c.what;
  }
}

// Open on an object that is already open is ignored: file name, medium and exclusive flag stay as
// they were. After Close, FileSize throws, and a closed object accepts no password.
TEST_F(FileIOTest, OpeningAnOpenObjectChangesNothing) {
  ASSERT_TRUE(Create());
  auto db = OpenDb();
  db->Open("/nonexistent/other.plk", mtMemory, true);
  EXPECT_TRUE(db->IsOpen());
  EXPECT_EQ(db->FileName(), fileName_);
  EXPECT_EQ(db->MediumType(), mtDisk);
  EXPECT_FALSE(db->Exclusive());
  db->Close();
  EXPECT_FALSE(db->IsOpen());
  EXPECT_EQ(ErrorOf([&] { db->FileSize(); }), "Database file is not open");
  EXPECT_FALSE(db->CheckPassword(""));
}

// A shared open blocks an exclusive one. An exclusive open blocks every other open, and
// CreateDatabase will not replace the file while it is held. A forked child then holds it
// exclusively to show this spans processes.
TEST_F(FileIOTest, ExclusiveOpenExcludesOthersInThisAndOtherProcesses) {
  ASSERT_TRUE(Create());
  const std::string cannot = "Cannot open file " + fileName_;
  {
    auto shared = OpenDb();
    EXPECT_EQ(ErrorOf([&] { OpenDb(true); }), cannot);
    EXPECT_TRUE(OpenDb()) << "shared opens live side by side";
  }
  {
    auto exclusive = OpenDb(true);
    EXPECT_TRUE(exclusive->Exclusive());
    EXPECT_EQ(ErrorOf([&] { OpenDb(); }), cannot);
    TDavuZIFileIO creator(nullptr, mtDisk, false, &env_);
    EXPECT_FALSE(creator.CreateDatabase(fileName_, false, 1, "", false, "", "", false))
        << "a database open elsewhere is not replaced";
  }
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child holds the exclusive open from the moment it writes to ready until the parent writes
  // to release. _exit skips the exit handlers and static destructors the child shares with the
  // parent's test runner.
  if (child == 0) {
    TDavuZIFileIO held;
    held.Open(fileName_, mtDisk, true);
    char c = 'O';
    if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) != 1) _exit(1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(ErrorOf([&] { OpenDb(); }), cannot);
  ASSERT_EQ(write(release[1], &c, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(OpenDb()->IsOpen());
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// A file opened read-only lists its tables but refuses creation of tables and indexes with one
// message, and the file stays byte-identical.
TEST_F(FileIOTest, ReadOnlyFileOpensAndRefusesWrites) {
  ASSERT_TRUE(Create());
  {
    auto db = OpenDb();
    ASSERT_TRUE(db->CreateTable("T", ManyIntegers(1)));
  }
  std::vector<uint8_t> before = Bytes();
  env_.ForceReadOnly = true;  // a real read-only descriptor, as for a file this user cannot write
  auto db = OpenDb();
  EXPECT_TRUE(db->ReadOnly());
  std::vector<std::string> names;
  db->GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"T"});
  const std::string readOnly = "Database file '" + fileName_ + "' is read-only";
  EXPECT_EQ(ErrorOf([&] { db->CreateTable("U", ManyIntegers(1)); }), readOnly);
  EXPECT_EQ(ErrorOf([&] { db->CreateIndex("T", "I", {}, {"F0"}); }), readOnly);
  EXPECT_EQ(Bytes(), before);

  // Its lock is a read lock: taken at the first attempt, and it keeps writers out.
  env_.ForceReadOnly = false;
  auto writer = OpenDb();
  env_.LockAttempts = 0;
  db->Lock();
  EXPECT_EQ(env_.LockAttempts, 1);
  // Two retries keep the writer's timeout quick while the reader holds its lock.
  owner_.retryCount = 2;
  EXPECT_EQ(ErrorOf([&] { writer->Lock(); }), "Wait for unlock time out");
  db->Unlock();
  writer->Lock();
  writer->Unlock();
}

// ---- File lock ------------------------------------------------------------------------------

// A child process that opens the database, takes the file lock and holds it until told.
class LockHolder {
 public:
  explicit LockHolder(const std::string& fileName) {
    // Pipe or handshake failures throw, so a test never runs against a lock that was not taken.
    if (pipe(ready_) != 0 || pipe(release_) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      TDavuZIFileIO held;
      held.Open(fileName, mtDisk, false);
      held.Lock();
      char c = 'L';
      if (write(ready_[1], &c, 1) != 1 || read(release_[0], &c, 1) != 1) _exit(1);
      held.Unlock();
      _exit(0);
    }
    char c = 0;
    if (read(ready_[0], &c, 1) != 1) throw std::runtime_error("holder did not start");
  }
  void Release() {
    if (released_) return;
    released_ = true;
    char c = 'R';
    if (write(release_[1], &c, 1) != 1) throw std::runtime_error("cannot reach the holder");
  }
  ~LockHolder() {
    Release();
    int status = 0;
    waitpid(pid_, &status, 0);
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) close(fd);
  }

 private:
  pid_t pid_ = -1;
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  bool released_ = false;
};

// Three retries mean four attempts and three sleeps of waitTime, with no sleep after the last
// failure. The child uses its own environment, so every attempt counted here comes from this Lock.
TEST_F(FileIOTest, LockHeldByAnotherProcessTimesOutAfterTheRetries) {
  ASSERT_TRUE(Create());
  auto db = OpenDb();
  LockHolder holder(fileName_);
  owner_.retryCount = 3;
  owner_.waitTime = 100;
  EXPECT_EQ(ErrorOf([&] { db->Lock(); }), "Wait for unlock time out");
  EXPECT_EQ(env_.LockAttempts, 4);
  EXPECT_EQ(env_.Sleeps, (std::vector<int>{100, 100, 100}));
}

// A retry count of 0 sets no limit: Lock keeps trying until the holder lets go. After the release
// at the 50th sleep, a real 1 ms pause gives the child time to unlock.
TEST_F(FileIOTest, NoRetryLimitWaitsUntilTheHolderLetsGo) {
  ASSERT_TRUE(Create());
  auto db = OpenDb();
  LockHolder holder(fileName_);
  owner_.retryCount = 0;
  owner_.waitTime = 5;
  // The holder is told to let go at the 50th wait; until then every attempt must fail.
  env_.OnSleep = [&](int sleepNo) {
    if (sleepNo == 50) holder.Release();
    if (sleepNo >= 50) usleep(1000);
  };
  db->Lock();
  EXPECT_GE(env_.LockAttempts, 51);
  // Every attempt but the successful one is followed by exactly one sleep.
  EXPECT_EQ(env_.LockAttempts, static_cast<int>(env_.Sleeps.size()) + 1);
  db->Unlock();
}

// The lock also excludes a second open in the same process: the count is 1 for first plus 1 + 2
// retries for second.
TEST_F(FileIOTest, TwoOpensInOneProcessExcludeEachOther) {
  ASSERT_TRUE(Create());
  auto first = OpenDb();
  auto second = OpenDb();
  owner_.retryCount = 2;
  first->Lock();
  EXPECT_EQ(ErrorOf([&] { second->Lock(); }), "Wait for unlock time out");
  EXPECT_EQ(env_.LockAttempts, 1 + 3);
  // A third open closed again must not drop the first one's lock.
  OpenDb().reset();
  EXPECT_EQ(ErrorOf([&] { second->Lock(); }), "Wait for unlock time out");
  first->Unlock();
  second->Lock();
  second->Unlock();
}

// A negative retry count behaves as 0, meaning no limit, and a negative wait as 0 ms. Second keeps
// trying with zero-length sleeps until first unlocks during the third sleep.
TEST_F(FileIOTest, NegativeLockSettingsCountAsZero) {
  ASSERT_TRUE(Create());
  auto first = OpenDb();
  auto second = OpenDb();
  first->Lock();
  owner_.retryCount = -5;
  owner_.waitTime = -1;
  env_.OnSleep = [&](int sleepNo) {
    if (sleepNo == 3) first->Unlock();
  };
  second->Lock();
  EXPECT_EQ(env_.Sleeps, (std::vector<int>{0, 0, 0}));
  second->Unlock();
}

// ---- Damaged files --------------------------------------------------------------------------

TEST_F(FileIOTest, DamagedFilesGiveClearErrors) {
  const int32_t pdf = kDataAreaOffset;
  // The offset of field descriptor i within PDF's header, which is the first in the data area.
  auto field = [&](int i) { return pdf + kTableHeaderFields + kFieldDescriptorSize * i; };
  const int32_t index0 = pdf + kTableHeaderIndexes;
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string error;  // a part of the message
  };
  auto fill = [&](int64_t offset, uint8_t byte, size_t count) {
    std::vector<uint8_t> bytes(count, byte);
    Patch(offset, bytes.data(), count);
  };
  auto truncate = [&](size_t size) {
    std::vector<uint8_t> bytes = Bytes();
    bytes.resize(size);
    testing::WriteFileBytes(fileName_, bytes);
  };
  const Case cases[] = {
      {"table count", [&] { PatchInt32(kDirectoryOffset, 300); }, "table count 300 is outside 0..256"},
      {"negative table count", [&] { PatchInt32(kDirectoryOffset, -1); }, "table count -1"},
      {"header offset", [&] { PatchInt32(kDirectoryOffset + kDirTableHeaderOffsets + 4, 1 << 30); },
       "table header 1 at offset 1073741824 lies outside the file"},
      {"header in fixed part", [&] { PatchInt32(kDirectoryOffset + kDirTableHeaderOffsets, 12); }, "table header 0 at offset 12"},
      {"field count 0", [&] { PatchInt32(pdf + kTableHeaderFieldCount, 0); }, "field count of 0, outside 1..95"},
      {"field count 96", [&] { PatchInt32(pdf + kTableHeaderFieldCount, 96); }, "field count of 96"},
      {"index count", [&] { PatchInt32(pdf + kTableHeaderIndexCount, 9); }, "index count of 9, outside 0..8"},
      {"key field", [&] { PatchInt32(index0 + kIndexDescKeyFields, 7); }, "key field number 7, outside the fields"},
      {"field type", [&] { fill(field(2) + kFieldDescType, 99, 1); }, "unknown type code 99"},
      {"declared size", [&] { PatchInt32(field(1) + kFieldDescSize, -5); }, "impossible declared size -5"},
      {"huge declared size", [&] { PatchInt32(field(1) + kFieldDescSize, 0x7FFFFFFF); }, "impossible declared size 2147483647"},
      {"record total", [&] { PatchInt32(pdf + kTableHeaderRecordTotal, 5000000); }, "claims 5000000 records"},
      {"encryption mode", [&] { fill(kDPHeaderOffset + kDPEncryptMode, 5, 1); }, "encryption mode 5 is above 4"},
      {"signature", [&] { fill(6, 'X', 1); }, "is a invalid DavuZI"},
      {"version", [&] { fill(kVersionOffset + 3, '0', 2); }, "is a invalid DavuZI"},
      {"table name", [&] { fill(pdf, 'T', kNameSize); }, "table name is not terminated"},
      {"field name", [&] { fill(field(0), 'F', kNameSize); }, "a field name of table 'PDF' is not terminated"},
      {"algorithm name", [&] { fill(kDPHeaderOffset + kDPCompressAlgoName, 'Z', kNameSize); },
       "compression algorithm name is not terminated"},
      {"digest", [&] { fill(kDPHeaderOffset + kDPPasswordDigest, 'A', kDPPasswordDigestSize); },
       "password digest is not terminated"},
      {"short fixed part", [&] { truncate(3000); }, "1032 bytes at offset 2789 lie beyond the end of the file"},
      {"short table header", [&] { truncate(9000); }, "table header 1 at offset 8642 lies outside the file"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(fileName_);
    ASSERT_TRUE(Create());
    {
      auto db = OpenDb();
      ASSERT_TRUE(db->CreateTable("PDF", PdfFields()));
      ASSERT_TRUE(db->CreateTable("Catalog", {FieldItem("ID", ftAutoInc, 0, 0), FieldItem("Name", ftString, 30, 0)}));
    }
    // The damage is applied only after the creating object is gone, so nothing rewrites it.
    c.damage();
    std::string error = ErrorOf([&] {
      auto db = OpenDb();
      std::vector<std::string> names;
      db->GetTableNames(names);
      // Reading each header makes every table's header pass validation, not just the directory's.
      for (int i = 0; i < db->Directory().TableCount; ++i) db->ReadTableHeader(i);
    });
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

// ---- In-memory medium -----------------------------------------------------------------------

TEST_F(FileIOTest, MemoryMediumCreatesFromTheStartAndWorksWithoutLocks) {
  // CreateDatabase on a memory stream writes from offset 0 whatever the stream's position, leaving
  // exactly kNewDatabaseSize bytes. No lock is ever attempted. Once unregistered, the name neither
  // creates nor opens anything.
  TMemoryStream stream(std::vector<uint8_t>(5000, 0xEE));
  stream.SetPosition(1234);
  const std::string name = RegisterMemoryStream(&stream);
  TDavuZIFileIO creator(nullptr, mtMemory, false, &env_);
  ASSERT_TRUE(creator.CreateDatabase(name, true, 1, "ZIP", false, "Twofish", "", false));
  EXPECT_EQ(stream.Size(), kNewDatabaseSize);
  EXPECT_EQ(stream.Bytes()[0], 'D');

  TDavuZIFileIO db(&owner_, mtMemory, false, &env_);
  db.Open(name, mtMemory, false);
  EXPECT_EQ(db.MediumType(), mtMemory);
  ASSERT_TRUE(db.CreateTable("PDF", PdfFields()));
  EXPECT_EQ(stream.Size(), 8642);
  EXPECT_EQ(env_.LockAttempts, 0) << "a stream takes no lock";
  db.Flush();
  db.Close();
  UnregisterMemoryStream(&stream);

  EXPECT_FALSE(creator.CreateDatabase(name, true, 1, "ZIP", false, "Twofish", "", false));
  EXPECT_EQ(stream.Size(), 8642) << "an unregistered name touches nothing";
  struct Case {
    std::string name;
    std::string error;
  };
  // "ABC" and ":12G4" fail the name check, while ":" passes it but has no stream behind it.
  const Case cases[] = {
      {"ABC", "Invalid database name 'ABC'"},
      {":12G4", "Invalid database name ':12G4'"},
      {":", "No memory stream is registered under the database name ':'"},
      {name, "No memory stream is registered under the database name '" + name + "'"},
  };
  for (const auto& c : cases) {
    TDavuZIFileIO other(nullptr, mtMemory, false, &env_);
    EXPECT_EQ(ErrorOf([&] { other.Open(c.name, mtMemory, false); }), c.error);
    EXPECT_FALSE(other.IsOpen());
  }
}

// Three bytes of a signature are not enough for a database.
TEST_F(FileIOTest, MemoryStreamThatIsNotADatabase) {
  TMemoryStream stream(std::vector<uint8_t>{'D', 'a', 'v'});
  const std::string name = RegisterMemoryStream(&stream);
  TDavuZIFileIO db(nullptr, mtMemory, false, &env_);
  EXPECT_EQ(ErrorOf([&] { db.Open(name, mtMemory, false); }), "Database file '" + name + "' is a invalid DavuZI");
  UnregisterMemoryStream(&stream);
}

// ---- Passwords and data processing ------------------------------------------------------------

TEST_F(FileIOTest, PasswordsAreCheckedAgainstTheStoredDigest) {
  ASSERT_TRUE(Create());
  auto plain = OpenDb();
  EXPECT_TRUE(plain->CheckPassword("anything"));
  plain->Close();

  std::filesystem::remove(fileName_);
  ASSERT_TRUE(Create(true, "Blowfish", "Right"));
  auto db = OpenDb();
  struct Case {
    const char* password;
    bool accepted;
  };
  const Case cases[] = {{"right", false}, {"", false}, {"Right ", false}, {"Right", true}};
  for (const auto& c : cases) EXPECT_EQ(db->CheckPassword(c.password), c.accepted) << c.password;
}

// The mode byte is patched after creation; Open hands it to the algorithm. The damaged-file test
// shows values above 4 are refused.
TEST_F(FileIOTest, StoredEncryptionModeIsHandedToTheManager) {
  ASSERT_TRUE(Create(true, "Gost", "pw"));
  uint8_t mode = 3;
  Patch(kDPHeaderOffset + kDPEncryptMode, &mode, 1);
  auto db = OpenDb();
  ASSERT_NE(db->EncryptMgr().EncryptAlgo(), nullptr);
  EXPECT_EQ(db->EncryptMgr().EncryptAlgo()->GetMode(), 3);
}

// More than 100000 bytes of repetitive text, so compression shrinks it well below a quarter.
std::vector<uint8_t> SampleValue() {
  std::string text;
  for (int i = 0; text.size() < 100000; ++i) text += "discription of document " + std::to_string(i % 50) + ".pdf\n";
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The output streams start with junk bytes, so encoding and decoding must replace their contents
// rather than append. inPlace reuses one stream as both source and target.
TEST_F(FileIOTest, DataStreamsRoundTripCompressedFirstThenEncrypted) {
  ASSERT_TRUE(Create(true, "Twofish", "key", true));
  auto db = OpenDb();
  ASSERT_TRUE(db->CheckPassword("key"));
  const std::vector<uint8_t> value = SampleValue();
  struct Case {
    bool compress;
    bool encrypt;
    bool inPlace;
  };
  for (const Case& c : {Case{false, false, false}, Case{true, false, false}, Case{false, true, false},
                        Case{true, true, false}, Case{true, true, true}}) {
    const std::string what = std::to_string(c.compress) + std::to_string(c.encrypt) + std::to_string(c.inPlace);
    TMemoryStream source(value);
    TMemoryStream separate({9, 9, 9});
    TMemoryStream& stored = c.inPlace ? source : separate;
    db->EncodeDataStream(&source, &stored, c.compress, c.encrypt);
    if (c.compress)
      EXPECT_LT(stored.Size(), static_cast<int64_t>(value.size()) / 4) << what;
    else
      EXPECT_EQ(stored.Size(), static_cast<int64_t>(value.size())) << what;
    // The stored bytes equal the input only when neither compression nor encryption was applied.
    EXPECT_EQ(stored.Bytes() == value, !c.compress && !c.encrypt) << what;

    if (c.compress && c.encrypt && !c.inPlace) {
      // Encryption preserves length: the stored form is the compressed form, encrypted.
      TMemoryStream plain(value), compressed;
      db->EncodeDataStream(&plain, &compressed, true, false);
      EXPECT_EQ(compressed.Size(), stored.Size());
      EXPECT_NE(compressed.Bytes(), stored.Bytes());
    }
    TMemoryStream separateOut({7});
    TMemoryStream& restored = c.inPlace ? stored : separateOut;
    db->DecodeDataStream(&stored, &restored, c.compress, c.encrypt);
    EXPECT_EQ(restored.Bytes(), value) << what;
  }
  // Every kind of processing reported progress to the owner at least once across the cases.
  auto has = [&](TProgressKind kind) {
    return std::any_of(owner_.progress.begin(), owner_.progress.end(), [&](auto& p) { return p.first == kind; });
  };
  EXPECT_TRUE(has(TProgressKind::pkCompress));
  EXPECT_TRUE(has(TProgressKind::pkUncompress));
  EXPECT_TRUE(has(TProgressKind::pkEncrypt));
  EXPECT_TRUE(has(TProgressKind::pkDecrypt));
}

// Buffer encryption keeps the length of 11 bytes. The same input always gives the same output,
// decoding works in place, and with encryption off the bytes are copied unchanged.
TEST_F(FileIOTest, DataBuffersKeepTheirLength) {
  ASSERT_TRUE(Create(true, "Blowfish", "key"));
  auto db = OpenDb();
  ASSERT_TRUE(db->CheckPassword("key"));
  const uint8_t slot[11] = {'H', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0, 0};
  uint8_t encrypted[11], decrypted[11];
  db->EncodeDataBuffer(slot, encrypted, true, sizeof slot);
  EXPECT_NE(std::memcmp(slot, encrypted, sizeof slot), 0);
  uint8_t again[11];
  db->EncodeDataBuffer(slot, again, true, sizeof slot);
  EXPECT_EQ(std::memcmp(encrypted, again, sizeof slot), 0) << "every value starts from the same chain";
  db->DecodeDataBuffer(encrypted, decrypted, true, sizeof slot);
  EXPECT_EQ(std::memcmp(slot, decrypted, sizeof slot), 0);
  db->EncodeDataBuffer(slot, again, false, sizeof slot);
  EXPECT_EQ(std::memcmp(slot, again, sizeof slot), 0);
  std::memcpy(again, encrypted, sizeof again);
  db->DecodeDataBuffer(again, again, true, sizeof again);
  EXPECT_EQ(std::memcmp(slot, again, sizeof slot), 0);
}

// ---- Nested operations ------------------------------------------------------------------------

// Random writes in nested operations, each abandoned or committed at random, against a model
// of what the file must read as: an abandoned inner operation takes back only its own bytes,
// whatever ranges they touched, split or joined.
TEST_F(FileIOTest, NestedOperationsAreSavepoints) {
  ASSERT_TRUE(Create());
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto db = OpenDb();
    db->Lock();
    uint32_t state = seed;
    // A fixed linear congruential generator, so each seed replays the same sequence.
    auto next = [&](uint32_t bound) {
      state = state * 1103515245u + 12345u;
      return (state >> 8) % bound;
    };
    // Writes start after the directory, so the fixed header and directory are never touched.
    const int64_t base = kDirectoryOffset + kDirectorySize;
    std::vector<uint8_t> model = Bytes();
    std::vector<std::vector<uint8_t>> saved;
    int verifies = 0;
    std::vector<int> verifiesAt;
    db->BeginOperation();
    for (int step = 0; step < 120; ++step) {
      const uint32_t action = next(10);
      if (action < 2) {
        db->BeginOperation();
        saved.push_back(model);
        verifiesAt.push_back(verifies);
      } else if (action < 4 && !saved.empty()) {
        if (action == 2) {
          db->AbandonOperation();
          model = saved.back();
          verifies = verifiesAt.back();
        } else {
          db->CommitOperation(false, [&] { ++verifies; });
          ++verifies;  // expected to run at the outermost commit
        }
        saved.pop_back();
        verifiesAt.pop_back();
      } else {
        // Anywhere from the directory to a little past the end, never leaving a gap.
        const auto size = static_cast<int64_t>(model.size());
        // The offset may equal the current size, so appends happen but no gap is ever left.
        const int64_t offset = base + static_cast<int64_t>(next(static_cast<uint32_t>(size - base + 1)));
        std::vector<uint8_t> bytes(1 + next(300));
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(next(256));
        db->WriteBuffer(offset, bytes.data(), static_cast<int64_t>(bytes.size()));
        if (offset + static_cast<int64_t>(bytes.size()) > size) model.resize(static_cast<size_t>(offset) + bytes.size());
        std::copy(bytes.begin(), bytes.end(), model.begin() + offset);
      }
      ASSERT_EQ(db->FileSize(), static_cast<int64_t>(model.size()));
      std::vector<uint8_t> seen(model.size() - static_cast<size_t>(base));
      db->ReadBuffer(base, seen.data(), static_cast<int64_t>(seen.size()));
      ASSERT_TRUE(std::equal(seen.begin(), seen.end(), model.begin() + base)) << "step " << step;
    }
    while (!saved.empty()) {
      db->CommitOperation(false, [&] { ++verifies; });
      ++verifies;
      saved.pop_back();
    }
    int ran = 0;
    const int expected = verifies;
    // Zeroed so that only the checks actually run by this final commit are counted. The +1 is the
    // outer operation's own check.
    verifies = 0;
    db->CommitOperation(false, [&] { ++ran; });
    EXPECT_EQ(verifies + ran, expected + 1) << "every kept inner check runs once, at the outermost commit";
    db->Unlock();
    db.reset();
    // After closing, the file on disk must hold exactly the model.
    EXPECT_TRUE(Bytes() == model);
  }
}

// Bytes read through what an operation collected are not the file's own: told as known,
// they must not become the journal's before-image, or a failed commit would put them back.
TEST_F(FileIOTest, BeforeImagesComeFromTheFileNotFromCollectedBytes) {
  ASSERT_TRUE(Create());
  const std::vector<uint8_t> original = Bytes();
  auto db = OpenDb();
  db->Lock();
  const int64_t at = kDirectoryOffset + 8;
  const uint8_t mine[4] = {9, 9, 9, 9};
  db->BeginOperation();
  db->WriteBuffer(at + 8, mine, 4);
  uint8_t seen[32];
  db->ReadBuffer(at, seen, 32);
  db->KnowBefore(at, seen, 32);
  env_.FailWriteIn = 2;  // the journal is written, the file write fails
  env_.FailWriteErrno = EIO;
  EXPECT_NE(ErrorOf([&] { db->CommitOperation(false); }), "");
  db->Unlock();
  db.reset();
  EXPECT_TRUE(Bytes() == original);
}

}  // namespace
}  // namespace davuzi
