#include "engine/access/TinyDatabase.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "engine/access/TinySession.h"
#include "engine/process/DatabaseError.h"
#include "engine/process/SameName.h"
#include "engine/storage/DavuZIFileIO.h"
#include "engine/storage/DefCollection.h"
#include "engine/storage/FileIOOwner.h"
#include "engine/storage/TinyTableIO.h"

namespace davuzi {

namespace {

std::mutex& LoginDialogMutex() {
  static std::mutex mutex;
  return mutex;
}

TLoginDialogProc& LoginDialog() {
  static TLoginDialogProc proc;
  return proc;
}

// A memory medium name reduced to the stream it stands for: hexadecimal digits without
// leading zeros, in upper case, so ":00ab" and ":AB" compare equal.
std::string MemoryStreamKey(const std::string& name) {
  std::string digits = name.substr(name.empty() || name[0] != ':' ? 0 : 1);
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  for (char& c : digits)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return digits;
}

// The process-wide session lock for one call on a connection: held while the call may change
// a session's registry or release a Temporary connection, so that the connection outlives
// the call. Nothing to hold for a connection without a session.
std::unique_lock<TSessionCriticalSection> LockSessions(TTinySession* session) {
  if (session == nullptr || session->List() == nullptr) return {};
  return std::unique_lock<TSessionCriticalSection>(session->List()->CriticalSection());
}

}  // namespace

class TTinyDatabase::TFileIOOwner : public IFileIOOwner {
 public:
  explicit TFileIOOwner(TTinyDatabase& database) : database_(database) {}
  int LockRetryCount() const override { return database_.LockRetryCount(); }
  int LockWaitTime() const override { return database_.LockWaitTime(); }
  bool FlushOnWrite() const override { return database_.FlushOnWrite(); }
  void DataProcessProgress(TProgressKind kind, int percent) override { database_.DataProcessProgress(kind, percent); }

 private:
  TTinyDatabase& database_;
};

void SetLoginDialogProc(TLoginDialogProc proc) {
  std::lock_guard lock(LoginDialogMutex());
  LoginDialog() = std::move(proc);
}

bool ShowLoginDialog(const std::string& databaseName, std::string& password) {
  TLoginDialogProc proc;
  {
    std::lock_guard lock(LoginDialogMutex());
    proc = LoginDialog();
  }
  if (!proc) return false;
  return proc(databaseName, password);
}

// ---- Construction ------------------------------------------------------------------------------

TTinyDatabase::TTinyDatabase(TComponent* owner)
    : TComponent(owner),
      fileIOOwner_(std::make_unique<TFileIOOwner>(*this)),
      tableDefs_(std::make_unique<TTinyTableDefs>()) {
  TTinySession* session = dynamic_cast<TTinySession*>(owner);
  if (session == nullptr) session = Sessions().DefaultSession();
  if (session != nullptr) {
    sessionName_ = session->SessionName();
    Attach(session);
  }
  AnnounceInsert();
}

TTinyDatabase::~TTinyDatabase() {
  // One engine call for the whole teardown, the owner's list included: the owner may be a
  // session other threads use.
  std::unique_lock lock = LockSessions(session_ != nullptr ? session_ : Creator());
  BeginDestroy();
  // The session still exists here; only after the disconnect would it be too late to tell it.
  TTinySession* session = session_;
  if (session != nullptr) session->RemoveDatabase(this);
  if (TTinySession* creator = Creator()) creator->CancelFree(this);
  try {
    SetConnected(false);
  } catch (...) {
  }
  if (session_ != nullptr) session_->RemoveFreeNotification(this);
  session_ = nullptr;
  DestroyComponents();
  // A cursor whose close failed is forgotten: it must not keep a path into this object.
  clients_.clear();
  DropTableObjects();
  fileIO_.reset();
  LeaveOwner();
}

void TTinyDatabase::Fail(const std::string& message) const {
  throw EDatabaseError(ComponentMessage(Name(), message));
}

// ---- Connecting -------------------------------------------------------------------------------

bool TTinyDatabase::Connected() const { return fileIO_ != nullptr && fileIO_->IsOpen(); }

void TTinyDatabase::SetConnected(bool connected) {
  if (Loading()) {
    connectAfterLoading_ = connected;
    return;
  }
  // Cursors told and closed here may let go of this connection; it outlives the call.
  std::unique_lock lock = LockSessions(session_);
  if (connected == Connected()) return;
  if (connected) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
    return;
  }
  if (disconnecting_) return;
  TFlagGuard guard(disconnecting_);
  if (BeforeDisconnect) BeforeDisconnect(this);
  SendConnectEvent(false);
  DoDisconnect();
  if (AfterDisconnect) AfterDisconnect(this);
}

