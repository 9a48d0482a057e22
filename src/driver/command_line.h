#pragma once

// The whole program: the switch scan, the banner, one run or a batch.
// Gives the exit status (0 or 255).
int kiromov_main(int argc, char** argv);

// Whether kiromov_main with these words prints the banner and nothing else
// (-V or --version before any help word), and so needs nothing set up.
bool banner_only(int argc, char** argv);
