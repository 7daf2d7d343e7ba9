// The file layout's encode/decode functions, the name rules and database recognition.
#include "engine/storage/FileFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "engine/process/DatabaseError.h"
#include "engine/storage/FieldType.h"
#include "tests/support/ErrorText.h"

namespace davuzi {
namespace {

using testing::ErrorOf;

// CutName keeps at most 32 bytes and walks back over a UTF-8 sequence that would cross that limit.
// 31 ASCII bytes plus a 2-byte sequence gives 31; 30 plus a 3-byte sequence gives 30. Exactly 32
// ASCII bytes stay whole, because the sequence after them starts at byte 32. Bytes that form no
// valid sequence are cut at 32 like single characters.
TEST(FileFormatNames, CutKeepsWholeUtf8Characters) {
  const std::string ascii40(40, 'a');
  // 31 ASCII bytes then "é" (2 bytes): the character would straddle byte 32.
  const std::string straddling = std::string(31, 'a') + "\xC3\xA9" + "zz";
  // 30 ASCII bytes then "€" (3 bytes).
  const std::string euro = std::string(30, 'a') + "\xE2\x82\xAC" + "b";
  // 32 ASCII bytes then a 2-byte character: nothing to walk back over.
  const std::string exact = std::string(32, 'a') + "\xC3\xA9";
  // Latin-1 bytes that are not UTF-8 are cut where they fall.
  const std::string latin1(40, '\xE9');
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"ID", "ID"},
      {ascii40, std::string(32, 'a')},
      {straddling, std::string(31, 'a')},
      {euro, std::string(30, 'a')},
      {exact, std::string(32, 'a')},
      {latin1, std::string(32, '\xE9')},
  };
  for (const auto& c : cases) EXPECT_EQ(CutName(c.input), c.expected) << c.input;
}

