#include "engine/access/Engine.h"

#include <memory>
#include <mutex>

#include "engine/access/TinySession.h"
#include "engine/process/AlgoRegistry.h"

namespace davuzi {

namespace {

struct TEngineState {
  std::recursive_mutex mutex;
  std::unique_ptr<TTinySessionList> sessions;

  // At process exit: sessions still alive close their connections and files.
  ~TEngineState() { CloseSessions(); }

  // The list stays set while its sessions are destroyed, so Sessions() called meanwhile
  // does not start a new engine. The mutex is not held meanwhile: the destructions take the
  // session lock, under which connections call Sessions().
  void CloseSessions() {
    TTinySessionList* closing = nullptr;
    {
      std::lock_guard lock(mutex);
      closing = sessions.get();
    }
    if (closing == nullptr) return;
    closing->CloseAll();
    std::lock_guard lock(mutex);
    sessions.reset();
  }
};

TEngineState& State() {
  static TEngineState state;
  return state;
}

}  // namespace

void StartEngine() {
  TEngineState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.sessions) return;
  StartDataProcessing();
  state.sessions = std::make_unique<TTinySessionList>();
  state.sessions->CreateDefaultSession();
}

void StopEngine() {
  if (!EngineStarted()) return;
  TEngineState& state = State();
  state.CloseSessions();
  std::lock_guard lock(state.mutex);
  StopDataProcessing();
}

bool EngineStarted() {
  TEngineState& state = State();
  std::lock_guard lock(state.mutex);
  return state.sessions != nullptr;
}

TTinySessionList& Sessions() {
  TEngineState& state = State();
  std::lock_guard lock(state.mutex);
  if (!state.sessions) StartEngine();
  return *state.sessions;
}

}  // namespace davuzi
