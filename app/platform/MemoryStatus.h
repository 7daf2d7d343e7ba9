// The machine's physical memory for the About box: total and available bytes, read from
// /proc/meminfo (sysinfo where that file cannot be read).
#pragma once

#include <cstdint>
#include <string_view>

namespace folivo {

struct TMemoryStatus {
  uint64_t TotalPhys = 0;  // bytes
  uint64_t AvailPhys = 0;  // bytes
};

// Parses the text of /proc/meminfo: MemTotal, and MemAvailable (MemFree on kernels that do
// not give it), in kB. False when MemTotal or both of the others are missing or malformed.
bool ParseMemInfo(std::string_view text, TMemoryStatus& status);
// The status of this machine; false (and zeros) when neither source answers.
bool ReadMemoryStatus(TMemoryStatus& status);

}  // namespace folivo
