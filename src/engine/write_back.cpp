// The safe replacement of schedule files and their backups, on the host's
// primitives: the old file stands complete at its path until one rename
// puts the complete new file there, and a move ends with both files new or
// both old.
#include "write_back.h"

#include <random>

#include "common/diagnostics.h"
#include "unified_diff.h"

std::string backup_path(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return path + ".BAK";
  return path.substr(0, dot + 1) + "BAK";
}

// The file a link leads to gets the new contents, and the link stays a
// link.
FilePlaces file_places(const std::string& dos_path, const std::string& host_path, bool backup) {
  std::string target = host_link_target(host_path);
  return FilePlaces{host_path, target.empty() ? host_path : target,
                    backup ? host_map_path(backup_path(dos_path)) : std::string()};
}

namespace {

// The program's own files beside a schedule file NAME are hidden names that
// end in neither .DAT nor .BAK, so that nothing takes them for a schedule
// file or a backup: ".NAME.kiromov-new" (new contents, not yet renamed),
// ".NAME.kiromov-old" (the old output file while a move commits) and
// ".NAME.kiromov-undo" (the undo record of a move, beside its input file).
const char NEW_SUFFIX[] = "kiromov-new";
const char KEPT_SUFFIX[] = "kiromov-old";
const char UNDO_SUFFIX[] = "kiromov-undo";
const char UNDO_HEADER[] = "KIROMOV UNDO";
const char UNDO_END[] = "END";

std::string sibling(const std::string& target, const std::string& suffix) {
  size_t base = host_base_name_start(target);
  return target.substr(0, base) + "." + target.substr(base) + "." + suffix;
}

// Without the lock a fixed name may belong to a run at work: another one,
// with six letters or digits more, is taken then.
std::string spare_name(const std::string& target) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::minstd_rand generator(std::random_device{}());
  uint32_t serial = static_cast<uint32_t>(generator());
  std::string suffix = std::string(NEW_SUFFIX) + "-";
  for (int i = 0; i < 6; ++i) {
    suffix += letters[serial % 62];
    serial /= 62;
  }
  return sibling(target, suffix);
}

// A file being written under a temporary name, to be renamed onto target.
struct Staged {
  HostNewFile file;    // file.path empty: nothing staged
  std::string target;  // host path it replaces
};

// A new file beside target that takes the permission bits and owner of
// like; false when none can be made.
bool create_beside(const std::string& target, const std::string& like, bool alone,
                   HostNewFile& file) {
  std::string name = sibling(target, NEW_SUFFIX);
  for (int tries = 0; tries < 100; ++tries) {
    switch (host_create_file(name, like, file)) {
      case HOST_CREATED: return true;
      case HOST_CREATE_FAILED: return false;
      case HOST_CREATE_EXISTS:
        // Under the lock it can only be what a dead run left.
        if (alone && tries == 0 && host_remove(name)) continue;
        name = spare_name(target);
        break;
    }
  }
  return false;
}

// The bytes under a temporary name beside target, flushed to disk; or,
// when the caller flushes it later with other files, written and left open.
bool stage_bytes(Staged& s, const std::string& target, const std::string& like, bool alone,
                 const void* data, size_t size, bool flush = true) {
  s.target = target;
  if (!create_beside(target, like, alone, s.file)) return false;
  if (!host_write_file(s.file, data, size)) return false;
  return !flush || host_flush_close(s.file);
}

// The directory is flushed once both renames are done: nothing may stand
// between the check for other programs' saves and the renames. Journaling
// file systems keep renames in one directory in their order, and against
// anything else the undo record, on the disk before the first rename,
// puts the old output file back.
bool rename_into_place(Staged& s) {
  if (!host_rename(s.file.path, s.target)) return false;
  s.file.path.clear();
  return true;
}

// Each directory that holds one of the paths flushed once.
void flush_directories(const std::string* paths, int count) {
  for (int i = 0; i < count; ++i) {
    if (paths[i].empty()) continue;
    size_t base = host_base_name_start(paths[i]);
    bool flushed = false;
    for (int j = 0; j < i && !flushed; ++j) {
      flushed = !paths[j].empty() && host_base_name_start(paths[j]) == base &&
                paths[j].compare(0, base, paths[i], 0, base) == 0;
    }
    if (!flushed) host_flush_directory(paths[i]);
  }
}

