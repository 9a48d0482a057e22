// The safe replacement of schedule files and their backups, on the host's
// primitives: the old file stands complete at its path until one rename
// puts the complete new file there.
#include "write_back.h"

#include <random>

#include "host.h"

std::string backup_path(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return path + ".BAK";
  return path.substr(0, dot + 1) + "BAK";
}

namespace {

// A file being written under a temporary name, to be renamed onto target.
struct Staged {
  HostNewFile file;    // file.path empty: nothing staged
  std::string target;  // host path it replaces
};

// Temporary files are hidden names beside their target: "." + the target's
// name + "." + six letters or digits, so that they lie on the target's file
// system (a rename there is one step) and are never taken for a schedule
// file or a backup.
std::string temp_name(const std::string& target, uint32_t serial) {
  static const char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  size_t base = host_base_name_start(target);
  std::string name = target.substr(0, base) + "." + target.substr(base) + ".";
  for (int i = 0; i < 6; ++i) {
    name += letters[serial % 62];
    serial /= 62;
  }
  return name;
}

uint32_t next_serial() {
  static std::minstd_rand generator(std::random_device{}());
  return static_cast<uint32_t>(generator());
}

// A new file beside target that takes the permission bits and owner of
// like; false when none can be made.
bool create_beside(const std::string& target, const std::string& like, HostNewFile& file) {
  for (int tries = 0; tries < 100; ++tries) {
    switch (host_create_file(temp_name(target, next_serial()), like, file)) {
      case HOST_CREATED: return true;
      case HOST_CREATE_EXISTS: continue;
      case HOST_CREATE_FAILED: return false;
    }
  }
  return false;
}

// The bytes under a temporary name beside target, flushed to disk.
bool stage_bytes(Staged& s, const std::string& target, const std::string& like,
                 const void* data, size_t size) {
  s.target = target;
  if (!create_beside(target, like, s.file)) return false;
  return host_write_file(s.file, data, size) && host_flush_close(s.file);
}

bool commit(Staged& s) {
  if (!host_rename(s.file.path, s.target)) return false;
  s.file.path.clear();
  host_flush_directory(s.target);
  return true;
}

// The one clean-up path: whatever was staged and not renamed goes.
void abandon(Staged& s) {
  host_close_file(s.file);
  if (!s.file.path.empty()) host_remove(s.file.path);
  s.file.path.clear();
}

// The file itself, not a link to it: the file a link leads to gets the new
// contents, and the link stays a link.
std::string target_of(const std::string& dos_path) {
  std::string host = host_map_path(dos_path);
  std::string target = host_link_target(host);
  return target.empty() ? host : target;
}

// The exact old bytes of a file at its backup path: a hard link where the
// file system has them, else a copy that has reached the disk; either is
// renamed over an older backup in one step.
bool save_backup(const NewContents& f, const std::string& bak) {
  std::string source = target_of(f.path);
  // A hard link left there by an earlier run is the file already.
  if (host_same_file(source, bak)) return true;
  Staged s{{std::string(), -1}, bak};
  bool staged = false;
  for (int tries = 0; tries < 100 && !staged; ++tries) {
    std::string name = temp_name(bak, next_serial());
    if (host_link(source, name)) {
      s.file.path = name;
      staged = true;
    } else if (host_file_status(name).kind == HOST_FILE_MISSING) {
      break;  // no links here: a copy then
    }
  }
  if (!staged) {
    staged = stage_bytes(s, bak, source, f.old_bytes->data(), f.old_bytes->size());
  }
  bool saved = staged && commit(s);
  abandon(s);
  return saved;
}

// A backup must never take the place of one of the run's own files: an
// input file named X.BAK is its own backup path, and deleting an "old
// backup" there would delete the schedule file itself. Places are compared,
// not files: an old backup may well be a hard link of the file it saved.
bool backup_hits_a_file(const std::string& bak, const NewContents* files, int count) {
  for (int i = 0; i < count; ++i) {
    if (bak == files[i].path || host_same_entry(host_map_path(bak), host_map_path(files[i].path))) {
      return true;
    }
  }
  return false;
}

// Two files with one backup path (DAYCOUNT.DAT and DAYCOUNT.TXT, or two
// spellings of one place) would leave only one of their old contents.
bool backups_collide(const NewContents* files, int count) {
  if (count < 2) return false;
  std::string a = host_map_path(backup_path(files[0].path));
  std::string b = host_map_path(backup_path(files[1].path));
  return backup_path(files[0].path) == backup_path(files[1].path) || a == b ||
         host_same_entry(a, b) || host_same_file(a, b);
}

Failure make_backups(const NewContents* files, int count) {
  for (int i = 0; i < count; ++i) {
    if (backup_hits_a_file(backup_path(files[i].path), files, count)) return FAIL_BACKUP;
  }
  if (backups_collide(files, count)) return FAIL_BACKUP;
  for (int i = 0; i < count; ++i) {
    std::string bak = host_map_path(backup_path(files[i].path));
    // A file that did not exist has no old contents: an older backup of it
    // would only mislead, so it goes and no new one is made.
    bool made = files[i].existed ? save_backup(files[i], bak) : host_remove(bak);
    if (!made) return FAIL_BACKUP;
  }
  return FAIL_NONE;
}

}  // namespace

Failure write_back(const NewContents* files, int count, bool backup) {
  Failure failure = backup ? make_backups(files, count) : FAIL_NONE;

  Staged staged[2] = {{{std::string(), -1}, std::string()}, {{std::string(), -1}, std::string()}};
  for (int i = 0; i < count && failure == FAIL_NONE; ++i) {
    const NewContents& f = files[i];
    std::string target = target_of(f.path);
    // A new file is as private as the first one: an archive of a private
    // schedule must not be readable by everyone.
    std::string like = f.existed ? target : target_of(files[0].path);
    if (!stage_bytes(staged[i], target, like, f.data, f.size)) {
      failure = f.failure;
    }
  }
  // Last file first: moved lines reach the output file before they leave
  // the input file.
  for (int i = count - 1; i >= 0 && failure == FAIL_NONE; --i) {
    if (!commit(staged[i])) failure = files[i].failure;
  }
  for (Staged& s : staged) abandon(s);
  return failure;
}
