// A run's files read whole, and their sizes checked, before any line is
// routed.
#include "read_files.h"

#include <utility>

#include "common/diagnostics.h"
#include "file_limits.h"
#include "host_failure.h"

namespace {

// A file that its lookup found plain, no link, is read with its status in
// one look: what the lookup found is what would be opened. Any other is
// opened only once its status shows a plain file, and not read here.
bool read_with_status(const OldFile& file) { return file.places.found == HOST_ENTRY_PLAIN; }

// The file's status, and its bytes where it is read with its status and
// has at most limit of them.
HostFileRead look_at(OldFile& file, uint32_t limit) {
  if (read_with_status(file)) return host_read_status(file.places.host, limit, file.status);
  file.status = host_file_status(file.places.host);
  return HostFileRead{HOST_READ_NOT_FOUND, {0, 0}, std::string()};
}

// The old output file, read after the input file.
FailureRecord read_output(const OldFile& input, OldFile& output) {
  // Read with its status only where it fits beside the input file.
  HostFileRead old = look_at(output, CONTENT_LIMIT - static_cast<uint32_t>(input.status.size));
  // From the statuses, before the output file is read and before its size
  // is shown: the files together are too large even when the output file
  // could not be read.
  if (input.status.size + output.status.size >= FILE_LIMIT) {
    return failure_of(FAIL_TOO_LARGE, STEP_STATUS, output.places.host);
  }
  verbose_line(TXT_OUTPUT_SIZE, static_cast<long>(output.status.size));
  if (output.status.kind == HOST_FILE_MISSING) return FailureRecord();
  if (!read_with_status(output)) {
    old =
        host_read_file(output.places.host, CONTENT_LIMIT, output.status.kind == HOST_FILE_REGULAR);
  }
  if (old.status == HOST_READ_OK) {
    output.bytes = std::move(old.bytes);
    output.status.id = old.id;
    return FailureRecord();
  }
  // An archive that cannot be read is never taken for an empty one; only a
  // plain file that was empty, and is gone or closed to the run by now,
  // counts as empty.
  if (old.status == HOST_READ_NOT_REGULAR || output.status.size > 0 ||
      output.status.kind != HOST_FILE_REGULAR) {
    return host_failure(FAIL_READ_OUTPUT, STEP_READ, output.places.host);
  }
  return FailureRecord();
}

}  // namespace

FailureRecord read_files(bool move_mode, OldFile& input, OldFile& output) {
  HostFileRead read = look_at(input, CONTENT_LIMIT);
  if (input.status.kind == HOST_FILE_MISSING || input.status.kind == HOST_FILE_UNKNOWN) {
    return status_failure(FAIL_NO_INPUT, input.status, input.places.host);
  }
  verbose_line(TXT_INPUT_SIZE, static_cast<long>(input.status.size));
  // From the status, before the read: an input file that is too large is
  // never read, and is too large even when it could not be read.
  if (input.status.size >= FILE_LIMIT) {
    return failure_of(FAIL_TOO_LARGE, STEP_STATUS, input.places.host);
  }
  if (!read_with_status(input)) {
    read = host_read_file(input.places.host, CONTENT_LIMIT, input.status.kind == HOST_FILE_REGULAR);
  }
  if (read.status != HOST_READ_OK) {
    return host_failure(FAIL_READ_INPUT, STEP_READ, input.places.host);
  }
  input.bytes = std::move(read.bytes);
  input.status.id = read.id;
  if (move_mode) {
    FailureRecord failure = read_output(input, output);
    if (failed(failure)) return failure;
  }
  // A file may have grown since its status was read: what the reads gave
  // must still fit the stores, in every mode.
  if (input.bytes.size() + output.bytes.size() > CONTENT_LIMIT) {
    return failure_of(FAIL_TOO_LARGE, STEP_READ, (move_mode ? output : input).places.host);
  }
  return FailureRecord();
}
