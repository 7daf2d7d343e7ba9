// The storage engine's one door to the operating system: disk files with positioned reads
// and writes, the byte-range file lock, exclusive or shared opening, flushing, sleeping;
// and the in-memory medium over streams the caller registered. Tests wrap TEnv to
// inject faults or count lock attempts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/process/Stream.h"

namespace davuzi {

// One open database medium: a disk file or a registered stream.
class TDavuZIFile {
 public:
  virtual ~TDavuZIFile() = default;

  // Bytes in the medium. Raises EDatabaseError when the size cannot be read.
  virtual int64_t Size() = 0;
  // Reads up to `length` bytes at `offset` and returns how many were read (fewer only at
  // the end of the medium). Raises EDatabaseError on an I/O error.
  virtual int64_t ReadAt(int64_t offset, void* buffer, int64_t length) = 0;
  // Writes all `length` bytes at `offset`, growing the medium as needed.
  // Raises EDatabaseError when not everything could be written.
  virtual void WriteAt(int64_t offset, const void* buffer, int64_t length) = 0;
  // Cuts or grows the medium to `size` bytes. Raises EDatabaseError on failure.
  virtual void Truncate(int64_t size) = 0;
  // Asks the system to put written data on the device; nothing for a stream.
  // Raises EDatabaseError on failure.
  virtual void Sync() = 0;
  // One attempt at the file lock (1 byte at offset 1). Returns true when it is taken and
  // false when another open of the file holds it. Raises EDatabaseError for any other
  // failure. A read-only medium takes a read lock, which still excludes every writer.
  // Streams always succeed: they are not shared between processes.
  virtual bool TryLock() = 0;
  // Releases the file lock; nothing when it is not held.
  virtual void Unlock() = 0;
  // True when the medium was opened for reading only.
  virtual bool IsReadOnly() const = 0;
};

class TEnv {
 public:
  virtual ~TEnv() = default;

  // The process-wide environment over the real file system. Never null.
  static TEnv* Default();

  virtual bool FileExists(const std::string& fileName);
  // Opens an existing disk file: read-write, or read-only when `readOnly` is set or this
  // user cannot open it for writing (permissions, read-only mount). `exclusive` refuses
  // when any other open of the file exists and keeps later opens out; a shared open only
  // refuses an exclusively held file. Returns null when the file cannot be opened.
  virtual std::unique_ptr<TDavuZIFile> OpenFile(const std::string& fileName, bool exclusive, bool readOnly);
  // Creates the file, or cuts an existing one to 0 bytes, for exclusive read-write use.
  // Returns null when that is impossible, also when another open of the file exists.
  virtual std::unique_ptr<TDavuZIFile> CreateFile(const std::string& fileName);
  // Opens the stream registered under `name`. Raises "Invalid database name '%s'" unless the
  // name is a colon followed only by hexadecimal digits, and EDatabaseError when no stream
  // is registered under it; either way nothing is touched.
  virtual std::unique_ptr<TDavuZIFile> OpenMemoryFile(const std::string& name);
  // Opens a file kept beside a database (its journal) for reading and writing, without
  // share locks; read-only when this user cannot write it. With `create` a missing file is
  // made, and its directory synced so the new name survives a power loss. Returns null when
  // the file is missing (without `create`) or cannot be opened.
  virtual std::unique_ptr<TDavuZIFile> OpenSideFile(const std::string& fileName, bool create);
  virtual void SleepForMilliseconds(int milliseconds);
};

// Registers a caller's stream as an in-memory database medium and returns its name: a colon
// and upper-case hexadecimal digits. Registering the same stream again returns the same name.
// The engine neither creates nor frees the stream; it must outlive every use of the name.
std::string RegisterMemoryStream(TStream* stream);
// Forgets the stream; later opens of its name fail. Nothing when it is not registered.
void UnregisterMemoryStream(TStream* stream);

}  // namespace davuzi
