/*
 * Keeps named sessions that hand out database connections by name, plus the process-wide list and
 * re-entrant lock that serialise them. Each session joins the list when it is built, and the list
 * owns the sessions that have no owner. OpenDatabase finds a registered connection or creates a
 * Temporary one and raises its RefCount. CloseDatabase lowers that count and queues a Temporary
 * connection whose count reaches 0. The queue is drained only when a thread's outermost hold on
 * TSessionCriticalSection ends. AutoSessionName draws "<Name>_<n>" numbers from the list's table
 * of used slots.
 */
#include "engine/access/TinySession.h"

#include <algorithm>

#include "engine/access/DataSetClient.h"
#include "engine/access/TinyDatabase.h"
#include "engine/process/DatabaseError.h"
#include "engine/process/SameName.h"

namespace davuzi {

namespace {

// Linear search by pointer identity; the lists are walked front to back.
template <class T>
bool Contains(const std::vector<T*>& list, const T* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// ---- TTinySession ---------------------------------------------------------------------------------

TTinySession::TTinySession(TComponent* owner) : TComponent(owner), list_(&Sessions()) {
  // The check runs before AddSession, so a throwing construction never reaches the list.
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

// The lock_guard is released last, after DestroyComponents, so queued Temporary connections are
// destroyed only once teardown is complete.
TTinySession::~TTinySession() {
  // One engine call for the whole teardown: registrations move to other sessions here.
  std::lock_guard lock(list_->CriticalSection());
  try {
    // A destructor must not throw, so errors from stopping are dropped.
    if (active_) StartSession(false);
  } catch (...) {
  }
  // Frees the automatic number so the next AutoSessionName session can reuse it.
  if (sessionNumber_ >= 0) {
    list_->FreeSessionNumber(sessionNumber_);
    sessionNumber_ = -1;
  }
  // Also releases the list's unique_ptr for an ownerless session, so the list never deletes it a
  // second time.
  list_->RemoveSession(this);
  // Connections asked for free notification: they close and move to the default session
  // (or lose their session when this is the default one).
  BeginDestroy();
  // Any connection still registered must not keep a pointer to this session.
  while (!databases_.empty()) {
    // Popped before ForgetSession, so each pass shrinks the vector; a later RemoveDatabase for it
    // finds nothing and returns.
    TTinyDatabase* database = databases_.back();
    databases_.pop_back();
    database->ForgetSession(this);
  }
  // Its Temporary connections go with it now, not when the engine call ends.
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* database = dynamic_cast<TTinyDatabase*>(Components(i))) list_->UnqueueTemporary(database);
  DestroyComponents();
}

void TTinySession::CheckInactive() const {
  if (active_) throw EDatabaseError(ComponentMessage(Name(), "Cannot perform this operation on an active session"));
}

void TTinySession::SetActive(bool active) {
  if (Loading()) {
    // Loaded applies the remembered value once streaming ends.
    streamedActive_ = active;
    return;
  }
  // Two threads starting the default session at once start it once.
  std::lock_guard lock(list_->CriticalSection());
  // The comparison runs inside the lock, so a second thread sees the state left by the first.
  if (active != active_) StartSession(active);
}

void TTinySession::StartSession(bool start) {
  // The lock is re-entrant; callers such as SetActive and LockSession already hold it.
  std::lock_guard lock(list_->CriticalSection());
  if (start) {
    // OnStartup runs before the name check, so a handler can still supply a SessionName.
    if (OnStartup) OnStartup(this);
    if (sessionName_.empty()) throw EDatabaseError(ComponentMessage(Name(), "Session name missing"));
    TTinySession* defaultSession = list_->DefaultSession();
    // A named session needs the default one running; the default session skips itself here.
    if (defaultSession != nullptr && defaultSession != this && !defaultSession->Active())
      defaultSession->SetActive(true);
    active_ = true;
    return;
  }
  // A Temporary connection leaves the list at once; walk a snapshot.
  const std::vector<TTinyDatabase*> databases = databases_;
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    TTinyDatabase* database = *it;
    // Skips a connection an earlier step in this walk already unregistered.
    if (!Contains(databases_, database)) continue;
    // A persistent connection is only disconnected and stays registered.
    if (!database->Temporary()) {
      database->Close();
      continue;
    }
    // Unregistered before Close, so its name is free at once; it is destroyed when the outermost
    // hold ends.
    RetireTemporary(database);
    // It is going: errors of its disconnect have nobody to reach, as in its destruction.
    try {
      database->Close();
    } catch (...) {
    }
  }
  // Reached only if every persistent Close succeeded; a throwing Close leaves the session active.
  active_ = false;
}

void TTinySession::SetSessionName(const std::string& sessionName) {
  // updatingAutoSessionName_ lets UpdateAutoSessionName through while the flag is on.
  if (autoSessionName_ && !updatingAutoSessionName_)
    throw EDatabaseError(ComponentMessage(Name(), "Cannot modify SessionName while AutoSessionName is enabled"));
  CheckInactive();
  // An empty name skips the duplicate check because FindSession("") returns the default session,
  // which would clash with every unnamed session.
  if (!sessionName.empty()) {
    TTinySession* other = list_->FindSession(sessionName);
    // Finding itself is allowed, so a session may re-set its own name in another case.
    if (other != nullptr && other != this)
      throw EDatabaseError(ComponentMessage(Name(), FormatText("Duplicate session name '%s'", {sessionName})));
  }
  sessionName_ = sessionName;
}

void TTinySession::SetAutoSessionName(bool autoSessionName) {
  if (autoSessionName == autoSessionName_) return;
  // Turning off works even while active and leaves the current SessionName as it is.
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
      // Any second session on the owner blocks enabling, whether or not that session uses
      // AutoSessionName.
      if (other != nullptr && other != this)
        throw EDatabaseError(ComponentMessage(
            Name(), "Cannot enable AutoSessionName property with more than one session on a form or data-module"));
    }
  }
  std::lock_guard lock(list_->CriticalSection());
  // With slots [used, free, used] this returns 1, and the name becomes "<Name>_2".
  sessionNumber_ = list_->AllocateSessionNumber();
  try {
    UpdateAutoSessionName();
  } catch (...) {
    // The number is not kept by a session whose name could not be made from it.
    list_->FreeSessionNumber(sessionNumber_);
    sessionNumber_ = -1;
    throw;
  }
  // Set only after the rename succeeded, so a failure leaves the property off.
  autoSessionName_ = true;
}

