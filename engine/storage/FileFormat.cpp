/*
 * Encodes and decodes the fixed blocks of a database file as little-endian bytes at the offsets
 * the header names: the signature, the data-processing header, the table directory, the table
 * headers, chunk items and blob descriptors. Each encoder zero-fills its whole block before
 * writing, so reserved bytes and the tails of text fields read back as zeros. Each decoder reads
 * the raw values first, then checks them against the format's limits and the file size. It raises
 * the damaged-file error at the first value that cannot be right; fixed texts must carry a NUL
 * inside their field. WalkChain follows a record-table or index chain and hands each chunk to the
 * caller's visitor, and ChainBreakText turns the break it reports into a sentence.
 */
#include "engine/storage/FileFormat.h"

#include <chrono>
#include <cstring>
#include <random>

#include "engine/process/ByteOrder.h"
#include "engine/process/DatabaseError.h"
#include "engine/storage/FieldType.h"

namespace davuzi {

// The unsigned little-endian value is reinterpreted as signed, so the bytes FF FF FF FF read as
// -1, the marker of an unused key-field slot.
int32_t GetInt32(const uint8_t* p) { return static_cast<int32_t>(LoadLE32(p)); }

void PutInt32(uint8_t* p, int32_t value) { StoreLE32(p, static_cast<uint32_t>(value)); }

// ---- Names -------------------------------------------------------------------------------

std::string CutName(std::string_view name) {
  // Names of 32 bytes or fewer come back unchanged.
  if (name.size() <= static_cast<size_t>(kMaxNameLength)) return std::string(name);
  // A UTF-8 continuation byte has its top two bits set to 10.
  auto isContinuation = [&](size_t i) { return (static_cast<uint8_t>(name[i]) & 0xC0) == 0x80; };
  // When the first dropped byte continues a UTF-8 sequence, walk back to the sequence's lead
  // byte and drop the whole character; bytes that are not UTF-8 are cut where they fall.
  size_t lead = kMaxNameLength;
  while (lead > 0 && kMaxNameLength - lead < 3 && isContinuation(lead)) --lead;
  // lead starts at byte 32, the first byte dropped, and steps back over at most three continuation
  // bytes, to byte 29 at the lowest. The cut moves only when it lands on a lead byte (top bits
  // 11). Example: a 3-byte character at bytes 31..33 puts continuations at 32 and 33, so lead
  // stops at 31, which is a lead byte, and the name is cut to 31 bytes. If byte 32 is ASCII or a
  // lead byte, the cut stays at 32.
  bool splitsCharacter = lead < static_cast<size_t>(kMaxNameLength) &&
                         (static_cast<uint8_t>(name[lead]) & 0xC0) == 0xC0;
  return std::string(name.substr(0, splitsCharacter ? lead : kMaxNameLength));
}

// Only bytes below 32 are refused, so DEL and every byte of 128 or above pass.
bool IsValidName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (static_cast<uint8_t>(c) < 32) return false;
  return true;
}

void PutName(uint8_t* dest, std::string_view name) {
  // The zero fill leaves byte 32 and every byte after the text as NUL, because CutName never
  // returns more than 32 bytes. dest must hold kNameSize bytes.
  std::memset(dest, 0, kNameSize);
  std::string cut = CutName(name);
  std::memcpy(dest, cut.data(), cut.size());
}

std::optional<std::string> GetFixedText(const uint8_t* source, int32_t size) {
  // The search stays within size bytes. A field with no zero byte gives nullopt instead of reading
  // past its end; bytes after the first NUL are ignored.
  const void* nul = std::memchr(source, 0, static_cast<size_t>(size));
  if (nul == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(source), static_cast<const uint8_t*>(nul) - source);
}

void DamagedFileError(std::string_view fileName, std::string_view detail) {
  // Declared [[noreturn]], so callers may go on as if every check that reached here had passed.
  DatabaseErrorFmt("Database file '%s' is damaged: %s", {fileName, detail});
}

// ---- Signature -----------------------------------------------------------------------------

void EncodeSignature(uint8_t* block) {
  // The zero fill supplies the NUL after the 6-character signature text and pads the 3-character
  // version out to its 5-byte field.
  std::memset(block, 0, kSignatureSize);
  std::memcpy(block + kSignatureTextOffset, kSignatureText.data(), kSignatureText.size());
  std::memcpy(block + kVersionOffset, kCurrentVersion.data(), kCurrentVersion.size());
}

