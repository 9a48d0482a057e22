/*
 * Writes one compile-time banner, through the output buffer or straight to the host.
 */
#include "banner.h"

#include "common/diagnostics.h"
#include "host.h"

#ifndef KIROMOV_VERSION
#define KIROMOV_VERSION "0.0.0"
#endif

namespace {

constexpr char BANNER[] =
    "KIROMOV version " KIROMOV_VERSION " - carry over past schedule entries\n";

}  // namespace

void print_banner() { write_stdout(BANNER); }

// sizeof counts the closing NUL, so 1 comes off.
void write_banner_now() { host_write_stream(HOST_STDOUT, BANNER, sizeof BANNER - 1); }
