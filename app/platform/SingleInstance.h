// The single-instance guard of the program: an exclusive flock on a per-user lock file named
// after the program's mutex name. The lock belongs to the open file, so it dies with the
// process however that ends, and a crashed instance never keeps the next one out.
#pragma once

#include <QString>

namespace folivo {

class TSingleInstance {
 public:
  // The directory of per-user lock files: $XDG_RUNTIME_DIR, else /tmp.
  static QString LockDirectory();
  // The guard's file in `directory`: the mutex name plus ".lock" (in /tmp also the user id,
  // as that directory is shared by every user).
  static QString LockFileName(const QString& directory);

  TSingleInstance() = default;
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // True when this process now holds the lock; false when another process holds it. A lock
  // file that cannot be opened at all (no such directory, a foreign file in the way) does not
  // keep the program from starting: true, without a lock.
  bool Acquire(const QString& lockFileName);
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace folivo
