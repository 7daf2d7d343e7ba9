#include "engine/access/SQLWaitCursor.h"

#include <mutex>

namespace davuzi {

namespace {

std::mutex& ProcLock() {
  static std::mutex lock;
  return lock;
}

TSQLWaitCursorProc& Proc() {
  static TSQLWaitCursorProc proc;
  return proc;
}

}  // namespace

void SetSQLWaitCursorProc(TSQLWaitCursorProc proc) {
  std::lock_guard<std::mutex> guard(ProcLock());
  Proc() = std::move(proc);
}

TSQLWaitCursor::TSQLWaitCursor(bool show) {
  if (!show) return;
  {
    std::lock_guard<std::mutex> guard(ProcLock());
    proc_ = Proc();
  }
  if (proc_) proc_(true);
}

TSQLWaitCursor::~TSQLWaitCursor() {
  if (!proc_) return;
  try {
    proc_(false);
  } catch (...) {
    // A failing callback must not replace the error the operation may be raising.
  }
}

}  // namespace davuzi
