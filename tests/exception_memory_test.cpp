// The program's own memory for thrown exceptions
// (src/driver/exception_memory.cpp), linked as the program links it, with
// the C++ runtime linked in: exceptions thrown by the library and by hand
// are caught whole, rethrown, kept in an exception_ptr, given back, taken
// from the static reserve when malloc has nothing left, and an uncaught one
// is still told by std::terminate. A plain program without GoogleTest,
// which would bring a runtime of its own: it prints each failed check and
// exits 1.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const char* what, const std::string& detail = std::string()) {
  if (ok) return;
  ++failures;
  std::fprintf(stderr, "FAILED: %s %s\n", what, detail.c_str());
}

bool aligned(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t) == 0;
}

// An object larger than the static reserve, its bytes a pattern.
struct Big {
  unsigned char bytes[4096];
};

Big pattern() {
  Big big;
  for (size_t i = 0; i < sizeof big.bytes; ++i) big.bytes[i] = static_cast<unsigned char>(i * 7);
  return big;
}

struct Marker {
  int value;
};

// ---- The cases, each a function that reports through check --------------

void library_length_error() {
  std::string text;
  try {
    text.reserve(text.max_size() + 1);
    check(false, "reserve beyond max_size threw nothing");
  } catch (const std::length_error& e) {
    check(aligned(&e), "std::length_error is aligned");
    check(std::strcmp(e.what(), "basic_string::_M_create") == 0, "std::length_error's text",
          e.what());
  }
}

void library_vector_length_error() {
  try {
    std::vector<int> v(static_cast<size_t>(-1) / 2);
    check(false, "a vector beyond max_size threw nothing");
  } catch (const std::length_error& e) {
    check(std::strstr(e.what(), "max_size") != nullptr, "the vector's length error", e.what());
  }
}

void big_object_whole() {
  try {
    throw pattern();
  } catch (const Big& b) {
    check(aligned(&b), "a 4 KB object is aligned");
    check(std::memcmp(b.bytes, pattern().bytes, sizeof b.bytes) == 0, "a 4 KB object is whole");
  }
}

void rethrown_in_place() {
  const void* first = nullptr;
  const void* second = nullptr;
  try {
    try {
      throw std::runtime_error("inner");
    } catch (const std::runtime_error& e) {
      first = &e;
      throw;
    }
  } catch (const std::runtime_error& e) {
    second = &e;
    check(std::strcmp(e.what(), "inner") == 0, "the rethrown text", e.what());
  }
  check(first != nullptr && first == second, "throw; rethrows the same object");
}

void kept_in_exception_ptr() {
  std::exception_ptr kept = std::make_exception_ptr(std::runtime_error("kept"));
  for (int round = 0; round < 3; ++round) {
    try {
      std::rethrow_exception(kept);
    } catch (const std::runtime_error& e) {
      check(std::strcmp(e.what(), "kept") == 0, "rethrow_exception's text", e.what());
    }
  }
  std::exception_ptr caught;
  try {
    throw Marker{7};
  } catch (...) {
    caught = std::current_exception();
  }
  try {
    std::rethrow_exception(caught);
  } catch (const Marker& m) {
    check(m.value == 7, "current_exception kept the object");
  }
}

void every_block_given_back() {
  auto one = [](int i) {
    try {
      if (i % 2) throw Marker{i};
      std::rethrow_exception(std::make_exception_ptr(pattern()));
    } catch (const Marker& m) {
      if (m.value != i) check(false, "a marker's value");
    } catch (const Big&) {
    }
  };
  // Warmed up first, so that what the runtime and the allocator set up
  // once is not counted.
  for (int i = 0; i < 100; ++i) one(i);
  size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 100000; ++i) one(i);
  size_t after = mallinfo2().uordblks;
  check(after == before, "the exceptions' memory is given back",
        std::to_string(before) + " bytes in use before, " + std::to_string(after) + " after");
}

// In a child: the address space limited and malloc drained, then a marker
// thrown and caught twice (the reserve taken and given back).
void from_the_reserve_when_malloc_is_empty() {
  pid_t child = fork();
  if (child == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    if (pages == 0) _exit(3);
    limit.rlim_cur =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    // Every block of every size class up to 4 KB taken, the freed ones
    // that the parent's cases left in the allocator's caches too.
    // The blocks are kept in a list through their first bytes, so that
    // the compiler cannot leave the calls out.
    static void* taken = nullptr;
    auto take = [](size_t size) {
      void* block = std::malloc(size < sizeof(void*) ? sizeof(void*) : size);
      if (block == nullptr) return false;
      std::memcpy(block, &taken, sizeof taken);
      taken = block;
      return true;
    };
    for (size_t size = size_t{1} << 16; size >= 16; size /= 2) {
      while (take(size)) {
      }
    }
    for (size_t size = 16; size <= 4096; size += 16) {
      while (take(size)) {
      }
    }
    if (take(16)) _exit(4);  // not drained: nothing shown
    for (int round = 1; round <= 2; ++round) {
      try {
        throw Marker{round};
      } catch (const Marker& m) {
        if (m.value != round || !aligned(&m)) _exit(5);
      }
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "a throw with malloc empty",
        "child status " + std::to_string(status));
}

// In a child, its standard error in a pipe: an uncaught std::length_error
// ends the program through std::terminate, which names it.
void uncaught_is_told() {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    check(false, "pipe");
    return;
  }
  pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], 2);
    close(pipe_ends[0]);
    std::string text;
    text.reserve(text.max_size() + 1);
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string told;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    told.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  check(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT, "an uncaught exception aborts",
        "child status " + std::to_string(status));
  check(told ==
            "terminate called after throwing an instance of 'std::length_error'\n"
            "  what():  basic_string::_M_create\n",
        "what std::terminate tells", told);
}

}  // namespace

int main() {
  struct Case {
    const char* name;
    void (*run)();
  };
  const Case cases[] = {
      {"library_length_error", library_length_error},
      {"library_vector_length_error", library_vector_length_error},
      {"big_object_whole", big_object_whole},
      {"rethrown_in_place", rethrown_in_place},
      {"kept_in_exception_ptr", kept_in_exception_ptr},
      {"every_block_given_back", every_block_given_back},
      {"from_the_reserve_when_malloc_is_empty", from_the_reserve_when_malloc_is_empty},
      {"uncaught_is_told", uncaught_is_told},
  };
  for (const Case& c : cases) {
    int before = failures;
    c.run();
    std::printf("%s %s\n", failures == before ? "ok  " : "FAIL", c.name);
  }
  return failures == 0 ? 0 : 1;
}
