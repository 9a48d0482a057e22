#pragma once

// The one line that every call of the program prints first.
void print_banner();
