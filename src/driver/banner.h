#pragma once

// The one line that every call of the program prints first.
void print_banner();

// The banner written at once, when nothing else is waiting to be written:
// the same bytes as print_banner and flush_output give, with no buffer.
void write_banner_now();