void TTinyDatabase::DoConnect() {
  if (databaseName_.empty() && !temporary_) Fail("Database name missing");
  CheckSessionName(true);
  if (!fileIO_) fileIO_ = std::make_unique<TDavuZIFileIO>(fileIOOwner_.get(), mediumType_, exclusive_, env_);
  try {
    fileIO_->Open(fileName_.empty() ? databaseName_ : fileName_, mediumType_, exclusive_);
    canAccess_ = !fileIO_->DPHeader().Encrypt;
    RebuildTableObjects();
  } catch (...) {
    DropTableObjects();
    fileIO_.reset();
    canAccess_ = false;
    throw;
  }
}

void TTinyDatabase::DoDisconnect() {
  if (fileIO_) {
    // Cursors hold table I/O objects, which hold the file I/O object: they go first.
    CloseDataSets();
    DropTableObjects();
    fileIO_->Close();
    fileIO_.reset();
    if (session_ != nullptr) session_->DBNotification(dbClose, this);
    refCount_ = 0;
    password_.clear();
    passwordGiven_ = false;
  }
  canAccess_ = false;
}

void TTinyDatabase::SendConnectEvent(bool connected) {
  // A cursor may unregister while it is told; those gone meanwhile are skipped.
  const std::vector<TTDBDataSetClient*> clients = clients_;
  for (TTDBDataSetClient* client : clients)
    if (std::find(clients_.begin(), clients_.end(), client) != clients_.end())
      client->DatabaseConnectChange(connected);
}

void TTinyDatabase::RebuildTableObjects() {
  std::vector<std::string> names;
  fileIO_->GetTableNames(names);
  tableDefs_->Clear();
  for (size_t i = 0; i < names.size(); ++i) {
    TTinyTableDef& def = tableDefs_->Add();
    def.SetName(names[i]);
    def.TableIdx = static_cast<int32_t>(i);
  }
  // Existing objects stay (cursors may hold them); tables added to the file since get theirs.
  for (size_t i = tableIOs_.size(); i < names.size(); ++i)
    tableIOs_.push_back(std::make_unique<TTinyTableIO>(fileIO_.get(), names[i]));
}

void TTinyDatabase::DropTableObjects() {
  tableIOs_.clear();
  tableDefs_->Clear();
}

TTinyTableDefs& TTinyDatabase::TableDefs() { return *tableDefs_; }

void TTinyDatabase::Loaded() {
  TComponent::Loaded();
  if (connectAfterLoading_) {
    connectAfterLoading_ = false;
    SetConnected(true);
  } else {
    CheckSessionName(false);
  }
}

// ---- Sessions -----------------------------------------------------------------------------------

// The free-notification links change the session's lists too: under its lock.
void TTinyDatabase::Attach(TTinySession* session) {
  std::unique_lock lock = LockSessions(session);
  session_ = session;
  session->FreeNotification(this);
  session->AddDatabase(this);
}

void TTinyDatabase::Detach() {
  if (session_ == nullptr) return;
  std::unique_lock lock = LockSessions(session_);
  TTinySession* session = session_;
  session_ = nullptr;
  session->RemoveFreeNotification(this);
  session->RemoveDatabase(this);
}

void TTinyDatabase::ForgetSession(TTinySession* session) {
  if (session == nullptr || session != session_) return;
  std::unique_lock lock = LockSessions(session);
  session->RemoveFreeNotification(this);
  session_ = nullptr;
}

TTinySession* TTinyDatabase::Creator() const {
  return temporary_ ? dynamic_cast<TTinySession*>(Owner()) : nullptr;
}

void TTinyDatabase::AssignSession(TTinySession* session) {
  if (session == session_) return;
  Detach();
  sessionName_ = session->SessionName();
  Attach(session);
}

void TTinyDatabase::CheckSessionName(bool strict) { ResolveSession(Sessions(), strict); }

void TTinyDatabase::ResolveSession(TTinySessionList& sessions, bool strict) {
  std::lock_guard lock(sessions.CriticalSection());
  TTinySession* found = strict ? sessions.GetSession(sessionName_) : sessions.FindSession(sessionName_);
  if (found != nullptr && found != session_) {
    Detach();
    Attach(found);
    try {
      ValidateName(databaseName_);
    } catch (...) {
      databaseName_.clear();
      throw;
    }
  }
  if (strict && session_ != nullptr && !session_->Active()) session_->SetActive(true);
}

