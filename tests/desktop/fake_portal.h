// FakePortal: the Settings portal's colour scheme on the session bus, as a
// desktop would publish it: owns org.freedesktop.portal.Desktop, answers
// ReadOne and Read for org.freedesktop.appearance color-scheme, and emits
// SettingChanged when the test sets a new value. Runs its own GLib main
// context on a thread; set() may be called from the test's thread.
#pragma once

#include <cstdint>
#include <memory>

namespace korvane::testing {

class FakePortal {
 public:
  // Owns the name on the session bus (bounded wait); check `ready`.
  explicit FakePortal(uint32_t color_scheme);
  ~FakePortal();
  bool ready() const;
  void set(uint32_t color_scheme);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace korvane::testing
