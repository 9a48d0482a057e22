#pragma once
#include <string>
#include <vector>

// A temporary directory for one test, removed with everything in it.
struct ScratchDir {
  std::string path;  // host path, no trailing '/'
};

ScratchDir make_scratch_dir();
void remove_scratch_dir(ScratchDir& dir);

// Whole files as bytes.
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
void make_dir(const std::string& path);
// Names in a directory, sorted; "." and ".." left out.
std::vector<std::string> list_dir(const std::string& path);

// A host path in the DOS form the program composes ('/' becomes '\').
std::string dos_form(const std::string& host_path);