void TTinyDatabase::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove || component == nullptr || component != session_) return;
  // The session is going: close, leave it, and move to the default session unless that is
  // the one going or the dying session owns this connection (it is freed next). Errors have
  // no caller to reach here (this runs inside a destructor).
  TTinySession* dying = session_;
  const bool wasDefault = dying->IsDefault();
  // The dying session's own list: during shutdown the global one must not be started anew.
  TTinySessionList* sessions = dying->List();
  try {
    Close();
  } catch (...) {
  }
  Detach();
  if (!wasDefault && Owner() != dying) {
    sessionName_.clear();
    try {
      if (sessions != nullptr) ResolveSession(*sessions, false);
    } catch (...) {
    }
  }
}

// ---- Properties ---------------------------------------------------------------------------------

void TTinyDatabase::CheckInactive() {
  if (!Connected()) return;
  if (!Designing()) Fail("Cannot perform this operation on an open database");
  // The setter goes on with this object: a Temporary connection whose last cursor lets go
  // during this close stays, unused, instead of being destroyed after it.
  std::unique_lock lock = LockSessions(session_);
  Close();
  if (TTinySession* creator = Creator()) creator->CancelFree(this);
}

void TTinyDatabase::ValidateName(const std::string& name) {
  if (name.empty() || session_ == nullptr) return;
  TTinyDatabase* other = session_->FindDatabase(name);
  if (other == nullptr || other == this) return;
  if (!other->Temporary() || other->RefCount() > 0)
    Fail(FormatText("Duplicate database name '%s'", {name}));
  // An unused Temporary connection only stands in the way: its name is free at once.
  session_->RetireTemporary(other);
}

void TTinyDatabase::SetFileName(const std::string& fileName) {
  if (fileName == fileName_) return;
  CheckInactive();
  fileName_ = fileName;
}

void TTinyDatabase::SetDatabaseName(const std::string& databaseName) {
  if (databaseName == databaseName_) return;
  CheckInactive();
  // Lookups of other threads read the names of registered connections.
  std::unique_lock lock = LockSessions(session_);
  ValidateName(databaseName);
  databaseName_ = databaseName;
}

void TTinyDatabase::SetMediumType(TDavuZIMediumType mediumType) {
  if (mediumType == mediumType_) return;
  CheckInactive();
  mediumType_ = mediumType;
  const std::vector<TTDBDataSetClient*> clients = clients_;
  for (TTDBDataSetClient* client : clients)
    if (client->HasMediumType()) client->SetMediumType(mediumType);
}

void TTinyDatabase::SetExclusive(bool exclusive) {
  CheckInactive();
  exclusive_ = exclusive;
}

void TTinyDatabase::SetKeepConnection(bool keepConnection) {
  if (keepConnection == keepConnection_) return;
  keepConnection_ = keepConnection;
  if (!keepConnection && refCount_ == 0) Close();
}

void TTinyDatabase::SetSessionName(const std::string& sessionName) {
  if (Loading()) {
    sessionName_ = sessionName;
    return;
  }
  CheckInactive();
  if (sessionName == sessionName_) return;
  sessionName_ = sessionName;
  CheckSessionName(false);
}

void TTinyDatabase::SetEnv(TEnv* env) {
  CheckInactive();
  env_ = env;
}

bool TTinyDatabase::Compressed() const {
  if (!fileIO_) Fail("Cannot perform this operation on a closed database");
  return fileIO_->DPHeader().CompressBlob;
}

bool TTinyDatabase::Encrypted() const {
  if (!fileIO_) Fail("Cannot perform this operation on a closed database");
  return fileIO_->DPHeader().Encrypt;
}

bool TTinyDatabase::CRC32() const {
  if (!fileIO_) Fail("Cannot perform this operation on a closed database");
  return fileIO_->DPHeader().CRC32;
}

// ---- Passwords ----------------------------------------------------------------------------------

void TTinyDatabase::SetPassword(const std::string& password) {
  password_ = password;
  passwordGiven_ = true;
  if (Connected()) canAccess_ = fileIO_->CheckPassword(password);
}

void TTinyDatabase::CheckCanAccess() {
  if (canAccess_) return;
  if (!Connected()) Fail("Cannot perform this operation on a closed database");
  // Trying the session's list overwrites the stored text; the application's own password
  // is kept aside so it gets its turn after the list.
  const bool applicationGave = passwordGiven_;
  const std::string applicationPassword = password_;
  if (session_ != nullptr) {
    const std::vector<std::string> passwords = session_->Passwords();
    for (const std::string& password : passwords) {
      SetPassword(password);
      if (canAccess_) return;
    }
  }
  if (applicationGave) {
    SetPassword(applicationPassword);
  } else if (!passwordGiven_) {
    // Only when nothing was tried: a refused list entry means "Access denied" without asking.
    std::string entered;
    if (!ShowLoginDialog(fileIO_->FileName(), entered)) throw EAbort();
    SetPassword(entered);
  }
  if (!canAccess_) Fail("Access denied");
}

