// A medium that passes every call on to the medium it wraps: the base of the test file
// layers, which override only the calls they count or break.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "engine/storage/Env.h"

namespace davuzi::testing {

class TForwardingFile : public TDavuZIFile {
 public:
  explicit TForwardingFile(std::unique_ptr<TDavuZIFile> inner) : inner_(std::move(inner)) {}
  int64_t Size() override { return inner_->Size(); }
  int64_t ReadAt(int64_t offset, void* buffer, int64_t length) override { return inner_->ReadAt(offset, buffer, length); }
  void WriteAt(int64_t offset, const void* buffer, int64_t length) override { inner_->WriteAt(offset, buffer, length); }
  void Truncate(int64_t size) override { inner_->Truncate(size); }
  void Sync() override { inner_->Sync(); }
  bool TryLock() override { return inner_->TryLock(); }
  void Unlock() override { inner_->Unlock(); }
  bool IsReadOnly() const override { return inner_->IsReadOnly(); }

 protected:
  TDavuZIFile& Inner() { return *inner_; }

 private:
  std::unique_ptr<TDavuZIFile> inner_;
};

}  // namespace davuzi::testing
