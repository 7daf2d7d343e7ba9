// Sessions: named groups of database connections that hand connections to cursors by
// database name (creating Temporary ones on demand) and carry the file-lock settings; and
// the process-wide session list `Sessions()` with the default session "Default".
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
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
  bool Active() const { return active_; }
  // Starts or stops the session (while loading only remembered). Starting raises OnStartup,
  // then fails with "Session name missing" for an empty SessionName (staying inactive), and
  // starts the default session too. Stopping destroys the Temporary connections and
  // disconnects the others, last first.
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
  int DatabaseCount() const { return static_cast<int>(databases_.size()); }
  TTinyDatabase* Databases(int index) const { return databases_.at(static_cast<size_t>(index)); }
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
  // raises its RefCount. On failure a connection made here is destroyed and the error goes on.
  TTinyDatabase* OpenDatabase(const std::string& name, TTDBDataSetClient* dataSet = nullptr);
  // Lowers RefCount (not below 0); at 0 without KeepConnection a connection is disconnected,
  // or destroyed when Temporary (after its own disconnect when it is in the middle of one).
  void CloseDatabase(TTinyDatabase* database);
  // Registers / unregisters a connection, then OnDatabaseNotify with dbAdd / dbRemove.
  void AddDatabase(TTinyDatabase* database);
  void RemoveDatabase(TTinyDatabase* database);
  // Raises OnDatabaseNotify when assigned.
  void DBNotification(TDatabaseEvent event, TTinyDatabase* database);
  // Nesting lock: the first call enters the process-wide critical section and starts the
  // session (on failure the lock is given back and the error goes on); later calls count.
  void LockSession();
  // Undoes one LockSession; the last one leaves the critical section. Unbalanced calls do nothing.
  void UnlockSession();

  // Renaming with AutoSessionName on rewrites SessionName.
  void SetName(const std::string& name) override;

 protected:
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TTinySessionList;
  void CheckInactive() const;
  void StartSession(bool start);
  void UpdateAutoSessionName();
  // Hands SessionName to the owner's cursors and connections whose session name differs.
  void PassSessionNameToOwned();

  TTinySessionList* list_;
  bool active_ = false;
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
  int lockCount_ = 0;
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

  // Re-entrant; serialises starting and stopping sessions, opening connections through a
  // session and the automatic session numbers.
  std::recursive_mutex& CriticalSection() { return criticalSection_; }
  // Lowest automatic session number not in use, now marked used. REQUIRES: CriticalSection held.
  int AllocateSessionNumber();
  // REQUIRES: CriticalSection held.
  void FreeSessionNumber(int number);

 private:
  mutable std::recursive_mutex lock_;
  std::recursive_mutex criticalSection_;
  std::vector<TTinySession*> sessions_;
  // Sessions without owner; released, not freed, when such a session is destroyed by delete.
  std::vector<std::unique_ptr<TTinySession>> ownedSessions_;
  std::vector<bool> sessionNumbers_;
  TTinySession* defaultSession_ = nullptr;
};

// The process-wide session list. Starts the engine on first use (see Engine.h).
TTinySessionList& Sessions();

}  // namespace davuzi
