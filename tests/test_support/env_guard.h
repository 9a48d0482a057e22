#pragma once
#include <string>
#include <vector>

// Sets or clears environment variables for one test and puts the old
// values back afterwards.
struct EnvSaved {
  std::string name;
  bool had;
  std::string value;
};

struct EnvGuard {
  std::vector<EnvSaved> saved;
};

void env_set(EnvGuard& guard, const std::string& name, const std::string& value);
void env_unset(EnvGuard& guard, const std::string& name);
void env_restore(EnvGuard& guard);
