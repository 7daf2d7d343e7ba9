#include "engine/access/TinySession.h"

#include <algorithm>

#include "engine/access/DataSetClient.h"
#include "engine/access/TinyDatabase.h"
#include "engine/process/DatabaseError.h"
#include "engine/storage/FileFormat.h"

namespace davuzi {

namespace {

template <class T>
bool Contains(const std::vector<T*>& list, const T* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// ---- TTinySession ---------------------------------------------------------------------------------

TTinySession::TTinySession(TComponent* owner) : TComponent(owner), list_(&Sessions()) {
  if (owner != nullptr) {
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      auto* other = dynamic_cast<TTinySession*>(owner->Components(i));
      if (other != nullptr && other != this && other->AutoSessionName())
        throw EDatabaseError(ComponentMessage(
            Name(), FormatText("Cannot add a session to the form or data-module while session '%s' "
                               "has AutoSessionName enabled",
                               {other->Name()})));
    }
  }
  list_->AddSession(this);
  AnnounceInsert();
}

TTinySession::~TTinySession() {
  try {
    if (active_) StartSession(false);
  } catch (...) {
  }
  if (sessionNumber_ >= 0) {
    std::lock_guard lock(list_->CriticalSection());
    list_->FreeSessionNumber(sessionNumber_);
    sessionNumber_ = -1;
  }
  list_->RemoveSession(this);
  // Connections asked for free notification: they close and move to the default session
  // (or lose their session when this is the default one).
  BeginDestroy();
  // Any connection still registered must not keep a pointer to this session.
  while (!databases_.empty()) {
    TTinyDatabase* database = databases_.back();
    databases_.pop_back();
    database->ForgetSession(this);
  }
  DestroyComponents();
}

void TTinySession::CheckInactive() const {
  if (active_) throw EDatabaseError(ComponentMessage(Name(), "Cannot perform this operation on an active session"));
}

void TTinySession::SetActive(bool active) {
  if (Loading()) {
    streamedActive_ = active;
    return;
  }
  if (active != active_) StartSession(active);
}

void TTinySession::StartSession(bool start) {
  std::lock_guard lock(list_->CriticalSection());
  if (start) {
    if (OnStartup) OnStartup(this);
    if (sessionName_.empty()) throw EDatabaseError(ComponentMessage(Name(), "Session name missing"));
    TTinySession* defaultSession = list_->DefaultSession();
    if (defaultSession != nullptr && defaultSession != this && !defaultSession->Active())
      defaultSession->SetActive(true);
    active_ = true;
    return;
  }
  // Destroying a Temporary connection takes it out of the list; walk a snapshot.
  const std::vector<TTinyDatabase*> databases = databases_;
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    TTinyDatabase* database = *it;
    if (!Contains(databases_, database)) continue;
    if (database->Temporary())
      delete database;
    else
      database->Close();
  }
  active_ = false;
}

void TTinySession::SetSessionName(const std::string& sessionName) {
  if (autoSessionName_ && !updatingAutoSessionName_)
    throw EDatabaseError(ComponentMessage(Name(), "Cannot modify SessionName while AutoSessionName is enabled"));
  CheckInactive();
  if (!sessionName.empty()) {
    TTinySession* other = list_->FindSession(sessionName);
    if (other != nullptr && other != this)
      throw EDatabaseError(ComponentMessage(Name(), FormatText("Duplicate session name '%s'", {sessionName})));
  }
  sessionName_ = sessionName;
}

void TTinySession::SetAutoSessionName(bool autoSessionName) {
  if (autoSessionName == autoSessionName_) return;
  if (!autoSessionName) {
    {
      std::lock_guard lock(list_->CriticalSection());
      if (sessionNumber_ >= 0) list_->FreeSessionNumber(sessionNumber_);
      sessionNumber_ = -1;
    }
    autoSessionName_ = false;
    return;
  }
  CheckInactive();
  if (Owner() != nullptr) {
    for (int i = 0; i < Owner()->ComponentCount(); ++i) {
      auto* other = dynamic_cast<TTinySession*>(Owner()->Components(i));
      if (other != nullptr && other != this)
        throw EDatabaseError(ComponentMessage(
            Name(), "Cannot enable AutoSessionName property with more than one session on a form or data-module"));
    }
  }
  std::lock_guard lock(list_->CriticalSection());
  sessionNumber_ = list_->AllocateSessionNumber();
  try {
    UpdateAutoSessionName();
  } catch (...) {
    // The number is not kept by a session whose name could not be made from it.
    list_->FreeSessionNumber(sessionNumber_);
    sessionNumber_ = -1;
    throw;
  }
  autoSessionName_ = true;
}

void TTinySession::UpdateAutoSessionName() {
  {
    TFlagGuard guard(updatingAutoSessionName_);
    SetSessionName(FormatText("%s_%d", {Name(), std::to_string(sessionNumber_ + 1)}));
  }
  if (!Loading()) PassSessionNameToOwned();
}

void TTinySession::PassSessionNameToOwned() {
  TComponent* owner = Owner();
  if (owner == nullptr) return;
  // A setter may fail for an open cursor or connection; that error goes on.
  std::vector<TComponent*> siblings;
  for (int i = 0; i < owner->ComponentCount(); ++i) siblings.push_back(owner->Components(i));
  for (TComponent* component : siblings) {
    if (auto* dataSet = dynamic_cast<TTDBDataSetClient*>(component)) {
      if (!SameName(dataSet->SessionName(), sessionName_)) dataSet->SetSessionName(sessionName_);
    } else if (auto* database = dynamic_cast<TTinyDatabase*>(component)) {
      if (!SameName(database->SessionName(), sessionName_)) database->SetSessionName(sessionName_);
    }
  }
}

void TTinySession::SetName(const std::string& name) {
  TComponent::SetName(name);
  if (autoSessionName_) UpdateAutoSessionName();
}

void TTinySession::SetLockRetryCount(int lockRetryCount) { lockRetryCount_ = std::max(0, lockRetryCount); }

void TTinySession::SetLockWaitTime(int lockWaitTime) { lockWaitTime_ = std::max(0, lockWaitTime); }

void TTinySession::Loaded() {
  TComponent::Loaded();
  if (autoSessionName_) PassSessionNameToOwned();
  if (streamedActive_) {
    streamedActive_ = false;
    SetActive(true);
  }
}

void TTinySession::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (!autoSessionName_ || operation != opInsert || component == nullptr || component == this) return;
  if (auto* dataSet = dynamic_cast<TTDBDataSetClient*>(component))
    dataSet->AssignSessionName(sessionName_);
  else if (auto* database = dynamic_cast<TTinyDatabase*>(component))
    database->AssignSession(this);
}

