// The environment block in the layout DOS gives a program: its variables
// "NAME=value" each ended by a NUL, an empty entry, a 16-bit count and the
// program's own full path. The lookups read any block of that layout, so
// that they can be tried on blocks built by hand.
#include "environment.h"

#include <cstring>
#include <vector>

#include "host.h"

namespace {

// The end of an entry starting at position: its NUL, or the block's end.
size_t entry_end(const std::string& block, size_t position) {
  size_t nul = block.find('\0', position);
  return nul == std::string::npos ? block.size() : nul;
}

bool is_name_end(char c) { return c == '=' || c == ' ' || c == '\t'; }

// Whether the entry at position begins with name, by same_name or else
// byte by byte. A name keeps its length in bytes whatever its case.
bool begins_with_name(const std::string& block, size_t position, const char* name, size_t length,
                      VariableNameMatch same_name) {
  if (!same_name) return block.compare(position, length, name) == 0;
  return same_name(std::string_view(block).substr(position, length),
                   std::string_view(name, length));
}

// The variables and the empty entry that ends them: all that a lookup of
// a variable reads, without the program's path, which costs the host a
// system call to find.
std::string variables_block() {
  std::string block;
  for (const std::string& entry : host_environment()) {
    // An empty entry would end the variables early and hide the rest.
    if (entry.empty()) continue;
    block += entry;
    block += '\0';
  }
  block += '\0';
  return block;
}

}  // namespace

std::string environment_block() {
  std::string block = variables_block();
  block += '\x01';  // the count, 16 bits, low byte first
  block += '\0';
  block += host_program_path();
  block += '\0';
  return block;
}

int16_t env_lookup(const char* name, std::string& out) {
  return env_lookup_in(variables_block(), name, out, host_same_variable_name);
}

int16_t env_lookup_in(const std::string& block, const char* name, std::string& out,
                      VariableNameMatch same_name) {
  size_t name_length = std::strlen(name);
  if (name_length == 0) return 0;

  size_t entry = 0;
  while (entry < block.size() && block[entry] != '\0') {
    size_t end = entry_end(block, entry);
    // The whole name must stand there: KIRO is not KIROX=1 nor KIRODIR=...
    if (end - entry > name_length && begins_with_name(block, entry, name, name_length, same_name) &&
        is_name_end(block[entry + name_length])) {
      size_t from = entry + name_length;
      while (from < end && is_name_end(block[from])) ++from;
      // The value is taken as DOS programs have always taken it: a CR or
      // 0xFF byte ends it and stays as its last byte.
      size_t to = from;
      while (to < end) {
        unsigned char byte = static_cast<unsigned char>(block[to++]);
        if (byte == 0x0D || byte == 0xFF) break;
      }
      out.assign(block, from, to - from);
      return 1;
    }
    entry = end + 1;
  }
  return 0;
}

std::string program_path() { return program_path_in(environment_block()); }

// The path lies behind the empty entry that ends the variables and the
// count. The variables are walked entry by entry to find that empty entry,
// rather than searching for the first two NULs in a row: for a block with
// variables both find the same place, and a block without any variable
// (one that begins with the empty entry) then has its path at byte 3, where
// a search for two NULs would run into the count.
std::string program_path_in(const std::string& block) {
  size_t entry = 0;
  while (entry < block.size() && block[entry] != '\0') entry = entry_end(block, entry) + 1;
  size_t path = entry + 3;
  if (path >= block.size()) return std::string();
  return block.substr(path, entry_end(block, path) - path);
}

std::string program_directory() { return program_directory_in(environment_block()); }

// A path without any '\' names no directory: the result is then empty.
std::string program_directory_in(const std::string& block) {
  std::string path = program_path_in(block);
  size_t slash = path.rfind('\\');
  if (slash == std::string::npos) return std::string();
  path.resize(slash + 1);
  // A drive's root directory keeps its '\' (C:\); any deeper one drops it.
  if (path.size() > 3) path.pop_back();
  return path;
}
