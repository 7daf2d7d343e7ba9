// What the file I/O object needs from the database connection that owns it: the lock
// settings of its session, the flush setting, and the four progress events. The connection
// implements this; the file I/O object works without an owner on the defaults below.
#pragma once

#include "engine/process/DataProcessAlgo.h"

namespace davuzi {

class IFileIOOwner : public IDataProcessOwner {
 public:
  // Failed lock attempts allowed before "Wait for unlock time out"; 0 = wait without limit.
  virtual int LockRetryCount() const = 0;
  // Milliseconds to wait after a failed lock attempt.
  virtual int LockWaitTime() const = 0;
  // True when table writes end with a flush of the file.
  virtual bool FlushOnWrite() const = 0;
  // Inherited DataProcessProgress(kind, percent): raises OnCompressProgress,
  // OnUncompressProgress, OnEncryptProgress or OnDecryptProgress, when assigned.
};

// What an owner-less file I/O object uses.
constexpr int kDefaultLockRetryCount = 20;
constexpr int kDefaultLockWaitTime = 100;

}  // namespace davuzi
