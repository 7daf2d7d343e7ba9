// flock-based single-instance guard.
#include "app/platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QFileInfo>

namespace folivo {
namespace {

// The name of the original program's mutex ("a string that stands for the program").
const char* const kMutexName = "\u80FD\u4EE3\u8868\u7A0B\u5E8F\u7279\u70B9\u7684\u5B57\u7B26\u4E32";

}  // namespace

QString TSingleInstance::LockDirectory() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir()) return QString::fromLocal8Bit(runtime);
  return QStringLiteral("/tmp");
}

QString TSingleInstance::LockFileName(const QString& directory) {
  QString name = QString::fromUtf8(kMutexName);
  if (QDir(directory) == QDir(QStringLiteral("/tmp"))) name += QStringLiteral("-%1").arg(getuid());
  return QDir(directory).filePath(name + QStringLiteral(".lock"));
}

TSingleInstance::~TSingleInstance() {
  if (fd_ >= 0) close(fd_);
}

bool TSingleInstance::Acquire(const QString& lockFileName) {
  if (fd_ >= 0) return true;
  const QByteArray path = QFile::encodeName(lockFileName);
  // No symlink is followed: in a shared /tmp another user could point one elsewhere.
  const int fd = open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return true;
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const bool heldElsewhere = errno == EWOULDBLOCK;
    close(fd);
    return !heldElsewhere;
  }
  fd_ = fd;
  return true;
}

}  // namespace folivo