// A name is valid when it is non-empty and has no control byte such as tab or 0x1F; a lone space
// passes. SameName folds only ASCII letters, so the bytes of ß match themselves but é and É
// differ. A trailing space also makes names differ.
TEST(FileFormatNames, ValidityAndCaseInsensitiveEquality) {
  struct ValidCase {
    std::string name;
    bool valid;
  };
  const ValidCase valid[] = {{"PDF", true}, {" ", true}, {"Straße", true}, {"", false},
                             {"a\tb", false}, {std::string("a\x1F", 2), false}};
  for (const auto& c : valid) EXPECT_EQ(IsValidName(c.name), c.valid) << c.name;

  struct SameCase {
    const char* a;
    const char* b;
    bool same;
  };
  const SameCase same[] = {{"FolderID", "folderid", true}, {"ID", "id ", false},
                           {"Straße", "STRAßE", true}, {"é", "É", false}};
  for (const auto& c : same) EXPECT_EQ(SameName(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// PutName writes at most 32 bytes and zeros the rest of the block, so byte 32 is a terminator even
// for a 40-byte name. GetFixedText returns no value when the block holds no NUL at all.
TEST(FileFormatNames, StoredNameIsCutZeroPaddedAndReadBack) {
  uint8_t stored[kNameSize];
  std::memset(stored, 0xAA, sizeof stored);
  PutName(stored, std::string(40, 'N'));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(stored[i], 'N');
  EXPECT_EQ(stored[32], 0);
  EXPECT_EQ(GetFixedText(stored, kNameSize), std::string(32, 'N'));

  // Storing a short name over a longer one leaves only zeros behind it.
  PutName(stored, "ID");
  for (int i = 2; i < kNameSize; ++i) EXPECT_EQ(stored[i], 0) << i;

  std::memset(stored, 'x', sizeof stored);
  EXPECT_FALSE(GetFixedText(stored, kNameSize).has_value());
}

// Versions compare as raw unsigned bytes, not as numbers. "10.0" sorts before "2.0" because '1' is
// below '2'; "2.00" is above "2.0" because it is longer; the empty text is lowest; byte 0xFF is
// above any digit.
TEST(FileFormatRecognition, VersionTextsCompareByteWise) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {{"2.0", "2.0", 0}, {"1.5", "2.0", -1}, {"2.1", "2.0", 1},
                        {"2.00", "2.0", 1}, {"10.0", "2.0", -1}, {"", "2.0", -1}, {"\xFF", "2.0", 1}};
  for (const auto& c : cases) {
    int result = CompareVersionText(c.a, c.b);
    // Only the sign of the result is compared, since its size carries no meaning in these cases.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a;
  }
}

// A block is "DavuZI", a NUL, then a NUL-terminated version text. The name must match exactly,
// case included, and must be followed by the NUL. Versions 1.5 and 2.0 are accepted, anything
// above 2.0 is too high, and "1.00" is refused as incompatible. A version that fills the block
// without a terminator counts as an invalid signature.
TEST(FileFormatRecognition, SignatureAndVersionChecks) {
  struct Case {
    std::string bytes;  // the 12-byte block, zero-padded
    std::string error;  // "" when accepted
  };
  const std::string invalid = "Database file 'x.db' is a invalid DavuZI";
  const Case cases[] = {
      {std::string("DavuZI\0" "2.0", 10), ""},
      {std::string("DavuZI\0" "1.5", 10), ""},
      {std::string("DavuZI\0" "1.00", 11), "Version 1.00 is not compatible"},
      {std::string("DavuZI\0" "2.1", 10), "Version of database file is too High"},
      {std::string("DavuZI\0" "3.0", 10), "Version of database file is too High"},
      {std::string("DavuZI\0" "2.000", 12), invalid},  // version without its NUL
      {std::string("DavuZIX" "2.0", 10), invalid},
      {std::string("davuzi\0" "2.0", 10), invalid},
      {std::string("Davu\0\0\0" "2.0", 10), invalid},
      {"hello world!", invalid},
      {"", invalid},
  };
  for (const auto& c : cases) {
    uint8_t block[kSignatureSize] = {};
    // Inputs shorter than the block are zero-padded, and the copy never exceeds kSignatureSize.
    std::memcpy(block, c.bytes.data(), std::min<size_t>(c.bytes.size(), kSignatureSize));
    std::string error;
    try {
      // The signature is checked before the version, so a bad signature reports "invalid" and the
      // version is never looked at.
      CheckSignature(block, "x.db");
      CheckVersion(block);
    } catch (const EDatabaseError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.bytes;
  }
}

TEST(FileFormatRecognition, NewSignatureBlock) {
  uint8_t block[kSignatureSize];
  std::memset(block, 0xAA, sizeof block);
  // Encoding overwrites every byte of the 0xAA-filled block, including the zeros after the
  // version.
  EncodeSignature(block);
  const uint8_t expected[kSignatureSize] = {'D', 'a', 'v', 'u', 'Z', 'I', 0, '2', '.', '0', 0, 0};
  EXPECT_EQ(0, std::memcmp(block, expected, sizeof block));
}

// Flags, level and mode are stored as single bytes. The algorithm names are cut to 32 bytes and
// the digest to 128, as the decoded values show. The filler bytes must lie in 20..122, and
// everything from kDPReserved onward is zero.
TEST(FileFormatHeaders, DataProcessingHeaderRoundTrip) {
  TDPHeader header;
  header.CompressBlob = true;
  header.CompressLevel = 3;
  header.CompressAlgoName = "ZIP";
  header.Encrypt = true;
  header.EncryptMode = 4;
  header.EncryptAlgoName = std::string(40, 'T');
  header.CRC32 = true;
  header.PasswordDigest = std::string(200, 'D');
  uint8_t block[kDPHeaderSize];
  EncodeDPHeader(header, block);

  EXPECT_EQ(block[kDPCompressFlag], 1);
  EXPECT_EQ(block[kDPCompressLevel], 3);
  EXPECT_EQ(block[kDPEncryptMode], 4);
  for (int i = 0; i < kDPFillerSize; ++i) {
    // Only the range of each filler byte is asserted, not its exact value.
    EXPECT_GE(block[kDPFiller + i], 20);
    EXPECT_LE(block[kDPFiller + i], 122);
  }
  for (int i = kDPReserved; i < kDPHeaderSize; ++i) EXPECT_EQ(block[i], 0);

  TDPHeader decoded = DecodeDPHeader(block, "x");
  EXPECT_TRUE(decoded.CompressBlob);
  EXPECT_EQ(decoded.CompressLevel, 3);
  EXPECT_EQ(decoded.CompressAlgoName, "ZIP");
  EXPECT_TRUE(decoded.Encrypt);
  EXPECT_EQ(decoded.EncryptMode, 4);
  EXPECT_EQ(decoded.EncryptAlgoName, std::string(32, 'T'));
  EXPECT_TRUE(decoded.CRC32);
  EXPECT_EQ(decoded.PasswordDigest, std::string(128, 'D'));
}

// Each case starts from an encoding of a default header and damages a single part. Decoding then
// raises with the file name and "is damaged:" before the reason.
TEST(FileFormatHeaders, DamagedDataProcessingHeaderIsRefused) {
  struct Case {
    const char* what;
    std::function<void(uint8_t*)> damage;
    const char* error;
  };
  const Case cases[] = {
      {"mode 5", [](uint8_t* b) { b[kDPEncryptMode] = 5; }, "encryption mode 5 is above 4"},
      {"compression name", [](uint8_t* b) { std::memset(b + kDPCompressAlgoName, 'Z', kNameSize); },
       "compression algorithm name is not terminated"},
      {"encryption name", [](uint8_t* b) { std::memset(b + kDPEncryptAlgoName, 'T', kNameSize); },
       "encryption algorithm name is not terminated"},
      {"digest", [](uint8_t* b) { std::memset(b + kDPPasswordDigest, 'A', kDPPasswordDigestSize); },
       "password digest is not terminated"},
  };
  for (const auto& c : cases) {
    uint8_t block[kDPHeaderSize];
    EncodeDPHeader(TDPHeader{}, block);
    c.damage(block);
    EXPECT_EQ(ErrorOf([&] { DecodeDPHeader(block, "f.db"); }),
              std::string("Database file 'f.db' is damaged: ") + c.error)
        << c.what;
  }
}

// A sample with three fields and two indexes. The Note field has DPMode 1, ByName keys on field 1
// then field 0, and both indexes use link-table offset 8642.
TTableHeader SampleHeader() {
  TTableHeader header;
  header.TableName = "PDF";
  header.Fields = {{"ID", ftAutoInc, 0, 0}, {"Name", ftString, 10, 0}, {"Note", ftMemo, 0, 1}};
  header.Indexes = {{"ID", TTDIndexOptions{tiPrimary}, {0}, 8642, 0},
                    {"ByName", TTDIndexOptions{tiUnique, tiCaseInsensitive}, {1, 0}, 8642, 0}};
  return header;
}

// The option set of ByName is stored as the single byte 0x0A. Key-field slots past the two in use
// hold -1. Descriptors past the second index and the reserved tail are all zero, whatever the 0xAA
// fill was.
TEST(FileFormatHeaders, TableHeaderBytesAndRoundTrip) {
  std::vector<uint8_t> block(kTableHeaderSize, 0xAA);
  EncodeTableHeader(SampleHeader(), block.data());
  EXPECT_EQ(GetInt32(&block[kTableHeaderFieldCount]), 3);
  const uint8_t* name = &block[kTableHeaderFields + kFieldDescriptorSize * 1];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name)), "Name");
  EXPECT_EQ(name[kFieldDescType], ftString);
  EXPECT_EQ(GetInt32(name + kFieldDescSize), 10);
  EXPECT_EQ(GetInt32(&block[kTableHeaderIndexCount]), 2);
  const uint8_t* byName = &block[kTableHeaderIndexes + kIndexDescriptorSize * 1];
  EXPECT_EQ(byName[kIndexDescOptions], 0x0A);
  EXPECT_EQ(GetInt32(byName + kIndexDescKeyFields), 1);
  EXPECT_EQ(GetInt32(byName + kIndexDescKeyFields + 4), 0);
  for (int k = 2; k < kMaxIndexFields; ++k) EXPECT_EQ(GetInt32(byName + kIndexDescKeyFields + 4 * k), -1);
  EXPECT_EQ(GetInt32(byName + kIndexDescLinkTabOffset), 8642);
  // Unused descriptors and the reserved tail are zero.
  for (int i = kTableHeaderIndexes + 2 * kIndexDescriptorSize; i < kTableHeaderSize; ++i) ASSERT_EQ(block[i], 0) << i;

  // Decoding with a file size of 8642 restores the names, DPMode, key order and options.
  // FieldIndexOf and IndexIndexOf then find names regardless of ASCII case.
  TTableHeader decoded = DecodeTableHeader(block.data(), 8642, "x");
  EXPECT_EQ(decoded.TableName, "PDF");
  ASSERT_EQ(decoded.Fields.size(), 3u);
  EXPECT_EQ(decoded.Fields[2].Name, "Note");
  EXPECT_EQ(decoded.Fields[2].DPMode, 1);
  ASSERT_EQ(decoded.Indexes.size(), 2u);
  EXPECT_EQ(decoded.Indexes[1].KeyFields, (std::vector<int32_t>{1, 0}));
  EXPECT_TRUE(decoded.Indexes[1].Options.Contains(tiCaseInsensitive));
  EXPECT_EQ(decoded.FieldIndexOf("note"), 2);
  EXPECT_EQ(decoded.IndexIndexOf("BYNAME"), 1);
  EXPECT_EQ(decoded.IndexIndexOf("Missing"), -1);
}

