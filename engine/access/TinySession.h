// Sessions: named groups of database connections that hand connections to cursors by
// database name (creating Temporary ones on demand) and carry the file-lock settings; and
// the process-wide session list `Sessions()` with the default session "Default".
//
// Threads: the session list, the process-wide lock and a session's registry of connections
// (registering, FindDatabase, starting and stopping, OpenDatabase and CloseDatabase) may be
// used from several threads at once; the process-wide lock serialises them. A connection and
// the cursors working through it belong to one thread at a time, as do a session's settings
// (names, passwords, events) and the components it owns other than its Temporary connections.
// Threads do not share a Temporary connection: each uses its own database names.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/access/Component.h"

namespace davuzi {

class TTinyDatabase;
class TTinySessionList;
class TTDBDataSetClient;

// Codes of OnDatabaseNotify: a connection disconnected (1), registered (2), unregistered (3).
enum TDatabaseEvent { dbOpen = 0, dbClose = 1, dbAdd = 2, dbRemove = 3 };

using TDatabaseNotifyEvent = std::function<void(TDatabaseEvent event, TTinyDatabase* database)>;

class TTinySession : public TComponent {
 public:
  // Joins Sessions(). A session without owner belongs to Sessions(), which frees it at
  // shutdown; one with an owner belongs to the owner. Either may be freed earlier with delete.
  // Raises "Cannot add a session to the form or data-module while session '%s' has
  // AutoSessionName enabled" when the owner has such a session (nothing is kept then).
  explicit TTinySession(TComponent* owner = nullptr);
  // Stops the session, leaves Sessions(), detaches its remaining connections (they move to the
  // default session, or lose their session when this is the default one) and frees what it owns.
  ~TTinySession() override;

  // ---- Published properties ----
  TTinyAboutBox About() const { return {}; }
  void SetAbout(const TTinyAboutBox&) {}
  bool Active() const { return active_.load(); }
  // Starts or stops the session (while loading only remembered). Starting raises OnStartup,
  // then fails with "Session name missing" for an empty SessionName (staying inactive), and
  // starts the default session too. Stopping disconnects the connections, last first; the
  // Temporary ones leave the session at once and are destroyed when the outermost engine
  // call has returned.
  void SetActive(bool active);
  bool AutoSessionName() const { return autoSessionName_; }
  // On: SessionName becomes "<Name>_<n>" with the lowest free automatic number n, and the
  // owner's cursors and connections take it. Raises "Cannot perform this operation on an
  // active session" or "Cannot enable AutoSessionName property with more than one session on
  // a form or data-module". Off: the number is freed.
  void SetAutoSessionName(bool autoSessionName);
  bool KeepConnections() const { return keepConnections_; }
  void SetKeepConnections(bool keepConnections) { keepConnections_ = keepConnections; }
  const std::string& SessionName() const { return sessionName_; }
  // Raises "Cannot modify SessionName while AutoSessionName is enabled", "Cannot perform this
  // operation on an active session" or "Duplicate session name '%s'"; otherwise stores.
  void SetSessionName(const std::string& sessionName);
  bool SQLHourGlass() const { return sqlHourGlass_; }
  void SetSQLHourGlass(bool sqlHourGlass) { sqlHourGlass_ = sqlHourGlass; }
  // Failed lock attempts allowed before "Wait for unlock time out"; 0 = no limit.
  int LockRetryCount() const { return lockRetryCount_; }
  // A negative value is stored as 0.
  void SetLockRetryCount(int lockRetryCount);
  // Milliseconds between lock attempts.
  int LockWaitTime() const { return lockWaitTime_; }
  // A negative value is stored as 0.
  void SetLockWaitTime(int lockWaitTime);
  TNotifyEvent OnStartup;

