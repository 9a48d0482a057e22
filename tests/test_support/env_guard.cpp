/*
 * Sets and unsets process variables, noting in the guard what each name held before its first
 * change, so that env_restore can undo them all.
 */
#include "env_guard.h"

#include <cstdlib>

namespace {
void remember(EnvGuard& guard, const std::string& name) {
  for (const EnvSaved& s : guard.saved) {
    // A later change must not replace the value noted first.
    if (s.name == name) return;
  }
  const char* old = std::getenv(name.c_str());
  // had tells unset from set but empty.
  guard.saved.push_back(EnvSaved{name, old != nullptr, old ? old : ""});
}
}  // namespace

void env_set(EnvGuard& guard, const std::string& name, const std::string& value) {
  remember(guard, name);
  setenv(name.c_str(), value.c_str(), 1);
}

void env_unset(EnvGuard& guard, const std::string& name) {
  remember(guard, name);
  unsetenv(name.c_str());
}

void env_restore(EnvGuard& guard) {
  for (auto it = guard.saved.rbegin(); it != guard.saved.rend(); ++it) {
    if (it->had) {
      setenv(it->name.c_str(), it->value.c_str(), 1);
    } else {
      unsetenv(it->name.c_str());
    }
  }
  guard.saved.clear();
}
