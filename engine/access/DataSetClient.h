// What a connection and a session need of the cursors that work through them. The cursor
// family (TTDBDataSet and its descendants) implements it; the connection keeps a list of
// registered clients and closes them before it lets go of its file.
#pragma once

#include <string>

#include "engine/storage/TableDefTypes.h"

namespace davuzi {

class TTDBDataSetClient {
 public:
  virtual ~TTDBDataSetClient() = default;

  // True while the cursor is open.
  virtual bool Active() const = 0;
  // Closes the cursor for its connection (closing unregisters it and hands the connection
  // back to its session). Errors go on to the caller.
  virtual void CloseForDatabase() = 0;
  // The connection this cursor is registered with was connected (true) or is being
  // disconnected (false).
  virtual void DatabaseConnectChange(bool connected) = 0;

  // Session the cursor looks its connection up in; empty = the default session.
  virtual const std::string& SessionName() const = 0;
  // Through the cursor's own rules (an open cursor refuses).
  virtual void SetSessionName(const std::string& sessionName) = 0;
  // Stores the name without any check: an automatically named session hands its name to the
  // cursors inserted into its owner.
  virtual void AssignSessionName(const std::string& sessionName) = 0;

  // Cursors that keep a medium of their own give it to a connection their session creates
  // for them, and take the new medium of their connection.
  virtual bool HasMediumType() const { return false; }
  virtual TDavuZIMediumType MediumType() const { return mtDisk; }
  virtual void SetMediumType(TDavuZIMediumType) {}
};

}  // namespace davuzi
