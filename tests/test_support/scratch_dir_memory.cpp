// The scratch-directory helpers on the in-memory host's file system, for
// the tests that run on it.
#include <algorithm>

#include "memory_host.h"
#include "scratch_dir.h"

namespace mem_files {
// These declarations must agree with the definitions in the in-memory host, because no shared
// header checks them here.
void write(const std::string& path, const std::string& bytes);
std::string read(const std::string& path);
bool exists(const std::string& path);
void make_dir(const std::string& path);
std::vector<std::string> list(const std::string& dir);
void remove_tree(const std::string& dir);
}  // namespace mem_files

ScratchDir make_scratch_dir() {
  // The count runs on for the whole process, so the paths are /scratch1, /scratch2 and so on, and
  // no two calls share one.
  static int serial = 0;
  std::string path = "/scratch" + std::to_string(++serial);
  mem_files::make_dir(path);
  return ScratchDir{path};
}

void remove_scratch_dir(ScratchDir& dir) {
  if (!dir.path.empty()) mem_files::remove_tree(dir.path);
  dir.path.clear();
}

void write_file(const std::string& path, const std::string& bytes) {
  mem_files::write(path, bytes);
}
std::string read_file(const std::string& path) { return mem_files::read(path); }
bool file_exists(const std::string& path) { return mem_files::exists(path); }
void make_dir(const std::string& path) { mem_files::make_dir(path); }
std::vector<std::string> list_dir(const std::string& path) { return mem_files::list(path); }

std::string dos_form(const std::string& host_path) {
  std::string dos = host_path;
  // Working byte by byte cannot split a Shift-JIS character: its second byte is 0x40 or higher,
  // and '/' is 0x2F.
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}
