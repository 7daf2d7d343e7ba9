/*
 * Keeps the process-wide compression and encryption algorithm lists in one mutex-guarded registry.
 * Either list is filled with the built-ins on its first read. The Register calls append a class or
 * rename it. StopDataProcessing empties both lists and clears the started flag, so the next read
 * registers the built-ins again.
 */
#include "engine/process/AlgoRegistry.h"

#include <mutex>

#include "engine/process/Compress_Zip.h"
#include "engine/process/EncAlgo.h"

namespace davuzi {

namespace {

// Function-local statics: alive before any caller can reach them, whatever the order in
// which translation units initialise.
struct Registry {
  // Recursive because StartDataProcessing holds the lock while RegisterBuiltins calls the Register
  // functions, which lock it again on the same thread.
  std::recursive_mutex mutex;
  bool started = false;
  TCompressAlgoList compress;
  TEncryptAlgoList encrypt;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

template <class Base>
void Register(std::vector<TAlgoEntry<Base>>& list, const TAlgoClass<Base>& algoClass,
              const std::string& name) {
  // A class already listed keeps its position and only takes the new name, so no class appears
  // twice.
  for (auto& entry : list) {
    if (entry.Class == algoClass) {
      entry.Name = name;
      return;
    }
  }
  list.push_back({name, algoClass});
}

void RegisterBuiltins() {
  RegisterCompressAlgo(AlgoClassOf<TCompAlgo_Zip>(), "ZIP");
  RegisterEncryptAlgo(AlgoClassOf<TEncAlgo_Blowfish>(), "Blowfish");
  RegisterEncryptAlgo(AlgoClassOf<TEncAlgo_Twofish>(), "Twofish");
  RegisterEncryptAlgo(AlgoClassOf<TEncAlgo_Gost>(), "Gost");
}

}  // namespace

void RegisterCompressAlgo(const TCompressAlgoClass& algoClass, const std::string& name) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  Register(r.compress, algoClass, name);
}

void RegisterEncryptAlgo(const TEncryptAlgoClass& algoClass, const std::string& name) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  Register(r.encrypt, algoClass, name);
}

void StartDataProcessing() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (r.started) return;
  r.started = true;
  RegisterBuiltins();
}

void StopDataProcessing() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.compress.clear();
  r.encrypt.clear();
  r.started = false;
}

// The reference outlives the lock: a later Register or Stop changes this same vector.
const TCompressAlgoList& CompressAlgoList() {
  StartDataProcessing();
  return TheRegistry().compress;
}

const TEncryptAlgoList& EncryptAlgoList() {
  StartDataProcessing();
  return TheRegistry().encrypt;
}

}  // namespace davuzi
