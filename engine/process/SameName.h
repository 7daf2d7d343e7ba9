// The one rule by which the engine matches names of tables, fields, indexes, connections,
// sessions and algorithms. It sits at the bottom layer so every layer can use it without
// pulling in the file format.
#pragma once

#include <string_view>

namespace davuzi {

// Equal without regard to the case of ASCII letters; every other byte must be the same.
// Never locale-aware: a name stored in a file is found the same way on every machine, and
// a collection finds exactly the names the table header finds.
constexpr bool SameName(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace davuzi
