// The integrity checker of a database file: walks every table's header, record-table chain,
// record blocks, blob areas and index chains straight through TDavuZIFileIO, and lists each
// broken invariant instead of stopping at the first, so it also reports on files the table
// layer would refuse to load. Reads only; never writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/DavuZIFileIO.h"

namespace davuzi {

struct TIntegrityProblem {
  std::string Table;      // table name; "" for the file as a whole, "#i" when unreadable
  int32_t RecordNo = -1;  // -1 when the problem is not about one record
  std::string Message;
};

struct TIntegrityOptions {
  // False when the password of an encrypted database was not given: encrypted slots and
  // blob data are then left undecoded and the report carries a note saying so.
  bool DecodeEncrypted = true;
  // Problems listed per table (and for the file as a whole); the check of a table stops
  // with one more problem saying the rest are not listed.
  int32_t MaxProblemsPerTable = 100;
};

struct TIntegrityReport {
  // Broken invariants; the file is sound exactly when there are none.
  std::vector<TIntegrityProblem> Problems;
  // What the check could not look at (no problems in themselves).
  std::vector<std::string> Notes;
};

// Checks the whole file. REQUIRES: `fileIO` is open and, when the database is encrypted and
// options.DecodeEncrypted is set, its password was accepted (CheckPassword).
// Damage is reported, not raised; an EDatabaseError escapes only when the medium itself
// fails (for example a read error of the operating system).
TIntegrityReport CheckIntegrity(TDavuZIFileIO& fileIO, const TIntegrityOptions& options = {});

}  // namespace davuzi
