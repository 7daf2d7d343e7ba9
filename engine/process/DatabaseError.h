// The engine's error types and the message formatter every layer uses.
// Messages are fixed texts with "%s"/"%d" placeholders filled in order.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace davuzi {

// Every failure of the engine itself.
class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

// The framework's silent abort (a cancelled password dialog): shows nothing.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

// Replaces each "%s" or "%d" of `pattern`, in order, with the next argument.
// Surplus placeholders stay as they are; "%%" stands for one "%".
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args);

// "%s: %s" with the component's name first, for errors a named component raises itself.
std::string ComponentMessage(std::string_view componentName, std::string_view message);

[[noreturn]] void DatabaseError(const std::string& message);
[[noreturn]] void DatabaseErrorFmt(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace davuzi
