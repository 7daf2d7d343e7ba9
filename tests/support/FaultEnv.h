// The file layer the tests put under a database: it passes every call to the real medium,
// counts what the engine does (reads, writes, lock attempts), records waits instead of
// taking them, and when armed fails or corrupts chosen writes, drops writes, reports a
// larger file, opens every file read-only, ends the process at a chosen write, or cuts the
// power: every write since each file's last sync is lost.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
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
  // With FailWriteIn: the failure carries this error's text instead (EIO, ENOSPC), and with
  // FailingStays every later write, truncation and sync fails the same way, as a device
  // gone bad does.
  int FailWriteErrno = 0;
  bool FailingStays = false;
  // > 0: the process ends (exit status kKilledStatus) at the write that brings this to 0,
  // before it is carried out, as a process killed there would.
  int64_t KillAtWrite = 0;
  static constexpr int kKilledStatus = 77;
  // With TrackSyncs set before the files are opened: > 0 cuts the power at the write that
  // brings this to 0. That write and all later calls fail; PowerLossImage then tells what
  // each file would hold after the restart.
  bool TrackSyncs = false;
  int64_t PowerLossAtWrite = 0;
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
    return Wrap(TEnv::OpenFile(fileName, exclusive, readOnly || ForceReadOnly), fileName);
  }
  std::unique_ptr<TDavuZIFile> CreateFile(const std::string& fileName) override {
    return Wrap(TEnv::CreateFile(fileName), fileName);
  }
  std::unique_ptr<TDavuZIFile> OpenMemoryFile(const std::string& name) override {
    return Wrap(TEnv::OpenMemoryFile(name));
  }
  std::unique_ptr<TDavuZIFile> OpenSideFile(const std::string& fileName, bool create) override {
    return Wrap(TEnv::OpenSideFile(fileName, create), fileName);
  }

  // After the power was cut: puts into every file opened since TrackSyncs was set what it
  // held at its last sync; with `tornPrefix` >= 0 the write the power cut meets keeps that
  // many of its bytes.
  void RestoreAfterPowerLoss(int64_t tornPrefix) {
    for (auto& [path, image] : synced_) {
      std::vector<uint8_t> bytes = image;
      if (path == torn_.Path && tornPrefix >= 0) {
        const auto keep = static_cast<size_t>(std::min<int64_t>(tornPrefix, static_cast<int64_t>(torn_.Bytes.size())));
        const auto end = static_cast<size_t>(torn_.Offset) + keep;
        if (bytes.size() < end) bytes.resize(end, 0);
        std::copy(torn_.Bytes.begin(), torn_.Bytes.begin() + static_cast<std::ptrdiff_t>(keep),
                  bytes.begin() + torn_.Offset);
      }
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    poweredOff_ = false;
  }
  bool PoweredOff() const { return poweredOff_; }
  void SleepForMilliseconds(int milliseconds) override {
    Sleeps.push_back(milliseconds);
    if (OnSleep) OnSleep(static_cast<int>(Sleeps.size()));
  }

 private:
  struct TTornWrite {
    std::string Path;
    int64_t Offset = 0;
    std::vector<uint8_t> Bytes;
  };

  static std::vector<uint8_t> ContentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  class TFaultFile : public TForwardingFile {
   public:
    TFaultFile(std::unique_ptr<TDavuZIFile> file, TFaultEnv& env, std::string path)
        : TForwardingFile(std::move(file)), env_(env), path_(std::move(path)) {}
    int64_t Size() override { return Inner().Size() + env_.ExtraSize; }
    int64_t ReadAt(int64_t offset, void* buffer, int64_t length) override {
      env_.ReadBytes += length;
      return Inner().ReadAt(offset, buffer, length);
    }
    void Truncate(int64_t size) override {
      env_.FailIfBroken();
      Inner().Truncate(size);
    }
    void Sync() override {
      env_.FailIfBroken();
      Inner().Sync();
      if (env_.TrackSyncs && !path_.empty()) env_.synced_[path_] = ContentOf(path_);
    }
    void WriteAt(int64_t offset, const void* buffer, int64_t length) override {
      ++env_.Writes;
      env_.FailIfBroken();
      if (env_.KillAtWrite > 0 && --env_.KillAtWrite == 0) _exit(kKilledStatus);
      if (env_.PowerLossAtWrite > 0 && --env_.PowerLossAtWrite == 0) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        env_.torn_ = {path_, offset, std::vector<uint8_t>(bytes, bytes + length)};
        env_.poweredOff_ = true;
        env_.FailIfBroken();
      }
      if (env_.FailWriteIn > 0 && --env_.FailWriteIn == 0) {
        env_.failing_ = env_.FailingStays;
        env_.Fail();
      }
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
    std::string path_;
  };

  [[noreturn]] void Fail() const {
    if (FailWriteErrno == 0) throw EDatabaseError("injected write failure");
    throw EDatabaseError(std::string("injected write failure: ") + std::strerror(FailWriteErrno));
  }
  void FailIfBroken() const {
    if (poweredOff_) throw EDatabaseError("power lost");
    if (failing_) Fail();
  }

  std::unique_ptr<TDavuZIFile> Wrap(std::unique_ptr<TDavuZIFile> file, const std::string& path = "") {
    if (!file) return file;
    if (TrackSyncs && !path.empty() && synced_.count(path) == 0) synced_[path] = ContentOf(path);
    return std::make_unique<TFaultFile>(std::move(file), *this, path);
  }

  std::map<std::string, std::vector<uint8_t>> synced_;
  TTornWrite torn_;
  bool poweredOff_ = false;
  bool failing_ = false;

 public:
  // Ends a failure that FailingStays kept going.
  void Repair() { failing_ = false; }
};

}  // namespace davuzi::testing