  // ---- Public state ----
  // Passwords a connection of this session tries before it asks the user.
  std::vector<std::string>& Passwords() { return passwords_; }
  const std::vector<std::string>& Passwords() const { return passwords_; }
  TDatabaseNotifyEvent OnDatabaseNotify;
  // Registered connections, in order of registration.
  int DatabaseCount() const;
  TTinyDatabase* Databases(int index) const;
  // True for the session Sessions() made at start-up.
  bool IsDefault() const { return isDefault_; }
  // The session list this session belongs to.
  TTinySessionList* List() const { return list_; }
  // 0-based automatic number while AutoSessionName is on, else -1.
  int SessionNumber() const { return sessionNumber_; }

  // ---- Operations ----
  // The first registered connection whose DatabaseName equals `name` without ASCII case;
  // a connection without a name counts only when it is Temporary. Null when none.
  TTinyDatabase* FindDatabase(const std::string& name) const;
  // Under LockSession: the connection named `name`, or a new Temporary one owned by this
  // session (with the cursor's medium, KeepConnection := KeepConnections); connects it and
  // raises its RefCount. On failure a connection made here leaves the session at once, is
  // destroyed when this call returns, and the error goes on.
  TTinyDatabase* OpenDatabase(const std::string& name, TTDBDataSetClient* dataSet = nullptr);
  // Lowers RefCount (not below 0); at 0 without KeepConnection a connection is disconnected,
  // or, when Temporary, destroyed once the outermost engine call of this thread has returned
  // (see TSessionCriticalSection), so no call still running on it sees it go.
  void CloseDatabase(TTinyDatabase* database);
  // Registers / unregisters a connection, then OnDatabaseNotify with dbAdd / dbRemove.
  void AddDatabase(TTinyDatabase* database);
  void RemoveDatabase(TTinyDatabase* database);
  // Raises OnDatabaseNotify when assigned.
  void DBNotification(TDatabaseEvent event, TTinyDatabase* database);
  // Nesting lock: enters the process-wide critical section, waiting while another thread
  // holds it; the first call of the holding thread starts the session (on failure the lock
  // is given back and the error goes on), later ones count.
  void LockSession();
  // Undoes one LockSession; the last one leaves the critical section. Unbalanced calls, and
  // calls from a thread that does not hold the lock, do nothing.
  void UnlockSession();

  // Renaming with AutoSessionName on rewrites SessionName.
  void SetName(const std::string& name) override;

 protected:
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TTinySessionList;
  friend class TTinyDatabase;
  void CheckInactive() const;
  void StartSession(bool start);
  void UpdateAutoSessionName();
  // Hands SessionName to the owner's cursors and connections whose session name differs.
  void PassSessionNameToOwned();
  bool IsRegistered(const TTinyDatabase* database) const;
  // A Temporary connection of this session that is unused now: destroyed once the outermost
  // engine call has returned, unless a cursor takes it again before.
  void FreeLater(TTinyDatabase* temporary);
  // Unregisters a Temporary connection at once (its name is free again) and destroys it once
  // the outermost engine call has returned.
  void RetireTemporary(TTinyDatabase* temporary);
  // Takes a Temporary connection back from FreeLater/RetireTemporary.
  void CancelFree(TTinyDatabase* temporary);

  TTinySessionList* list_;
  std::atomic<bool> active_ = false;
  bool streamedActive_ = false;
  bool autoSessionName_ = false;
  bool updatingAutoSessionName_ = false;
  bool isDefault_ = false;
  int sessionNumber_ = -1;
  bool keepConnections_ = false;
  bool sqlHourGlass_ = true;
  std::string sessionName_;
  int lockRetryCount_ = 20;
  int lockWaitTime_ = 100;
  std::vector<std::string> passwords_;
  std::vector<TTinyDatabase*> databases_;
  // LockSession calls of the thread holding the critical section; only that thread touches it.
  int lockDepth_ = 0;
};

// Holds LockSession for its lifetime.
class TSessionLockGuard {
 public:
  explicit TSessionLockGuard(TTinySession& session) : session_(session) { session_.LockSession(); }
  ~TSessionLockGuard() { session_.UnlockSession(); }
  TSessionLockGuard(const TSessionLockGuard&) = delete;
  TSessionLockGuard& operator=(const TSessionLockGuard&) = delete;

