// What identifies a linked file by its content: its size and a SHA-256 over the size and
// the first and last MiB (so a large file costs no more than a small one), kept per link in
// the table "Fingerprint" of the catalog database. The table is made the first time a
// fingerprint is stored, so a file that never had one is left exactly as it was.
#pragma once

#include <QString>
#include <unordered_map>

namespace davuzi {
class TTinyDatabase;
class TTinyTable;
}  // namespace davuzi

namespace folivo {

struct TFileFingerprint {
  qint64 Size = -1;  // -1: none (the file could not be read)
  QString Hash;      // 64 lower-case hex digits
  bool Valid() const { return Size >= 0; }
  bool operator==(const TFileFingerprint&) const = default;
};

// The fingerprint of the regular file `path`; invalid when it cannot be read whole.
TFileFingerprint FileFingerprint(const QString& path);

// The fingerprint kept for link `linkId`; false when there is none (or no table yet).
// `cursor` is opened on the table when it exists and is not open.
bool FindFingerprint(davuzi::TTinyDatabase& database, davuzi::TTinyTable& cursor, int linkId,
                     TFileFingerprint& fingerprint);
// Keeps `fingerprint` for link `linkId`, replacing an older one; creates the table (with its
// index on LinkID) and opens `cursor` when needed. An invalid fingerprint removes the old one.
void StoreFingerprint(davuzi::TTinyDatabase& database, davuzi::TTinyTable& cursor, int linkId,
                      const TFileFingerprint& fingerprint);
// Forgets the fingerprint of link `linkId` (a deleted link).
void RemoveFingerprint(davuzi::TTinyDatabase& database, davuzi::TTinyTable& cursor, int linkId);
// Every fingerprint kept, by link ID.
std::unordered_map<int, TFileFingerprint> AllFingerprints(davuzi::TTinyDatabase& database, davuzi::TTinyTable& cursor);

}  // namespace folivo