// The one clean-up path: whatever was staged and not renamed goes.
void abandon(Staged& s) {
  host_close_file(s.file);
  if (!s.file.path.empty()) host_remove(s.file.path);
  s.file.path.clear();
}

// The exact old bytes of a file under a new name: a hard link where the
// file system has them, else a copy that has reached the disk.
bool keep_old_bytes(const std::string& source, const std::string& old_bytes, const std::string& at,
                    bool alone, Staged& s) {
  s.target = at;
  std::string name = sibling(at, NEW_SUFFIX);
  for (int tries = 0; tries < 100; ++tries) {
    if (host_link(source, name)) {
      s.file.path = name;
      return true;
    }
    if (host_file_status(name).kind == HOST_FILE_MISSING) break;  // no links here: a copy
    if (!(alone && tries == 0 && host_remove(name))) name = spare_name(at);
  }
  return stage_bytes(s, at, source, alone, old_bytes.data(), old_bytes.size());
}

// The old bytes at the backup path, renamed over an older backup in one step.
bool save_backup(const NewContents& f, const std::string& bak, bool alone) {
  const std::string& source = f.places.target;
  // A hard link left there by an earlier run is the file already.
  if (host_same_file(source, bak)) return true;
  Staged s{{std::string(), -1}, bak};
  bool saved = keep_old_bytes(source, *f.old_bytes, bak, alone, s) && rename_into_place(s);
  abandon(s);
  return saved;
}

// A backup must never take the place of one of the run's own files: an
// input file named X.BAK is its own backup path, and deleting an "old
// backup" there would delete the schedule file itself. Places are compared,
// not files: an old backup may well be a hard link of the file it saved.
bool backup_hits_a_file(const std::string& bak, const std::string& bak_host,
                        const NewContents* files, int count) {
  for (int i = 0; i < count; ++i) {
    if (bak == files[i].path || host_same_entry(bak_host, files[i].places.host)) {
      return true;
    }
  }
  return false;
}

// Two files with one backup path (DAYCOUNT.DAT and DAYCOUNT.TXT, or two
// spellings of one place) would leave only one of their old contents.
bool backups_collide(const NewContents* files, int count) {
  if (count < 2) return false;
  const std::string& a = files[0].places.backup;
  const std::string& b = files[1].places.backup;
  return backup_path(files[0].path) == backup_path(files[1].path) || a == b ||
         host_same_entry(a, b) || host_same_file(a, b);
}

// Backups that would destroy what they are to keep are refused before
// anything is touched.
Failure refuse_backups(const NewContents* files, int count) {
  for (int i = 0; i < count; ++i) {
    if (backup_hits_a_file(backup_path(files[i].path), files[i].places.backup, files, count)) {
      return FAIL_BACKUP;
    }
  }
  return backups_collide(files, count) ? FAIL_BACKUP : FAIL_NONE;
}

Failure make_backups(const NewContents* files, int count, bool alone) {
  if (refuse_backups(files, count) != FAIL_NONE) return FAIL_BACKUP;
  for (int i = 0; i < count; ++i) {
    const std::string& bak = files[i].places.backup;
    // A file that did not exist has no old contents: an older backup of it
    // would only mislead, so it goes and no new one is made.
    bool made = files[i].existed ? save_backup(files[i], bak, alone) : host_remove(bak);
    if (!made) return FAIL_BACKUP;
  }
  return FAIL_NONE;
}

// Every file still holds what the run read; a missing one is still missing.
Failure check_unchanged(const NewContents* files, int count) {
  for (int i = 0; i < count; ++i) {
    const NewContents& f = files[i];
    if (!f.existed) {
      // Looked up afresh: another program may have made the file meanwhile
      // under another spelling of its name.
      if (host_file_status(host_map_path(f.path)).kind != HOST_FILE_MISSING) return f.changed;
      continue;
    }
    if (!host_file_holds(f.places.host, f.old_id, *f.old_bytes)) return f.changed;
  }
  return FAIL_NONE;
}

// ---- The undo record of a move --------------------------------------------
//
// Text lines: the header, the output file's host path, the host path of the
// old output file's second name (empty when there was no output file), the
// identity of the old input file, and END. A record without its END was
// cut short by a run that died before it renamed anything.

struct Undo {
  std::string record;  // empty: none made
  HostNewFile file;    // the record, written, until it is flushed
  std::string output;
  std::string kept;  // the old output file's second name; empty: there was none
  HostFileId old_input = {0, 0};
};