 private:
  TTinySession& session_;
};

// The process-wide re-entrant lock behind every session: one thread at a time, nested holds
// by that thread counted. A thread's outermost hold marks one engine call: when it ends, the
// Temporary connections that became unused during it are destroyed, before another thread
// can get in. This is the one place they are destroyed, so nothing still running on one
// (its disconnect, a cursor's close, a setter) ever sees it go.
// Usable with std::lock_guard and std::unique_lock.
class TSessionCriticalSection {
 public:
  explicit TSessionCriticalSection(TTinySessionList& list) : list_(list) {}
  TSessionCriticalSection(const TSessionCriticalSection&) = delete;
  TSessionCriticalSection& operator=(const TSessionCriticalSection&) = delete;

  // Waits while another thread holds it.
  void lock();
  // False at once when another thread holds it.
  bool try_lock();
  // REQUIRES: held by the calling thread.
  void unlock();
  bool HeldByThisThread() const { return holder_.load() == std::this_thread::get_id(); }

 private:
  TTinySessionList& list_;
  std::mutex mutex_;
  std::atomic<std::thread::id> holder_{};
  // Nested holds of the holder; only the holder touches it.
  int depth_ = 0;
};

class TTinySessionList {
 public:
  TTinySessionList() = default;
  // CloseAll.
  ~TTinySessionList();
  TTinySessionList(const TTinySessionList&) = delete;
  TTinySessionList& operator=(const TTinySessionList&) = delete;

  // Empty name: the default session; otherwise the first session whose SessionName equals
  // `name` without ASCII case. Null when none.
  TTinySession* FindSession(const std::string& name) const;
  // As FindSession; none raises "Invalid session name %s".
  TTinySession* GetSession(const std::string& name) const;
  // Appends (done by every session's construction); a session without owner becomes the list's.
  void AddSession(TTinySession* session);
  // Forgets the session (done by its destruction); nothing when it is not in the list.
  void RemoveSession(TTinySession* session);
  // Destroys every session, last first.
  void CloseAll();

  int Count() const;
  TTinySession* Items(int index) const;
  TTinySession* DefaultSession() const;
  // Makes the session without owner named "Default" that every unnamed connection uses.
  TTinySession* CreateDefaultSession();

  // Serialises registering and finding connections, starting and stopping sessions, opening
  // and closing connections through a session, and the automatic session numbers.
  TSessionCriticalSection& CriticalSection() { return criticalSection_; }
  // Lowest automatic session number not in use, now marked used. REQUIRES: CriticalSection held.
  int AllocateSessionNumber();
  // REQUIRES: CriticalSection held.
  void FreeSessionNumber(int number);

 private:
  friend class TSessionCriticalSection;
  friend class TTinySession;
  // REQUIRES (all three): CriticalSection held.
  void QueueTemporary(TTinyDatabase* temporary);
  void UnqueueTemporary(TTinyDatabase* temporary);
  // Destroys the queued connections no cursor took again meanwhile, in the order they were
  // queued; those queued by the destructions themselves follow.
  void FreeUnusedTemporaries();

  mutable std::recursive_mutex lock_;
  TSessionCriticalSection criticalSection_{*this};
  // Temporary connections to destroy when the current engine call ends.
  std::vector<TTinyDatabase*> unusedTemporaries_;
  std::vector<TTinySession*> sessions_;
  // Sessions without owner; released, not freed, when such a session is destroyed by delete.
  std::vector<std::unique_ptr<TTinySession>> ownedSessions_;
  std::vector<bool> sessionNumbers_;
  TTinySession* defaultSession_ = nullptr;
};

// The process-wide session list. Starts the engine on first use (see Engine.h).
TTinySessionList& Sessions();

}  // namespace davuzi