void TTinySession::UpdateAutoSessionName() {
  {
    TFlagGuard guard(updatingAutoSessionName_);
    // The number is shown 1-based: Name "S" with number 0 gives "S_1".
    SetSessionName(FormatText("%s_%d", {Name(), std::to_string(sessionNumber_ + 1)}));
  }
  // While loading, Loaded passes the name on instead.
  if (!Loading()) PassSessionNameToOwned();
}

void TTinySession::PassSessionNameToOwned() {
  TComponent* owner = Owner();
  if (owner == nullptr) return;
  // A setter may fail for an open cursor or connection; that error goes on.
  std::vector<TComponent*> siblings;
  // Walks a copy, so setters that change the owner's components do not disturb the loop.
  for (int i = 0; i < owner->ComponentCount(); ++i) siblings.push_back(owner->Components(i));
  for (TComponent* component : siblings) {
    if (auto* dataSet = dynamic_cast<TTDBDataSetClient*>(component)) {
      // Only differing names are set, so cursors that already match are not touched.
      if (!SameName(dataSet->SessionName(), sessionName_)) dataSet->SetSessionName(sessionName_);
    } else if (auto* database = dynamic_cast<TTinyDatabase*>(component)) {
      if (!SameName(database->SessionName(), sessionName_)) database->SetSessionName(sessionName_);
    }
  }
}

void TTinySession::SetName(const std::string& name) {
  TComponent::SetName(name);
  // Keeps the same number and rebuilds the name from the new Name.
  if (autoSessionName_) UpdateAutoSessionName();
}

// For example, -5 is stored as 0.
void TTinySession::SetLockRetryCount(int lockRetryCount) { lockRetryCount_ = std::max(0, lockRetryCount); }

void TTinySession::SetLockWaitTime(int lockWaitTime) { lockWaitTime_ = std::max(0, lockWaitTime); }

void TTinySession::Loaded() {
  TComponent::Loaded();
  if (autoSessionName_) PassSessionNameToOwned();
  if (streamedActive_) {
    // Cleared before SetActive, so a failing start does not leave the flag pending.
    streamedActive_ = false;
    SetActive(true);
  }
}

void TTinySession::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Only inserts count, and only while AutoSessionName is on: new cursors take the name and new
  // connections take this session.
  if (!autoSessionName_ || operation != opInsert || component == nullptr || component == this) return;
  if (auto* dataSet = dynamic_cast<TTDBDataSetClient*>(component))
    dataSet->AssignSessionName(sessionName_);
  else if (auto* database = dynamic_cast<TTinyDatabase*>(component))
    database->AssignSession(this);
}

