// Myers' difference algorithm in linear space (the middle snake, divide
// and conquer), on lines compared as whole byte strings.
#include "unified_diff.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

constexpr int CONTEXT = 3;

std::vector<std::string_view> split_lines(const std::string& text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string::npos ? text.size() : lf + 1;
    lines.emplace_back(text.data() + start, end - start);
    start = end;
  }
  return lines;
}

struct Diff {
  const std::vector<std::string_view>& a;
  const std::vector<std::string_view>& b;
  std::vector<bool> a_changed;  // a line of a that is not in b
  std::vector<bool> b_changed;  // a line of b that is not in a
  std::vector<int> forward;
  std::vector<int> backward;
};

// The middle snake of a[a0, a1) and b[b0, b1): where a shortest edit path
// crosses the middle diagonal band; gives its start.
void middle_snake(Diff& d, int a0, int a1, int b0, int b1, int& x_out, int& y_out) {
  const int n = a1 - a0;
  const int m = b1 - b0;
  const int delta = n - m;
  const bool odd = (delta & 1) != 0;
  const int max = (n + m + 1) / 2 + 1;
  const int offset = max + 1;
  std::vector<int>& vf = d.forward;
  std::vector<int>& vb = d.backward;
  vf.assign(2 * static_cast<size_t>(offset) + 1, 0);
  vb.assign(2 * static_cast<size_t>(offset) + 1, 0);
  for (int step = 0; step <= max; ++step) {
    for (int k = -step; k <= step; k += 2) {
      int x = (k == -step || (k != step && vf[k - 1 + offset] < vf[k + 1 + offset]))
                  ? vf[k + 1 + offset]
                  : vf[k - 1 + offset] + 1;
      int y = x - k;
      while (x < n && y < m && d.a[a0 + x] == d.b[b0 + y]) ++x, ++y;
      vf[k + offset] = x;
      if (odd && k - delta >= -(step - 1) && k - delta <= step - 1 &&
          vf[k + offset] + vb[delta - k + offset] >= n) {
        x_out = a0 + x;
        y_out = b0 + y;
        // The forward path reached here; back up along its snake.
        while (x_out > a0 && y_out > b0 && d.a[x_out - 1] == d.b[y_out - 1]) --x_out, --y_out;
        return;
      }
    }
    for (int k = -step; k <= step; k += 2) {
      int x = (k == -step || (k != step && vb[k - 1 + offset] < vb[k + 1 + offset]))
                  ? vb[k + 1 + offset]
                  : vb[k - 1 + offset] + 1;
      int y = x - k;
      while (x < n && y < m && d.a[a1 - 1 - x] == d.b[b1 - 1 - y]) ++x, ++y;
      vb[k + offset] = x;
      if (!odd && delta - k >= -step && delta - k <= step &&
          vb[k + offset] + vf[delta - k + offset] >= n) {
        x_out = a1 - x;
        y_out = b1 - y;
        return;
      }
    }
  }
  x_out = a0;
  y_out = b0;
}

void compare(Diff& d, int a0, int a1, int b0, int b1) {
  while (a0 < a1 && b0 < b1 && d.a[a0] == d.b[b0]) ++a0, ++b0;
  while (a0 < a1 && b0 < b1 && d.a[a1 - 1] == d.b[b1 - 1]) --a1, --b1;
  if (a0 == a1) {
    for (int j = b0; j < b1; ++j) d.b_changed[j] = true;
    return;
  }
  if (b0 == b1) {
    for (int i = a0; i < a1; ++i) d.a_changed[i] = true;
    return;
  }
  int x, y;
  middle_snake(d, a0, a1, b0, b1, x, y);
  if ((x == a0 && y == b0) || (x == a1 && y == b1)) {
    // No split found inside: take one line off and go on.
    d.a_changed[a0] = true;
    compare(d, a0 + 1, a1, b0, b1);
    return;
  }
  compare(d, a0, x, b0, y);
  compare(d, x, a1, y, b1);
}

// "start,count", or "start" alone for one line; an empty range starts at
// the line before it.
std::string range(int start, int count) {
  if (count == 1) return std::to_string(start + 1);
  return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

void put_line(std::string& out, char mark, std::string_view line) {
  out += mark;
  out.append(line.data(), line.size());
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::string unified_diff(const std::string& old_text, const std::string& new_text,
                         const std::string& name) {
  if (old_text == new_text) return std::string();
  const std::vector<std::string_view> a = split_lines(old_text);
  const std::vector<std::string_view> b = split_lines(new_text);
  Diff d{a, b, std::vector<bool>(a.size(), false), std::vector<bool>(b.size(), false), {}, {}};
  compare(d, 0, static_cast<int>(a.size()), 0, static_cast<int>(b.size()));

  // Walk both texts together; a change opens a hunk that runs on while the
  // unchanged lines between two changes are at most twice the context.
  std::string out = "--- " + name + "\n+++ " + name + "\n";
  const int na = static_cast<int>(a.size());
  const int nb = static_cast<int>(b.size());
  int i = 0, j = 0;
  while (i < na || j < nb) {
    if ((i < na && d.a_changed[i]) || (j < nb && d.b_changed[j])) {
      int start_a = i, start_b = j;
      int back = 0;
      while (back < CONTEXT && start_a > 0 && start_b > 0) --start_a, --start_b, ++back;
      // Find the hunk's end.
      int end_a = i, end_b = j;
      for (;;) {
        while ((end_a < na && d.a_changed[end_a]) || (end_b < nb && d.b_changed[end_b])) {
          while (end_a < na && d.a_changed[end_a]) ++end_a;
          while (end_b < nb && d.b_changed[end_b]) ++end_b;
        }
        int same = 0;
        while (end_a + same < na && end_b + same < nb && !d.a_changed[end_a + same] &&
               !d.b_changed[end_b + same] && same <= 2 * CONTEXT) {
          ++same;
        }
        bool more = (end_a + same < na && d.a_changed[end_a + same]) ||
                    (end_b + same < nb && d.b_changed[end_b + same]);
        if (more && same <= 2 * CONTEXT) {
          end_a += same;
          end_b += same;
          continue;
        }
        int tail = same < CONTEXT ? same : CONTEXT;
        end_a += tail;
        end_b += tail;
        break;
      }
      out += "@@ -" + range(start_a, end_a - start_a) + " +" + range(start_b, end_b - start_b) +
             " @@\n";
      int x = start_a, y = start_b;
      while (x < end_a || y < end_b) {
        if (x < end_a && d.a_changed[x]) {
          put_line(out, '-', a[x++]);
        } else if (y < end_b && d.b_changed[y]) {
          put_line(out, '+', b[y++]);
        } else {
          put_line(out, ' ', a[x]);
          ++x, ++y;
        }
      }
      i = end_a;
      j = end_b;
    } else {
      ++i, ++j;
    }
  }
  return out;
}
