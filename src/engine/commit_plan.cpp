// The safe replacement of schedule files and their backups, on the host's
// primitives: the old file stands complete at its path until one rename
// puts the complete new file there, and a move ends with both files new or
// both old.
#include "commit_plan.h"

#include "host_failure.h"
#include "side_files.h"

std::string backup_path(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return path + ".BAK";
  return path.substr(0, dot + 1) + "BAK";
}

// The file a link leads to gets the new contents, and the link stays a
// link. An older backup that a new one replaces keeps its name as the disk
// spells it, as the file it is the backup of does.
FilePlaces file_places(const std::string& dos_path, const std::string& host_path, bool backup,
                       HostEntryKind found) {
  // Only a link leads elsewhere: a name the lookup has just found missing,
  // or found as no link, is the file's own.
  bool own = found == HOST_ENTRY_MISSING || found == HOST_ENTRY_PLAIN;
  std::string target = own ? host_path : host_link_target(host_path);
  HostEntryKind backup_found = HOST_ENTRY_UNKNOWN;
  std::string backup_host =
      backup ? host_disk_name(host_map_path(backup_path(dos_path), false, &backup_found))
             : std::string();
  return FilePlaces{host_path, target.empty() ? host_path : target, backup_host, found,
                    backup_found};
}

namespace {

// ---- Staging ----------------------------------------------------------------

// A new file under s.name, else under another name beside s.target, that
// takes the permission bits and owner of like; false when none can be made.
bool create_beside(const Staged& s, const std::string& like, const HostFileLike& like_now,
                   bool alone, HostNewFile& file) {
  std::string name = s.name;
  for (int tries = 0; tries < 100; ++tries) {
    switch (host_create_file(name, like, file, like_now)) {
      case HOST_CREATED: return true;
      case HOST_CREATE_FAILED: return false;
      case HOST_CREATE_EXISTS:
        // Under the lock it can only be what a dead run left.
        if (alone && tries == 0 && host_remove(name)) continue;
        name = spare_side_file(s.target);
        break;
    }
  }
  return false;
}

// The bytes under a temporary name beside s.target, written and left open
// for the caller to flush, or flushed and closed at once.
bool stage_bytes(Staged& s, const std::string& like, const HostFileLike& like_now, bool alone,
                 const void* data, size_t size, bool flush) {
  if (!create_beside(s, like, like_now, alone, s.file)) return false;
  if (!host_write_file(s.file, data, size)) return false;
  return !flush || host_flush_close(s.file);
}

bool rename_into_place(Staged& s) {
  if (!host_rename(s.file.path, s.target)) return false;
  s.file.path.clear();
  return true;
}

// Whatever was staged and not renamed goes.
void unstage(Staged& s) {
  host_close_file(s.file);
  if (!s.file.path.empty()) host_remove(s.file.path);
  s.file.path.clear();
}

// Each directory that holds one of the paths flushed once, through the
// run's lock of it where it holds one.
void flush_directories(const CommitPlan& plan, const std::string* paths, int count) {
  for (int i = 0; i < count; ++i) {
    if (paths[i].empty()) continue;
    size_t base = host_base_name_start(paths[i]);
    bool flushed = false;
    for (int j = 0; j < i && !flushed; ++j) {
      flushed = !paths[j].empty() && host_base_name_start(paths[j]) == base &&
                paths[j].compare(0, base, paths[i], 0, base) == 0;
    }
    if (!flushed) host_flush_directory(paths[i], lock_of(*plan.locks, paths[i]));
  }
}

// ---- Backups ----------------------------------------------------------------

// The exact old bytes of a file under a new name beside s.target: a hard
// link where the file system has them, else a copy that has reached the
// disk.
bool keep_old_bytes(const std::string& source, const std::string& old_bytes, bool alone,
                    Staged& s) {
  std::string name = s.name;
  for (int tries = 0; tries < 100; ++tries) {
    if (host_link(source, name)) {
      s.file.path = name;
      return true;
    }
    if (host_file_status(name).kind == HOST_FILE_MISSING) break;  // no links here: a copy
    if (!(alone && tries == 0 && host_remove(name))) name = spare_side_file(s.target);
  }
  return stage_bytes(s, source, HostFileLike(), alone, old_bytes.data(), old_bytes.size(), true);
}

// A backup must never take the place of one of the run's own files: an
// input file named X.BAK is its own backup path, and deleting an "old
// backup" there would delete the schedule file itself. Places are compared,
// not files: an old backup may well be a hard link of the file it saved.
bool backup_hits_a_file(const std::string& bak, const std::string& bak_host,
                        const NewContents* files, int count) {
  for (int i = 0; i < count; ++i) {
    if (bak == files[i].path ||
        host_same_entry(bak_host, files[i].places.host, files[i].places.found)) {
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
  // A backup path the lookup found nothing at is no file yet, the other's
  // or any.
  const HostEntryKind b_found = files[1].places.backup_found;
  return backup_path(files[0].path) == backup_path(files[1].path) || a == b ||
         host_same_entry(a, b, b_found) || (b_found != HOST_ENTRY_MISSING && host_same_file(a, b));
}

// Backups that would destroy what they are to keep.
bool backups_refused(const NewContents* files, int count) {
  for (int i = 0; i < count; ++i) {
    if (backup_hits_a_file(backup_path(files[i].path), files[i].places.backup, files, count)) {
      return true;
    }
  }
  return backups_collide(files, count);
}

// ---- The steps, in their order ------------------------------------------------

// The old bytes of each file under a temporary name beside its backup; an
// older backup stays as it is until the check has passed.
FailureRecord stage_backups(CommitPlan& plan) {
  for (int i = 0; plan.backup && i < plan.count; ++i) {
    const NewContents& f = plan.files[i];
    // A backup path that maps to no place on this host holds no backup.
    if (f.places.backup.empty()) return failure_of(FAIL_BACKUP, STEP_BACKUP, f.path);
    // A hard link left at the backup path by an earlier run is the file
    // already. A file that did not exist has nothing to keep.
    if (!f.existed) continue;
    if (f.places.backup_found != HOST_ENTRY_MISSING &&
        host_same_file(f.places.target, f.places.backup)) {
      continue;
    }
    if (!keep_old_bytes(f.places.target, *f.old_bytes, plan.locks->alone, plan.backups[i])) {
      return host_failure(FAIL_BACKUP, STEP_BACKUP, f.places.backup);
    }
  }
  return FailureRecord();
}

// Each backup put in place, and the older one set aside under a second
// name until the files are renamed: a run that is refused at the check, or
// fails later, puts it back (abandon). A file that did not exist has no old
// contents: an older backup of it would only mislead, so it goes and no
// new one is made.
FailureRecord place_backups(CommitPlan& plan) {
  for (int i = 0; plan.backup && i < plan.count; ++i) {
    const NewContents& f = plan.files[i];
    Staged& s = plan.backups[i];
    if (f.existed && s.file.path.empty()) continue;  // the backup is the file already
    HostFileKind older = host_file_status(s.target).kind;
    // Only a file is a backup: whatever else stands there stays.
    if (older != HOST_FILE_MISSING && older != HOST_FILE_REGULAR) {
      return failure_of(FAIL_BACKUP, STEP_BACKUP, s.target);
    }
    std::string previous = side_file(s.target, SIDE_PREVIOUS);
    if (older == HOST_FILE_REGULAR) {
      if (plan.locks->alone) host_remove(previous);
      // A second name where the file system has links and a new backup
      // takes the path, so that it keeps its name as the disk spells it;
      // else the older backup itself goes aside.
      bool linked = f.existed && host_link(s.target, previous);
      if (!linked && !host_rename(s.target, previous)) {
        return host_failure(FAIL_BACKUP, STEP_BACKUP, s.target);
      }
      plan.previous[i] = previous;
    }
    if (f.existed && !rename_into_place(s)) return host_failure(FAIL_BACKUP, STEP_BACKUP, s.target);
    plan.placed[i] = f.existed;
  }
  return FailureRecord();
}

// The backups as they were before the run.
void restore_backups(CommitPlan& plan) {
  for (int i = 0; i < plan.count; ++i) {
    const std::string& bak = plan.backups[i].target;
    if (!plan.previous[i].empty()) {
      host_rename(plan.previous[i], bak);
    } else if (plan.placed[i]) {
      host_remove(bak);
    }
    plan.previous[i].clear();
    plan.placed[i] = false;
  }
}

// Both new files written beside their targets, not yet flushed.
FailureRecord stage_new_files(CommitPlan& plan) {
  for (int i = 0; i < plan.count; ++i) {
    const NewContents& f = plan.files[i];
    Staged& s = plan.staged[i];
    // A path that maps to no place on this host holds no file.
    if (s.target.empty()) return failure_of(f.failure, STEP_STAGE, f.places.host);
    if (!stage_bytes(s, plan.like[i], plan.like_now[i], plan.locks->alone, f.data, f.size, false)) {
      return host_failure(f.failure, STEP_STAGE, s.file.path.empty() ? s.target : s.file.path);
    }
  }
  return FailureRecord();
}

FailureRecord write_move_undo(CommitPlan& plan) {
  if (plan.count < 2) return FailureRecord();
  const NewContents& in = plan.files[0];
  const NewContents& out = plan.files[1];
  const MoveFiles move = {in.places.target,
                          out.places.target,
                          &plan.staged[0].file,
                          &plan.staged[1].file,
                          in.old_id,
                          out.existed ? out.old_id : HostFileId{0, 0},
                          out.existed ? out.old_bytes : nullptr};
  return write_undo(move, plan.locks->alone, plan.undo);
}

// Each new file's bytes on the disk before any rename can be, or a rename
// that reached the disk first would put an empty file in a schedule
// file's place; and the undo record's text, which the repair reads. All
// written first, then all flushed: their writes reach the disk side by
// side rather than one after the other.
FailureRecord flush_new_files(CommitPlan& plan) {
  for (int i = 0; i < plan.count; ++i) {
    if (!host_flush_close(plan.staged[i].file)) {
      return host_failure(plan.files[i].failure, STEP_FLUSH, plan.staged[i].file.path);
    }
  }
  if (!plan.undo.record.empty() && !host_flush_close(plan.undo.file)) {
    return host_failure(FAIL_WRITE_INPUT, STEP_FLUSH, plan.undo.record);
  }
  return FailureRecord();
}

// Before any rename, on the disk: the undo record's twin, the old output's
// second name and the new output's temporary name (the repair of a dead
// run needs them all), and the backups; the record itself too, where it
// has no twin (where it has one, the twin's link comes after the record's
// creation and a disk keeps the two in that order). One flush for each
// directory.
FailureRecord flush_before_renames(CommitPlan& plan) {
  const std::string before[5] = {plan.undo.twin.empty() ? plan.undo.record : plan.undo.twin,
                                 plan.undo.kept, plan.undo.staged, plan.backups[0].target,
                                 plan.backups[1].target};
  flush_directories(plan, before, plan.backup ? 5 : 3);
  return FailureRecord();
}

// What a second look at a file the run read finds.
enum FileLook { LOOK_SAME, LOOK_CHANGED, LOOK_UNREADABLE };

// The file at path is looked at as the host finds it; with held, it is
// kept open where the look finds it the same (keep), or read through what
// the first look kept (!keep), so that the look after the renames reads
// the very file that the check found, and asks its name only which file
// that is.
FileLook look_again(const CommitPlan& plan, const std::string& path, HostFileId id,
                    const std::string& bytes, HostHeldFile& held, bool keep) {
  char* spare = plan.written ? plan.spare : nullptr;
  size_t spare_size = spare ? plan.spare_size : 0;
  bool holds = keep ? host_file_holds(path, id, bytes, spare, spare_size, &held)
                    : host_held_file_holds(held, path, id, bytes, spare, spare_size);
  if (holds) return LOOK_SAME;
  // Told apart only when it is not the same: a file that cannot be read is
  // no sign of another program.
  HostFileRead now = host_read_file(path, bytes.size());
  if (now.status == HOST_READ_UNREADABLE) return LOOK_UNREADABLE;
  bool same = now.status == HOST_READ_OK && now.id.device == id.device && now.id.file == id.file &&
              now.bytes == bytes;
  return same ? LOOK_SAME : LOOK_CHANGED;
}

// The message of a file that cannot be read.
Failure read_failure(const NewContents& f) {
  return f.failure == FAIL_WRITE_INPUT ? FAIL_READ_INPUT : FAIL_READ_OUTPUT;
}

// Every file still holds what the run read; a missing one is still missing.
FailureRecord check_unchanged(CommitPlan& plan) {
  for (int i = 0; i < plan.count; ++i) {
    const NewContents& f = plan.files[i];
    if (!f.existed) {
      // Looked up afresh: another program may have made the file meanwhile
      // under another spelling of its name. A lookup that found no spelling
      // of it at all has answered; one made under the very name after it is
      // refused by the rename, which replaces nothing.
      HostEntryKind found = HOST_ENTRY_UNKNOWN;
      std::string now = host_map_path(f.path, true, &found);
      if (found == HOST_ENTRY_MISSING) continue;
      if (host_file_status(now).kind != HOST_FILE_MISSING) {
        return failure_of(f.changed, STEP_CHECK, now);
      }
      continue;
    }
    switch (look_again(plan, f.places.host, f.old_id, *f.old_bytes, plan.held[i], true)) {
      case LOOK_SAME: break;
      case LOOK_CHANGED: return failure_of(f.changed, STEP_CHECK, f.places.host);
      case LOOK_UNREADABLE: return host_failure(read_failure(f), STEP_CHECK, f.places.host);
    }
  }
  return FailureRecord();
}

// One new file into place. A file that stood there is swapped with it
// where the host can, to be looked at once more when all are in place; a
// file that was missing must still be missing.
FailureRecord put_in_place(CommitPlan& plan, int i) {
  const NewContents& f = plan.files[i];
  Staged& s = plan.staged[i];
  HostSwapStatus status =
      f.existed ? host_exchange(s.file.path, s.target) : host_rename_new(s.file.path, s.target);
  if (status == HOST_SWAPPED && f.existed) plan.displaced[i] = s.file.path;
  if (status == HOST_SWAP_UNSUPPORTED) {
    status = host_rename(s.file.path, s.target) ? HOST_SWAPPED : HOST_SWAP_FAILED;
  }
  if (status == HOST_SWAP_CHANGED) return host_failure(f.changed, STEP_RENAME, s.target);
  if (status != HOST_SWAPPED) return host_failure(f.failure, STEP_RENAME, s.target);
  s.file.path.clear();
  return FailureRecord();
}

// Last file first: moved lines reach the output file before they leave the
// input file. If the input file cannot follow, both are old again, and a
// record stays only when even that fails, for the next run to finish.
FailureRecord rename_new_files(CommitPlan& plan) {
  int last = plan.count - 1;
  FailureRecord failure = put_in_place(plan, last);
  if (failed(failure) || last == 0) {
    plan.committed = !failed(failure);
    return failure;
  }
  failure = put_in_place(plan, 0);
  if (!failed(failure)) {
    plan.committed = true;
    return failure;
  }
  if (!roll_back(plan.undo, *plan.locks)) {
    // The record and its twin stay, for the next run to finish: a record
    // without its twin would be taken for a leftover.
    plan.undo.record.clear();
    plan.undo.twin.clear();
  }
  plan.undo.kept.clear();  // renamed back, or needed by the record
  return failure;
}

// Where another program's save is kept: the file's name with SAV, or S01 to
// S99, for its extension, beside it.
std::string save_path(const std::string& dos_path, int number) {
  std::string bak = backup_path(dos_path);
  std::string ext = number == 0 ? "SAV"
                                : "S" + std::string(1, static_cast<char>('0' + number / 10)) +
                                      static_cast<char>('0' + number % 10);
  return bak.substr(0, bak.size() - 3) + ext;
}

// Each file the renames replaced, looked at once more: one that is not
// what the run read was saved by another program after the check, and is
// kept under a name of its own. The run stands; its message says which.
FailureRecord look_at_replaced(CommitPlan& plan) {
  for (int i = 0; i < plan.count; ++i) {
    const NewContents& f = plan.files[i];
    std::string& was = plan.displaced[i];
    if (was.empty()) continue;
    FileLook look = look_again(plan, was, f.old_id, *f.old_bytes, plan.held[i], false);
    if (look == LOOK_SAME) continue;
    // Another program's save, or a file that cannot be told from one: kept.
    FailureRecord changed = look == LOOK_CHANGED ? failure_of(f.changed, STEP_CHECK, was)
                                                 : host_failure(read_failure(f), STEP_CHECK, was);
    for (int number = 0; number < 100; ++number) {
      std::string kept = host_map_path(save_path(f.path, number));
      HostSwapStatus status = host_rename_new(was, kept);
      if (status == HOST_SWAP_UNSUPPORTED && host_file_status(kept).kind == HOST_FILE_MISSING) {
        status = host_rename(was, kept) ? HOST_SWAPPED : HOST_SWAP_FAILED;
      }
      if (status == HOST_SWAPPED) {
        changed.path = kept;
        was.clear();
        break;
      }
      if (status != HOST_SWAP_CHANGED) break;
    }
    if (!failed(plan.replaced_changed)) plan.replaced_changed = changed;
  }
  return FailureRecord();
}

// The renames on the disk before the undo record and the old output's
// second name go (a disk that kept their removal and lost a rename would
// leave the moved entries in neither file or in both, with nothing left to
// tell), and before the run says it is done (a save of another program
// kept beside a file must not come back as a leftover that the next run
// removes). One flush for each directory.
FailureRecord flush_after_renames(CommitPlan& plan) {
  const std::string renamed[2] = {plan.staged[plan.count - 1].target, plan.staged[0].target};
  flush_directories(plan, renamed, plan.count);
  return FailureRecord();
}

// A write that failed may have failed because another program changed or
// took away the file meanwhile: that is then what went wrong.
FailureRecord explained(CommitPlan& plan, const FailureRecord& failure) {
  if (failure.what != FAIL_WRITE_INPUT && failure.what != FAIL_WRITE_OUTPUT) return failure;
  FailureRecord changed = check_unchanged(plan);
  return failed(changed) ? changed : failure;
}

using CommitStep = FailureRecord (*)(CommitPlan&);

// Up to the check: every failure here may be explained by another program.
const CommitStep STEPS_BEFORE_CHECK[] = {
    stage_backups,   stage_new_files, write_move_undo,
    flush_new_files, place_backups,   flush_before_renames,
};
// Nothing may stand between the check for other programs' saves and the
// renames.
const CommitStep STEPS_FROM_CHECK[] = {check_unchanged, rename_new_files, look_at_replaced,
                                       flush_after_renames};

}  // namespace

FailureRecord plan_commit(const NewContents* files, int count, bool backup, const RunLocks& locks,
                          CommitPlan& plan) {
  plan.files = files;
  plan.count = count;
  plan.backup = backup;
  plan.locks = &locks;
  for (int i = 0; i < count; ++i) {
    const NewContents& f = files[i];
    plan.staged[i] =
        Staged{{std::string(), -1}, f.places.target, side_file(f.places.target, SIDE_NEW)};
    plan.backups[i] =
        Staged{{std::string(), -1}, f.places.backup, side_file(f.places.backup, SIDE_NEW)};
    // A new file is as private as the first one: an archive of a private
    // schedule must not be readable by everyone.
    plan.like[i] = f.existed          ? f.places.target
                   : files[0].existed ? files[0].places.target
                                      : std::string();
    plan.like_now[i] = f.existed ? f.like : files[0].existed ? files[0].like : HostFileLike();
  }
  // The output's temporary name is the move's own: its repair may need it.
  if (count == 2)
    plan.staged[1].name = staged_output_name(files[1].places.target, files[0].places.target);
  if (backup && backups_refused(files, count)) {
    return failure_of(FAIL_BACKUP, STEP_BACKUP, files[0].places.backup);
  }
  return FailureRecord();
}

FailureRecord carry_out(CommitPlan& plan) {
  for (CommitStep step : STEPS_BEFORE_CHECK) {
    FailureRecord failure = step(plan);
    if (failed(failure)) return explained(plan, failure);
  }
  plan.written = true;
  for (CommitStep step : STEPS_FROM_CHECK) {
    FailureRecord failure = step(plan);
    if (failed(failure)) return failure;
  }
  return plan.replaced_changed;
}

void abandon(CommitPlan& plan) {
  if (plan.committed) {
    for (std::string& previous : plan.previous) {
      if (!previous.empty()) host_remove(previous);
    }
  } else {
    restore_backups(plan);
  }
  drop_undo(plan.undo);
  for (std::string& was : plan.displaced) {
    if (!was.empty()) host_remove(was);
    was.clear();
  }
  for (Staged& s : plan.staged) unstage(s);
  for (Staged& s : plan.backups) unstage(s);
  for (HostHeldFile& held : plan.held) host_release_file(held);
}