// ---- Connections ---------------------------------------------------------------------------------

TTinyDatabase* TTinySession::FindDatabase(const std::string& name) const {
  std::lock_guard lock(list_->CriticalSection());
  for (TTinyDatabase* database : databases_) {
    // An unnamed persistent connection never matches; an unnamed Temporary one can.
    if (database->DatabaseName().empty() && !database->Temporary()) continue;
    if (SameName(database->DatabaseName(), name)) return database;
  }
  return nullptr;
}

TTinyDatabase* TTinySession::OpenDatabase(const std::string& name, TTDBDataSetClient* dataSet) {
  // The guard starts the session if it is inactive and keeps the lock until return.
  TSessionLockGuard lock(*this);
  TTinyDatabase* database = FindDatabase(name);
  const bool created = database == nullptr;
  // Owned by this session, so DestroyComponents frees it if the queue has not.
  if (created) database = new TTinyDatabase(this);
  try {
    if (created) {
      // The cursor's medium is copied only when the cursor has one.
      if (dataSet != nullptr && dataSet->HasMediumType()) database->SetMediumType(dataSet->MediumType());
      database->SetDatabaseName(name);
      database->SetKeepConnection(keepConnections_);
      database->temporary_ = true;
    }
    // Runs for found connections too; an already open one is expected to stay open.
    database->Open();
  } catch (...) {
    // A connection that was found stays registered; only one made here is retired.
    if (created) RetireTemporary(database);
    throw;
  }
  // Counted only after a successful Open: two cursors opening "x" give 1, then 2.
  ++database->refCount_;
  return database;
}

void TTinySession::CloseDatabase(TTinyDatabase* database) {
  if (database == nullptr) return;
  std::lock_guard lock(list_->CriticalSection());
  // Unbalanced closes stop at 0 instead of going negative.
  if (database->refCount_ > 0) --database->refCount_;
  if (database->refCount_ != 0 || database->KeepConnection()) return;
  // A Temporary connection stays registered while queued, so OpenDatabase can find it again and
  // FreeUnusedTemporaries then keeps it.
  if (!database->Temporary())
    database->Close();
  else if (!database->Destroying())
    FreeLater(database);
}

int TTinySession::DatabaseCount() const {
  std::lock_guard lock(list_->CriticalSection());
  return static_cast<int>(databases_.size());
}

TTinyDatabase* TTinySession::Databases(int index) const {
  std::lock_guard lock(list_->CriticalSection());
  // at() throws std::out_of_range for an index outside the registry.
  return databases_.at(static_cast<size_t>(index));
}

void TTinySession::AddDatabase(TTinyDatabase* database) {
  std::lock_guard lock(list_->CriticalSection());
  // A null or duplicate connection is ignored and raises no notification.
  if (database == nullptr || Contains(databases_, database)) return;
  databases_.push_back(database);
  DBNotification(dbAdd, database);
}

void TTinySession::RemoveDatabase(TTinyDatabase* database) {
  std::lock_guard lock(list_->CriticalSection());
  auto it = std::find(databases_.begin(), databases_.end(), database);
  // An unregistered connection raises no dbRemove.
  if (it == databases_.end()) return;
  databases_.erase(it);
  DBNotification(dbRemove, database);
}

// Takes no lock; FreeUnusedTemporaries calls it while the critical section is held.
bool TTinySession::IsRegistered(const TTinyDatabase* database) const { return Contains(databases_, database); }

void TTinySession::FreeLater(TTinyDatabase* temporary) {
  std::lock_guard lock(list_->CriticalSection());
  list_->QueueTemporary(temporary);
}

void TTinySession::RetireTemporary(TTinyDatabase* temporary) {
  std::lock_guard lock(list_->CriticalSection());
  // Once unregistered, FreeUnusedTemporaries deletes it whatever its RefCount.
  RemoveDatabase(temporary);
  list_->QueueTemporary(temporary);
}

void TTinySession::CancelFree(TTinyDatabase* temporary) {
  std::lock_guard lock(list_->CriticalSection());
  list_->UnqueueTemporary(temporary);
}

void TTinySession::DBNotification(TDatabaseEvent event, TTinyDatabase* database) {
  std::lock_guard lock(list_->CriticalSection());
  if (OnDatabaseNotify) OnDatabaseNotify(event, database);
}

void TTinySession::LockSession() {
  TSessionCriticalSection& section = list_->CriticalSection();
  section.lock();
  // Only the thread's first LockSession starts the session; nested calls just count.
  if (++lockDepth_ > 1) return;
  try {
    if (!active_) StartSession(true);
  } catch (...) {
    // A session that could not start must not keep the process-wide lock.
    lockDepth_ = 0;
    section.unlock();
    throw;
  }
}

