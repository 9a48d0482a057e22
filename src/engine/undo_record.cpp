// The undo record of a move, and the repair of a run that died between its
// two renames.
//
// The record is text lines: the header, the base name of the output file,
// "twin" or "single", then the identities ("device file", or "-" for none)
// of the old and the new input file, the old output file, the old output's
// second name and the new output file, and END. A record without its END
// was cut short by a run that died before it renamed anything: every
// record is complete and on the disk before the first rename.
//
// Beside the output file the record has a second name, its twin (a hard
// link, where the file system has them), so that a run of any command on
// either file finds it. A move removes both names only once it is whole or
// given up; a record whose twin has gone is left over from such a move,
// and whichever run finds it removes it.
#include "undo_record.h"

#include <cstdlib>

#include "host_failure.h"
#include "side_files.h"

std::string kept_output_name(const std::string& output, const std::string& input);

namespace {

const char UNDO_HEADER[] = "KIROMOV UNDO 2";
const char UNDO_END[] = "END\n";
constexpr int ID_LINES = 5;

std::string base_name(const std::string& path) { return path.substr(host_base_name_start(path)); }

HostFileId id_of(const std::string& path) { return host_file_status(path).id; }

// A new file's identity as the host told it in making it, else its status.
HostFileId id_of(const HostNewFile& file) { return file.id_known ? file.id : id_of(file.path); }

bool no_id(HostFileId id) { return id.device == 0 && id.file == 0; }
bool same_id(HostFileId a, HostFileId b) { return a.device == b.device && a.file == b.file; }

std::string id_text(HostFileId id) {
  if (no_id(id)) return "-";
  return std::to_string(id.device) + " " + std::to_string(id.file);
}

bool all_digits(const std::string& text) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool read_id(const std::string& text, HostFileId& id) {
  id = HostFileId{0, 0};
  if (text == "-") return true;
  size_t blank = text.find(' ');
  if (blank == std::string::npos) return false;
  std::string device = text.substr(0, blank);
  std::string file = text.substr(blank + 1);
  if (!all_digits(device) || !all_digits(file)) return false;
  id = HostFileId{std::strtoull(device.c_str(), nullptr, 10),
                  std::strtoull(file.c_str(), nullptr, 10)};
  return !no_id(id);
}

std::string undo_text(const UndoRecord& u) {
  std::string text = std::string(UNDO_HEADER) + "\n" + base_name(u.output) + "\n" +
                     (u.twin.empty() ? "single" : "twin") + "\n";
  for (HostFileId id : {u.old_input, u.new_input, u.old_output, u.kept_id, u.new_output}) {
    text += id_text(id) + "\n";
  }
  return text + UNDO_END;
}

// The record's text into u, with the name of the output file it is for.
bool parse_undo(const std::string& text, UndoRecord& u, std::string& output_name, bool& twin) {
  std::string lines[3 + ID_LINES];
  size_t at = 0;
  for (std::string& line : lines) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    line = text.substr(at, end - at);
    at = end + 1;
  }
  if (lines[0] != UNDO_HEADER || text.compare(at, std::string::npos, UNDO_END) != 0) return false;
  output_name = lines[1];
  if (lines[2] != "twin" && lines[2] != "single") return false;
  twin = lines[2] == "twin";
  HostFileId* ids[ID_LINES] = {&u.old_input, &u.new_input, &u.old_output, &u.kept_id,
                               &u.new_output};
  for (int i = 0; i < ID_LINES; ++i) {
    if (!read_id(lines[3 + i], *ids[i])) return false;
  }
  return !output_name.empty() && !no_id(u.old_input) && !no_id(u.new_input) && !no_id(u.new_output);
}

bool cut_short(const std::string& text) {
  return text.size() < sizeof UNDO_END - 1 ||
         text.compare(text.size() - (sizeof UNDO_END - 1), std::string::npos, UNDO_END) != 0;
}

// A second name of the old output file, or a copy of its bytes where there
// are no links; a copy cut short by a kill is harmless, as no record names
// it yet.
FailureRecord keep_old_output(const std::string& input, const std::string& old_output,
                              HostFileId old_output_id, bool alone, UndoRecord& u) {
  std::string kept = kept_output_name(u.output, input);
  if (alone) host_remove(kept);
  if (host_link(u.output, kept)) {
    u.kept = kept;
    u.kept_id = old_output_id;
    return FailureRecord();
  }
  FailureRecord refused = host_failure(FAIL_WRITE_OUTPUT, STEP_UNDO, kept);
  if (host_file_status(kept).kind != HOST_FILE_MISSING) {
    // Under the lock it is something that would not go away; without it,
    // it may be another run's.
    if (!alone) refused.what = FAIL_IN_USE;
    return refused;
  }
  HostNewFile copy{std::string(), -1};
  bool copied = host_create_file(kept, u.output, copy) == HOST_CREATED;
  if (copied) u.kept = kept;  // made: to be removed whatever follows
  copied = copied && host_write_file(copy, old_output.data(), old_output.size()) &&
           host_flush_close(copy);
  if (!copied) {
    FailureRecord failure = host_failure(FAIL_WRITE_OUTPUT, STEP_UNDO, kept);
    host_close_file(copy);
    drop_undo(u);
    return failure;
  }
  u.kept_id = host_file_status(kept).id;
  return FailureRecord();
}

