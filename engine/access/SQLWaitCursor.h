// The mouse cursor an application shows while the engine works through a table (filter
// activation). The engine has no GUI: the application installs a callback, and a
// TSQLWaitCursor turns the wait cursor on for its lifetime when its session asks for it.
#pragma once

#include <functional>

namespace davuzi {

// Called with true when a long operation starts and with false when it has ended.
using TSQLWaitCursorProc = std::function<void(bool waiting)>;

// Installs `proc` for the whole process (null: none). Safe to call from any thread.
void SetSQLWaitCursorProc(TSQLWaitCursorProc proc);

// Shows the wait cursor from construction to destruction when `show` (the session's
// SQLHourGlass) is on and a callback is installed; the default cursor comes back on every
// path, also when the operation fails.
class TSQLWaitCursor {
 public:
  explicit TSQLWaitCursor(bool show);
  ~TSQLWaitCursor();
  TSQLWaitCursor(const TSQLWaitCursor&) = delete;
  TSQLWaitCursor& operator=(const TSQLWaitCursor&) = delete;

 private:
  TSQLWaitCursorProc proc_;
};

}  // namespace davuzi
