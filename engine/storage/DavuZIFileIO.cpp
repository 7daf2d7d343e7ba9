#include "engine/storage/DavuZIFileIO.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/process/DatabaseError.h"
#include "engine/process/HashBase.h"
#include "engine/process/Hash_SHA.h"
#include "engine/storage/FieldType.h"
#include "engine/storage/WriteGround.h"

namespace davuzi {

namespace {

std::atomic<uint64_t> writeSequence{0};

// Called before and after the bytes change, so nothing read meanwhile passes for current.
void CountWrite() { writeSequence.fetch_add(1); }

// Reads exactly `length` bytes or raises the damaged-file error: every structure the
// engine reads must lie wholly inside the file.
void ReadExact(TDavuZIFile& file, int64_t offset, void* buffer, int64_t length, std::string_view fileName) {
  if (offset < 0 || length < 0 || file.ReadAt(offset, buffer, length) != length)
    DamagedFileError(fileName, FormatText("%d bytes at offset %d lie beyond the end of the file",
                                          {std::to_string(length), std::to_string(offset)}));
}

// The first pair of names equal without ASCII case, as the index of the earlier one; -1.
int FirstDuplicate(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i)
    for (size_t j = i + 1; j < names.size(); ++j)
      if (SameName(names[i], names[j])) return static_cast<int>(i);
  return -1;
}

}  // namespace

TDavuZIFileIO::TDavuZIFileIO(IFileIOOwner* owner, TDavuZIMediumType mediumType, bool exclusive, TEnv* env)
    : owner_(owner),
      env_(env != nullptr ? env : TEnv::Default()),
      mediumType_(mediumType),
      exclusive_(exclusive),
      compressMgr_(std::make_unique<TCompressMgr>(this)),
      encryptMgr_(std::make_unique<TEncryptMgr>(this)) {}

TDavuZIFileIO::~TDavuZIFileIO() { Close(); }

// ---- Opening and closing -------------------------------------------------------------------

void TDavuZIFileIO::Open(const std::string& fileName, TDavuZIMediumType mediumType, bool exclusive) {
  if (IsOpen()) return;
  mediumType_ = mediumType;
  exclusive_ = exclusive;

  // Everything is read into locals first, so a failure anywhere leaves the object closed.
  std::unique_ptr<TDavuZIFile> file;
  uint8_t signature[kSignatureSize] = {};
  if (mediumType == mtDisk) {
    if (!env_->FileExists(fileName)) DatabaseErrorFmt("Cannot open file %s", {fileName});
    {
      auto probe = env_->OpenFile(fileName, false, true);
      if (!probe) DatabaseErrorFmt("Cannot open file %s", {fileName});
      probe->ReadAt(kSignatureOffset, signature, kSignatureSize);
    }
    CheckSignature(signature, fileName);
    CheckVersion(signature);
    file = env_->OpenFile(fileName, exclusive, false);
    if (!file) DatabaseErrorFmt("Cannot open file %s", {fileName});
  } else {
    file = env_->OpenMemoryFile(fileName);
    file->ReadAt(kSignatureOffset, signature, kSignatureSize);
    CheckSignature(signature, fileName);
    CheckVersion(signature);
  }

  // The data-processing header is never written after creation: it can be read before an
  // interrupted write is undone, and it names the database to its journal.
  uint8_t dpBlock[kDPHeaderSize];
  ReadExact(*file, kDPHeaderOffset, dpBlock, kDPHeaderSize, fileName);
  const uint32_t databaseId = DatabaseIdOf(dpBlock, kDPHeaderSize);
  std::unique_ptr<TJournal> journal;
  if (mediumType == mtDisk) {
    journal = std::make_unique<TJournal>(env_, fileName);
    RecoverOnOpen(*file, *journal, fileName, databaseId);
  }
  TDPHeader dpHeader = DecodeDPHeader(dpBlock, fileName);
  {
    std::lock_guard guard(managerLock_);
    if (dpHeader.CompressBlob) compressMgr_->SetAlgoName(dpHeader.CompressAlgoName);
    if (dpHeader.Encrypt) {
      encryptMgr_->SetAlgoName(dpHeader.EncryptAlgoName);
      encryptMgr_->SetMode(dpHeader.EncryptMode);
    }
  }
  uint8_t dirBlock[kDirectorySize];
  ReadExact(*file, kDirectoryOffset, dirBlock, kDirectorySize, fileName);
  TTableDirectory directory = DecodeDirectory(dirBlock, file->Size(), fileName);

  readOnly_ = file->IsReadOnly();
  file_ = std::move(file);
  journal_ = std::move(journal);
  databaseId_ = databaseId;
  fileName_ = fileName;
  dpHeader_ = std::move(dpHeader);
  directory_ = directory;
}

void TDavuZIFileIO::Close() {
  DropOperation();
  file_.reset();
  journal_.reset();
  readOnly_ = false;
  knownFileSize_ = 0;
  lockDepth_ = 0;
  groundVerifiedSize_ = -1;
}

void TDavuZIFileIO::Flush() {
  if (IsOpen() && mediumType_ == mtDisk) file_->Sync();
}

void TDavuZIFileIO::RequireOpen() const {
  if (!IsOpen()) DatabaseError("Database file is not open");
}

// ---- File lock ------------------------------------------------------------------------------