// Each case damages one value of the sample header. The error must start with the "is damaged"
// prefix and contain the case's phrase. Limits shown: 1..95 fields, 0..8 indexes, a string size of
// 0 or a size of 8193 refused, key fields within the field count, and at least one key field per
// index.
TEST(FileFormatHeaders, DamagedTableHeaderIsRefused) {
  constexpr int64_t kFileSize = 100000;
  auto field = [](int i) { return kTableHeaderFields + kFieldDescriptorSize * i; };
  auto index = [](int i) { return kTableHeaderIndexes + kIndexDescriptorSize * i; };
  struct Case {
    const char* what;
    std::function<void(uint8_t*)> damage;
    const char* error;
  };
  const Case cases[] = {
      {"unterminated table name", [](uint8_t* b) { std::memset(b, 'T', kNameSize); }, "table name is not terminated"},
      {"empty table name", [](uint8_t* b) { b[0] = 0; }, "table name is not a valid name"},
      {"field count 0", [](uint8_t* b) { PutInt32(b + kTableHeaderFieldCount, 0); }, "field count of 0, outside 1..95"},
      {"field count 96", [](uint8_t* b) { PutInt32(b + kTableHeaderFieldCount, 96); }, "field count of 96"},
      {"field count negative", [](uint8_t* b) { PutInt32(b + kTableHeaderFieldCount, -1); }, "field count of -1"},
      {"index count 9", [](uint8_t* b) { PutInt32(b + kTableHeaderIndexCount, 9); }, "index count of 9, outside 0..8"},
      {"unknown type", [&](uint8_t* b) { b[field(1) + kFieldDescType] = 8; }, "has the unknown type code 8"},
      {"type 99", [&](uint8_t* b) { b[field(0) + kFieldDescType] = 99; }, "unknown type code 99"},
      {"negative size", [&](uint8_t* b) { PutInt32(b + field(1) + kFieldDescSize, -1); }, "impossible declared size -1"},
      {"string size 0", [&](uint8_t* b) { PutInt32(b + field(1) + kFieldDescSize, 0); }, "impossible declared size 0"},
      {"oversized", [&](uint8_t* b) { PutInt32(b + field(1) + kFieldDescSize, 8193); }, "impossible declared size 8193"},
      {"field name", [&](uint8_t* b) { std::memset(b + field(2), 'F', kNameSize); }, "a field name of table 'PDF' is not terminated"},
      {"key field 3", [&](uint8_t* b) { PutInt32(b + index(1) + kIndexDescKeyFields, 3); }, "key field number 3, outside the fields"},
      {"key field -2", [&](uint8_t* b) { PutInt32(b + index(0) + kIndexDescKeyFields, -2); }, "key field number -2"},
      {"no key field", [&](uint8_t* b) { PutInt32(b + index(0) + kIndexDescKeyFields, -1); }, "index 'ID' of table 'PDF' has no key field"},
      {"negative total", [](uint8_t* b) { PutInt32(b + kTableHeaderRecordTotal, -5); }, "negative record total"},
      {"huge total", [](uint8_t* b) {
         // 2^30 records are claimed while the record table starts at the data area, inside the
         // 100000-byte file. The claim is still refused.
         PutInt32(b + kTableHeaderRecordTotal, 1 << 30);
         PutInt32(b + kTableHeaderRecordTabOffset, kDataAreaOffset);
       }, "claims 1073741824 records"},
      {"record table outside", [](uint8_t* b) {
         PutInt32(b + kTableHeaderRecordTotal, 1);
         // A record table at offset 99900, only 100 bytes before the end of the file, is reported
         // as lying outside it.
         PutInt32(b + kTableHeaderRecordTabOffset, kFileSize - 100);
       }, "record table of table 'PDF' at offset 99900 lies outside the file"},
      {"record table zero", [](uint8_t* b) { PutInt32(b + kTableHeaderRecordTotal, 1); }, "at offset 0 lies outside"},
      {"head outside", [&](uint8_t* b) {
         PutInt32(b + kTableHeaderRecordTotal, 1);
         PutInt32(b + kTableHeaderRecordTabOffset, kDataAreaOffset);
         // The record table and index 0's link table both start at the data area, and the index's
         // head is record 1. With a total of 1, only record 0 exists.
         PutInt32(b + index(0) + kIndexDescLinkTabOffset, kDataAreaOffset);
         PutInt32(b + index(0) + kIndexDescHead, 1);
       }, "starts at record 1, outside the records"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh encoding, so damage never carries over from the case before.
    std::vector<uint8_t> block(kTableHeaderSize);
    EncodeTableHeader(SampleHeader(), block.data());
    c.damage(block.data());
    std::string error = ErrorOf([&] { DecodeTableHeader(block.data(), kFileSize, "f.db"); });
    // rfind with position 0 matches only at the start, so this checks that the error begins with
    // the prefix.
    EXPECT_EQ(error.rfind("Database file 'f.db' is damaged: ", 0), 0u) << c.what << ": " << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

// Offsets past TableCount are not checked, as slot 2's -77 shows. Raising the count to 256 brings
// that slot into range, so -77 is then reported. Counts must lie in 0..256. A file one byte short
// puts header 1 outside it, and an offset of 100 is refused. A count of 0 with a file ending at
// the data area is accepted.
TEST(FileFormatHeaders, DirectoryRoundTripAndDamage) {
  TTableDirectory directory;
  directory.TableCount = 2;
  directory.TableHeaderOffsets[0] = kDataAreaOffset;
  directory.TableHeaderOffsets[1] = kDataAreaOffset + kTableHeaderSize;
  directory.TableHeaderOffsets[2] = -77;  // beyond the count: meaningless, not checked
  uint8_t block[kDirectorySize];
  EncodeDirectory(directory, block);
  const int64_t size = kDataAreaOffset + 2 * kTableHeaderSize;
  TTableDirectory decoded = DecodeDirectory(block, size, "d");
  EXPECT_EQ(decoded.TableCount, 2);
  EXPECT_EQ(decoded.TableHeaderOffsets[1], kDataAreaOffset + kTableHeaderSize);

  struct Case {
    int32_t count;
    int32_t secondOffset;
    int64_t fileSize;
    const char* error;  // "" when accepted
  };
  const Case cases[] = {
      {256, directory.TableHeaderOffsets[1], size, "table header 2 at offset -77"},
      {257, directory.TableHeaderOffsets[1], size, "table count 257 is outside 0..256"},
      {-1, directory.TableHeaderOffsets[1], size, "table count -1"},
      {2, directory.TableHeaderOffsets[1], size - 1, "table header 1 at offset 8642 lies outside the file"},
      {2, 100, size, "table header 1 at offset 100"},
      {0, 0, kDataAreaOffset, ""},
  };
  for (const auto& c : cases) {
    // The same block is reused for every case; only the count and the second offset are rewritten
    // each time.
    PutInt32(block + kDirTableCount, c.count);
    PutInt32(block + kDirTableHeaderOffsets + 4, c.secondOffset);
    std::string error = ErrorOf([&] { DecodeDirectory(block, c.fileSize, "d"); });
    if (*c.error == 0)
      EXPECT_EQ(error, "") << c.count;
    else
      EXPECT_NE(error.find(c.error), std::string::npos) << c.count << ": " << error;
  }
}

// A record-table item is a 4-byte offset followed by one byte. An index link item holds a record
// number and a next link, with -1 used here as the end. A blob descriptor uses 12 bytes and zeros
// the rest of its slot.
TEST(FileFormatRecords, ItemsDescriptorsAndPositions) {
  uint8_t item[kRecordItemSize];
  EncodeRecordTabItem({13766, 1}, item);
  EXPECT_EQ(GetInt32(item), 13766);
  EXPECT_EQ(item[4], 1);
  EXPECT_EQ(DecodeRecordTabItem(item).BlockOffset, 13766);

  uint8_t link[kLinkItemSize];
  EncodeIndexTabItem({5, -1}, link);
  EXPECT_EQ(DecodeIndexTabItem(link).RecordNo, 5);
  EXPECT_EQ(DecodeIndexTabItem(link).Next, -1);

  uint8_t slot[kBlobDescriptorSize];
  std::memset(slot, 0xAA, sizeof slot);
  EncodeBlobDescriptor({20000, 100, 128}, slot);
  EXPECT_EQ(DecodeBlobDescriptor(slot).AreaLength, 128);
  for (int i = 12; i < kBlobDescriptorSize; ++i) EXPECT_EQ(slot[i], 0);

  struct AreaCase {
    int64_t stored;
    int64_t area;
  };
  const AreaCase areas[] = {{0, 64}, {1, 64}, {63, 64}, {64, 128}, {100, 128}, {128, 192}};
  // The area length is the next multiple of 64 strictly above the stored length: 0 and 63 give 64,
  // while 64 and 100 give 128.
  for (const auto& c : areas) EXPECT_EQ(BlobAreaLength(c.stored), c.area) << c.stored;

  // Within a chunk, 4 bytes precede the first item and record items are 5 bytes apart, so item
  // 1023 still lies in the chunk at 8642. Item 1024 opens the next chunk, whose base is passed in,
  // giving 20000 + 4. Index items are 8 bytes, so item 1025, the second of its chunk, sits at base
  // + 4 + 8.
  EXPECT_EQ(RecordTabItemOffset(8642, 0), 8646);
  EXPECT_EQ(RecordTabItemOffset(8642, 1023), 8642 + 4 + 5 * 1023);
  EXPECT_EQ(RecordTabItemOffset(20000, 1024), 20004);
  EXPECT_EQ(IndexTabItemOffset(30000, 1025), 30000 + 4 + 8);
  // Four 0xFF bytes read as -1, showing that GetInt32 reads a signed value.
  EXPECT_EQ(GetInt32(std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}.data()), -1);
}

// The chain rules at their edges; whole files with broken chains are in the integrity
// check's tests, where the loader must refuse what the check reports.
TEST(FileFormatChains, WalkKeepsTheRulesAtTheirEdges) {
  // kBase is the first offset past the fixed header, and kSize is the length of one chunk.
  constexpr int32_t kBase = kDataAreaOffset;
  constexpr int32_t kSize = kRecordChunkSize;
  struct Case {
    const char* name;
    int32_t recordTotal;
    int32_t first;
    std::map<int32_t, int32_t> next;  // next offset of the chunk at each offset
    int64_t fileSize;
    TChainFault fault;
    int32_t chunkNo;  // of the break
    int visited;
  };
  const Case cases[] = {
      {"no records: the first offset is only a placeholder", 0, 0, {}, kBase, TChainFault::None, 0, 0},
      {"one chunk ending at the end of the file", 1, kBase, {{kBase, 0}}, kBase + kSize, TChainFault::None, 0, 1},
      {"one chunk a byte longer than the file", 1, kBase, {{kBase, 0}}, kBase + kSize - 1, TChainFault::OutsideFile, 0, 0},
      {"first chunk a byte inside the fixed header", 1, kBase - 1, {{kBase - 1, 0}}, kBase + 2 * kSize,
       TChainFault::OutsideFile, 0, 0},
      {"next chunk right behind the one before", kItemsPerChunk + 1, kBase, {{kBase, kBase + kSize}, {kBase + kSize, 0}},
       kBase + 2 * kSize, TChainFault::None, 0, 2},
      {"next chunk a byte into the one before", kItemsPerChunk + 1, kBase,
       {{kBase, kBase + kSize - 1}, {kBase + kSize - 1, 0}}, kBase + 2 * kSize, TChainFault::TurnsBack, 1, 1},
      {"ends before the second chunk", kItemsPerChunk + 1, kBase, {{kBase, 0}}, kBase + 2 * kSize,
       TChainFault::EndsEarly, 1, 1},
      {"1024 records need one chunk; a whole chunk behind it is left over", kItemsPerChunk, kBase,
       {{kBase, kBase + kSize}}, kBase + 2 * kSize, TChainFault::None, 0, 1},
      {"the chunk left over runs past the end of the file", kItemsPerChunk, kBase, {{kBase, kBase + kSize}},
       kBase + 2 * kSize - 1, TChainFault::OutsideFile, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int visited = 0;
    // The callback receives each chunk's number and offset and returns the next offset. map::at
    // throws for an offset that is not listed, so the walk may ask only for the listed chunks.
    const TChainBreak broken = WalkChain(c.first, kSize, c.recordTotal, c.fileSize, [&](int32_t chunkNo, int32_t offset) {
      // Chunks are visited in order, numbered from 0, and `visited` counts how many were reached
      // before the walk stopped.
      EXPECT_EQ(chunkNo, visited++);
      return c.next.at(offset);
    });
    EXPECT_EQ(broken.Fault, c.fault);
    EXPECT_EQ(visited, c.visited);
    // The chunk number of the break means something only when a fault was found.
    if (c.fault != TChainFault::None) {
      EXPECT_EQ(broken.ChunkNo, c.chunkNo);
    }
  }
  // A break at chunk 1 with one chunk's worth of records is worded as the last chunk pointing on
  // to an offset outside the file.
  const TChainBreak leftOver{TChainFault::OutsideFile, 1, 99999, kBase};
  EXPECT_EQ(ChainBreakText("record-table chain", leftOver, kItemsPerChunk),
            "record-table chain: the last chunk points on to offset 99999, outside the file");
  // ChunkCount rounds up: 1024 items make one chunk and 1025 make two. The largest int32 gives
  // 2097152 chunks without overflowing. ItemsInChunk returns the 6 items that spill into chunk 1
  // when there are 1030 items.
  EXPECT_EQ(ChunkCount(0), 0);
  EXPECT_EQ(ChunkCount(kItemsPerChunk), 1);
  EXPECT_EQ(ChunkCount(kItemsPerChunk + 1), 2);
  EXPECT_EQ(ChunkCount(2147483647), 2097152);
  EXPECT_EQ(ItemsInChunk(kItemsPerChunk + 6, 1), 6);
}

}  // namespace
}  // namespace davuzi
