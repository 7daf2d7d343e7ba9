// Where the database file lives: beside the running program when the file is there or the
// program's directory can be written (a portable install), else in the user's data directory
// (an installed program cannot write under /usr). The working directory plays no part.
#pragma once

#include <QString>

namespace folivo {

// Full path of "PDFFolivo.plk". Creates the data directory when it is chosen and missing
// (a failure there surfaces when the file is created).
QString GetDatabaseFileName();

// Test seam: the program directory and the data directory to use instead of the real ones;
// empty strings go back to the real ones.
void SetDatabaseDirectories(const QString& programDirectory, const QString& dataDirectory);

}  // namespace folivo
