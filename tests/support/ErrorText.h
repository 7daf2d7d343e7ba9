// What a failing call says: the one helper the tests compare error messages with.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace davuzi::testing {

// The message of the exception `action` throws (the engine's errors and the standard ones),
// or "" when it throws none.
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

}  // namespace davuzi::testing