std::string undo_text(const Undo& u) {
  return std::string(UNDO_HEADER) + "\n" + u.output + "\n" + u.kept + "\n" +
         std::to_string(u.old_input.device) + " " + std::to_string(u.old_input.file) + "\n" +
         UNDO_END + "\n";
}

bool parse_undo(const std::string& text, Undo& u) {
  std::string lines[5];
  size_t at = 0;
  for (std::string& line : lines) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    line = text.substr(at, end - at);
    at = end + 1;
  }
  if (lines[0] != UNDO_HEADER || lines[4] != UNDO_END || at != text.size()) return false;
  size_t blank = lines[3].find(' ');
  if (lines[1].empty() || blank == std::string::npos) return false;
  u.output = lines[1];
  u.kept = lines[2];
  u.old_input = HostFileId{std::stoull("0" + lines[3].substr(0, blank)),
                           std::stoull("0" + lines[3].substr(blank + 1))};
  return true;
}

void drop_undo(Undo& u) {
  host_close_file(u.file);
  if (!u.kept.empty()) host_remove(u.kept);
  if (!u.record.empty()) host_remove(u.record);
  u.record.clear();
}

// Before the first rename of a move: the old output file under a second
// name, and the record, written; the caller flushes the record with the
// new files, then their directories.
Failure make_undo(const NewContents& in, const NewContents& out, bool alone, Undo& u) {
  const std::string& in_target = in.places.target;
  u.output = out.places.target;
  u.old_input = in.old_id;
  if (out.existed) {
    // A second name of the old file, or a copy of its bytes where there are
    // no links; a copy cut short by a kill is harmless, as no record names
    // it yet.
    u.kept = sibling(u.output, KEPT_SUFFIX);
    if (alone) host_remove(u.kept);
    bool kept = host_link(u.output, u.kept);
    if (!kept && host_file_status(u.kept).kind != HOST_FILE_MISSING) {
      u.kept.clear();  // another run's, without the lock
      return FAIL_IN_USE;
    }
    if (!kept) {
      HostNewFile copy{std::string(), -1};
      kept = host_create_file(u.kept, u.output, copy) == HOST_CREATED &&
             host_write_file(copy, out.old_bytes->data(), out.old_bytes->size()) &&
             host_flush_close(copy);
      host_close_file(copy);
      if (!kept && copy.path.empty()) u.kept.clear();  // none made: none to remove
    }
    if (!kept) {
      drop_undo(u);
      return FAIL_WRITE_OUTPUT;
    }
  }
  std::string record = sibling(in_target, UNDO_SUFFIX);
  HostNewFile& file = u.file;
  HostCreateStatus created = host_create_file(record, std::string(), file);
  if (created == HOST_CREATE_EXISTS && alone && host_remove(record)) {
    created = host_create_file(record, std::string(), file);
  }
  if (created != HOST_CREATED) {
    drop_undo(u);
    return created == HOST_CREATE_EXISTS ? FAIL_IN_USE : FAIL_WRITE_OUTPUT;
  }
  u.record = record;
  std::string text = undo_text(u);
  if (!host_write_file(file, text.data(), text.size())) {
    drop_undo(u);
    return FAIL_WRITE_OUTPUT;
  }
  return FAIL_NONE;
}

// The move did not happen after all: the old output file back in place
// (or, where there was none, the new one gone).
bool roll_back(const Undo& u) {
  bool done = u.kept.empty() ? host_remove(u.output) : host_rename(u.kept, u.output);
  if (done) host_flush_directory(u.output);
  return done;
}

// What the write-back would do, on standard output: the backups, then the
// change of each file as `diff -u` shows it, under its host path.
void show_preview(const NewContents* files, int count, bool backup) {
  if (backup) {
    for (int i = 0; i < count; ++i) {
      const std::string& bak = files[i].places.backup;
      if (files[i].existed) {
        write_stdout("would back up " + files[i].places.host + " to " + bak + "\n");
      } else if (host_file_status(bak).kind != HOST_FILE_MISSING) {
        write_stdout("would remove " + bak + "\n");
      }
    }
  }
  for (int i = 0; i < count; ++i) {
    const NewContents& f = files[i];
    std::string now(reinterpret_cast<const char*>(f.data), f.size);
    write_stdout(unified_diff(f.existed ? *f.old_bytes : std::string(), now, f.places.host));
  }
}

}  // namespace