// ---- Connections ---------------------------------------------------------------------------------

TTinyDatabase* TTinySession::FindDatabase(const std::string& name) const {
  for (TTinyDatabase* database : databases_) {
    if (database->DatabaseName().empty() && !database->Temporary()) continue;
    if (SameName(database->DatabaseName(), name)) return database;
  }
  return nullptr;
}

TTinyDatabase* TTinySession::OpenDatabase(const std::string& name, TTDBDataSetClient* dataSet) {
  TSessionLockGuard lock(*this);
  TTinyDatabase* database = FindDatabase(name);
  const bool created = database == nullptr;
  if (created) database = new TTinyDatabase(this);
  try {
    if (created) {
      if (dataSet != nullptr && dataSet->HasMediumType()) database->SetMediumType(dataSet->MediumType());
      database->SetDatabaseName(name);
      database->SetKeepConnection(keepConnections_);
      database->temporary_ = true;
    }
    database->Open();
  } catch (...) {
    if (created) delete database;
    throw;
  }
  ++database->refCount_;
  return database;
}

void TTinySession::CloseDatabase(TTinyDatabase* database) {
  if (database == nullptr) return;
  if (database->refCount_ > 0) --database->refCount_;
  if (database->refCount_ != 0 || database->KeepConnection()) return;
  if (!database->Temporary()) {
    database->Close();
  } else if (database->Destroying()) {
    // Already on its way out.
  } else if (database->disconnecting_ || database->closingDataSets_) {
    // Freed by its own disconnect or CloseDataSets once that has finished with it.
    database->destroyAfterDisconnect_ = true;
  } else {
    delete database;
  }
}

