#pragma once

// The whole program: the switch scan, the banner, one run or a batch.
// Gives the exit status (0 or 255).
int kiromov_main(int argc, char** argv);