// ---- Creation -----------------------------------------------------------------------------------

bool TTinyDatabase::IsOpenMedium(const std::string& fileName) const {
  if (!Connected() || fileIO_->MediumType() != mediumType_) return false;
  if (mediumType_ == mtMemory) return MemoryStreamKey(fileName) == MemoryStreamKey(fileIO_->FileName());
  std::error_code error;
  const bool sameFile = std::filesystem::equivalent(fileName, fileIO_->FileName(), error);
  return error ? fileName == fileIO_->FileName() : sameFile;
}

bool TTinyDatabase::CreateDatabase(const std::string& fileName, bool compressBlob, uint8_t compressLevel,
                                   const std::string& compressAlgoName, bool encrypt,
                                   const std::string& encryptAlgoName, const std::string& password,
                                   bool crc32) {
  // Rewriting the medium under the open file would pull the tables away from its readers.
  if (IsOpenMedium(fileName)) Fail("Cannot perform this operation on an open database");
  TDavuZIFileIO creator(fileIOOwner_.get(), mediumType_, exclusive_, env_);
  return creator.CreateDatabase(fileName, compressBlob, compressLevel, compressAlgoName, encrypt,
                                encryptAlgoName, password, crc32);
}

TFieldItem TTinyDatabase::FieldItem(const std::string& fieldName, int fieldType, int32_t dataSize, int dpMode) {
  return davuzi::FieldItem(fieldName, fieldType, dataSize, dpMode);
}

bool TTinyDatabase::CreateTable(const std::string& tableName, const std::vector<TFieldItem>& fields) {
  if (!Connected()) Open();
  CheckCanAccess();
  const bool created = fileIO_->CreateTable(tableName, fields);
  if (created) RebuildTableObjects();
  return created;
}

bool TTinyDatabase::CreateIndex(const std::string& tableName, const std::string& indexName,
                                TTDIndexOptions indexOptions, const std::vector<std::string>& fieldNames) {
  if (!Connected()) Open();
  CheckCanAccess();
  return fileIO_->CreateIndex(tableName, indexName, indexOptions, fieldNames);
}

void TTinyDatabase::GetTableNames(std::vector<std::string>& names) {
  if (Connected()) fileIO_->GetTableNames(names);
}

TTinyTableIO* TTinyDatabase::FindTableIO(const std::string& tableName) const {
  for (const auto& tableIO : tableIOs_)
    if (SameName(tableIO->TableName(), tableName)) return tableIO.get();
  return nullptr;
}

// ---- Registered cursors ---------------------------------------------------------------------------

void TTinyDatabase::RegisterClient(TTDBDataSetClient* dataSet) {
  if (dataSet == nullptr) return;
  if (std::find(clients_.begin(), clients_.end(), dataSet) != clients_.end()) return;
  clients_.push_back(dataSet);
}

void TTinyDatabase::UnRegisterClient(TTDBDataSetClient* dataSet) {
  auto it = std::find(clients_.begin(), clients_.end(), dataSet);
  if (it != clients_.end()) clients_.erase(it);
}

TTDBDataSetClient* TTinyDatabase::GetDataSet(int index) const {
  if (index < 0 || index >= GetDataSetCount())
    throw EDatabaseError(FormatText("List index out of bounds (%d)", {std::to_string(index)}));
  return clients_[static_cast<size_t>(index)];
}

void TTinyDatabase::CloseDataSets() {
  // The cursors closed here may let go of this connection; it outlives the loop.
  std::unique_lock lock = LockSessions(session_);
  while (!clients_.empty()) {
    TTDBDataSetClient* last = clients_.back();
    last->CloseForDatabase();
    // A cursor that stayed registered (closing did nothing) is taken out here, so this ends.
    UnRegisterClient(last);
  }
}

// ---- What the file I/O objects ask ----------------------------------------------------------------

int TTinyDatabase::LockRetryCount() const {
  return session_ != nullptr ? session_->LockRetryCount() : kDefaultLockRetryCount;
}

int TTinyDatabase::LockWaitTime() const {
  return session_ != nullptr ? session_->LockWaitTime() : kDefaultLockWaitTime;
}

void TTinyDatabase::DataProcessProgress(TProgressKind kind, int percent) {
  const TOnProgressEvent* event = nullptr;
  switch (kind) {
    case TProgressKind::pkCompress: event = &OnCompressProgress; break;
    case TProgressKind::pkUncompress: event = &OnUncompressProgress; break;
    case TProgressKind::pkEncrypt: event = &OnEncryptProgress; break;
    case TProgressKind::pkDecrypt: event = &OnDecryptProgress; break;
  }
  if (event != nullptr && *event) (*event)(this, percent);
}

}  // namespace davuzi
