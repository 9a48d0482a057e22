// The memory of thrown exceptions, in place of the C++ runtime's own: linked
// into the program on GCC and ELF hosts only (CMakeLists.txt), where the
// runtime is linked in statically.
//
// The program throws no exception and catches none. What could still be
// thrown comes from the library (std::bad_alloc, std::length_error), and
// ends the program through std::terminate, which prints the exception's
// type and text. For that case the runtime's own version of these four
// functions keeps an emergency pool of about 73 KB, allocated before main
// on every start: the process's first malloc, with the allocator's setup,
// its system calls and its page faults, paid by every run, kiromov -V too.
// These allocate nothing before an exception is thrown: the memory comes
// from malloc then, or, when malloc has none left, from a small static
// reserve that holds the exception that ends the program.
//
// The runtime puts a header of its own in front of each exception object
// and finds it at the object's address minus the header's size, a size
// that is the runtime's business (128 bytes in GCC 12 on x86-64). The
// object is therefore put HEADER_ROOM bytes into its block, more than any
// header has needed, with those bytes cleared, and the block is found
// again from the object's address alone. A dependent exception (one that
// std::rethrow_exception throws) is a whole record of the runtime's, given
// DEPENDENT_ROOM cleared bytes.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

constexpr std::size_t HEADER_ROOM = 256;
constexpr std::size_t DEPENDENT_ROOM = 256;
static_assert(HEADER_ROOM % alignof(std::max_align_t) == 0, "the object must stay aligned");

// The reserve: one block at a time, for the exception that ends the
// program when malloc fails. Plain bytes, so that starting the program
// touches none of it.
alignas(std::max_align_t) unsigned char reserve[HEADER_ROOM + 1024];
bool reserve_taken = false;

void* take_block(std::size_t size) {
  void* block = std::malloc(size);
  if (block) return block;
  if (reserve_taken || size > sizeof reserve) std::terminate();
  reserve_taken = true;
  return reserve;
}

void give_back_block(void* block) {
  if (block == static_cast<void*>(reserve)) {
    reserve_taken = false;
    return;
  }
  std::free(block);
}

}  // namespace

// The runtime's own names (reserved identifiers, on purpose): the linker
// takes these and leaves the runtime's out.
extern "C" {

void* __cxa_allocate_exception(std::size_t thrown_size) noexcept {
  if (thrown_size > static_cast<std::size_t>(-1) - HEADER_ROOM) std::terminate();
  auto* block = static_cast<unsigned char*>(take_block(HEADER_ROOM + thrown_size));
  std::memset(block, 0, HEADER_ROOM);
  return block + HEADER_ROOM;
}

void __cxa_free_exception(void* thrown_object) noexcept {
  give_back_block(static_cast<unsigned char*>(thrown_object) - HEADER_ROOM);
}

void* __cxa_allocate_dependent_exception() noexcept {  // NOLINT(bugprone-reserved-identifier)
  void* block = take_block(DEPENDENT_ROOM);
  std::memset(block, 0, DEPENDENT_ROOM);
  return block;
}

// NOLINTNEXTLINE(bugprone-reserved-identifier)
void __cxa_free_dependent_exception(void* dependent) noexcept { give_back_block(dependent); }

}  // extern "C"