void TDavuZIFileIO::Lock() {
  RequireOpen();
  if (mediumType_ == mtMemory) return;
  if (lockDepth_ > 0) {
    ++lockDepth_;
    return;
  }
  const int retryCount = std::max(0, owner_ ? owner_->LockRetryCount() : kDefaultLockRetryCount);
  const int waitTime = std::max(0, owner_ ? owner_->LockWaitTime() : kDefaultLockWaitTime);
  // Counted only when there is a limit, so waiting without limit cannot overflow it.
  int64_t failedAttempts = 0;
  for (;;) {
    if (file_->TryLock()) break;
    if (retryCount != 0 && ++failedAttempts > retryCount) DatabaseError("Wait for unlock time out");
    env_->SleepForMilliseconds(waitTime);
  }
  lockDepth_ = 1;
  try {
    RecoverJournal();
  } catch (...) {
    lockDepth_ = 0;
    file_->Unlock();
    throw;
  }
}

void TDavuZIFileIO::Unlock() {
  if (!IsOpen() || mediumType_ != mtDisk || lockDepth_ == 0) return;
  if (--lockDepth_ == 0) file_->Unlock();
}

// ---- Write operations ---------------------------------------------------------------------------

void TDavuZIFileIO::RecoverJournal() {
  TJournalContent content;
  if (!journal_ || !journal_->ReadHot(content) || !JournalFits(*file_, content, databaseId_)) return;
  if (readOnly_)
    DamagedFileError(fileName_, "an interrupted write must first be undone by a connection that can write");
  // The whole operation may have landed, with only the journal's header left to zero.
  if (!OperationLanded(*file_, content)) RollBack(*file_, content, true);
  CountWrite();
  journal_->Invalidate(true);
  // The file may have shrunk back: sizes seen before mean nothing now.
  knownFileSize_ = 0;
}

void TDavuZIFileIO::RecoverOnOpen(TDavuZIFile& file, TJournal& journal, const std::string& fileName,
                                  uint32_t databaseId) {
  TJournalContent content;
  if (!journal.ReadHot(content) || !JournalFits(file, content, databaseId)) return;
  // Held: the owner is still writing, and its journal is no leftover.
  if (!file.TryLock()) return;
  struct TUnlock {
    TDavuZIFile& file;
    ~TUnlock() { file.Unlock(); }
  } unlock{file};
  if (!journal.ReadHot(content) || !JournalFits(file, content, databaseId)) return;
  if (file.IsReadOnly())
    DamagedFileError(fileName, "an interrupted write must first be undone by a connection that can write");
  if (!OperationLanded(file, content)) RollBack(file, content, true);
  CountWrite();
  journal.Invalidate(true);
}

void TDavuZIFileIO::BeginOperation() {
  RequireOpen();
  if (operationDepth_ > 0) {
    savepoints_.push_back({undoNotes_.size(), undoBytes_.size(), pendingVerifies_.size(), sizeAfter_});
    ++operationDepth_;
    return;
  }
  const int64_t size = file_->Size();
  DropOperation();
  sizeBefore_ = sizeAfter_ = size;
  operationDepth_ = 1;
}

void TDavuZIFileIO::AbandonOperation() noexcept {
  if (operationDepth_ == 0) return;
  if (operationDepth_ == 1) return DropOperation();
  RewindTo(savepoints_.back());
  savepoints_.pop_back();
  --operationDepth_;
}

void TDavuZIFileIO::DropOperation() noexcept {
  operationDepth_ = 0;
  collected_.clear();
  collectedBytes_ = 0;
  ForgetBefore();
  sizeAfter_ = sizeBefore_;
  savepoints_.clear();
  undoNotes_.clear();
  undoBytes_.clear();
  pendingVerifies_.clear();
  pendingSync_ = false;
}

void TDavuZIFileIO::NoteUndo(int64_t offset, int64_t length) {
  const int64_t end = offset + length;
  auto it = collected_.upper_bound(offset);
  if (it != collected_.begin()) --it;
  int64_t at = offset;
  while (at < end) {
    if (it != collected_.end() && it->first + static_cast<int64_t>(it->second.size()) <= at) {
      ++it;
      continue;
    }
    const int64_t nextStart = it == collected_.end() ? end : std::min(end, it->first);
    if (at < nextStart) {
      undoNotes_.push_back({at, nextStart - at, false, 0});
      at = nextStart;
      continue;
    }
    const int64_t to = std::min(end, it->first + static_cast<int64_t>(it->second.size()));
    const uint8_t* bytes = it->second.data() + (at - it->first);
    undoNotes_.push_back({at, to - at, true, undoBytes_.size()});
    undoBytes_.insert(undoBytes_.end(), bytes, bytes + (to - at));
    at = to;
    ++it;
  }
}

void TDavuZIFileIO::EraseCollected(int64_t offset, int64_t length) {
  auto it = std::prev(collected_.upper_bound(offset));
  const int64_t start = it->first;
  std::vector<uint8_t> range = std::move(it->second);
  collected_.erase(it);
  const int64_t end = offset + length, rangeEnd = start + static_cast<int64_t>(range.size());
  if (end < rangeEnd) collected_.emplace(end, std::vector<uint8_t>(range.begin() + (end - start), range.end()));
  if (offset > start) {
    range.resize(static_cast<size_t>(offset - start));
    collected_.emplace(start, std::move(range));
  }
}

