// A small real database in a temporary directory for the table-layer tests: the database,
// its tables and indexes, record buffers laid out as a cursor lays them out, raw reads of
// the file, and a file layer that fails or corrupts chosen writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/process/DatabaseError.h"
#include "engine/storage/DavuZIFileIO.h"
#include "engine/storage/Env.h"
#include "engine/storage/FieldType.h"
#include "engine/storage/FileFormat.h"
#include "engine/storage/IntegrityCheck.h"
#include "engine/storage/TinyTableIO.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FaultEnv.h"
#include "tests/support/TempDir.h"

namespace davuzi::testing {

// The bytes of a value or of a vector's elements, for a borrowed slot.
template <typename T>
std::span<uint8_t> BytesOf(T& value) {
  return {reinterpret_cast<uint8_t*>(&value), sizeof value};
}
template <typename T>
std::span<uint8_t> BytesOf(std::vector<T>& values) {
  return {reinterpret_cast<uint8_t*>(values.data()), values.size() * sizeof(T)};
}

// A record buffer of one table, as the storage layer makes it, with setters for tests.
class TTestRecord {
 public:
  explicit TTestRecord(TTinyTableIO& table) : buffers_(MakeRecordBuffers(table)) {}
  TFieldBuffers& Buffers() { return buffers_; }
  TFieldBufferItem& Item(int f) { return buffers_.Items(f); }

  template <typename T>
  TTestRecord& Put(int f, T value) {
    Item(f).Put(value);
    return *this;
  }
  TTestRecord& SetInt(int f, int32_t value) { return Put(f, value); }
  TTestRecord& SetInt64(int f, int64_t value) { return Put(f, value); }
  TTestRecord& SetDouble(int f, double value) { return Put(f, value); }
  // The bytes as given, filling the slot up to its last byte, so that the table layer's
  // own cut is what a too long text meets.
  TTestRecord& SetText(int f, const std::string& text) {
    Item(f).ClearValue();
    return SetBytes(f, text.data(), text.size());
  }
  TTestRecord& SetBlob(int f, const std::string& data) {
    TOptimBlobStream& stream = *Item(f).BlobStream();
    stream.Clear();
    stream.Write(data.data(), static_cast<int64_t>(data.size()));
    stream.SetPosition(0);
    return *this;
  }
  TTestRecord& SetActive(int f, bool active) {
    Item(f).SetActive(active);
    return *this;
  }

  int32_t Int(int f) { return Item(f).Get<int32_t>(); }
  double Double(int f) { return Item(f).Get<double>(); }
  std::string Text(int f) { return std::string(Item(f).Text()); }
  std::string Blob(int f) {
    TOptimBlobStream& stream = *Item(f).BlobStream();
    stream.SetPosition(0);
    std::string data(static_cast<size_t>(stream.Size()), '\0');
    stream.Read(data.data(), static_cast<int64_t>(data.size()));
    return data;
  }

 private:
  TTestRecord& SetBytes(int f, const void* data, size_t size) {
    const std::span<uint8_t> slot = Item(f).Slot();
    std::memcpy(slot.data(), data, std::min(size, slot.size()));
    return *this;
  }
  TFieldBuffers buffers_;
};

struct TTestDatabaseOptions {
  bool Compress = false;
  bool Encrypt = false;
  std::string Password;
  bool CRC32 = false;
};

// A database file in a temporary directory with one open connection.
class TTableFixture : public ::testing::Test {
 protected:
  void CreateDatabase(const TTestDatabaseOptions& options = {}) {
    TDavuZIFileIO creator;
    ASSERT_TRUE(creator.CreateDatabase(file_, options.Compress, 1, options.Compress ? "ZIP" : "", options.Encrypt,
                                       options.Encrypt ? "Twofish" : "", options.Password, options.CRC32));
    options_ = options;
    io_ = OpenConnection();
  }
  // Another open of the same file, standing in for another process.
  std::unique_ptr<TDavuZIFileIO> OpenConnection() {
    auto io = std::make_unique<TDavuZIFileIO>(nullptr, mtDisk, false, &env_);
    io->Open(file_, mtDisk, false);
    if (options_.Encrypt) {
      EXPECT_TRUE(io->CheckPassword(options_.Password));
    }
    return io;
  }
  void CreateTable(const std::string& name, const std::vector<TFieldItem>& fields) {
    ASSERT_TRUE(io_->CreateTable(name, fields));
  }
  void CreateIndex(const std::string& table, const std::string& index, TTDIndexOptions options,
                   const std::vector<std::string>& fields) {
    ASSERT_TRUE(io_->CreateIndex(table, index, options, fields));
  }
  std::unique_ptr<TTinyTableIO> OpenTable(const std::string& name, TDavuZIFileIO* io = nullptr) {
    auto table = std::make_unique<TTinyTableIO>(io != nullptr ? io : io_.get(), name);
    table->Open();
    return table;
  }
  // The table opened through a further connection of this fixture, as another process would.
  std::unique_ptr<TTinyTableIO> OpenTableElsewhere(const std::string& name) {
    others_.push_back(OpenConnection());
    return OpenTable(name, others_.back().get());
  }
  std::vector<uint8_t> FileBytes() const { return ReadFileBytes(file_); }
  int32_t FileInt(int64_t offset) const {
    const std::vector<uint8_t> bytes = FileBytes();
    return GetInt32(bytes.data() + offset);
  }
  // Every broken invariant the integrity checker finds, one per line.
  std::string IntegrityProblems() {
    std::string text;
    for (const TIntegrityProblem& problem : CheckIntegrity(*io_).Problems)
      text += problem.Table + " #" + std::to_string(problem.RecordNo) + ": " + problem.Message + "\n";
    return text;
  }
  // Record numbers of a list, in list order.
  static std::vector<int32_t> RecordNos(const TOrderList& list) {
    std::vector<int32_t> numbers;
    for (const TOrderEntry& entry : list) numbers.push_back(entry.RecordNo);
    return numbers;
  }

  TempDir dir_;
  std::string file_ = dir_.File("test.plk");
  TFaultEnv env_;
  TTestDatabaseOptions options_;
  std::unique_ptr<TDavuZIFileIO> io_;
  std::vector<std::unique_ptr<TDavuZIFileIO>> others_;
};

}  // namespace davuzi::testing
