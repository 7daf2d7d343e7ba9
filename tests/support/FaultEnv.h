// The file layer the tests put under a database: it passes every call to the real medium,
// counts what the engine does (reads, writes, lock attempts), records waits instead of
// taking them, and when armed fails or corrupts chosen writes, drops writes, reports a
// larger file or opens every file read-only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/process/DatabaseError.h"
#include "engine/storage/Env.h"

namespace davuzi::testing {

// A medium that passes every call on to the medium it wraps; TFaultEnv's files override
// only the calls they count or break.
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

class TFaultEnv : public TEnv {
 public:
  // ---- Counted ----
  int64_t Writes = 0;
  int64_t ReadBytes = 0;
  int LockAttempts = 0;
  // Every wait asked for, in milliseconds; none is taken.
  std::vector<int> Sleeps;
  // Called after the n-th wait (1-based) is recorded: may act on it (release a lock holder).
  std::function<void(int sleepNo)> OnSleep;

  // ---- Armed ----
  // > 0: the write that brings this to 0 raises "injected write failure", writing nothing.
  int64_t FailWriteIn = 0;
  // With CorruptCount > 0: that byte is flipped in the next CorruptCount writes that cover it.
  int64_t CorruptOffset = -1;
  int CorruptCount = 0;
  // Writes are counted but not carried out.
  bool DropWrites = false;
  // Added to every size the medium reports (a file near the 2 GiB limit without writing one).
  int64_t ExtraSize = 0;
  // Files open with a read-only descriptor, as a file this user cannot write.
  bool ForceReadOnly = false;

  std::unique_ptr<TDavuZIFile> OpenFile(const std::string& fileName, bool exclusive, bool readOnly) override {
    return Wrap(TEnv::OpenFile(fileName, exclusive, readOnly || ForceReadOnly));
  }
  std::unique_ptr<TDavuZIFile> CreateFile(const std::string& fileName) override {
    return Wrap(TEnv::CreateFile(fileName));
  }
  std::unique_ptr<TDavuZIFile> OpenMemoryFile(const std::string& name) override {
    return Wrap(TEnv::OpenMemoryFile(name));
  }
  void SleepForMilliseconds(int milliseconds) override {
    Sleeps.push_back(milliseconds);
    if (OnSleep) OnSleep(static_cast<int>(Sleeps.size()));
  }

 private:
  class TFaultFile : public TForwardingFile {
   public:
    TFaultFile(std::unique_ptr<TDavuZIFile> file, TFaultEnv& env) : TForwardingFile(std::move(file)), env_(env) {}
    int64_t Size() override { return Inner().Size() + env_.ExtraSize; }
    int64_t ReadAt(int64_t offset, void* buffer, int64_t length) override {
      env_.ReadBytes += length;
      return Inner().ReadAt(offset, buffer, length);
    }
    void WriteAt(int64_t offset, const void* buffer, int64_t length) override {
      ++env_.Writes;
      if (env_.FailWriteIn > 0 && --env_.FailWriteIn == 0) throw EDatabaseError("injected write failure");
      if (env_.DropWrites) return;
      if (env_.CorruptCount > 0 && env_.CorruptOffset >= offset && env_.CorruptOffset < offset + length) {
        --env_.CorruptCount;
        std::vector<uint8_t> bytes(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + length);
        bytes[static_cast<size_t>(env_.CorruptOffset - offset)] ^= 0x5A;
        Inner().WriteAt(offset, bytes.data(), length);
        return;
      }
      Inner().WriteAt(offset, buffer, length);
    }
    bool TryLock() override {
      ++env_.LockAttempts;
      return Inner().TryLock();
    }

   private:
    TFaultEnv& env_;
  };

  std::unique_ptr<TDavuZIFile> Wrap(std::unique_ptr<TDavuZIFile> file) {
    if (!file) return file;
    return std::make_unique<TFaultFile>(std::move(file), *this);
  }
};

}  // namespace davuzi::testing
