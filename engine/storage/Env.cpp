#include "engine/storage/Env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "engine/process/DatabaseError.h"

namespace davuzi {

namespace {

// The file lock: 1 byte at offset 1.
constexpr off_t kFileLockOffset = 1;
// Exclusive and shared opening are emulated with a lock on a byte the format can never
// address (offsets are signed 32-bit), so it never meets the file lock or real data.
constexpr off_t kShareLockOffset = off_t{1} << 31;

std::string SystemMessage(int error) { return std::strerror(error); }

// An open-file-description lock: it belongs to this descriptor's open file, so two opens
// in one process exclude each other and closing another descriptor does not drop it.
// Returns 0, or the errno of the failed attempt.
int SetOfdLock(int fd, short type, off_t offset) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Non-blocking, so a FIFO put in a database's place cannot hang the open; anything but a
// regular file is then refused.
constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK;

bool IsRegularFile(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool LockHeldElsewhere(int error) { return error == EAGAIN || error == EACCES; }

class TPosixFile : public TDavuZIFile {
 public:
  TPosixFile(int fd, std::string fileName, bool readOnly)
      : fd_(fd), fileName_(std::move(fileName)), readOnly_(readOnly) {}
  ~TPosixFile() override { close(fd_); }
  TPosixFile(const TPosixFile&) = delete;
  TPosixFile& operator=(const TPosixFile&) = delete;

  int64_t Size() override {
    struct stat info {};
    if (fstat(fd_, &info) != 0) Fail("Cannot read the size of file '%s': %s", errno);
    return info.st_size;
  }

  int64_t ReadAt(int64_t offset, void* buffer, int64_t length) override {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < length) {
      ssize_t got = pread(fd_, out + done, static_cast<size_t>(length - done), offset + done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Fail("Cannot read file '%s': %s", errno);
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  void WriteAt(int64_t offset, const void* buffer, int64_t length) override {
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < length) {
      ssize_t put = pwrite(fd_, in + done, static_cast<size_t>(length - done), offset + done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) Fail("Cannot write file '%s': %s", errno);
      if (put == 0) Fail("Cannot write file '%s': %s", ENOSPC);
      done += put;
    }
  }

  void Truncate(int64_t size) override {
    if (ftruncate(fd_, size) != 0) Fail("Cannot set the size of file '%s': %s", errno);
  }

  void Sync() override {
    if (fdatasync(fd_) != 0) Fail("Cannot flush file '%s': %s", errno);
  }

  bool TryLock() override {
    int error = SetOfdLock(fd_, readOnly_ ? F_RDLCK : F_WRLCK, kFileLockOffset);
    if (error == 0) return true;
    if (LockHeldElsewhere(error)) return false;
    Fail("Cannot lock file '%s': %s", error);
  }

  void Unlock() override { SetOfdLock(fd_, F_UNLCK, kFileLockOffset); }

  bool IsReadOnly() const override { return readOnly_; }

  // Takes the share lock that stands for the open mode; false when it conflicts.
  bool TakeShareLock(bool exclusive) {
    if (!exclusive) return SetOfdLock(fd_, F_RDLCK, kShareLockOffset) == 0;
    if (!readOnly_) return SetOfdLock(fd_, F_WRLCK, kShareLockOffset) == 0;
    // A read-only descriptor cannot take a write lock: refuse when any other open holds
    // the byte, then take a read lock, which keeps exclusive opens (all writers) out.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kShareLockOffset;
    probe.l_len = 1;
    if (fcntl(fd_, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK) return false;
    return SetOfdLock(fd_, F_RDLCK, kShareLockOffset) == 0;
  }

 private:
  [[noreturn]] void Fail(const char* pattern, int error) const {
    DatabaseErrorFmt(pattern, {fileName_, SystemMessage(error)});
  }

  int fd_;
  std::string fileName_;
  bool readOnly_;
};

// ---- In-memory medium ----------------------------------------------------------------------

class TStreamFile : public TDavuZIFile {
 public:
  explicit TStreamFile(TStream* stream) : stream_(stream) {}

  int64_t Size() override { return stream_->Size(); }
  int64_t ReadAt(int64_t offset, void* buffer, int64_t length) override {
    if (offset >= stream_->Size()) return 0;
    stream_->SetPosition(offset);
    return stream_->Read(buffer, length);
  }
  void WriteAt(int64_t offset, const void* buffer, int64_t length) override {
    stream_->SetPosition(offset);
    if (stream_->Write(buffer, length) != length) DatabaseError("Cannot write the memory database stream");
  }
  void Truncate(int64_t size) override { stream_->SetSize(size); }
  void Sync() override {}
  bool TryLock() override { return true; }
  void Unlock() override {}
  bool IsReadOnly() const override { return false; }

 private:
  TStream* stream_;
};

struct TStreamRegistry {
  std::mutex mutex;
  std::map<uint64_t, TStream*> streams;
  uint64_t lastId = 0;
};

TStreamRegistry& StreamRegistry() {
  static TStreamRegistry registry;
  return registry;
}

std::string MemoryName(uint64_t id) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[id & 15]);
    id >>= 4;
  } while (id != 0);
  return ":" + digits;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TEnv* TEnv::Default() {
  static TEnv env;
  return &env;
}

bool TEnv::FileExists(const std::string& fileName) {
  struct stat info {};
  return stat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::unique_ptr<TDavuZIFile> TEnv::OpenFile(const std::string& fileName, bool exclusive, bool readOnly) {
  int fd = -1;
  if (!readOnly) {
    fd = open(fileName.c_str(), kOpenFlags | O_RDWR);
    // Cannot be opened for writing by this user: the stand-in for the read-only attribute.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) readOnly = true;
  }
  if (readOnly) fd = open(fileName.c_str(), kOpenFlags | O_RDONLY);
  if (fd < 0) return nullptr;
  auto file = std::make_unique<TPosixFile>(fd, fileName, readOnly);
  if (!IsRegularFile(fd) || !file->TakeShareLock(exclusive)) return nullptr;
  return file;
}

std::unique_ptr<TDavuZIFile> TEnv::CreateFile(const std::string& fileName) {
  int fd = open(fileName.c_str(), kOpenFlags | O_RDWR | O_CREAT, 0666);
  if (fd < 0) return nullptr;
  auto file = std::make_unique<TPosixFile>(fd, fileName, false);
  if (!IsRegularFile(fd)) return nullptr;
  // Replacing a database another connection has open would pull it from under that
  // connection: like an exclusive create, refuse while any other open exists.
  if (!file->TakeShareLock(true)) return nullptr;
  try {
    file->Truncate(0);
  } catch (const EDatabaseError&) {
    return nullptr;
  }
  return file;
}

std::unique_ptr<TDavuZIFile> TEnv::OpenSideFile(const std::string& fileName, bool create) {
  bool readOnly = false;
  int fd = open(fileName.c_str(), kOpenFlags | O_RDWR);
  if (fd < 0 && errno == ENOENT && create) {
    fd = open(fileName.c_str(), kOpenFlags | O_RDWR | O_CREAT, 0666);
    if (fd >= 0) {
      const size_t slash = fileName.rfind('/');
      const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : fileName.substr(0, slash);
      const int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
      }
    }
  } else if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    readOnly = true;
    fd = open(fileName.c_str(), kOpenFlags | O_RDONLY);
  }
  if (fd < 0) return nullptr;
  auto file = std::make_unique<TPosixFile>(fd, fileName, readOnly);
  if (!IsRegularFile(fd)) return nullptr;
  return file;
}

std::unique_ptr<TDavuZIFile> TEnv::OpenMemoryFile(const std::string& name) {
  bool wellFormed = !name.empty() && name[0] == ':';
  for (size_t i = 1; wellFormed && i < name.size(); ++i) wellFormed = HexValue(name[i]) >= 0;
  if (!wellFormed) DatabaseErrorFmt("Invalid database name '%s'", {name});

  // Leading zeros aside, more than 16 digits cannot be an id that was handed out.
  size_t first = name.find_first_not_of('0', 1);
  uint64_t id = 0;
  bool fits = first == std::string::npos || name.size() - first <= 16;
  if (fits && first != std::string::npos)
    for (size_t i = first; i < name.size(); ++i) id = id << 4 | static_cast<uint64_t>(HexValue(name[i]));

  TStreamRegistry& registry = StreamRegistry();
  std::lock_guard guard(registry.mutex);
  auto found = fits ? registry.streams.find(id) : registry.streams.end();
  if (found == registry.streams.end())
    DatabaseErrorFmt("No memory stream is registered under the database name '%s'", {name});
  return std::make_unique<TStreamFile>(found->second);
}

void TEnv::SleepForMilliseconds(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::string RegisterMemoryStream(TStream* stream) {
  TStreamRegistry& registry = StreamRegistry();
  std::lock_guard guard(registry.mutex);
  for (const auto& [id, registered] : registry.streams)
    if (registered == stream) return MemoryName(id);
  uint64_t id = ++registry.lastId;
  registry.streams.emplace(id, stream);
  return MemoryName(id);
}

void UnregisterMemoryStream(TStream* stream) {
  TStreamRegistry& registry = StreamRegistry();
  std::lock_guard guard(registry.mutex);
  for (auto it = registry.streams.begin(); it != registry.streams.end(); ++it) {
    if (it->second == stream) {
      registry.streams.erase(it);
      return;
    }
  }
}

}  // namespace davuzi