// Compares as text, not as numbers: "1.00" against "2.0" gives -1 at the first byte, "2.0" against
// "2.0.1" gives -1 as the shorter prefix, and "10.0" against "2.0" also gives -1.
int CompareVersionText(std::string_view a, std::string_view b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    auto x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void CheckSignature(const uint8_t* block, std::string_view fileName) {
  // Both fields must hold a NUL; the signature text must match exactly, with nothing after it.
  auto text = GetFixedText(block + kSignatureTextOffset, kSignatureTextSize);
  // A version field without its NUL would be read on into the key-check block.
  auto version = GetFixedText(block + kVersionOffset, kVersionSize);
  if (!text || *text != kSignatureText || !version)
    DatabaseErrorFmt("Database file '%s' is a invalid DavuZI", {fileName});
}

void CheckVersion(const uint8_t* block) {
  // A version field without a NUL would become the empty text, which ranks below "2.0" and passes.
  // Rejecting it is left to CheckSignature, hence the REQUIRES in the header.
  std::string version = GetFixedText(block + kVersionOffset, kVersionSize).value_or("");
  // Only the exact text "1.00" is refused here; any other text ranking at or below the current
  // version passes.
  if (version == kIncompatibleVersion) DatabaseError("Version 1.00 is not compatible");
  // Example: "2.1" against "2.0" differs at byte 2, '1' above '0', gives 1 and raises the error;
  // "2.0" itself gives 0 and passes.
  if (CompareVersionText(version, kCurrentVersion) > 0)
    DatabaseError("Version of database file is too High");
}

// ---- Data-processing header -------------------------------------------------------------------

void EncodeDPHeader(const TDPHeader& header, uint8_t* block) {
  // The zero fill also provides the digest's NUL padding and the 16 reserved bytes at the end.
  std::memset(block, 0, kDPHeaderSize);
  block[kDPCompressFlag] = header.CompressBlob ? 1 : 0;
  block[kDPCompressLevel] = header.CompressLevel;
  PutName(block + kDPCompressAlgoName, header.CompressAlgoName);
  block[kDPEncryptFlag] = header.Encrypt ? 1 : 0;
  block[kDPEncryptMode] = header.EncryptMode;
  PutName(block + kDPEncryptAlgoName, header.EncryptAlgoName);
  block[kDPCRC32Flag] = header.CRC32 ? 1 : 0;
  // Filler no reader relies on; it only keeps the header from being mostly zeros.
  std::mt19937 generator(static_cast<uint32_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> fillerByte(kDPFillerMin, kDPFillerMax);
  // Each of the 256 filler bytes is drawn uniformly from 20..122 inclusive.
  for (int i = 0; i < kDPFillerSize; ++i) block[kDPFiller + i] = static_cast<uint8_t>(fillerByte(generator));
  std::string_view digest = header.PasswordDigest;
  // At most 128 characters are kept, so byte 128 of the field stays the NUL from the fill. A
  // 200-character digest stores its first 128.
  digest = digest.substr(0, kDPPasswordDigestSize - 1);
  std::memcpy(block + kDPPasswordDigest, digest.data(), digest.size());
}

TDPHeader DecodeDPHeader(const uint8_t* block, std::string_view fileName) {
  TDPHeader header;
  // Any nonzero flag byte reads as true; the compression level is taken as is, unchecked.
  header.CompressBlob = block[kDPCompressFlag] != 0;
  header.CompressLevel = block[kDPCompressLevel];
  header.Encrypt = block[kDPEncryptFlag] != 0;
  header.EncryptMode = block[kDPEncryptMode];
  header.CRC32 = block[kDPCRC32Flag] != 0;
  // All three texts are read before any check, so the error names the first of them that lacks a
  // NUL.
  auto compressName = GetFixedText(block + kDPCompressAlgoName, kNameSize);
  auto encryptName = GetFixedText(block + kDPEncryptAlgoName, kNameSize);
  auto digest = GetFixedText(block + kDPPasswordDigest, kDPPasswordDigestSize);
  if (!compressName) DamagedFileError(fileName, "compression algorithm name is not terminated");
  if (!encryptName) DamagedFileError(fileName, "encryption algorithm name is not terminated");
  if (!digest) DamagedFileError(fileName, "password digest is not terminated");
  // Modes 0..4 pass.
  if (header.EncryptMode > kMaxEncryptMode)
    DamagedFileError(fileName, FormatText("encryption mode %d is above 4", {std::to_string(header.EncryptMode)}));
  // Reached only when all three texts were found, since DamagedFileError does not return.
  header.CompressAlgoName = std::move(*compressName);
  header.EncryptAlgoName = std::move(*encryptName);
  header.PasswordDigest = std::move(*digest);
  return header;
}

// ---- Directory ------------------------------------------------------------------------------

void EncodeDirectory(const TTableDirectory& directory, uint8_t* block) {
  // Writing zeros first keeps the 4 reserved bytes after the count at zero.
  std::memset(block, 0, kDirectorySize);
  PutInt32(block + kDirTableCount, directory.TableCount);
  // All 256 entries are written, not only the first TableCount; unused ones carry whatever the
  // struct holds, zero by default.
  for (int i = 0; i < kMaxTableCount; ++i)
    PutInt32(block + DirEntryOffset(i), directory.TableHeaderOffsets[i]);
}

TTableDirectory DecodeDirectory(const uint8_t* block, int64_t fileSize, std::string_view fileName) {
  TTableDirectory directory;
  directory.TableCount = GetInt32(block + kDirTableCount);
  if (directory.TableCount < 0 || directory.TableCount > kMaxTableCount)
    DamagedFileError(fileName, FormatText("table count %d is outside 0..256",
                                          {std::to_string(directory.TableCount)}));
  // Every entry is read, but only the first TableCount are checked below.
  for (int i = 0; i < kMaxTableCount; ++i)
    directory.TableHeaderOffsets[i] = GetInt32(block + DirEntryOffset(i));
  for (int i = 0; i < directory.TableCount; ++i) {
    // Widened to 64 bits so that adding the header size cannot overflow. Example: a header at 3821
    // in a file of 8642 bytes ends exactly at 3821 + 4821 = 8642 and passes.
    int64_t offset = directory.TableHeaderOffsets[i];
    if (offset < kDataAreaOffset || offset + kTableHeaderSize > fileSize)
      DamagedFileError(fileName, FormatText("table header %d at offset %d lies outside the file",
                                            {std::to_string(i), std::to_string(offset)}));
  }
  return directory;
}

// ---- Table header ---------------------------------------------------------------------------

int TTableHeader::FieldIndexOf(std::string_view name) const {
  // Linear search that returns the first match under SameName.
  for (size_t i = 0; i < Fields.size(); ++i)
    if (SameName(Fields[i].Name, name)) return static_cast<int>(i);
  return -1;
}

// Linear search that returns the first match under SameName.
int TTableHeader::IndexIndexOf(std::string_view name) const {
  for (size_t i = 0; i < Indexes.size(); ++i)
    if (SameName(Indexes[i].Name, name)) return static_cast<int>(i);
  return -1;
}

void EncodeTableHeader(const TTableHeader& header, uint8_t* block) {
  std::memset(block, 0, kTableHeaderSize);
  PutName(block + kTableHeaderName, header.TableName);
  PutInt32(block + kTableHeaderRecordTabOffset, header.RecordTabOffset);
  PutInt32(block + kTableHeaderRecordTotal, header.RecordTotal);
  PutInt32(block + kTableHeaderAutoIncCounter, header.AutoIncCounter);
  PutInt32(block + kTableHeaderChangeCount, header.ChangeCount);
  // The count written is the vector's size, while the loop stops at 95 descriptors; the REQUIRES
  // in the header keeps the two equal.
  PutInt32(block + kTableHeaderFieldCount, static_cast<int32_t>(header.Fields.size()));
  for (size_t i = 0; i < header.Fields.size() && i < static_cast<size_t>(kMaxFieldCount); ++i) {
    const TFieldDescriptor& field = header.Fields[i];
    uint8_t* desc = block + FieldDescriptorOffset(i);
    PutName(desc + kFieldDescName, field.Name);
    desc[kFieldDescType] = field.FieldType;
    PutInt32(desc + kFieldDescSize, field.DataSize);
    desc[kFieldDescDPMode] = field.DPMode;
  }
  PutInt32(block + kTableHeaderIndexCount, static_cast<int32_t>(header.Indexes.size()));
  for (size_t i = 0; i < header.Indexes.size() && i < static_cast<size_t>(kMaxIndexCount); ++i) {
    const TIndexDescriptor& index = header.Indexes[i];
    uint8_t* desc = block + IndexDescriptorOffset(i);
    PutName(desc + kIndexDescName, index.Name);
    // Bits() gives the option byte stored at descriptor offset 33.
    desc[kIndexDescOptions] = index.Options.Bits();
    for (int k = 0; k < kMaxIndexFields; ++k) {
      // Slots past the key list get -1. Example: key fields {3, 0} store 3, 0 and then six -1
      // entries.
      int32_t fieldNo = k < static_cast<int>(index.KeyFields.size()) ? index.KeyFields[k] : -1;
      PutInt32(desc + kIndexDescKeyFields + kInt32Size * k, fieldNo);
    }
    PutInt32(desc + kIndexDescLinkTabOffset, index.LinkTabOffset);
    PutInt32(desc + kIndexDescHead, index.Head);
  }
}

namespace {

// Joins the NUL check and the name rules; `what` says in the message which name failed.
std::string DecodeName(const uint8_t* source, std::string_view what, std::string_view fileName) {
  auto name = GetFixedText(source, kNameSize);
  if (!name) DamagedFileError(fileName, FormatText("%s is not terminated", {what}));
  if (!IsValidName(*name)) DamagedFileError(fileName, FormatText("%s is not a valid name", {what}));
  return std::move(*name);
}

}  // namespace

TTableHeader DecodeTableHeader(const uint8_t* block, int64_t fileSize, std::string_view fileName) {
  TTableHeader header;
  header.TableName = DecodeName(block + kTableHeaderName, "table name", fileName);
  // Built once and reused in every later message about this table.
  const std::string table = FormatText("table '%s'", {header.TableName});
  header.RecordTabOffset = GetInt32(block + kTableHeaderRecordTabOffset);
  header.RecordTotal = GetInt32(block + kTableHeaderRecordTotal);
  header.AutoIncCounter = GetInt32(block + kTableHeaderAutoIncCounter);
  header.ChangeCount = GetInt32(block + kTableHeaderChangeCount);

  int32_t fieldCount = GetInt32(block + kTableHeaderFieldCount);
  // A table needs at least one field, so a count of 0 is damage.
  if (fieldCount < 1 || fieldCount > kMaxFieldCount)
    DamagedFileError(fileName, FormatText("%s has a field count of %d, outside 1..95",
                                          {table, std::to_string(fieldCount)}));
  for (int i = 0; i < fieldCount; ++i) {
    const uint8_t* desc = block + FieldDescriptorOffset(i);
    TFieldDescriptor field;
    field.Name = DecodeName(desc + kFieldDescName, FormatText("a field name of %s", {table}), fileName);
    field.FieldType = desc[kFieldDescType];
    field.DataSize = GetInt32(desc + kFieldDescSize);
    field.DPMode = desc[kFieldDescDPMode];
    const std::string where = FormatText("field '%s' of %s", {field.Name, table});
    if (!IsCreatableType(field.FieldType))
      DamagedFileError(fileName, FormatText("%s has the unknown type code %d",
                                            {where, std::to_string(field.FieldType)}));
    // String types need a capacity of 1..8192, since their slot is that size plus a NUL; other
    // types accept 0..8192.
    bool sizeOk = IsStringType(field.FieldType) ? field.DataSize >= 1 && field.DataSize <= kMaxStringSize
                                                 : field.DataSize >= 0 && field.DataSize <= kMaxStringSize;
    if (!sizeOk)
      DamagedFileError(fileName, FormatText("%s has the impossible declared size %d",
                                            {where, std::to_string(field.DataSize)}));
    header.Fields.push_back(std::move(field));
  }

  // Checked before the chunk arithmetic so a negative total never reaches ChunkCount.
  if (header.RecordTotal < 0)
    DamagedFileError(fileName, FormatText("%s has a negative record total", {table}));
  // The record table is checked only once records exist, because its offset stays 0 until the
  // first append. Example: 2500 records need 3 chunks of 5124 bytes, 15372 in all, so the file
  // must be at least 3821 + 15372 = 19193 bytes.
  if (header.RecordTotal > 0) {
    // Every 1024 records need one record-table chunk, and each chunk lies in the file.
    if (int64_t{ChunkCount(header.RecordTotal)} * kRecordChunkSize > fileSize - kDataAreaOffset)
      DamagedFileError(fileName, FormatText("%s claims %d records, more than the file can hold",
                                            {table, std::to_string(header.RecordTotal)}));
    // Only the first chunk is checked here; the chunks after it are for WalkChain.
    if (!ChunkInFile(header.RecordTabOffset, kRecordChunkSize, fileSize))
      DamagedFileError(fileName, FormatText("the record table of %s at offset %d lies outside the file",
                                            {table, std::to_string(header.RecordTabOffset)}));
  }

  int32_t indexCount = GetInt32(block + kTableHeaderIndexCount);
  // An index count of 0 is allowed, while a field count of 0 is not.
  if (indexCount < 0 || indexCount > kMaxIndexCount)
    DamagedFileError(fileName, FormatText("%s has an index count of %d, outside 0..8",
                                          {table, std::to_string(indexCount)}));
  for (int i = 0; i < indexCount; ++i) {
    const uint8_t* desc = block + IndexDescriptorOffset(i);
    TIndexDescriptor index;
    index.Name = DecodeName(desc + kIndexDescName, FormatText("an index name of %s", {table}), fileName);
    index.Options = TTDIndexOptions::FromBits(desc[kIndexDescOptions]);
    const std::string where = FormatText("index '%s' of %s", {index.Name, table});
    for (int k = 0; k < kMaxIndexFields; ++k) {
      int32_t fieldNo = GetInt32(desc + kIndexDescKeyFields + kInt32Size * k);
      // -1 ends the key list, and the slots after it are not read.
      if (fieldNo == -1) break;
      // Any other negative number, or a number at or past fieldCount, points at no field.
      if (fieldNo < 0 || fieldNo >= fieldCount)
        DamagedFileError(fileName, FormatText("%s names the key field number %d, outside the fields",
                                              {where, std::to_string(fieldNo)}));
      index.KeyFields.push_back(fieldNo);
    }
    // An index with -1 in its first slot has no key and is damage.
    if (index.KeyFields.empty()) DamagedFileError(fileName, FormatText("%s has no key field", {where}));
    index.LinkTabOffset = GetInt32(desc + kIndexDescLinkTabOffset);
    // When the check below applies, Head must lie in -1..RecordTotal-1. With 3 records the heads
    // -1, 0, 1 and 2 pass, and 3 fails.
    index.Head = GetInt32(desc + kIndexDescHead);
    // The head indexes the link items of the records; the link chain itself is bounded by
    // its walkers, as its offset is only a placeholder until the first record arrives.
    if (header.RecordTotal > 0 && index.LinkTabOffset != 0 && (index.Head < -1 || index.Head >= header.RecordTotal))
      DamagedFileError(fileName, FormatText("%s starts at record %d, outside the records",
                                            {where, std::to_string(index.Head)}));
    header.Indexes.push_back(std::move(index));
  }
  return header;
}

// ---- Chunk chains -------------------------------------------------------------------------------

TChainBreak WalkChain(int32_t first, int32_t chunkSize, int32_t recordTotal, int64_t fileSize,
                      const std::function<int32_t(int32_t chunkNo, int32_t offset)>& visit) {
  // needed is 0 for an empty table; each further 1024 records add one chunk.
  const int32_t needed = ChunkCount(recordTotal);
  // previous starts at 0 and is read only from chunk 1 on, after a visit has set it.
  int64_t previous = 0;
  int64_t offset = first;
  // One step past the needed chunks looks at what the last one points on to.
  for (int32_t chunkNo = 0; chunkNo <= needed; ++chunkNo) {
    // The loop runs one step past the needed chunks, so a chain of n chunks makes n + 1 passes,
    // and the last pass only checks where the last chunk points.
    const bool behindLast = chunkNo == needed;
    // With no chunks needed, even the first offset goes unchecked. A zero next offset from the
    // last chunk is the normal end of the chain.
    if (behindLast && (needed == 0 || offset == 0)) break;
    // A zero first offset is not treated as an early end; it fails ChunkInFile below, since 0 is
    // below 3821, and is reported as OutsideFile.
    if (!behindLast && chunkNo > 0 && offset == 0) return {TChainFault::EndsEarly, chunkNo, offset, previous};
    if (!ChunkInFile(offset, chunkSize, fileSize)) return {TChainFault::OutsideFile, chunkNo, offset, previous};
    // Example with 1500 records: chunk 0 at 3821 ends at 8945, so chunk 1 must begin at 8945 or
    // later; the offset after chunk 1 must be 0 or a whole chunk past chunk 1's end.
    if (chunkNo > 0 && !ChunkFollows(offset, previous, chunkSize))
      return {TChainFault::TurnsBack, chunkNo, offset, previous};
    // The chunk past the last is checked but never visited.
    if (behindLast) break;
    // The offset is held in 64 bits for the checks above; it has passed ChunkInFile, so it fits in
    // 32 bits.
    const int32_t next = visit(chunkNo, static_cast<int32_t>(offset));
    previous = offset;
    offset = next;
  }
  // A default TChainBreak carries Fault None.
  return {};
}

std::string ChainBreakText(std::string_view chain, const TChainBreak& broken, int32_t recordTotal) {
  const std::string chunkNo = std::to_string(broken.ChunkNo), offset = std::to_string(broken.Offset);
  // A break found on the step past the last chunk carries ChunkNo equal to ChunkCount, and the
  // messages below word that case differently.
  const bool behindLast = broken.ChunkNo == ChunkCount(recordTotal);
  switch (broken.Fault) {
    case TChainFault::None:
      return "";
    case TChainFault::EndsEarly:
      // ChunkNo is the number of chunks walked before the zero offset. Example: 2500 records, with
      // a zero at chunk 2, read "ends after 2 of the 3 chunks its 2500 records need".
      return FormatText("%s ends after %d of the %d chunks its %d records need",
                        {chain, chunkNo, std::to_string(ChunkCount(recordTotal)), std::to_string(recordTotal)});
    case TChainFault::OutsideFile:
      if (behindLast)
        return FormatText("%s: the last chunk points on to offset %d, outside the file", {chain, offset});
      return FormatText("%s: chunk %d at offset %d lies outside the file", {chain, chunkNo, offset});
    case TChainFault::TurnsBack:
      if (behindLast)
        return FormatText("%s: the last chunk points on to offset %d, back before its own end (the chain turns back)",
                          {chain, offset});
      return FormatText("%s: chunk %d at offset %d begins before the end of the chunk before it at offset %d "
                        "(the chain turns back)",
                        {chain, chunkNo, offset, std::to_string(broken.Previous)});
  }
  // Reached only by a fault value outside the listed cases.
  return "";
}

// ---- Records, links and blobs -------------------------------------------------------------------

TRecordTabItem DecodeRecordTabItem(const uint8_t* item) {
  // A record item is the 4-byte block offset followed by the 1-byte deleted flag, 5 bytes in all.
  return {GetInt32(item + kRecordItemBlockOffset), item[kRecordItemDeleted]};
}

void EncodeRecordTabItem(const TRecordTabItem& value, uint8_t* item) {
  PutInt32(item + kRecordItemBlockOffset, value.BlockOffset);
  item[kRecordItemDeleted] = value.Deleted;
}

TIndexTabItem DecodeIndexTabItem(const uint8_t* item) {
  // A link item is the record number followed by the next record in index order, 8 bytes in all.
  return {GetInt32(item + kLinkItemRecordNo), GetInt32(item + kLinkItemNext)};
}

void EncodeIndexTabItem(const TIndexTabItem& value, uint8_t* item) {
  PutInt32(item + kLinkItemRecordNo, value.RecordNo);
  PutInt32(item + kLinkItemNext, value.Next);
}

TBlobDescriptor DecodeBlobDescriptor(const uint8_t* slot) {
  return {GetInt32(slot + kBlobDescAreaOffset), GetInt32(slot + kBlobDescStoredLength),
          GetInt32(slot + kBlobDescAreaLength)};
}

void EncodeBlobDescriptor(const TBlobDescriptor& value, uint8_t* slot) {
  // The zero fill keeps the 8 trailing bytes zero, so a descriptor built from all-zero fields
  // reads back as BlobNeverSet.
  std::memset(slot, 0, kBlobDescriptorSize);
  PutInt32(slot + kBlobDescAreaOffset, value.AreaOffset);
  PutInt32(slot + kBlobDescStoredLength, value.StoredLength);
  PutInt32(slot + kBlobDescAreaLength, value.AreaLength);
}

}  // namespace davuzi
