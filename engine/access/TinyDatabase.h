// TTinyDatabase: the connection to one database (a disk file or a registered memory stream)
// inside one session. While connected it owns the file I/O object and one table I/O object
// per table; it keeps the list of cursors working through it, decides whether the database
// may be read (password, login dialog) and offers CreateDatabase/CreateTable/CreateIndex.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/Component.h"
#include "engine/access/DataSetClient.h"
#include "engine/storage/TableDefTypes.h"

namespace davuzi {

class TDavuZIFileIO;
class TEnv;
class TTinySession;
class TTinySessionList;
class TTinyTableDefs;
class TTinyTableIO;
enum class TProgressKind;

// The password dialog the application installs: shows `databaseName` and returns true with
// the entered text in `password` on OK, false on Cancel.
using TLoginDialogProc = std::function<bool(const std::string& databaseName, std::string& password)>;
// Installs the dialog for every connection of the process; an empty function removes it.
void SetLoginDialogProc(TLoginDialogProc proc);
// Runs the installed dialog; without one it answers as if the user cancelled.
bool ShowLoginDialog(const std::string& databaseName, std::string& password);

class TTinyDatabase : public TComponent {
 public:
  // Registers with the owner when it is a session, else with the default session, and takes
  // that session's name.
  explicit TTinyDatabase(TComponent* owner = nullptr);
  // Leaves its session, disconnects (errors are swallowed: there is nobody to hand them to)
  // and frees what it owns.
  ~TTinyDatabase() override;

  // ---- Connecting ----
  // A file I/O object exists and holds an open medium.
  bool Connected() const;
  // While loading only remembered. Connecting: BeforeConnect, DoConnect, each registered
  // cursor told (first to last), AfterConnect; a failure leaves the connection disconnected
  // without a file I/O object and goes on. Disconnecting: BeforeDisconnect, cursors told,
  // DoDisconnect, AfterDisconnect; a disconnect requested while one runs does nothing.
  void SetConnected(bool connected);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // ---- Published properties ----
  TTinyAboutBox About() const { return {}; }
  void SetAbout(const TTinyAboutBox&) {}
  const std::string& FileName() const { return fileName_; }
  // Raises "Cannot perform this operation on an open database" when it changes while connected.
  void SetFileName(const std::string& fileName);
  const std::string& DatabaseName() const { return databaseName_; }
  // When it changes: the closed check, then "Duplicate database name '%s'" when another
  // connection of the session has the name (an unused Temporary one is destroyed instead).
  void SetDatabaseName(const std::string& databaseName);
  TDavuZIMediumType MediumType() const { return mediumType_; }
  // When it changes: the closed check; the registered cursors with a medium take it too.
  void SetMediumType(TDavuZIMediumType mediumType);
  bool Exclusive() const { return exclusive_; }
  // Always the closed check.
  void SetExclusive(bool exclusive);
  bool KeepConnection() const { return keepConnection_; }
  // Switched off while RefCount is 0: disconnects.
  void SetKeepConnection(bool keepConnection);
  const std::string& SessionName() const { return sessionName_; }
  // While loading only stored. Otherwise the closed check; when it changes, stored and the
  // session looked up leniently (a missing session is ignored until connecting).
  void SetSessionName(const std::string& sessionName);
  TNotifyEvent BeforeConnect;
  TNotifyEvent AfterConnect;
  TNotifyEvent BeforeDisconnect;
  TNotifyEvent AfterDisconnect;
  TOnProgressEvent OnCompressProgress;
  TOnProgressEvent OnUncompressProgress;
  TOnProgressEvent OnEncryptProgress;
  TOnProgressEvent OnDecryptProgress;
  // Kept for form descriptions; never raised.
  TOnProgressEvent OnOperationProgress;

  // ---- Public state ----
  // The session this connection is registered with; null only after its session was
  // destroyed with no default session left to move to.
  TTinySession* Session() const { return session_; }
  // Made by a session for a cursor and owned by it; destroyed once the outermost engine call
  // in which its last cursor let go of it has returned.
  bool Temporary() const { return temporary_; }
  // Cursors holding the connection through the session's OpenDatabase.
  int RefCount() const { return refCount_; }
  // The password was accepted (true at once for an unencrypted file).
  bool CanAccess() const { return canAccess_; }
  // Stores the text and marks a password as given; while connected CanAccess becomes the
  // file's verdict on it.
  void SetPassword(const std::string& password);
  bool FlushOnWrite() const { return flushOnWrite_; }
  void SetFlushOnWrite(bool flushOnWrite) { flushOnWrite_ = flushOnWrite; }
  // One item per table (name, directory position); rebuilt on connect and CreateTable.
  TTinyTableDefs& TableDefs();
  // The open file's flags. Raise "Cannot perform this operation on a closed database" while
  // there is no file I/O object.
  bool Compressed() const;
  bool Encrypted() const;
  bool CRC32() const;
  // The file I/O object while connected, else null. For inspection and the table layer.
  TDavuZIFileIO* FileIO() const { return fileIO_.get(); }
  // Operating-system layer for the file I/O objects this connection makes (null: the
  // default); tests inject faults through it. The closed check applies.
  void SetEnv(TEnv* env);

