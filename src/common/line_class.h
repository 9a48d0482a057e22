#pragma once

// What a schedule line is, as the classifier sees it.
enum LineClass {
  LINE_FIXED = 0,     // stays where it stands
  LINE_ATTACHED = 1,  // no date of its own: belongs to the entry above it
  LINE_DATED = 2,     // a dated entry that may be carried over
};
