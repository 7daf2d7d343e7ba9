// The two process-wide registries of algorithm classes, keyed by name, and the start-up
// step that registers the built-in algorithms.
#pragma once

#include <string>
#include <vector>

#include "engine/process/DataProcessAlgo.h"

namespace davuzi {

template <class Base>
struct TAlgoEntry {
  std::string Name;
  TAlgoClass<Base> Class;
};

using TCompressAlgoList = std::vector<TAlgoEntry<TCompressAlgo>>;
using TEncryptAlgoList = std::vector<TAlgoEntry<TEncryptAlgo>>;

// If `algoClass` is already registered its entry is renamed; otherwise (name, class) is
// appended. Entries keep their registration order.
void RegisterCompressAlgo(const TCompressAlgoClass& algoClass, const std::string& name);
void RegisterEncryptAlgo(const TEncryptAlgoClass& algoClass, const std::string& name);

// The lists, in registration order. Reading them starts data processing first, so the
// built-in algorithms are present whatever the order of static initialisation.
const TCompressAlgoList& CompressAlgoList();
const TEncryptAlgoList& EncryptAlgoList();

// Registers the built-in algorithms ("ZIP"; "Blowfish", "Twofish", "Gost") once per
// process; later calls do nothing until StopDataProcessing.
void StartDataProcessing();
// Empties both registries (engine shutdown).
void StopDataProcessing();

}  // namespace davuzi
