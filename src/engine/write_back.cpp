#include "write_back.h"

#include "common/diagnostics.h"
#include "common/texts.h"
#include "host.h"

std::string backup_path(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return path + ".BAK";
  return path.substr(0, dot + 1) + "BAK";
}

namespace {

// A backup must never take the place of one of the run's own files: an
// input file named X.BAK is its own backup path, and deleting an "old
// backup" there would delete the schedule file itself. Places are compared,
// not files: an old backup may well be a hard link of the file it saved.
bool backup_hits_a_file(const std::string& bak, const NewContents* files, int count) {
  for (int i = 0; i < count; ++i) {
    if (bak == files[i].path || host_same_entry(bak, files[i].path)) return true;
  }
  return false;
}

int16_t make_backups(const NewContents* files, int count) {
  for (int i = 0; i < count; ++i) {
    std::string bak = backup_path(files[i].path);
    if (backup_hits_a_file(bak, files, count)) {
      error_line(MSG_BACKUP);
      return -1;
    }
  }
  for (int i = 0; i < count; ++i) {
    std::string bak = backup_path(files[i].path);
    // A file that did not exist has no old contents: an older backup of it
    // would only mislead, so it goes and no new one is made.
    bool made = files[i].existed ? host_make_backup(files[i].path, bak) : host_remove(bak);
    if (!made) {
      error_line(MSG_BACKUP);
      return -1;
    }
  }
  return 0;
}

void abandon_all(HostReplacement* r, int count) {
  for (int i = 0; i < count; ++i) host_replace_abandon(r[i]);
}

}  // namespace

int16_t write_back(NewContents* files, int count, bool backup) {
  if (backup && make_backups(files, count) < 0) return -1;

  HostReplacement r[2] = {};
  for (int i = 0; i < count; ++i) {
    r[i].handle = -1;
    bool written = host_replace_begin(files[i].path, r[i]) &&
                   host_replace_write(r[i], files[i].data, files[i].size) &&
                   host_replace_finish(r[i]);
    if (!written) {
      abandon_all(r, i + 1);
      error_line("%s", files[i].write_error);
      return -1;
    }
  }
  // Last file first: moved lines reach the output file before they leave
  // the input file.
  for (int i = count - 1; i >= 0; --i) {
    if (!host_replace_commit(r[i])) {
      abandon_all(r, count);
      error_line("%s", files[i].write_error);
      return -1;
    }
  }
  return 0;
}
