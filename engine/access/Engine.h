// Start-up and shutdown of the engine: the process-wide session list with the default
// session "Default", and the built-in data-processing algorithms. Sessions() starts the
// engine on first use, so no caller depends on the order of static initialisation.
#pragma once

namespace davuzi {

// Creates the session list and the default session and registers the algorithms ("ZIP";
// "Blowfish", "Twofish", "Gost"). Does nothing when the engine is running.
void StartEngine();
// Destroys every session (their connections close their files) and empties the algorithm
// registries. Does nothing when the engine is not running; a later StartEngine or use of
// Sessions() starts it again. Also done at process exit.
// REQUIRES: no other thread uses the engine meanwhile.
void StopEngine();
bool EngineStarted();

}  // namespace davuzi
