// Physical memory from the kernel.
#include "app/platform/MemoryStatus.h"

#include <sys/sysinfo.h>

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace folivo {

namespace {

// The kB value of line "<key>: <number> kB" in `text`; false when absent or malformed.
bool FindKilobytes(std::string_view text, std::string_view key, uint64_t& bytes) {
  // The text is walked line by line; the last line need not end in a newline, as lineEnd then
  // falls back to the text's end.
  size_t lineStart = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    // The key must be followed at once by ':', so key "MemTotal" skips a line "MemTotalX: 5 kB".
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
    line.remove_prefix(key.size() + 1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    uint64_t kilobytes = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), kilobytes);
    // The first line whose key matches decides: a value such as "abc kB" makes the whole search
    // fail instead of looking further.
    if (error != std::errc() || end == line.data()) return false;
    // Rejects values whose byte count would overflow 64 bits when multiplied by 1024.
    if (kilobytes > std::numeric_limits<uint64_t>::max() / 1024) return false;
    std::string_view unit(end, static_cast<size_t>(line.data() + line.size() - end));
    while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
    while (!unit.empty() && (unit.back() == ' ' || unit.back() == '\r')) unit.remove_suffix(1);
    if (unit != "kB") return false;
    // "MemTotal:  16318128 kB" gives 16318128 * 1024 = 16709763072 bytes.
    bytes = kilobytes * 1024;
    return true;
  }
  return false;
}

}  // namespace

bool ParseMemInfo(std::string_view text, TMemoryStatus& status) {
  // Results go into a local value, so `status` stays as it was when parsing fails.
  TMemoryStatus found;
  if (!FindKilobytes(text, "MemTotal", found.TotalPhys)) return false;
  // MemFree is tried only when MemAvailable is missing or malformed.
  if (!FindKilobytes(text, "MemAvailable", found.AvailPhys) && !FindKilobytes(text, "MemFree", found.AvailPhys))
    return false;
  status = found;
  return true;
}

bool ReadMemoryStatus(TMemoryStatus& status) {
  // Reset first, so a false return leaves zeros.
  status = TMemoryStatus();
  std::ifstream file("/proc/meminfo");
  if (file) {
    std::ostringstream text;
    text << file.rdbuf();
    if (ParseMemInfo(text.str(), status)) return true;
  }
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return false;
  // A mem_unit of 0 is taken as 1, so totalram and freeram count as bytes.
  const uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  status.TotalPhys = static_cast<uint64_t>(info.totalram) * unit;
  // This path counts free plus buffer memory as available.
  status.AvailPhys = (static_cast<uint64_t>(info.freeram) + info.bufferram) * unit;
  return true;
}

}  // namespace folivo
