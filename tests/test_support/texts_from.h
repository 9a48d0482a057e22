#pragma once
// Texts for the tests that hold a reader or the classifier against a plain
// version of it: every text of a length over a few bytes, or texts drawn
// from a seed, so that every run of the test sees the same ones.
#include <cstddef>
#include <cstdint>
#include <string>

// Text number n of the texts of length bytes over the alphabet, n counted in
// base size.
inline std::string nth_text(size_t n, size_t length, const char* alphabet, size_t size) {
  std::string text;
  for (size_t i = 0; i < length; ++i, n /= size) text += alphabet[n % size];
  return text;
}

// A text shorter than max_length over the alphabet, its length and its
// bytes drawn from state, which moves on.
inline std::string seeded_text(uint32_t& state, size_t max_length, const char* alphabet,
                               size_t size) {
  state = state * 1103515245u + 12345u;
  size_t length = (state >> 16) % max_length;
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    state = state * 1103515245u + 12345u;
    text += alphabet[(state >> 16) % size];
  }
  return text;
}