void TDavuZIFileIO::RewindTo(const TSavepoint& savepoint) noexcept {
  // Newest first: every note sees the ranges exactly as they were when it was taken, so a
  // range it found collected is still one whole range, and one it found absent is collected.
  for (size_t n = undoNotes_.size(); n > savepoint.Notes; --n) {
    const TUndoNote& note = undoNotes_[n - 1];
    if (note.Collected) {
      auto it = std::prev(collected_.upper_bound(note.Offset));
      std::memcpy(it->second.data() + (note.Offset - it->first), undoBytes_.data() + note.At,
                  static_cast<size_t>(note.Length));
    } else {
      EraseCollected(note.Offset, note.Length);
    }
  }
  undoNotes_.resize(savepoint.Notes);
  undoBytes_.resize(savepoint.NoteBytes);
  pendingVerifies_.resize(savepoint.Verifies);
  sizeAfter_ = savepoint.SizeAfter;
}

namespace {
// Before-images up to this size are kept: a table header, a record block, an item.
constexpr int64_t kKeptReadLimit = 5 * 1024;
// Reads up to this size (record and link items) are kept on their own; larger ones only when
// the caller tells, as most are never overwritten.
constexpr int64_t kKeptReadOfItems = 16;
// Collected ranges at most this far apart inside the old file size are written as one span.
constexpr int64_t kJoinedGap = 2048;
constexpr int kJoinedRanges = 3;
// Inside an operation small items are read with the page around them, kept until it ends.
constexpr int64_t kItemPageSize = 4096;
}  // namespace

void TDavuZIFileIO::KeepBefore(int64_t offset, const uint8_t* bytes, int64_t length) {
  length = std::min(length, sizeBefore_ - offset);
  if (length <= 0 || length > kKeptReadLimit) return;
  const size_t at = knownBytes_.size();
  if (bytes != nullptr)
    knownBytes_.insert(knownBytes_.end(), bytes, bytes + length);
  else
    knownBytes_.resize(at + static_cast<size_t>(length), 0);
  knownBefore_.push_back({offset, at, static_cast<size_t>(length)});
}

void TDavuZIFileIO::ForgetBefore() {
  knownBefore_.clear();
  knownBytes_.clear();
  pages_.clear();
}

void TDavuZIFileIO::ReadFileBytes(int64_t offset, uint8_t* buffer, int64_t length) {
  const int64_t pageStart = offset / kItemPageSize * kItemPageSize;
  const int64_t pageEnd = std::min(pageStart + kItemPageSize, sizeBefore_);
  // Pages pay off for the many writes gathered under one outer operation (a write batch);
  // a lone write reads only its items.
  if (operationDepth_ < 2 || length > kKeptReadOfItems || offset < 0 || offset + length > pageEnd) {
    ReadExact(*file_, offset, buffer, length, fileName_);
    if (operationDepth_ > 0 && length <= kKeptReadOfItems) KeepBefore(offset, buffer, length);
    return;
  }
  auto page = pages_.find(pageStart);
  if (page == pages_.end()) {
    const size_t at = knownBytes_.size();
    knownBytes_.resize(at + static_cast<size_t>(pageEnd - pageStart));
    try {
      ReadExact(*file_, pageStart, knownBytes_.data() + at, pageEnd - pageStart, fileName_);
    } catch (...) {
      knownBytes_.resize(at);
      throw;
    }
    knownBefore_.push_back({pageStart, at, static_cast<size_t>(pageEnd - pageStart)});
    page = pages_.emplace(pageStart, at).first;
  }
  std::memcpy(buffer, knownBytes_.data() + page->second + (offset - pageStart), static_cast<size_t>(length));
}

void TDavuZIFileIO::SortKnownBefore() {
  std::sort(knownBefore_.begin(), knownBefore_.end(),
            [](const TKnownRange& a, const TKnownRange& b) { return a.Offset < b.Offset; });
  auto end = [this](size_t i) { return knownBefore_[i].Offset + static_cast<int64_t>(knownBefore_[i].Length); };
  knownReach_.clear();
  for (size_t i = 0; i < knownBefore_.size(); ++i)
    knownReach_.push_back(i > 0 && end(knownReach_.back()) >= end(i) ? knownReach_.back() : i);
}

bool TDavuZIFileIO::KnownBefore(int64_t offset, uint8_t* buffer, int64_t length) const {
  // Ranges sorted by start (SortKnownBefore); of those starting at or before a byte, the one
  // reaching furthest covers it if any does.
  const int64_t end = offset + length;
  int64_t filled = offset;
  while (filled < end) {
    auto after = std::upper_bound(knownBefore_.begin(), knownBefore_.end(), filled,
                                  [](int64_t at, const TKnownRange& range) { return at < range.Offset; });
    if (after == knownBefore_.begin()) return false;
    const TKnownRange& best = knownBefore_[knownReach_[static_cast<size_t>(after - knownBefore_.begin()) - 1]];
    const int64_t bestEnd = best.Offset + static_cast<int64_t>(best.Length);
    if (bestEnd <= filled) return false;
    const int64_t to = std::min(end, bestEnd);
    std::memcpy(buffer + (filled - offset), knownBytes_.data() + best.At + (filled - best.Offset),
                static_cast<size_t>(to - filled));
    filled = to;
  }
  return true;
}