// What one of the dead run's files is now, against the record.
enum FileState { FILE_OLD, FILE_NEW, FILE_OTHER, FILE_UNKNOWN };

// old2 is a second file that counts as the old one; {0, 0}: none. An old
// file of {0, 0} is no file at all.
FileState file_state(const std::string& path, HostFileId old, HostFileId old2, HostFileId now_new) {
  HostFileStatus now = host_file_status(path);
  if (now.kind == HOST_FILE_UNKNOWN) return FILE_UNKNOWN;
  if (now.kind == HOST_FILE_MISSING) return no_id(old) ? FILE_OLD : FILE_OTHER;
  if (now.kind != HOST_FILE_REGULAR) return FILE_OTHER;
  if (same_id(now.id, now_new)) return FILE_NEW;
  if (!no_id(old) && (same_id(now.id, old) || (!no_id(old2) && same_id(now.id, old2)))) {
    return FILE_OLD;
  }
  return FILE_OTHER;
}

// The record of this very move: its files compared with what the dead run
// can have left, and only then acted on.
FailureRecord finish_dead_move(const RunFiles& files, const RunLocks& locks, UndoRecord& u) {
  u.output = files.output;
  u.kept = no_id(u.kept_id) ? std::string() : kept_output_name(files.output, files.input);
  u.staged = staged_output_name(files.output, files.input);
  FileState input = file_state(files.input, u.old_input, HostFileId{0, 0}, u.new_input);
  // The output's second name counts as the old output: an earlier repair
  // may have put it back and died before it removed the record.
  FileState output = file_state(files.output, u.old_output, u.kept_id, u.new_output);
  if (input == FILE_UNKNOWN) return host_failure(FAIL_READ_INPUT, STEP_REPAIR, files.input);
  if (output == FILE_UNKNOWN) return host_failure(FAIL_READ_OUTPUT, STEP_REPAIR, files.output);
  bool done = true;
  if (input == FILE_OLD && output == FILE_NEW) {
    // Only the output file was renamed: the moved entries stand in both.
    done = roll_back(u, locks);
    u.kept.clear();  // renamed back into place
  } else if (input == FILE_NEW && output == FILE_OLD) {
    // Only the input's rename reached the disk: the moved entries stand in
    // neither file, but in the new output file under its temporary name.
    done = same_id(id_of(u.staged), u.new_output) && host_rename(u.staged, u.output);
    if (done) host_flush_directory(u.output, lock_of(locks, u.output));
  } else if (input == FILE_OTHER || output == FILE_OTHER) {
    // Not what the dead run left: another program changed a file since.
    return failure_of(FAIL_UNDO_MISMATCH, STEP_REPAIR, u.record);
  }
  // Both old (nothing renamed) or both new (the move was whole): only the
  // record and the second name go.
  if (!done) return host_failure(FAIL_WRITE_OUTPUT, STEP_REPAIR, u.output);
  drop_undo(u);
  return FailureRecord();
}

// A record found beside one of the run's files (own: beside its input, the
// record of a run of this command). Left over, it goes; pending, only this
// very move may finish it, and every other command waits for that.
FailureRecord look_at_record(const std::string& record, bool own, const RunFiles& files,
                             const RunLocks& locks, bool act) {
  HostFileStatus status = host_file_status(record);
  if (status.kind == HOST_FILE_MISSING) return FailureRecord();
  // A record whose status cannot be read may well be a live one.
  if (status.kind == HOST_FILE_UNKNOWN) {
    return host_failure(own ? FAIL_READ_INPUT : FAIL_READ_OUTPUT, STEP_REPAIR, record);
  }
  // Without the lock the record may be a live run's.
  if (!locks.alone) return failure_of(FAIL_IN_USE, STEP_REPAIR, record);
  HostFileRead r = host_read_file(record, 4096);
  if (r.status == HOST_READ_UNREADABLE) {
    return host_failure(own ? FAIL_READ_INPUT : FAIL_READ_OUTPUT, STEP_REPAIR, record);
  }
  // Something that is no file stands where the run would make its record.
  if (r.status != HOST_READ_OK) {
    return host_failure(own ? FAIL_WRITE_INPUT : FAIL_WRITE_OUTPUT, STEP_REPAIR, record);
  }
  UndoRecord u;
  std::string output_name;
  bool twin = false;
  // Cut short: its run died before it renamed anything.
  bool left_over = cut_short(r.bytes);
  if (!left_over) {
    if (!parse_undo(r.bytes, u, output_name, twin)) {
      return failure_of(FAIL_UNDO_MISMATCH, STEP_REPAIR, record);
    }
    left_over = twin && status.links < 2;
  }
  if (left_over) {
    if (act && !host_remove(record)) return host_failure(FAIL_IN_USE, STEP_REPAIR, record);
    return FailureRecord();
  }
  if (!own || files.output.empty() || output_name != base_name(files.output)) {
    return failure_of(FAIL_IN_USE, STEP_REPAIR, record);
  }
  if (!act) return FailureRecord();
  u.record = record;
  if (twin) u.twin = side_file(files.output, SIDE_UNDO);
  return finish_dead_move(files, locks, u);
}

}  // namespace

