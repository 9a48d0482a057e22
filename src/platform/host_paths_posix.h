#pragma once
// Taking host paths apart on POSIX: what the file primitives, the lock and
// the lookups of DOS paths share.
#include <optional>
#include <string>

// path with every '/' turned into '\', as paths go back to the program.
std::string to_dos_form(std::string path);

// The current directory; empty when the system cannot give it.
std::string current_directory();

// The directory that holds path: "." for a bare name, "/" for a name at
// the root.
std::string directory_of(const std::string& path);

// path's last component.
std::string base_name_of(const std::string& path);

// path with every link followed and every "." and ".." resolved; nothing
// when it leads to no existing file.
std::optional<std::string> real_path(const std::string& path);