void TDavuZIFileIO::CollectWrite(int64_t offset, const uint8_t* bytes, int64_t length) {
  if (length <= 0) return;
  if (!savepoints_.empty()) NoteUndo(offset, length);
  collectedBytes_ += length;
  const int64_t end = offset + length;
  // The first range that ends at or after `offset`: every range from it that starts at or
  // before `end` touches the new one.
  auto first = collected_.upper_bound(offset);
  if (first != collected_.begin()) {
    auto before = std::prev(first);
    const int64_t beforeEnd = before->first + static_cast<int64_t>(before->second.size());
    if (beforeEnd >= offset) {
      // Inside one range, or growing it at its end: no copy of the range itself.
      if (end <= beforeEnd || first == collected_.end() || first->first > end) {
        std::vector<uint8_t>& range = before->second;
        if (end > beforeEnd) range.resize(static_cast<size_t>(end - before->first));
        std::memcpy(range.data() + (offset - before->first), bytes, static_cast<size_t>(length));
        sizeAfter_ = std::max(sizeAfter_, end);
        return;
      }
      first = before;
    }
  }
  int64_t start = offset, stop = end;
  auto last = first;
  while (last != collected_.end() && last->first <= end) {
    start = std::min(start, last->first);
    stop = std::max(stop, last->first + static_cast<int64_t>(last->second.size()));
    ++last;
  }
  std::vector<uint8_t> merged(static_cast<size_t>(stop - start));
  for (auto it = first; it != last; ++it)
    std::memcpy(merged.data() + (it->first - start), it->second.data(), it->second.size());
  std::memcpy(merged.data() + (offset - start), bytes, static_cast<size_t>(length));
  collected_.erase(first, last);
  collected_.emplace(start, std::move(merged));
  sizeAfter_ = std::max(sizeAfter_, end);
}

void TDavuZIFileIO::ReadCollected(int64_t offset, uint8_t* buffer, int64_t length) {
  if (offset < 0 || length < 0 || offset + length > sizeAfter_)
    DamagedFileError(fileName_, FormatText("%d bytes at offset %d lie beyond the end of the file",
                                           {std::to_string(length), std::to_string(offset)}));
  const int64_t end = offset + length;
  // Bytes below the size before the operation come from the file; above it, every byte was
  // collected, since writes never leave a gap.
  auto it = collected_.upper_bound(offset);
  if (it != collected_.begin()) --it;
  // A read the collected bytes cover whole (an item written earlier in the operation) needs
  // no file read.
  const bool covered = it != collected_.end() && it->first <= offset &&
                       it->first + static_cast<int64_t>(it->second.size()) >= end;
  if (offset < sizeBefore_ && !covered) ReadFileBytes(offset, buffer, std::min(end, sizeBefore_) - offset);
  for (; it != collected_.end() && it->first < end; ++it) {
    const int64_t rangeEnd = it->first + static_cast<int64_t>(it->second.size());
    const int64_t from = std::max(offset, it->first), to = std::min(end, rangeEnd);
    if (from < to)
      std::memcpy(buffer + (from - offset), it->second.data() + (from - it->first), static_cast<size_t>(to - from));
  }
}

void TDavuZIFileIO::CommitOperation(bool sync, const std::function<void()>& verify) {
  if (operationDepth_ == 0) DatabaseError("No write operation is running");
  if (operationDepth_ > 1) {
    if (verify) pendingVerifies_.push_back(verify);
    pendingSync_ = pendingSync_ || sync;
    savepoints_.pop_back();
    --operationDepth_;
    // Notes serve only the savepoints still open.
    if (savepoints_.empty()) {
      undoNotes_.clear();
      undoBytes_.clear();
    }
    return;
  }
  std::map<int64_t, std::vector<uint8_t>> collected = std::move(collected_);
  collected_.clear();
  std::vector<std::function<void()>> verifies = std::move(pendingVerifies_);
  pendingVerifies_.clear();
  if (verify) verifies.push_back(verify);
  sync = sync || pendingSync_;
  const int64_t sizeAfter = sizeAfter_;
  // The before-images read during the operation serve the journal below; then all goes.
  struct TDrop {
    TDavuZIFileIO& fileIO;
    ~TDrop() { fileIO.DropOperation(); }
  } drop{*this};
  operationDepth_ = 0;
  sizeAfter_ = sizeBefore_;
  if (collected.empty()) return;

  TJournalContent& journal = journalScratch_;
  journal.Clear();
  journal.DatabaseId = databaseId_;
  journal.AfterCoversAppend = sync;
  journal.SizeBefore = sizeBefore_;
  journal.SizeAfter = sizeAfter;
  SortKnownBefore();
  // A journal record for the file's bytes at [offset, offset + length), from what was read
  // during the operation where it can.
  auto addBefore = [&](int64_t offset, int64_t length) {
    uint8_t* before = journal.AddRecord(offset, length);
    if (!KnownBefore(offset, before, length)) ReadExact(*file_, offset, before, length, fileName_);
    return before;
  };
  // What goes to the file: the collected ranges, those close together inside the old size
  // joined into one span with the file's bytes between them (one read for all their
  // before-images and one write instead of a write each: items of one chunk, say).
  std::map<int64_t, std::vector<uint8_t>> writes;
  auto rangeEnd = [](const auto& range) { return range.first + static_cast<int64_t>(range.second.size()); };
  for (auto it = collected.begin(); it != collected.end();) {
    auto last = it;
    int joined = 1;
    for (auto next = std::next(it); next != collected.end() && rangeEnd(*next) <= sizeBefore_ &&
                                    next->first - rangeEnd(*last) <= kJoinedGap;
         ++next, ++joined)
      last = next;
    // The span's read pays for itself from three ranges on; two are written as they are.
    if (joined < kJoinedRanges || rangeEnd(*last) > sizeBefore_) {
      last = it;
      const int64_t overwritten = std::min(rangeEnd(*it), sizeBefore_) - it->first;
      if (overwritten > 0) addBefore(it->first, overwritten);
      writes.emplace(it->first, std::move(it->second));
    } else {
      const int64_t start = it->first, length = rangeEnd(*last) - start;
      const uint8_t* before = addBefore(start, length);
      std::vector<uint8_t> span(before, before + length);
      for (auto range = it; range != std::next(last); ++range)
        std::memcpy(span.data() + (range->first - start), range->second.data(), range->second.size());
      writes.emplace(start, std::move(span));
    }
    it = std::next(last);
  }
  // What the file will hold, from the bytes to be written themselves.
  AfterCrc(journal, [&](int64_t offset, uint8_t* buffer, int64_t length) {
    auto it = std::prev(writes.upper_bound(offset));
    std::memcpy(buffer, it->second.data() + (offset - it->first), static_cast<size_t>(length));
    return true;
  }, journal.AfterCrc);

  // A stream dies with the process: its journal only needs to live in memory.
  if (journal_) journal_->Write(journal, sync);
  CountWrite();
  try {
    for (const auto& [offset, bytes] : writes)
      file_->WriteAt(offset, bytes.data(), static_cast<int64_t>(bytes.size()));
    for (const auto& check : verifies) check();
    if (sync && mediumType_ == mtDisk) file_->Sync();
  } catch (...) {
    CountWrite();
    try {
      RollBack(*file_, journal, sync && mediumType_ == mtDisk);
      if (journal_) journal_->Invalidate(sync);
    } catch (...) {
      // The journal stays hot; the next Lock, here or in another process, rolls it back.
    }
    knownFileSize_ = 0;
    throw;
  }
  knownFileSize_ = std::max(knownFileSize_, sizeAfter);
  try {
    if (journal_) journal_->Invalidate(false);
  } catch (...) {
    // The operation is in the file; a journal whose after-image matches is only dropped.
  }
}