void TTinySession::AddDatabase(TTinyDatabase* database) {
  if (database == nullptr || Contains(databases_, database)) return;
  databases_.push_back(database);
  DBNotification(dbAdd, database);
}

void TTinySession::RemoveDatabase(TTinyDatabase* database) {
  auto it = std::find(databases_.begin(), databases_.end(), database);
  if (it == databases_.end()) return;
  databases_.erase(it);
  DBNotification(dbRemove, database);
}

void TTinySession::DBNotification(TDatabaseEvent event, TTinyDatabase* database) {
  if (OnDatabaseNotify) OnDatabaseNotify(event, database);
}

void TTinySession::LockSession() {
  if (lockCount_ > 0) {
    ++lockCount_;
    return;
  }
  list_->CriticalSection().lock();
  lockCount_ = 1;
  try {
    if (!active_) StartSession(true);
  } catch (...) {
    // A session that could not start must not keep the process-wide lock.
    lockCount_ = 0;
    list_->CriticalSection().unlock();
    throw;
  }
}

void TTinySession::UnlockSession() {
  if (lockCount_ == 0) return;
  if (--lockCount_ == 0) list_->CriticalSection().unlock();
}

// ---- TTinySessionList ---------------------------------------------------------------------------

TTinySessionList::~TTinySessionList() { CloseAll(); }

TTinySession* TTinySessionList::FindSession(const std::string& name) const {
  std::lock_guard lock(lock_);
  if (name.empty()) return defaultSession_;
  for (TTinySession* session : sessions_)
    if (SameName(session->SessionName(), name)) return session;
  return nullptr;
}

TTinySession* TTinySessionList::GetSession(const std::string& name) const {
  TTinySession* session = FindSession(name);
  if (session == nullptr) throw EDatabaseError(FormatText("Invalid session name %s", {name}));
  return session;
}

void TTinySessionList::AddSession(TTinySession* session) {
  std::lock_guard lock(lock_);
  if (session == nullptr || Contains(sessions_, session)) return;
  sessions_.push_back(session);
  if (session->Owner() == nullptr) ownedSessions_.emplace_back(session);
}

void TTinySessionList::RemoveSession(TTinySession* session) {
  std::lock_guard lock(lock_);
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
  auto owned = std::find_if(ownedSessions_.begin(), ownedSessions_.end(),
                            [session](const auto& s) { return s.get() == session; });
  // The session is being destroyed already: the list's pointer only lets go.
  if (owned != ownedSessions_.end()) {
    (void)owned->release();
    ownedSessions_.erase(owned);
  }
  if (defaultSession_ == session) defaultSession_ = nullptr;
}

void TTinySessionList::CloseAll() {
  for (;;) {
    TTinySession* last = nullptr;
    {
      std::lock_guard lock(lock_);
      if (sessions_.empty()) break;
      last = sessions_.back();
    }
    // Its destruction takes it out of the list (and out of its owner).
    delete last;
  }
}

int TTinySessionList::Count() const {
  std::lock_guard lock(lock_);
  return static_cast<int>(sessions_.size());
}

TTinySession* TTinySessionList::Items(int index) const {
  std::lock_guard lock(lock_);
  return sessions_.at(static_cast<size_t>(index));
}

TTinySession* TTinySessionList::DefaultSession() const {
  std::lock_guard lock(lock_);
  return defaultSession_;
}

TTinySession* TTinySessionList::CreateDefaultSession() {
  auto* session = new TTinySession(nullptr);  // the list owns it from construction on
  session->SetSessionName("Default");
  std::lock_guard lock(lock_);
  session->isDefault_ = true;
  defaultSession_ = session;
  return session;
}

int TTinySessionList::AllocateSessionNumber() {
  auto it = std::find(sessionNumbers_.begin(), sessionNumbers_.end(), false);
  if (it != sessionNumbers_.end()) {
    *it = true;
    return static_cast<int>(it - sessionNumbers_.begin());
  }
  sessionNumbers_.push_back(true);
  return static_cast<int>(sessionNumbers_.size()) - 1;
}

void TTinySessionList::FreeSessionNumber(int number) {
  if (number >= 0 && number < static_cast<int>(sessionNumbers_.size())) sessionNumbers_[static_cast<size_t>(number)] = false;
}

}  // namespace davuzi
