// The undo record of a move, and the repair of a run that died between its
// two renames.
//
// The record is text lines: the header, the output file's host path, the
// host path of the old output file's second name (empty when there was no
// output file), the identity of the old input file, and END. A record
// without its END was cut short by a run that died before it renamed
// anything.
#include "undo_record.h"

#include "host_failure.h"
#include "side_files.h"

namespace {

const char UNDO_HEADER[] = "KIROMOV UNDO";
const char UNDO_END[] = "END";

std::string undo_text(const UndoRecord& u) {
  return std::string(UNDO_HEADER) + "\n" + u.output + "\n" + u.kept + "\n" +
         std::to_string(u.old_input.device) + " " + std::to_string(u.old_input.file) + "\n" +
         UNDO_END + "\n";
}

bool parse_undo(const std::string& text, UndoRecord& u) {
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

// A second name of the old output file, or a copy of its bytes where there
// are no links; a copy cut short by a kill is harmless, as no record names
// it yet.
FailureRecord keep_old_output(const std::string& old_output, bool alone, UndoRecord& u) {
  u.kept = side_file(u.output, SIDE_KEPT);
  if (alone) host_remove(u.kept);
  if (host_link(u.output, u.kept)) return FailureRecord();
  FailureRecord refused = host_failure(FAIL_WRITE_OUTPUT, STEP_UNDO, u.kept);
  if (host_file_status(u.kept).kind != HOST_FILE_MISSING) {
    u.kept.clear();  // another run's, without the lock
    return failure_of(FAIL_IN_USE, STEP_UNDO, refused.path, refused.error);
  }
  HostNewFile copy{std::string(), -1};
  bool kept = host_create_file(u.kept, u.output, copy) == HOST_CREATED &&
              host_write_file(copy, old_output.data(), old_output.size()) &&
              host_flush_close(copy);
  if (kept) return FailureRecord();
  FailureRecord failure = host_failure(FAIL_WRITE_OUTPUT, STEP_UNDO, u.kept);
  host_close_file(copy);
  if (copy.path.empty()) u.kept.clear();  // none made: none to remove
  drop_undo(u);
  return failure;
}

}  // namespace

FailureRecord write_undo(const std::string& input_target, HostFileId old_input,
                         const std::string& output_target, const std::string* old_output,
                         bool alone, UndoRecord& u) {
  u.output = output_target;
  u.old_input = old_input;
  if (old_output) {
    FailureRecord kept = keep_old_output(*old_output, alone, u);
    if (failed(kept)) return kept;
  }
  std::string record = side_file(input_target, SIDE_UNDO);
  HostCreateStatus created = host_create_file(record, std::string(), u.file);
  if (created == HOST_CREATE_EXISTS && alone && host_remove(record)) {
    created = host_create_file(record, std::string(), u.file);
  }
  if (created != HOST_CREATED) {
    FailureRecord failure = host_failure(
        created == HOST_CREATE_EXISTS ? FAIL_IN_USE : FAIL_WRITE_OUTPUT, STEP_UNDO, record);
    drop_undo(u);
    return failure;
  }
  u.record = record;
  std::string text = undo_text(u);
  if (!host_write_file(u.file, text.data(), text.size())) {
    FailureRecord failure = host_failure(FAIL_WRITE_OUTPUT, STEP_UNDO, record);
    drop_undo(u);
    return failure;
  }
  return FailureRecord();
}

bool roll_back(const UndoRecord& u, const RunLocks& locks) {
  bool done = u.kept.empty() ? host_remove(u.output) : host_rename(u.kept, u.output);
  if (done) host_flush_directory(u.output, lock_of(locks, u.output));
  return done;
}

void drop_undo(UndoRecord& u) {
  host_close_file(u.file);
  if (!u.kept.empty()) host_remove(u.kept);
  if (!u.record.empty()) host_remove(u.record);
  u.record.clear();
}

FailureRecord recover_dead_run(const std::string& input_target, const std::string* paths,
                               int count, const RunLocks& locks) {
  UndoRecord u;
  if (input_target.empty()) return FailureRecord();
  u.record = side_file(input_target, SIDE_UNDO);
  if (host_file_status(u.record).kind != HOST_FILE_MISSING) {
    // Without the lock the record may be a live run's.
    if (!locks.alone) return failure_of(FAIL_IN_USE, STEP_REPAIR, u.record);
    HostFileRead r = host_read_file(u.record, 4096);
    if (r.status == HOST_READ_OK && parse_undo(r.bytes, u)) {
      HostFileStatus input = host_file_status(input_target);
      bool input_is_old = input.kind == HOST_FILE_REGULAR &&
                          input.id.device == u.old_input.device &&
                          input.id.file == u.old_input.file;
      // The dead run renamed the output file but not the input file: the
      // moved entries stand in both, and the old output file goes back. Once
      // the input file is the new one, the move is complete.
      if (input_is_old && !roll_back(u, locks)) {
        return host_failure(FAIL_WRITE_OUTPUT, STEP_REPAIR, u.output);
      }
    } else {
      u.kept.clear();  // cut short before any rename: nothing to undo
    }
    drop_undo(u);
  }
  if (locks.alone) {
    for (int i = 0; i < count; ++i) {
      if (paths[i].empty()) continue;
      host_remove(side_file(paths[i], SIDE_NEW));
      host_remove(side_file(paths[i], SIDE_KEPT));
    }
  }
  return FailureRecord();
}