// ---- Passwords -------------------------------------------------------------------------------

bool TDavuZIFileIO::CheckPassword(const std::string& password) {
  if (!IsOpen()) return false;
  if (!dpHeader_.Encrypt) return true;
  if (HashOfString<THash_SHA>(password) != dpHeader_.PasswordDigest) return false;
  std::lock_guard guard(managerLock_);
  encryptMgr_->InitKey(password);
  return true;
}

// ---- Tables ----------------------------------------------------------------------------------

namespace {

std::string ReadTableName(TDavuZIFileIO& fileIO, int tableIdx) {
  uint8_t name[kNameSize];
  fileIO.ReadBuffer(fileIO.TableHeaderOffset(tableIdx) + kTableHeaderName, name, kNameSize);
  auto text = GetFixedText(name, kNameSize);
  if (!text) DamagedFileError(fileIO.FileName(), "table name is not terminated");
  return *text;
}

}  // namespace

void TDavuZIFileIO::GetTableNames(std::vector<std::string>& names) {
  RequireOpen();
  names.clear();
  for (int i = 0; i < directory_.TableCount; ++i) names.push_back(ReadTableName(*this, i));
}

int TDavuZIFileIO::TableIndexOf(std::string_view tableName) {
  RequireOpen();
  const std::string wanted = CutName(tableName);
  for (int i = 0; i < directory_.TableCount; ++i)
    if (SameName(ReadTableName(*this, i), wanted)) return i;
  return -1;
}

bool TDavuZIFileIO::CreateDatabase(const std::string& fileName, bool compressBlob, uint8_t compressLevel,
                                   const std::string& compressAlgoName, bool encrypt,
                                   const std::string& encryptAlgoName, const std::string& password,
                                   bool crc32) {
  uint8_t signature[kSignatureSize];
  EncodeSignature(signature);

  // An algorithm nothing can load would make a file nothing can open.
  if (compressBlob) {
    TCompressMgr probe(nullptr);
    probe.SetAlgoName(compressAlgoName);
  }
  std::vector<uint8_t> keyCheck(kKeyCheckSize, 0);
  if (encrypt) {
    TEncryptMgr keyMgr(nullptr);
    keyMgr.SetAlgoName(encryptAlgoName);
    keyMgr.SetMode(0);
    keyMgr.InitKey(password);
    keyMgr.EncryptBuffer(keyCheck.data(), keyCheck.data(), kKeyCheckEncryptedSize);
  }

  TDPHeader dpHeader;
  dpHeader.CompressBlob = compressBlob;
  dpHeader.CompressLevel = compressLevel;
  dpHeader.CompressAlgoName = compressAlgoName;
  dpHeader.Encrypt = encrypt;
  dpHeader.EncryptMode = 0;
  dpHeader.EncryptAlgoName = encryptAlgoName;
  dpHeader.CRC32 = crc32;
  dpHeader.PasswordDigest = HashOfString<THash_SHA>(password);
  uint8_t dpBlock[kDPHeaderSize];
  EncodeDPHeader(dpHeader, dpBlock);

  uint8_t dirBlock[kDirectorySize];
  EncodeDirectory(TTableDirectory{}, dirBlock);

  try {
    std::unique_ptr<TDavuZIFile> file =
        mediumType_ == mtDisk ? env_->CreateFile(fileName) : env_->OpenMemoryFile(fileName);
    if (!file) return false;
    // A stream may hold older content: the new database starts at its first byte.
    CountWrite();
    if (mediumType_ == mtMemory) file->Truncate(0);
    file->WriteAt(kSignatureOffset, signature, kSignatureSize);
    file->WriteAt(kKeyCheckOffset, keyCheck.data(), kKeyCheckSize);
    file->WriteAt(kDPHeaderOffset, dpBlock, kDPHeaderSize);
    file->WriteAt(kDirectoryOffset, dirBlock, kDirectorySize);
    CountWrite();
    // A new database is on the device before anyone is told it exists.
    if (mediumType_ == mtDisk) file->Sync();
  } catch (const EDatabaseError&) {
    return false;
  }
  return true;
}