void TTinySession::UnlockSession() {
  TSessionCriticalSection& section = list_->CriticalSection();
  // lockDepth_ belongs to the holder: another thread must not even read it.
  if (!section.HeldByThisThread() || lockDepth_ == 0) return;
  --lockDepth_;
  section.unlock();
}

// ---- TSessionCriticalSection ----------------------------------------------------------------------

void TSessionCriticalSection::lock() {
  // A nested hold by the owning thread only counts, so it cannot deadlock.
  if (HeldByThisThread()) {
    ++depth_;
    return;
  }
  mutex_.lock();
  // The holder is published after the mutex is won, so HeldByThisThread is true only for the real
  // owner.
  holder_.store(std::this_thread::get_id());
  depth_ = 1;
}

bool TSessionCriticalSection::try_lock() {
  if (HeldByThisThread()) {
    ++depth_;
    return true;
  }
  if (!mutex_.try_lock()) return false;
  holder_.store(std::this_thread::get_id());
  depth_ = 1;
  return true;
}

void TSessionCriticalSection::unlock() {
  // Still held while the frees run: the holds they take are nested and free nothing.
  if (depth_ == 1) list_.FreeUnusedTemporaries();
  if (--depth_ > 0) return;
  // Cleared before the mutex is given up, so no thread takes a stale holder for its own.
  holder_.store(std::thread::id());
  mutex_.unlock();
}

// ---- TTinySessionList ---------------------------------------------------------------------------

TTinySessionList::~TTinySessionList() { CloseAll(); }

TTinySession* TTinySessionList::FindSession(const std::string& name) const {
  std::lock_guard lock(lock_);
  // The default session, which may be null before CreateDefaultSession.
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
  // An ownerless session is held through a unique_ptr, which frees it when the list goes.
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
      // The last session is picked under the lock and deleted outside it; its destruction removes
      // it, so each pass shrinks the list.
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
  // With no owner, AddSession puts it into ownedSessions_.
  auto* session = new TTinySession(nullptr);  // the list owns it from construction on
  session->SetSessionName("Default");
  std::lock_guard lock(lock_);
  // Flag and pointer are set together under lock_.
  session->isDefault_ = true;
  defaultSession_ = session;
  return session;
}

void TTinySessionList::QueueTemporary(TTinyDatabase* temporary) {
  // Queued at most once, so no connection is deleted twice.
  if (!Contains(unusedTemporaries_, temporary)) unusedTemporaries_.push_back(temporary);
}

void TTinySessionList::UnqueueTemporary(TTinyDatabase* temporary) {
  unusedTemporaries_.erase(std::remove(unusedTemporaries_.begin(), unusedTemporaries_.end(), temporary),
                           unusedTemporaries_.end());
}

void TTinySessionList::FreeUnusedTemporaries() {
  // The size is checked again on each pass, so connections queued by these deletions are freed
  // too.
  while (!unusedTemporaries_.empty()) {
    TTinyDatabase* temporary = unusedTemporaries_.front();
    // Taken off the queue before delete, so its destruction cannot find itself there.
    unusedTemporaries_.erase(unusedTemporaries_.begin());
    TTinySession* session = temporary->Session();
    // Still registered and taken again by a cursor (or kept by KeepConnection) meanwhile: stays.
    const bool registered = session != nullptr && session->IsRegistered(temporary);
    // A connection that is unregistered or has no session is deleted even with a nonzero RefCount.
    if (registered && (temporary->RefCount() > 0 || temporary->KeepConnection())) continue;
    // Its session owns it; the destruction takes it out of the session.
    delete temporary;
  }
}

int TTinySessionList::AllocateSessionNumber() {
  // Takes the lowest free slot; when every slot is used, one is appended: a table of size 3 yields
  // 3.
  auto it = std::find(sessionNumbers_.begin(), sessionNumbers_.end(), false);
  if (it != sessionNumbers_.end()) {
    *it = true;
    return static_cast<int>(it - sessionNumbers_.begin());
  }
  sessionNumbers_.push_back(true);
  return static_cast<int>(sessionNumbers_.size()) - 1;
}

void TTinySessionList::FreeSessionNumber(int number) {
  // Numbers outside the table, such as -1, are ignored.
  if (number >= 0 && number < static_cast<int>(sessionNumbers_.size())) sessionNumbers_[static_cast<size_t>(number)] = false;
}

}  // namespace davuzi
