/*
 * Builds error messages by filling placeholders in order, and throws them as EDatabaseError.
 */
#include "engine/process/DatabaseError.h"

namespace davuzi {

std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size()) {
      char spec = pattern[i + 1];
      if (spec == '%') {
        out += '%';
        ++i;
        continue;
      }
      // Any other letter after '%', or a placeholder with no argument left, is copied unchanged.
      // For example, "%s of %d" with the single argument "a" gives "a of %d".
      if ((spec == 's' || spec == 'd') && next != args.end()) {
        out += *next++;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string ComponentMessage(std::string_view componentName, std::string_view message) {
  if (componentName.empty()) return std::string(message);
  return FormatText("%s: %s", {componentName, message});
}

void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

void DatabaseErrorFmt(std::string_view pattern, std::initializer_list<std::string_view> args) {
  throw EDatabaseError(FormatText(pattern, args));
}

}  // namespace davuzi
