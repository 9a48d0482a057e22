/*
 * Scratch directories and plain file helpers on the POSIX file system. A test makes a directory,
 * works below its path and hands it back for removal, which walks the tree with the same listing
 * function that tests use.
 */
#include "scratch_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

ScratchDir make_scratch_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kiromov-test-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) std::abort();
  return ScratchDir{std::string(buffer.data())};
}

namespace {
void remove_tree(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link is unlinked itself and its target stays
  // untouched.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A test may have taken away its own permissions; without them the directory could not be
    // listed or emptied.
    chmod(path.c_str(), 0700);
    for (const std::string& name : list_dir(path)) remove_tree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}
}  // namespace

void remove_scratch_dir(ScratchDir& dir) {
  if (!dir.path.empty()) remove_tree(dir.path);
  // With the path empty, a second call does nothing.
  dir.path.clear();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string; file_exists tells the two apart.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void make_dir(const std::string& path) { mkdir(path.c_str(), 0755); }

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string dos_form(const std::string& host_path) {
  std::string dos = host_path;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}