  // ---- Operations ----
  // Unless CanAccess: tries the session's Passwords in order, then the password the
  // application gave; with none given, the login dialog. On success returns; a refused
  // password raises "Access denied"; a cancelled dialog raises EAbort. Raises "Cannot perform
  // this operation on a closed database" while disconnected.
  void CheckCanAccess();
  // Writes a new, empty database through a file I/O object of its own (this connection's
  // medium and Exclusive); the connection is not changed. Returns false when the medium
  // cannot be written. Raises for an unknown encryption algorithm and "Cannot perform this
  // operation on an open database" for the medium this connection has open.
  bool CreateDatabase(const std::string& fileName, bool compressBlob, uint8_t compressLevel,
                      const std::string& compressAlgoName, bool encrypt,
                      const std::string& encryptAlgoName, const std::string& password, bool crc32);
  // One field description; a name longer than 32 bytes is cut.
  static TFieldItem FieldItem(const std::string& fieldName, int fieldType, int32_t dataSize, int dpMode);
  // Connects if needed, CheckCanAccess, then creates the table in the file; on success
  // TableDefs and the table I/O objects follow. Returns the file's result; errors go on.
  bool CreateTable(const std::string& tableName, const std::vector<TFieldItem>& fields);
  // Connects if needed, CheckCanAccess, then creates the index in the file (only a table that
  // never held a record can get one). Returns the file's result; errors go on.
  bool CreateIndex(const std::string& tableName, const std::string& indexName,
                   TTDIndexOptions indexOptions, const std::vector<std::string>& fieldNames);
  // Connected: clears `names` and adds the table names in directory order. Disconnected:
  // leaves `names` as it is.
  void GetTableNames(std::vector<std::string>& names);
  // The table I/O object of `tableName` (ASCII case ignored), or null.
  TTinyTableIO* FindTableIO(const std::string& tableName) const;
  int TableIOCount() const { return static_cast<int>(tableIOs_.size()); }
  // Closes the registered cursors, last first, until none is left. A Temporary connection
  // whose last cursor lets go is destroyed once the outermost engine call has returned.
  void CloseDataSets();
  // Finds the session named by SessionName and moves there when it is another one (the
  // database name must be free in it, else it is cleared and "Duplicate database name '%s'"
  // goes on). `strict`: a missing session raises "Invalid session name %s" and the session
  // is started; otherwise a missing session is ignored.
  void CheckSessionName(bool strict);

  // ---- Registered cursors ----
  // Null and cursors already registered are ignored.
  virtual void RegisterClient(TTDBDataSetClient* dataSet);
  // Nothing when not registered.
  virtual void UnRegisterClient(TTDBDataSetClient* dataSet);
  // Raises "List index out of bounds (%d)" outside 0..GetDataSetCount() - 1.
  virtual TTDBDataSetClient* GetDataSet(int index) const;
  virtual int GetDataSetCount() const { return static_cast<int>(clients_.size()); }

  // ---- What its file I/O objects ask of it ----
  // The session's settings (defaults without a session).
  int LockRetryCount() const;
  int LockWaitTime() const;
  // Raises the matching On...Progress event with this connection as sender.
  void DataProcessProgress(TProgressKind kind, int percent);

 protected:
  // Opens the file and builds the table objects. Raises "Database name missing", "Invalid
  // session name %s" or the file's error, leaving no file I/O object behind.
  virtual void DoConnect();
  // Closes the cursors, frees the table objects and the file, tells the session (dbClose)
  // and forgets the password.
  virtual void DoDisconnect();
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TTinySession;
  // Answers the file I/O objects' questions (IFileIOOwner) with this connection's.
  class TFileIOOwner;
  // "%s: %s" with this component's name.
  [[noreturn]] void Fail(const std::string& message) const;
  void CheckInactive();
  // REQUIRES: the session lock held from here until the name is stored.
  void ValidateName(const std::string& name);
  void SendConnectEvent(bool connected);
  void RebuildTableObjects();
  void DropTableObjects();
  bool IsOpenMedium(const std::string& fileName) const;
  // Moves to `session` directly, without the closed check or name validation.
  void AssignSession(TTinySession* session);
  void ResolveSession(TTinySessionList& sessions, bool strict);
  void Attach(TTinySession* session);
  void Detach();
  // Drops the pointer to `session` when it is this connection's, without telling it.
  void ForgetSession(TTinySession* session);
  // The session that made this Temporary connection (its owner), else null.
  TTinySession* Creator() const;

  std::string fileName_;
  std::string databaseName_;
  TDavuZIMediumType mediumType_ = mtDisk;
  bool exclusive_ = false;
  bool keepConnection_ = false;
  std::string sessionName_;
  TTinySession* session_ = nullptr;
  bool temporary_ = false;
  int refCount_ = 0;
  bool canAccess_ = false;
  std::string password_;
  bool passwordGiven_ = false;
  bool flushOnWrite_ = false;
  bool connectAfterLoading_ = false;
  // A cursor closed by a disconnect hands the connection back to its session, which may ask
  // for a disconnect again: the one running finishes the job.
  bool disconnecting_ = false;
  TEnv* env_ = nullptr;
  std::unique_ptr<TFileIOOwner> fileIOOwner_;
  std::unique_ptr<TTinyTableDefs> tableDefs_;
  std::vector<TTDBDataSetClient*> clients_;
  std::unique_ptr<TDavuZIFileIO> fileIO_;
  std::vector<std::unique_ptr<TTinyTableIO>> tableIOs_;
};

}  // namespace davuzi