Failure recover_dead_run(const std::string& input_target, const std::string* paths, int count,
                         bool alone) {
  Undo u;
  if (input_target.empty()) return FAIL_NONE;
  u.record = sibling(input_target, UNDO_SUFFIX);
  if (host_file_status(u.record).kind != HOST_FILE_MISSING) {
    // Without the lock the record may be a live run's.
    if (!alone) return FAIL_IN_USE;
    HostFileRead r = host_read_file(u.record, 4096);
    if (r.status == HOST_READ_OK && parse_undo(r.bytes, u)) {
      HostFileStatus input = host_file_status(input_target);
      bool input_is_old = input.kind == HOST_FILE_REGULAR &&
                          input.id.device == u.old_input.device &&
                          input.id.file == u.old_input.file;
      // The dead run renamed the output file but not the input file: the
      // moved entries stand in both, and the old output file goes back. Once
      // the input file is the new one, the move is complete.
      if (input_is_old && !roll_back(u)) return FAIL_WRITE_OUTPUT;
    } else {
      u.kept.clear();  // cut short before any rename: nothing to undo
    }
    drop_undo(u);
  }
  if (alone) {
    for (int i = 0; i < count; ++i) {
      if (paths[i].empty()) continue;
      host_remove(sibling(paths[i], NEW_SUFFIX));
      host_remove(sibling(paths[i], KEPT_SUFFIX));
    }
  }
  return FAIL_NONE;
}

Failure write_back(const NewContents* files, int count, bool backup, bool alone, bool preview) {
  if (preview) {
    Failure refused = backup ? refuse_backups(files, count) : FAIL_NONE;
    if (refused == FAIL_NONE) show_preview(files, count, backup);
    return refused;
  }
  Failure failure = backup ? make_backups(files, count, alone) : FAIL_NONE;

  Staged staged[2] = {{{std::string(), -1}, std::string()}, {{std::string(), -1}, std::string()}};
  for (int i = 0; i < count && failure == FAIL_NONE; ++i) {
    const NewContents& f = files[i];
    const std::string& target = f.places.target;
    // A new file is as private as the first one: an archive of a private
    // schedule must not be readable by everyone.
    std::string like = f.existed          ? target
                       : files[0].existed ? files[0].places.target
                                          : std::string();
    // A path that maps to no place on this host holds no file.
    if (target.empty() || !stage_bytes(staged[i], target, like, alone, f.data, f.size, false)) {
      failure = f.failure;
    }
  }
  Undo undo;
  if (failure == FAIL_NONE && count == 2) failure = make_undo(files[0], files[1], alone, undo);
  // All written first, then all flushed: their writes reach the disk side
  // by side rather than one after the other.
  for (int i = 0; i < count && failure == FAIL_NONE; ++i) {
    if (!host_flush_close(staged[i].file)) failure = files[i].failure;
  }
  if (failure == FAIL_NONE && !undo.record.empty() && !host_flush_close(undo.file)) {
    failure = FAIL_WRITE_OUTPUT;
  }
  if (failure == FAIL_NONE) {
    // The backups, the undo record and the old output's second name reach
    // the disk before any rename can: one flush for each directory.
    std::string before[4] = {undo.record, undo.kept};
    int flushes = 2;
    for (int i = 0; backup && i < count; ++i) before[flushes++] = files[i].places.backup;
    flush_directories(before, flushes);
  }
  // A file that another program changed or took away meanwhile is what
  // went wrong, rather than the write it made fail.
  if (failure == FAIL_NONE || failure == FAIL_WRITE_INPUT || failure == FAIL_WRITE_OUTPUT) {
    Failure changed = check_unchanged(files, count);
    if (changed != FAIL_NONE) failure = changed;
  }
  // Last file first: moved lines reach the output file before they leave
  // the input file.
  if (failure == FAIL_NONE && !rename_into_place(staged[count - 1])) {
    failure = files[count - 1].failure;
  }
  if (failure == FAIL_NONE && count == 2 && !rename_into_place(staged[0])) {
    failure = files[0].failure;
    // Both old, then: a record stays only when even that fails, for the
    // next run to finish.
    if (!roll_back(undo)) undo.record.clear(), undo.kept.clear();
  }
  if (failure == FAIL_NONE) {
    const std::string renamed[2] = {staged[count - 1].target, staged[0].target};
    flush_directories(renamed, count);
  }
  drop_undo(undo);
  for (Staged& s : staged) abandon(s);
  return failure;
}
