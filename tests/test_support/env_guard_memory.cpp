// Environment variables of the in-memory host, set for one test.
#include "env_guard.h"
#include "memory_host.h"

namespace {

std::vector<std::string>::iterator entry_of(const std::string& name) {
  std::vector<std::string>& env = mem_environment();
  for (auto it = env.begin(); it != env.end(); ++it) {
    // The "=" is compared too, so that A does not match AB=1.
    if (it->compare(0, name.size() + 1, name + "=") == 0) return it;
  }
  return env.end();
}

void remember(EnvGuard& guard, const std::string& name) {
  for (const EnvSaved& s : guard.saved) {
    if (s.name == name) return;
  }
  auto it = entry_of(name);
  bool had = it != mem_environment().end();
  // Skips the name and its "=": for A=xy, substr(2) gives xy.
  guard.saved.push_back(EnvSaved{name, had, had ? it->substr(name.size() + 1) : ""});
}

// A variable set again moves to the end of the list; with set false, value is ignored.
void put(const std::string& name, bool set, const std::string& value) {
  auto it = entry_of(name);
  if (it != mem_environment().end()) mem_environment().erase(it);
  if (set) mem_environment().push_back(name + "=" + value);
}

}  // namespace

void env_set(EnvGuard& guard, const std::string& name, const std::string& value) {
  // Must come before put, which erases the entry holding the old value.
  remember(guard, name);
  put(name, true, value);
}

void env_unset(EnvGuard& guard, const std::string& name) {
  remember(guard, name);
  put(name, false, "");
}

void env_restore(EnvGuard& guard) {
  for (auto it = guard.saved.rbegin(); it != guard.saved.rend(); ++it) {
    put(it->name, it->had, it->value);
  }
  // With the notes gone, a second restore changes nothing and the guard can be used again.
  guard.saved.clear();
}
