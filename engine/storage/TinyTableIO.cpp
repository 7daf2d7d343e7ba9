#include "engine/storage/TinyTableIO.h"

#include "engine/process/DatabaseError.h"

namespace davuzi {

struct TTinyTableIO::TRecordImage {};

TTinyTableIO::TTinyTableIO(TDavuZIFileIO* fileIO, const std::string& tableName)
    : fileIO_(fileIO), tableName_(tableName) {}
TTinyTableIO::~TTinyTableIO() = default;

void TTinyTableIO::Open() { DatabaseError("Table loading is not written yet"); }
void TTinyTableIO::Close() {
  if (openCount_ > 0) --openCount_;
}
void TTinyTableIO::AppendRecord(TFieldBuffers&, bool, const TAppendOrderHook&) { DatabaseError("not written yet"); }
void TTinyTableIO::ModifyRecord(TFieldBuffers&, int, const TModifyOrderHook&, bool) { DatabaseError("not written yet"); }
void TTinyTableIO::DeleteRecord(int, bool) { DatabaseError("not written yet"); }
void TTinyTableIO::ReadRecord(TFieldBuffers&, const TOrderList&, int) { DatabaseError("not written yet"); }
void TTinyTableIO::ReadRecord(TFieldBuffers&, int, int) { DatabaseError("not written yet"); }
void TTinyTableIO::ReadFieldValue(TStream&, int32_t, int) { DatabaseError("not written yet"); }
void TTinyTableIO::LoadOrderList(int, bool) { DatabaseError("not written yet"); }
TSearchResult TTinyTableIO::SearchKey(const TFieldBuffers&, const TOrderList&, bool, int, int) { return {}; }
TSearchResult TTinyTableIO::SearchKeyEx(const TFieldBuffers&, const TOrderList&, bool, int, bool, int) { return {}; }
int TTinyTableIO::InsertPosition(const TFieldBuffers&, int) { return 0; }
int TTinyTableIO::PrimaryIndex() const { return -1; }
void TTinyTableIO::CheckUniqueAppend(const TFieldBuffers&) {}
void TTinyTableIO::CheckUniqueModify(const TFieldBuffers&, int) {}
int TTinyTableIO::MapPosition(int, int, int) const { return -1; }
bool TTinyTableIO::FieldEncrypted(int) const { return false; }
bool TTinyTableIO::FieldCompressed(int) const { return false; }
int64_t TTinyTableIO::MemoryUsage() const { return 0; }

}  // namespace davuzi