bool TDavuZIFileIO::CreateTable(const std::string& tableName, const std::vector<TFieldItem>& fields) {
  RequireOpen();
  // Names are cut before any check, so what is checked is what gets stored.
  const std::string name = CutName(tableName);
  if (!IsValidName(name)) DatabaseErrorFmt("Invalid table name '%s'", {tableName});

  // The table and its automatic index are one operation under one lock: a failure or a
  // crash anywhere leaves no table without its primary index.
  TFileLockGuard fileLock(*this);
  TWriteOperation operation(*this);
  try {
    if (fields.size() > static_cast<size_t>(kMaxFieldCount)) DatabaseError("Too many fields");
    if (fields.empty()) DatabaseError("Field name expected");
    std::vector<std::string> fieldNames;
    for (const TFieldItem& item : fields) {
      std::string fieldName = CutName(item.FieldName);
      if (!IsCreatableType(item.FieldType))
        DatabaseErrorFmt("Field '%s' is of an unsupported type", {item.FieldName});
      if (!IsValidName(fieldName)) DatabaseErrorFmt("Invalid field name '%s'", {item.FieldName});
      if ((IsBlobType(item.FieldType) && item.DataSize != 0) ||
          (IsStringType(item.FieldType) && (item.DataSize < 1 || item.DataSize > kMaxStringSize)))
        DatabaseError("Invalid field size");
      fieldNames.push_back(std::move(fieldName));
    }
    if (int dup = FirstDuplicate(fieldNames); dup >= 0)
      DatabaseErrorFmt("Duplicate field name '%s'", {fields[dup].FieldName});
    std::string autoIncField;
    int autoIncCount = 0;
    for (const TFieldItem& item : fields) {
      if (item.FieldType != ftAutoInc) continue;
      if (++autoIncCount > 1) DatabaseError("Duplicate AutoInc field");
      autoIncField = CutName(item.FieldName);
    }

    ReadDirectory();
    VerifyWriteGround(*this);
    if (directory_.TableCount >= kMaxTableCount) DatabaseError("Too many tables");
    for (int i = 0; i < directory_.TableCount; ++i)
      if (SameName(ReadTableName(*this, i), name)) DatabaseErrorFmt("Duplicate table name '%s'", {tableName});

    TTableHeader header;
    header.TableName = name;
    for (size_t i = 0; i < fields.size(); ++i) {
      const TFieldItem& item = fields[i];
      header.Fields.push_back({fieldNames[i], static_cast<uint8_t>(item.FieldType),
                               IsStringType(item.FieldType) ? item.DataSize : 0, item.DPMode});
    }
    std::vector<uint8_t> block(kTableHeaderSize);
    EncodeTableHeader(header, block.data());

    const int32_t headerOffset = AppendBuffer(block.data(), kTableHeaderSize);
    TTableDirectory updated = directory_;
    updated.TableHeaderOffsets[updated.TableCount++] = headerOffset;
    uint8_t dirBlock[kDirectorySize];
    EncodeDirectory(updated, dirBlock);
    WriteBuffer(kDirectoryOffset, dirBlock, kDirectorySize);
    directory_ = updated;

    if (!autoIncField.empty() && !CreateIndex(name, autoIncField, {tiPrimary}, {autoIncField})) {
      operation.Abandon();
      ReadDirectory();
      return false;
    }
    operation.Commit(FlushOnWrite());
  } catch (...) {
    AbandonDirectoryChange(operation);
    throw;
  }
  return true;
}

