// Names of the program's own files beside a schedule file.
#include "side_files.h"

#include <cstdint>
#include <random>

#include "host.h"

std::string side_file(const std::string& target, const char* suffix) {
  size_t base = host_base_name_start(target);
  // The directory part stays in front, so /k/A.DAT with SIDE_NEW gives /k/.A.DAT.kiromov-new.
  return target.substr(0, base) + "." + target.substr(base) + "." + suffix;
}

std::string spare_side_file(const std::string& target) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Seeded once per process; later calls draw on along the same sequence.
  static std::minstd_rand generator(std::random_device{}());
  uint32_t serial = static_cast<uint32_t>(generator());
  std::string suffix = SIDE_NEW "-";
  // Base-62 digits, lowest first; a serial used up early pads with A, so 63 gives BBAAAA.
  for (int i = 0; i < 6; ++i) {
    suffix += letters[serial % 62];
    serial /= 62;
  }
  return side_file(target, suffix.c_str());
}