std::string kept_output_name(const std::string& output, const std::string& input) {
  return side_file(output, (std::string(SIDE_KEPT) + "." + base_name(input)).c_str());
}

std::string staged_output_name(const std::string& output, const std::string& input) {
  return side_file(output, (std::string(SIDE_NEW) + "." + base_name(input)).c_str());
}

FailureRecord write_undo(const MoveFiles& move, bool alone, UndoRecord& u) {
  u.output = move.output;
  u.staged = move.staged_output->path;
  u.old_input = move.old_input;
  u.new_input = id_of(*move.staged_input);
  u.new_output = id_of(*move.staged_output);
  if (move.old_output_bytes) {
    u.old_output = move.old_output;
    FailureRecord kept =
        keep_old_output(move.input, *move.old_output_bytes, move.old_output, alone, u);
    if (failed(kept)) return kept;
  }
  // The record lies beside the input file: what cannot be made of it is
  // the input's failure.
  std::string record = side_file(move.input, SIDE_UNDO);
  HostCreateStatus created = host_create_file(record, std::string(), u.file);
  if (created == HOST_CREATE_EXISTS && alone && host_remove(record)) {
    created = host_create_file(record, std::string(), u.file);
  }
  if (created != HOST_CREATED) {
    FailureRecord failure = host_failure(FAIL_WRITE_INPUT, STEP_UNDO, record);
    if (created == HOST_CREATE_EXISTS && !alone) failure.what = FAIL_IN_USE;
    drop_undo(u);
    return failure;
  }
  u.record = record;
  // The twin before the text, which says whether there is one.
  std::string twin = side_file(move.output, SIDE_UNDO);
  if (host_link(record, twin)) {
    u.twin = twin;
  } else if (host_file_status(twin).kind != HOST_FILE_MISSING) {
    FailureRecord failure = host_failure(alone ? FAIL_WRITE_OUTPUT : FAIL_IN_USE, STEP_UNDO, twin);
    drop_undo(u);
    return failure;
  }
  std::string text = undo_text(u);
  if (!host_write_file(u.file, text.data(), text.size())) {
    FailureRecord failure = host_failure(FAIL_WRITE_INPUT, STEP_UNDO, record);
    drop_undo(u);
    return failure;
  }
  return FailureRecord();
}

bool roll_back(const UndoRecord& u, const RunLocks& locks) {
  bool done = u.kept.empty() ? host_remove(u.output) : host_rename(u.kept, u.output);
  // On the disk before the record can go.
  if (done) host_flush_directory(u.output, lock_of(locks, u.output));
  return done;
}

void drop_undo(UndoRecord& u) {
  host_close_file(u.file);
  if (!u.kept.empty()) host_remove(u.kept);
  if (!u.twin.empty()) host_remove(u.twin);
  if (!u.record.empty()) host_remove(u.record);
  u.kept.clear();
  u.twin.clear();
  u.record.clear();
}

namespace {

// What dead runs of this command left beside its files, once no record of
// its own needs any of it: the temporary files, older backups set aside,
// and this move's own second name and new output. None of them is
// another command's.
void remove_leftovers(const RunFiles& files) {
  const std::string* own[4] = {&files.input, &files.output, &files.backup[0], &files.backup[1]};
  for (const std::string* path : own) {
    if (!path->empty()) host_remove(side_file(*path, SIDE_NEW));
  }
  for (const std::string& backup : files.backup) {
    if (!backup.empty()) host_remove(side_file(backup, SIDE_PREVIOUS));
  }
  if (!files.output.empty()) {
    host_remove(kept_output_name(files.output, files.input));
    host_remove(staged_output_name(files.output, files.input));
  }
}

}  // namespace

FailureRecord recover_dead_run(const RunFiles& files, const RunLocks& locks, bool act) {
  if (files.input.empty()) return FailureRecord();
  FailureRecord found = look_at_record(side_file(files.input, SIDE_UNDO), true, files, locks, act);
  if (failed(found)) return found;
  if (locks.alone && act) remove_leftovers(files);
  if (files.output.empty()) return FailureRecord();
  // Another command's record beside the output file needs none of this
  // run's leftovers, but it may need the output as it stands.
  return look_at_record(side_file(files.output, SIDE_UNDO), false, files, locks, act);
}