bool TDavuZIFileIO::CreateIndex(const std::string& tableName, const std::string& indexName,
                                TTDIndexOptions options, const std::vector<std::string>& fieldNames) {
  RequireOpen();
  const std::string table = CutName(tableName);
  const std::string name = CutName(indexName);
  if (!IsValidName(table)) DatabaseErrorFmt("Invalid table name '%s'", {tableName});
  if (!IsValidName(name)) DatabaseErrorFmt("Invalid index name '%s'", {indexName});

  TFileLockGuard fileLock(*this);
  TWriteOperation operation(*this);
  ReadDirectory();
  VerifyWriteGround(*this);
  int tableIdx = TableIndexOf(table);
  if (tableIdx < 0) DatabaseErrorFmt("Table '%s' not found", {tableName});
  TTableHeader header = ReadTableHeader(tableIdx);

  if (header.Indexes.size() >= static_cast<size_t>(kMaxIndexCount)) DatabaseError("Too many indexes");
  if (header.IndexIndexOf(name) >= 0) DatabaseErrorFmt("Duplicate index name '%s'", {indexName});
  if (options.Contains(tiPrimary))
    for (const TIndexDescriptor& index : header.Indexes)
      if (index.Options.Contains(tiPrimary)) DatabaseError("Duplicate primary index");
  if (header.RecordTotal > 0) DatabaseError("Fail to create index");

  if (fieldNames.empty()) DatabaseError("Field name expected");
  std::vector<std::string> keyNames;
  for (const std::string& fieldName : fieldNames) keyNames.push_back(CutName(fieldName));
  if (int dup = FirstDuplicate(keyNames); dup >= 0)
    DatabaseErrorFmt("Duplicate field name '%s'", {fieldNames[dup]});
  TIndexDescriptor index;
  for (size_t i = 0; i < keyNames.size(); ++i) {
    int fieldNo = header.FieldIndexOf(keyNames[i]);
    if (fieldNo < 0) DatabaseErrorFmt("Field '%s' not found", {fieldNames[i]});
    if (index.KeyFields.size() < static_cast<size_t>(kMaxIndexFields)) index.KeyFields.push_back(fieldNo);
  }

  int64_t fileSize = FileSize();
  if (fileSize > kMaxFileSize)
    DatabaseErrorFmt("Database file '%s' cannot grow past 2147483647 bytes", {fileName_});
  index.Name = name;
  index.Options = options;
  // Where the first index chunk will go; the first insert sets it again.
  index.LinkTabOffset = static_cast<int32_t>(fileSize);
  index.Head = 0;
  header.Indexes.push_back(std::move(index));
  WriteTableHeader(tableIdx, header);
  operation.Commit(FlushOnWrite());
  return true;
}

bool TDavuZIFileIO::DeleteTable(const std::string& tableName) {
  RequireOpen();
  const std::string name = CutName(tableName);
  if (!IsValidName(name)) DatabaseErrorFmt("Invalid table name '%s'", {tableName});
  TFileLockGuard fileLock(*this);
  TWriteOperation operation(*this);
  try {
    ReadDirectory();
    int tableIdx = TableIndexOf(name);
    if (tableIdx < 0) DatabaseErrorFmt("Table '%s' not found", {tableName});
    RemoveDirectoryEntry(TableHeaderOffset(tableIdx));
    operation.Commit(FlushOnWrite());
  } catch (...) {
    AbandonDirectoryChange(operation);
    throw;
  }
  return true;
}

void TDavuZIFileIO::AbandonDirectoryChange(TWriteOperation& operation) noexcept {
  operation.Abandon();
  // Memory follows the file again, which holds nothing of the change.
  try {
    ReadDirectory();
  } catch (...) {
  }
}

void TDavuZIFileIO::RemoveDirectoryEntry(int32_t headerOffset) {
  ReadDirectory();
  TTableDirectory updated = directory_;
  auto begin = updated.TableHeaderOffsets.begin();
  auto end = begin + updated.TableCount;
  auto found = std::find(begin, end, headerOffset);
  if (found == end) return;
  std::copy(found + 1, end, found);
  *(end - 1) = 0;
  --updated.TableCount;
  uint8_t dirBlock[kDirectorySize];
  EncodeDirectory(updated, dirBlock);
  WriteBuffer(kDirectoryOffset, dirBlock, kDirectorySize);
  directory_ = updated;
}

// ---- Header and directory ------------------------------------------------------------------

int32_t TDavuZIFileIO::TableHeaderOffset(int tableIdx) const {
  RequireOpen();
  if (tableIdx < 0 || tableIdx >= directory_.TableCount)
    DatabaseErrorFmt("Table number %d is outside the directory", {std::to_string(tableIdx)});
  return directory_.TableHeaderOffsets[tableIdx];
}

TTableHeader TDavuZIFileIO::ReadTableHeader(int tableIdx) {
  std::vector<uint8_t> block(kTableHeaderSize);
  ReadBuffer(TableHeaderOffset(tableIdx), block.data(), kTableHeaderSize);
  return DecodeTableHeader(block.data(), FileSize(), fileName_);
}

void TDavuZIFileIO::WriteTableHeader(int tableIdx, const TTableHeader& header) {
  std::vector<uint8_t> block(kTableHeaderSize);
  EncodeTableHeader(header, block.data());
  WriteBuffer(TableHeaderOffset(tableIdx), block.data(), kTableHeaderSize);
}

void TDavuZIFileIO::ReadDirectory() {
  uint8_t block[kDirectorySize];
  ReadBuffer(kDirectoryOffset, block, kDirectorySize);
  directory_ = DecodeDirectory(block, FileSize(), fileName_);
}

void TDavuZIFileIO::WriteDirectory() {
  uint8_t block[kDirectorySize];
  EncodeDirectory(directory_, block);
  WriteBuffer(kDirectoryOffset, block, kDirectorySize);
}

// ---- Read/write primitives -----------------------------------------------------------------

int64_t TDavuZIFileIO::FileSize() {
  RequireOpen();
  if (operationDepth_ > 0) return sizeAfter_;
  const int64_t size = file_->Size();
  knownFileSize_ = std::max(knownFileSize_, size);
  return size;
}

bool TDavuZIFileIO::WithinFile(int64_t end) {
  RequireOpen();
  if (operationDepth_ > 0) return end <= sizeAfter_;
  return end <= knownFileSize_ || end <= FileSize();
}

