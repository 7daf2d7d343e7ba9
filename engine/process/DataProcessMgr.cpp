/*
 * Implements the managers' selection and forwarding. A name is looked up in the registry; a
 * matching class keeps the current object, and otherwise a new object gets progress handlers and
 * replaces it. Every public operation holds a TBusyGuard, so a call back into the same manager
 * during an operation raises EDatabaseError instead of running.
 */
#include "engine/process/DataProcessMgr.h"

#include "engine/process/AlgoRegistry.h"
#include "engine/process/DatabaseError.h"
#include "engine/process/SameName.h"

namespace davuzi {

namespace {

// Returns the first matching entry. DatabaseErrorFmt throws when none matches, so control never
// reaches the end without a value.
template <class List>
int FindAlgo(const List& list, const std::string& name, const char* notFoundPattern) {
  for (size_t i = 0; i < list.size(); ++i)
    if (SameName(list[i].Name, name)) return static_cast<int>(i);
  DatabaseErrorFmt(notFoundPattern, {name});
}

constexpr const char* kCompressNotFound = "Compression algorithm module '%s' not found";
constexpr const char* kEncryptNotFound = "Encryption algorithm module '%s' not found";

}  // namespace

// busy_ is mutable so a guard can be taken on a const manager. A guard whose constructor throws is
// never destroyed, so the running operation's flag stays set.
TDataProcessMgr::TBusyGuard::TBusyGuard(const TDataProcessMgr& mgr) : mgr_(mgr) {
  if (mgr_.busy_)
    DatabaseError("Data processing manager re-entered while an operation is running");
  mgr_.busy_ = true;
}

int TDataProcessMgr::IndexOfAlgo(const std::string&) const { return -1; }

TDataProcessAlgo& TDataProcessMgr::RequireAlgo() const {
  if (!algo_) DatabaseError("General error");
  return *algo_;
}

void TDataProcessMgr::InstallAlgo(std::unique_ptr<TDataProcessAlgo> algo, TProgressKind encodeKind,
                                  TProgressKind decodeKind) {
  // Without an owner no handlers are set and progress goes nowhere. The sender a handler receives
  // is the owner the algorithm was created with.
  if (owner_) {
    algo->OnEncodeProgress = [encodeKind](IDataProcessOwner* sender, int percent) {
      if (sender) sender->DataProcessProgress(encodeKind, percent);
    };
    algo->OnDecodeProgress = [decodeKind](IDataProcessOwner* sender, int percent) {
      if (sender) sender->DataProcessProgress(decodeKind, percent);
    };
  }
  // The new object exists before the old one goes, so a failed creation changes nothing.
  algo_ = std::move(algo);
}

void TDataProcessMgr::EncodeStream(TStream* source, TStream* dest, int64_t dataSize) {
  TBusyGuard busy(*this);
  RequireAlgo().EncodeStream(source, dest, dataSize);
}

void TDataProcessMgr::DecodeStream(TStream* source, TStream* dest, int64_t dataSize) {
  TBusyGuard busy(*this);
  RequireAlgo().DecodeStream(source, dest, dataSize);
}

int TCompressMgr::IndexOfAlgo(const std::string& name) const {
  return FindAlgo(CompressAlgoList(), name, kCompressNotFound);
}

void TCompressMgr::SetAlgoName(const std::string& name) {
  TBusyGuard busy(*this);
  // An unknown name throws here before anything changes, so the index cast is only reached when it
  // is valid. An object already of the entry's class is kept with its level.
  const auto& entry = CompressAlgoList()[static_cast<size_t>(IndexOfAlgo(name))];
  if (Algo() && entry.Class.IsClassOf(*CompressAlgo())) return;
  InstallAlgo(entry.Class.Create(Owner()), TProgressKind::pkCompress, TProgressKind::pkUncompress);
}

int TEncryptMgr::IndexOfAlgo(const std::string& name) const {
  return FindAlgo(EncryptAlgoList(), name, kEncryptNotFound);
}

void TEncryptMgr::SetAlgoName(const std::string& name) {
  TBusyGuard busy(*this);
  const auto& entry = EncryptAlgoList()[static_cast<size_t>(IndexOfAlgo(name))];
  if (Algo() && entry.Class.IsClassOf(*EncryptAlgo())) return;
  InstallAlgo(entry.Class.Create(Owner()), TProgressKind::pkEncrypt, TProgressKind::pkDecrypt);
}

template <class Op>
void TEncryptMgr::WithFreshChain(Op op) {
  TBusyGuard busy(*this);
  TEncryptAlgo& algo = RequireEncryptAlgo();
  // ChainReset's destructor runs before the busy guard's, so the closing reset happens while the
  // manager is still marked busy, even after a failure.
  struct ChainReset {
    TEncryptAlgo& algo;
    ~ChainReset() { algo.ResetChain(); }
  } resetAfter{algo};
  algo.ResetChain();
  op(algo);
}

void TEncryptMgr::EncodeStream(TStream* source, TStream* dest, int64_t dataSize) {
  WithFreshChain([&](TEncryptAlgo& algo) { algo.EncodeStream(source, dest, dataSize); });
}

void TEncryptMgr::DecodeStream(TStream* source, TStream* dest, int64_t dataSize) {
  WithFreshChain([&](TEncryptAlgo& algo) { algo.DecodeStream(source, dest, dataSize); });
}

void TEncryptMgr::EncryptBuffer(const void* source, void* dest, int64_t length) {
  WithFreshChain([&](TEncryptAlgo& algo) { algo.EncryptBuffer(source, dest, length); });
}

void TEncryptMgr::DecryptBuffer(const void* source, void* dest, int64_t length) {
  WithFreshChain([&](TEncryptAlgo& algo) { algo.DecryptBuffer(source, dest, length); });
}

void TEncryptMgr::SetMode(uint8_t mode) {
  TBusyGuard busy(*this);
  RequireEncryptAlgo().SetMode(mode);
}

void TEncryptMgr::InitKey(const std::string& password) {
  TBusyGuard busy(*this);
  RequireEncryptAlgo().InitKey(password);
}

void TEncryptMgr::ResetChain() {
  TBusyGuard busy(*this);
  RequireEncryptAlgo().ResetChain();
}

}  // namespace davuzi
