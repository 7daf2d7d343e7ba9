// The check a writer makes before its first write to a database file: everything it writes
// through or next to must lie inside the file, or the write would land on bytes that some
// structure already claims (a truncated file, a damaged offset).
#pragma once

#include "engine/storage/DavuZIFileIO.h"

namespace davuzi {

// Verifies, against the file's size: the directory; every table header; every record-table
// and link-table chain, chunk by chunk; every live record block; and the blob areas of the
// record block that lies furthest into the file in each table (what an append would meet
// first). Remembers the size it verified in `fileIO`, and does nothing while the file has
// not shrunk below it. Raises "Database file '%s' is damaged: ..." and writes nothing.
// REQUIRES: the file lock is held.
void VerifyWriteGround(TDavuZIFileIO& fileIO);

}  // namespace davuzi
