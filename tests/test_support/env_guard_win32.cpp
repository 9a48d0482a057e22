// The program reads the process environment (GetEnvironmentStringsA), not
// the C library's copy of it, so the variables are set there.
#include "env_guard.h"

#include <windows.h>

#include <vector>

namespace {
void remember(EnvGuard& guard, const std::string& name) {
  for (const EnvSaved& s : guard.saved) {
    if (s.name == name) return;
  }
  std::vector<char> buffer(1024);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n =
        GetEnvironmentVariableA(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < buffer.size()) {
      // 0 is also the length of an empty value.
      bool had = n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
      guard.saved.push_back(EnvSaved{name, had, std::string(buffer.data(), n)});
      return;
    }
    buffer.resize(n + 1);
  }
}
}  // namespace

void env_set(EnvGuard& guard, const std::string& name, const std::string& value) {
  remember(guard, name);
  SetEnvironmentVariableA(name.c_str(), value.c_str());
}

void env_unset(EnvGuard& guard, const std::string& name) {
  remember(guard, name);
  SetEnvironmentVariableA(name.c_str(), nullptr);
}

void env_restore(EnvGuard& guard) {
  for (auto it = guard.saved.rbegin(); it != guard.saved.rend(); ++it) {
    SetEnvironmentVariableA(it->name.c_str(), it->had ? it->value.c_str() : nullptr);
  }
  guard.saved.clear();
}
