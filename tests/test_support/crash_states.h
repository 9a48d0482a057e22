#pragma once
// The file systems that a crash can leave behind a run. From an image of
// the file system as it stood on the disk before the run and the steps the
// run issued (memory_host.h: mem_image, mem_steps), each subset of the
// first t steps that can have reached the disk, for every t, under one of
// two models of what a disk keeps; each distinct file system once.
#include <cstddef>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "memory_host.h"

enum CrashModel {
  // What POSIX promises and no more. A step is on the disk once a flush
  // after it covers it: a sync the writes and truncations of its file, a
  // directory flush the names made, linked, removed and renamed in that
  // directory (a rename between two directories needs both). Any other
  // step may or may not be there, but each file's writes and each name's
  // steps (every name a step reads or changes) stay in their order. A
  // sync keeps no name, a directory flush no data.
  CRASH_WEAK_POSIX,
  // ext4 with data=ordered and auto_da_alloc. The name steps (create, link,
  // remove, rename, truncate) reach the disk as a prefix of their order,
  // one journal; each file's writes as a prefix of its writes. A flush of x
  // brings the data of x and the journal up to the last name step that
  // touched x; a rename that replaces a file brings the data written to
  // the file it renames.
  CRASH_EXT4_ORDERED,
};

const char* model_name(CrashModel model);

// One crash: after steps[0..issued), with kept[i] telling whether step i
// reached the disk; flushes themselves are never kept.
struct CrashState {
  size_t issued;
  std::vector<bool> kept;
  MemImage image;  // the file system the crash leaves
};

struct CrashStates {
  std::vector<CrashState> states;  // each file system once, in the order found
  size_t subsets = 0;              // the subsets of steps tried that the model allowed
  // What tells the file systems found apart: numbers for the names and for
  // the contents of files, and a key made of them for each state.
  std::map<std::string, int> names;
  std::map<std::string, int> contents;
  std::unordered_set<std::string> keys;
};

// Adds to found every file system that a crash of the run (before, then
// steps) can leave under the model, and that found does not hold yet. Only
// the crashes right before a flush and after the last step are tried:
// they leave every file system that the others do. A state is told as the
// crash right after the last step it kept.
void add_crash_states(const MemImage& before, const std::vector<MemStep>& steps, CrashModel model,
                      CrashStates& found);

// before with the kept steps made again in their order; nodes left with no
// name are gone.
MemImage replay(const MemImage& before, const std::vector<MemStep>& steps,
                const std::vector<bool>& kept);

// Every plain file's path and bytes.
std::vector<std::pair<std::string, std::string>> image_files(const MemImage& image);

// "rename /D/.X.kiromov-new /D/X", "sync /D/.X.kiromov-new", ...
std::string step_text(const MemStep& step);

// The steps up to the crash, one a line, each marked kept, lost or flush.
std::string crash_text(const std::vector<MemStep>& steps, const CrashState& state);