void TDavuZIFileIO::ReadBuffer(int64_t offset, void* buffer, int64_t length) {
  RequireOpen();
  if (!collected_.empty()) return ReadCollected(offset, static_cast<uint8_t*>(buffer), length);
  ReadFileBytes(offset, static_cast<uint8_t*>(buffer), length);
}

int64_t TDavuZIFileIO::ReadUpTo(int64_t offset, void* buffer, int64_t length) {
  RequireOpen();
  if (offset < 0 || length < 0) return 0;
  // Inside an operation the collected writes are what the file holds.
  if (!collected_.empty()) {
    const int64_t available = std::max<int64_t>(0, std::min(length, sizeAfter_ - offset));
    ReadCollected(offset, static_cast<uint8_t*>(buffer), available);
    return available;
  }
  return file_->ReadAt(offset, buffer, length);
}

uint64_t TDavuZIFileIO::WriteSequence() { return writeSequence.load(); }

void TDavuZIFileIO::CheckWritable(int64_t offset, int64_t length) {
  RequireOpen();
  if (readOnly_) DatabaseErrorFmt("Database file '%s' is read-only", {fileName_});
  if (offset < 0 || length < 0)
    DatabaseErrorFmt("Invalid write position in database file '%s'", {fileName_});
  // Offsets are signed 32-bit: a byte at or past 2^31 could never be addressed again.
  if (offset + length > kMaxFileSize)
    DatabaseErrorFmt("Database file '%s' cannot grow past 2147483647 bytes", {fileName_});
  // Collected writes must leave no gap: the bytes above the old size all come from them.
  if (operationDepth_ > 0 && offset > sizeAfter_)
    DatabaseErrorFmt("Invalid write position in database file '%s'", {fileName_});
}

void TDavuZIFileIO::WriteBuffer(int64_t offset, const void* buffer, int64_t length) {
  CheckWritable(offset, length);
  CountWrite();
  if (operationDepth_ > 0)
    CollectWrite(offset, static_cast<const uint8_t*>(buffer), length);
  else
    file_->WriteAt(offset, buffer, length);
  CountWrite();
}

bool TDavuZIFileIO::OverlapsCollected(int64_t offset, int64_t length) const {
  auto it = collected_.lower_bound(offset + length);
  if (it == collected_.begin()) return false;
  --it;
  return it->first + static_cast<int64_t>(it->second.size()) > offset;
}

// Bytes a caller read through what the operation collected are not the file's: their
// before-image is read from the file at commit instead.
void TDavuZIFileIO::KnowBefore(int64_t offset, const void* bytes, int64_t length) {
  if (operationDepth_ > 0 && !OverlapsCollected(offset, length))
    KeepBefore(offset, static_cast<const uint8_t*>(bytes), length);
}

void TDavuZIFileIO::WriteOverUnused(int64_t offset, const void* buffer, int64_t length) {
  if (operationDepth_ > 0 && !OverlapsCollected(offset, length)) KeepBefore(offset, nullptr, length);
  WriteBuffer(offset, buffer, length);
}

int32_t TDavuZIFileIO::AppendBuffer(const void* buffer, int64_t length) {
  int64_t offset = FileSize();
  WriteBuffer(offset, buffer, length);
  return static_cast<int32_t>(offset);
}

// ---- Data processing -----------------------------------------------------------------------

void TDavuZIFileIO::EncodeDataStream(TStream* source, TStream* dest, bool compress, bool encrypt) {
  std::lock_guard guard(managerLock_);
  source->SetPosition(0);
  if (dest != source) dest->Clear();
  if (compress)
    compressMgr_->EncodeStream(source, dest, source->Size());
  else if (dest != source)
    dest->CopyFrom(*source, 0);
  if (encrypt) {
    dest->SetPosition(0);
    encryptMgr_->EncodeStream(dest, dest, dest->Size());
  }
}

void TDavuZIFileIO::DecodeDataStream(TStream* source, TStream* dest, bool compress, bool encrypt) {
  std::lock_guard guard(managerLock_);
  source->SetPosition(0);
  if (dest != source) dest->Clear();
  if (encrypt) {
    encryptMgr_->DecodeStream(source, dest, source->Size());
  } else if (compress) {
    // Straight from the source: no plain copy to decompress in place.
    compressMgr_->DecodeStream(source, dest, source->Size());
    return;
  } else if (dest != source) {
    dest->CopyFrom(*source, 0);
  }
  if (compress) {
    dest->SetPosition(0);
    compressMgr_->DecodeStream(dest, dest, dest->Size());
  }
}

void TDavuZIFileIO::EncodeDataBuffer(const void* source, void* dest, bool encrypt, int64_t length) {
  // Only the cipher needs the managers' lock; a plain copy is taken per field and record.
  if (encrypt) {
    std::lock_guard guard(managerLock_);
    encryptMgr_->EncryptBuffer(source, dest, length);
  } else if (source != dest && length > 0) {
    std::memmove(dest, source, static_cast<size_t>(length));
  }
}

void TDavuZIFileIO::DecodeDataBuffer(const void* source, void* dest, bool encrypt, int64_t length) {
  if (encrypt) {
    std::lock_guard guard(managerLock_);
    encryptMgr_->DecryptBuffer(source, dest, length);
  } else if (source != dest && length > 0) {
    std::memmove(dest, source, static_cast<size_t>(length));
  }
}

void TDavuZIFileIO::DataProcessProgress(TProgressKind kind, int percent) {
  if (owner_ != nullptr) owner_->DataProcessProgress(kind, percent);
}

}  // namespace davuzi
