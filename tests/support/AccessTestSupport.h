// Helpers for the access-layer tests: a minimal cursor that opens and closes through a
// session as the table cursor does, an environment that counts file-lock attempts and
// records waits instead of sleeping, and small database files.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/Component.h"
#include "engine/access/DataSetClient.h"
#include "engine/access/TinyDatabase.h"
#include "engine/access/TinySession.h"
#include "engine/process/DatabaseError.h"
#include "engine/storage/DavuZIFileIO.h"
#include "engine/storage/Env.h"
#include "engine/storage/FieldType.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FaultEnv.h"

namespace davuzi::testing {

// Writes an empty database (ZIP compression; Twofish encryption when a password is given).
inline bool CreateTestDatabase(const std::string& fileName, const std::string& password = "") {
  TDavuZIFileIO creator;
  return creator.CreateDatabase(fileName, true, 1, "ZIP", !password.empty(), "Twofish", password, false);
}

// A cursor reduced to what the connection and the session see of it.
class TTestDataSet : public TComponent, public TTDBDataSetClient {
 public:
  explicit TTestDataSet(TComponent* owner = nullptr) : TComponent(owner) { AnnounceInsert(); }
  ~TTestDataSet() override {
    try {
      Close();
    } catch (...) {
    }
  }

  // Acquires the connection through the session, registers, checks the password.
  void Open() {
    if (database_ != nullptr) return;
    TTinySession* session = Sessions().GetSession(sessionName_);
    TTinyDatabase* database = session->OpenDatabase(databaseName_, this);
    database->RegisterClient(this);
    database_ = database;
    session_ = session;
    try {
      database->CheckCanAccess();
    } catch (...) {
      Close();
      throw;
    }
  }
  // Unregisters and hands the connection back to its session.
  void Close() {
    if (database_ == nullptr) return;
    TTinyDatabase* database = database_;
    TTinySession* session = session_;
    database_ = nullptr;
    session_ = nullptr;
    database->UnRegisterClient(this);
    session->CloseDatabase(database);
  }
  TTinyDatabase* Database() const { return database_; }

  bool Active() const override { return database_ != nullptr; }
  void CloseForDatabase() override {
    ++closeCalls;
    if (!ignoreClose) Close();
  }
  void DatabaseConnectChange(bool connected) override { connectChanges.push_back(connected); }
  const std::string& SessionName() const override { return sessionName_; }
  void SetSessionName(const std::string& sessionName) override {
    if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
    sessionName_ = sessionName;
  }
  void AssignSessionName(const std::string& sessionName) override { sessionName_ = sessionName; }
  bool HasMediumType() const override { return hasMediumType; }
  TDavuZIMediumType MediumType() const override { return mediumType; }
  void SetMediumType(TDavuZIMediumType value) override { mediumType = value; }

  std::string databaseName_;
  std::string sessionName_;
  bool ignoreClose = false;  // closing for the connection does nothing
  int closeCalls = 0;
  std::vector<bool> connectChanges;
  bool hasMediumType = false;
  TDavuZIMediumType mediumType = mtDisk;

 private:
  TTinyDatabase* database_ = nullptr;
  TTinySession* session_ = nullptr;
};

}  // namespace davuzi::testing
