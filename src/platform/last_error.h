#pragma once
// The host's record of the system's reason for the latest failure, which
// host_last_error gives. errno and GetLastError cannot serve for it: every
// later call, a successful one too, may change them, and a primitive
// usually makes a few more calls after the one that failed (closing what
// it opened, removing a half-made file).
//
// Each primitive keeps the code at the call that failed, before any such
// clean-up, and only where its answer tells the caller that it failed.

// The code of the failure a primitive is about to report.
void keep_last_error(int error);
