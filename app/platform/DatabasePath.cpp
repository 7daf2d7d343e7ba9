// The database path computation.
#include "app/platform/DatabasePath.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/data/Schema.h"

namespace folivo {
namespace {

// Both overrides start empty, which means the real directories are used; SetDatabaseDirectories
// replaces them for every later call of GetDatabaseFileName.
QString programDirectoryOverride;
QString dataDirectoryOverride;

// Writable only when the path exists as a directory and access() grants this process write
// permission; a missing path gives false.
bool DirectoryWritable(const QString& directory) {
  const QFileInfo info(directory);
  return info.isDir() && access(QFile::encodeName(directory).constData(), W_OK) == 0;
}

}  // namespace

void SetDatabaseDirectories(const QString& programDirectory, const QString& dataDirectory) {
  programDirectoryOverride = programDirectory;
  dataDirectoryOverride = dataDirectory;
}

QString GetDatabaseFileName() {
  const QString fileName = QString::fromLatin1(schema::kDatabaseFileName);
  const QString programDirectory =
      programDirectoryOverride.isEmpty() ? QCoreApplication::applicationDirPath() : programDirectoryOverride;
  const QString besideProgram = QDir(programDirectory).filePath(fileName);
  // An existing file beside the program wins even in a read-only directory, so a database already
  // placed there keeps being found.
  if (QFileInfo::exists(besideProgram) || DirectoryWritable(programDirectory)) return besideProgram;

  const QString dataDirectory = dataDirectoryOverride.isEmpty()
                                    ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                    : dataDirectoryOverride;
  // mkpath also succeeds when the directory already exists, so it runs on every call without
  // checking first.
  QDir().mkpath(dataDirectory);
  return QDir(dataDirectory).filePath(fileName);
}

}  // namespace folivo
