#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The program's environment block: its entries "NAME=value" each ended by a
// NUL, an empty entry, a 16-bit count (1) and the program's own full path in
// DOS form, ended by a NUL.
std::string environment_block();

// Whether two names of variables are one: the host's rule
// (host_same_variable_name), or any other.
using VariableNameMatch = bool (*)(std::string_view, std::string_view);

// 1 when an entry holds the name and then a '=', blank or tab; out then
// holds its value (every '=', blank and tab after the name passed over; the
// value ends after a NUL, CR or 0xFF byte, a CR or 0xFF kept as its last
// byte). The first such entry counts. 0 when no entry matches; out
// unchanged. An empty name matches nothing.
//
// env_lookup compares names by the host's rule; env_lookup_in byte by
// byte, or by same_name when one is given.
int16_t env_lookup(const char* name, std::string& out);
int16_t env_lookup_in(const std::string& block, const char* name, std::string& out,
                      VariableNameMatch same_name = nullptr);

// The program's own full path, as the block records it.
std::string program_path();
std::string program_path_in(const std::string& block);

// The drive and directory of the program's executable, without a final
// '\' except for a drive's root directory (C:\).
std::string program_directory();
std::string program_directory_in(const std::string& block);
