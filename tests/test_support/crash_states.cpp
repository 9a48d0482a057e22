// The crash states of a run under the two models of crash_states.h: the
// subsets of its first steps that each model allows, and the file system
// each of them leaves.
#include "crash_states.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <unordered_set>

namespace {

bool is_flush(const MemStep& s) { return s.kind == MEM_STEP_SYNC || s.kind == MEM_STEP_FLUSH; }

bool is_data(const MemStep& s) { return s.kind == MEM_STEP_WRITE || s.kind == MEM_STEP_TRUNCATE; }

std::string dir_of(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : name.substr(0, slash);
}

// The names a step reads or changes.
std::vector<std::string> names_of(const MemStep& s) {
  switch (s.kind) {
    case MEM_STEP_CREATE:
    case MEM_STEP_UNLINK: return {s.name};
    case MEM_STEP_RENAME:
    case MEM_STEP_EXCHANGE:
    case MEM_STEP_LINK: return {s.from, s.name};
    default: return {};
  }
}

// The directories whose entries a name step changes.
std::vector<std::string> dirs_changed(const MemStep& s) {
  if (s.kind == MEM_STEP_RENAME || s.kind == MEM_STEP_EXCHANGE) {
    return {dir_of(s.from), dir_of(s.name)};
  }
  if (s.kind == MEM_STEP_CREATE || s.kind == MEM_STEP_UNLINK || s.kind == MEM_STEP_LINK) {
    return {dir_of(s.name)};
  }
  return {};
}

using Emit = std::function<void(size_t issued, const std::vector<bool>& kept)>;

// A crash right before a step that is no flush leaves nothing that a
// crash right after it cannot leave (by losing that step), and a crash
// between two flushes nothing that a crash before the first cannot: the
// crashes right before the first of each run of flushes, and the crash
// after the last step, leave every file system there is.
bool crash_point(const std::vector<MemStep>& steps, size_t issued) {
  if (issued > 0 && issued < steps.size() && is_flush(steps[issued - 1])) return false;
  return issued == steps.size() || is_flush(steps[issued]);
}

// ---- Weak POSIX ---------------------------------------------------------------

// The orders a step belongs to: its file's data, or each name it touches.
std::vector<int> weak_chains(const MemStep& s, std::map<std::string, int>& ids) {
  std::vector<std::string> keys;
  if (is_data(s)) keys.push_back("node " + std::to_string(s.node));
  for (const std::string& name : names_of(s)) keys.push_back("name " + name);
  std::vector<int> chains;
  chains.reserve(keys.size());
  for (const std::string& key : keys) {
    chains.push_back(ids.emplace(key, static_cast<int>(ids.size())).first->second);
  }
  return chains;
}

// The steps that a flush before the crash at issued forces onto the disk,
// with every earlier step of their orders.
std::vector<bool> weak_forced(const std::vector<MemStep>& steps, size_t issued,
                              const std::vector<std::vector<int>>& chains, size_t chain_count) {
  std::vector<bool> forced(issued, false);
  // Walking back from the crash: what was flushed after each step.
  std::set<std::string> flushed_dirs;
  std::set<uint64_t> synced;
  for (size_t j = issued; j-- > 0;) {
    const MemStep& s = steps[j];
    if (s.kind == MEM_STEP_FLUSH) {
      flushed_dirs.insert(s.name);
    } else if (s.kind == MEM_STEP_SYNC) {
      synced.insert(s.node);
    } else if (is_data(s)) {
      forced[j] = synced.count(s.node) > 0;
    } else {
      std::vector<std::string> dirs = dirs_changed(s);
      forced[j] = std::all_of(dirs.begin(), dirs.end(),
                              [&](const std::string& d) { return flushed_dirs.count(d) > 0; });
    }
  }
  std::vector<bool> held(chain_count, false);
  for (size_t j = issued; j-- > 0;) {
    for (int c : chains[j]) forced[j] = forced[j] || held[c];
    if (forced[j]) {
      for (int c : chains[j]) held[c] = true;
    }
  }
  return forced;
}

void weak_walk(const std::vector<MemStep>& steps, const std::vector<std::vector<int>>& chains,
               const std::vector<bool>& forced, size_t at, std::vector<bool>& kept,
               std::vector<int>& barred, const Emit& emit) {
  size_t issued = forced.size();
  if (at == issued) {
    emit(issued, kept);
    return;
  }
  const MemStep& s = steps[at];
  bool may_keep = !is_flush(s);
  for (int c : chains[at]) may_keep = may_keep && barred[c] == 0;
  if (may_keep) {
    kept[at] = true;
    weak_walk(steps, chains, forced, at + 1, kept, barred, emit);
    kept[at] = false;
  }
  // Left out: every later step of its orders stays out too.
  if (!forced[at]) {
    for (int c : chains[at]) ++barred[c];
    weak_walk(steps, chains, forced, at + 1, kept, barred, emit);
    for (int c : chains[at]) --barred[c];
  }
}

void weak_subsets(const std::vector<MemStep>& steps, const Emit& emit) {
  std::map<std::string, int> ids;
  std::vector<std::vector<int>> chains;
  chains.reserve(steps.size());
  for (const MemStep& s : steps) chains.push_back(weak_chains(s, ids));
  for (size_t issued = 0; issued <= steps.size(); ++issued) {
    if (!crash_point(steps, issued)) continue;
    std::vector<bool> forced = weak_forced(steps, issued, chains, ids.size());
    std::vector<bool> kept(issued, false);
    std::vector<int> barred(ids.size(), 0);
    weak_walk(steps, chains, forced, 0, kept, barred, emit);
  }
}

// ---- ext4, data=ordered ----------------------------------------------------------

bool in_journal(const MemStep& s) {
  return s.kind == MEM_STEP_CREATE || s.kind == MEM_STEP_LINK || s.kind == MEM_STEP_UNLINK ||
         s.kind == MEM_STEP_RENAME || s.kind == MEM_STEP_EXCHANGE || s.kind == MEM_STEP_TRUNCATE;
}

// The name step touches the node, or an entry of the directory.
bool touches(const MemStep& s, const MemStep& flush) {
  if (flush.kind == MEM_STEP_SYNC) return s.node == flush.node || s.replaced == flush.node;
  std::vector<std::string> dirs = dirs_changed(s);
  return std::find(dirs.begin(), dirs.end(), flush.name) != dirs.end();
}

void ext4_subsets(const std::vector<MemStep>& steps, const Emit& emit) {
  for (size_t issued = 0; issued <= steps.size(); ++issued) {
    if (!crash_point(steps, issued)) continue;
    std::vector<size_t> journal;
    std::map<uint64_t, std::vector<size_t>> writes;  // each file's writes, in their order
    size_t least_journal = 0;
    std::map<uint64_t, size_t> least_data;
    for (size_t i = 0; i < issued; ++i) {
      const MemStep& s = steps[i];
      if (in_journal(s)) journal.push_back(i);
      if (s.kind == MEM_STEP_WRITE) writes[s.node].push_back(i);
      if (!is_flush(s)) continue;
      if (s.kind == MEM_STEP_SYNC) least_data[s.node] = writes[s.node].size();
      for (size_t k = journal.size(); k-- > 0;) {
        if (touches(steps[journal[k]], s)) {
          least_journal = std::max(least_journal, k + 1);
          break;
        }
      }
    }
    for (size_t length = least_journal; length <= journal.size(); ++length) {
      // A replacing rename on the disk brings its file's earlier writes.
      std::map<uint64_t, size_t> least = least_data;
      for (size_t k = 0; k < length; ++k) {
        const MemStep& s = steps[journal[k]];
        if (s.kind != MEM_STEP_RENAME || s.replaced == 0) continue;
        const std::vector<size_t>& w = writes[s.node];
        size_t before =
            static_cast<size_t>(std::lower_bound(w.begin(), w.end(), journal[k]) - w.begin());
        least[s.node] = std::max(least[s.node], before);
      }
      std::vector<bool> kept(issued, false);
      for (size_t k = 0; k < length; ++k) kept[journal[k]] = true;
      // Every file's share of its writes, one file after the other.
      std::vector<std::pair<uint64_t, std::vector<size_t>>> files(writes.begin(), writes.end());
      std::function<void(size_t)> each = [&](size_t f) {
        if (f == files.size()) {
          emit(issued, kept);
          return;
        }
        const std::vector<size_t>& w = files[f].second;
        for (size_t n = 0; n < w.size(); ++n) kept[w[n]] = n < least[files[f].first];
        for (size_t n = least[files[f].first];; ++n) {
          each(f + 1);
          if (n == w.size()) break;
          kept[w[n]] = true;
        }
        for (size_t i : w) kept[i] = false;
      };
      each(0);
    }
  }
}

}  // namespace

const char* model_name(CrashModel model) {
  return model == CRASH_WEAK_POSIX ? "weak POSIX" : "ext4 data=ordered";
}

MemImage replay(const MemImage& before, const std::vector<MemStep>& steps,
                const std::vector<bool>& kept) {
  MemImage image = before;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!kept[i]) continue;
    const MemStep& s = steps[i];
    switch (s.kind) {
      case MEM_STEP_CREATE:
        image.names[s.name] = s.node;
        image.nodes[s.node] = MemNode{false, std::string(), s.mode};
        break;
      case MEM_STEP_WRITE: {
        std::string& bytes = image.nodes[s.node].bytes;
        if (bytes.size() < s.offset + s.bytes.size()) bytes.resize(s.offset + s.bytes.size());
        bytes.replace(s.offset, s.bytes.size(), s.bytes);
        break;
      }
      case MEM_STEP_TRUNCATE: image.nodes[s.node].bytes.resize(s.offset); break;
      case MEM_STEP_RENAME:
        image.names.erase(s.from);
        image.names[s.name] = s.node;
        break;
      case MEM_STEP_EXCHANGE:
        image.names[s.from] = s.replaced;
        image.names[s.name] = s.node;
        break;
      case MEM_STEP_UNLINK: image.names.erase(s.name); break;
      case MEM_STEP_LINK: image.names[s.name] = s.node; break;
      case MEM_STEP_SYNC:
      case MEM_STEP_FLUSH: break;
    }
  }
  std::set<uint64_t> named;
  for (const auto& [name, node] : image.names) named.insert(node);
  for (auto it = image.nodes.begin(); it != image.nodes.end();) {
    it = named.count(it->first) ? std::next(it) : image.nodes.erase(it);
  }
  return image;
}

namespace {

// What a subset leaves, told without making the file system: for each name
// (in the order of found.names) that has a node, the node's number and
// contents (in found.contents). As each node's data steps are kept as a
// prefix of its own, its contents follow from how many of its writes and
// truncations were kept; they are made once for each count. Equal keys
// are equal file systems, in one run's crashes and across runs.
struct Tally {
  std::vector<int> names;  // every name of the image and the steps, by number, in that order
  std::vector<int> start;  // for each of them the node (by index) before the run; -1: none
  std::vector<int> at;     // each step's name, the name it came from (-1: none) and its node
  std::vector<int> from;
  std::vector<int> node;
  std::vector<int> swapped;               // an exchange's other node (by index); -1: none
  std::vector<uint64_t> ids;              // each node's number
  std::vector<const MemNode*> base;       // what each node held before the run; null: made by it
  std::vector<std::vector<size_t>> data;  // each node's data steps, in their order
  std::vector<std::vector<int>> content;  // by node and count kept: found.contents; -1 not yet
  // The last subset's counts, by name and by node.
  std::vector<int> under;
  std::vector<int> writes;
  std::vector<int> truncations;
  std::string key;
};

int number_of(std::map<std::string, int>& numbers, const std::string& text) {
  return numbers.emplace(text, static_cast<int>(numbers.size())).first->second;
}

Tally tally_for(const MemImage& before, const std::vector<MemStep>& steps, CrashStates& found) {
  Tally t;
  std::map<int, int> name_index;  // by found.names number
  std::map<uint64_t, int> node_index;
  auto name_of = [&](const std::string& name) {
    return name_index.emplace(number_of(found.names, name), static_cast<int>(name_index.size()))
        .first->second;
  };
  auto node_of = [&](uint64_t id) {
    auto [it, fresh] = node_index.emplace(id, static_cast<int>(t.ids.size()));
    if (fresh) {
      t.ids.push_back(id);
      auto was = before.nodes.find(id);
      t.base.push_back(was == before.nodes.end() ? nullptr : &was->second);
      t.data.emplace_back();
    }
    return it->second;
  };
  std::vector<std::pair<int, int>> start;
  for (const auto& [name, id] : before.names) start.emplace_back(name_of(name), node_of(id));
  for (size_t i = 0; i < steps.size(); ++i) {
    const MemStep& s = steps[i];
    std::vector<std::string> names = names_of(s);
    t.at.push_back(names.empty() ? -1 : name_of(s.name));
    t.from.push_back(names.size() < 2 ? -1 : name_of(s.from));
    t.node.push_back(node_of(s.node));
    t.swapped.push_back(s.kind == MEM_STEP_EXCHANGE ? node_of(s.replaced) : -1);
    if (is_data(s)) t.data[t.node.back()].push_back(i);
  }
  // The names in the order of their numbers, so that keys compare.
  std::vector<int> order(name_index.size());
  for (const auto& [number, index] : name_index) order[index] = number;
  std::vector<int> by_number(name_index.size());
  for (size_t i = 0; i < order.size(); ++i) by_number[i] = static_cast<int>(i);
  std::sort(by_number.begin(), by_number.end(), [&](int a, int b) { return order[a] < order[b]; });
  std::vector<int> rank(order.size());
  for (size_t r = 0; r < by_number.size(); ++r) rank[by_number[r]] = static_cast<int>(r);
  for (size_t r = 0; r < by_number.size(); ++r) t.names.push_back(order[by_number[r]]);
  for (int& n : t.at) n = n < 0 ? n : rank[n];
  for (int& n : t.from) n = n < 0 ? n : rank[n];
  t.start.assign(t.names.size(), -1);
  for (const auto& [name, node] : start) t.start[rank[name]] = node;
  for (const std::vector<size_t>& d : t.data) {
    t.content.emplace_back((d.size() + 1) * (d.size() + 1), -1);
  }
  return t;
}

// The contents of node n with the first w of its writes and the first k of
// its truncations kept, by number.
int content_of(Tally& t, const std::vector<MemStep>& steps, CrashStates& found, int n, int w,
               int k) {
  size_t count = t.data[n].size() + 1;
  int& known = t.content[n][static_cast<size_t>(w) * count + static_cast<size_t>(k)];
  if (known >= 0) return known;
  MemNode node = t.base[n] ? *t.base[n] : MemNode{false, std::string(), 0};
  for (size_t i : t.data[n]) {
    const MemStep& s = steps[i];
    if (s.kind == MEM_STEP_WRITE && w-- > 0) {
      if (node.bytes.size() < s.offset + s.bytes.size()) {
        node.bytes.resize(s.offset + s.bytes.size());
      }
      node.bytes.replace(s.offset, s.bytes.size(), s.bytes);
    } else if (s.kind == MEM_STEP_TRUNCATE && k-- > 0) {
      node.bytes.resize(s.offset);
    }
  }
  if (!t.base[n]) {
    for (const MemStep& s : steps) {
      if (s.kind == MEM_STEP_CREATE && s.node == t.ids[n]) node.mode = s.mode;
    }
  }
  std::string text =
      std::string(node.directory ? "d" : "f") + std::to_string(node.mode) + ' ' + node.bytes;
  known = number_of(found.contents, text);
  return known;
}

void append_number(std::string& key, uint64_t n) {
  for (int i = 0; i < 4; ++i, n >>= 8) key += static_cast<char>(n & 0xFF);
}

const std::string& tally(Tally& t, const std::vector<MemStep>& steps, CrashStates& found,
                         const std::vector<bool>& kept) {
  t.under = t.start;
  t.writes.assign(t.ids.size(), 0);
  t.truncations.assign(t.ids.size(), 0);
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!kept[i]) continue;
    switch (steps[i].kind) {
      case MEM_STEP_EXCHANGE:
        t.under[t.from[i]] = t.swapped[i];
        t.under[t.at[i]] = t.node[i];
        break;
      case MEM_STEP_RENAME: t.under[t.from[i]] = -1; [[fallthrough]];
      case MEM_STEP_CREATE:
      case MEM_STEP_LINK: t.under[t.at[i]] = t.node[i]; break;
      case MEM_STEP_UNLINK: t.under[t.at[i]] = -1; break;
      case MEM_STEP_WRITE: ++t.writes[t.node[i]]; break;
      case MEM_STEP_TRUNCATE: ++t.truncations[t.node[i]]; break;
      case MEM_STEP_SYNC:
      case MEM_STEP_FLUSH: break;
    }
  }
  t.key.clear();
  for (size_t r = 0; r < t.names.size(); ++r) {
    int n = t.under[r];
    if (n < 0) continue;
    append_number(t.key, static_cast<uint64_t>(t.names[r]));
    append_number(t.key, t.ids[n]);
    append_number(t.key, static_cast<uint64_t>(
                             content_of(t, steps, found, n, t.writes[n], t.truncations[n])));
  }
  return t.key;
}

}  // namespace

void add_crash_states(const MemImage& before, const std::vector<MemStep>& steps, CrashModel model,
                      CrashStates& found) {
  Tally t = tally_for(before, steps, found);
  Emit emit = [&](size_t issued, const std::vector<bool>& kept) {
    ++found.subsets;
    if (!found.keys.insert(tally(t, steps, found, kept)).second) return;
    // The same crash came already right after the last step it kept.
    while (issued > 0 && !kept[issued - 1]) --issued;
    std::vector<bool> shown(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(issued));
    found.states.push_back(CrashState{issued, shown, replay(before, steps, kept)});
  };
  if (model == CRASH_WEAK_POSIX) {
    weak_subsets(steps, emit);
  } else {
    ext4_subsets(steps, emit);
  }
}

std::vector<std::pair<std::string, std::string>> image_files(const MemImage& image) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& [name, id] : image.names) {
    const MemNode& node = image.nodes.at(id);
    if (!node.directory) files.emplace_back(name, node.bytes);
  }
  return files;
}

std::string step_text(const MemStep& s) {
  switch (s.kind) {
    case MEM_STEP_CREATE: return "create " + s.name;
    case MEM_STEP_WRITE:
      return "write " + s.name + " bytes " + std::to_string(s.offset) + ".." +
             std::to_string(s.offset + s.bytes.size());
    case MEM_STEP_TRUNCATE: return "truncate " + s.name + " to " + std::to_string(s.offset);
    case MEM_STEP_RENAME:
      return "rename " + s.from + " " + s.name + (s.replaced ? " (replacing a file)" : "");
    case MEM_STEP_EXCHANGE: return "exchange " + s.from + " " + s.name;
    case MEM_STEP_UNLINK: return "remove " + s.name;
    case MEM_STEP_LINK: return "link " + s.from + " " + s.name;
    case MEM_STEP_SYNC: return "sync " + s.name;
    case MEM_STEP_FLUSH: return "flush " + s.name;
  }
  return std::string();
}

std::string crash_text(const std::vector<MemStep>& steps, const CrashState& state) {
  std::string text;
  for (size_t i = 0; i < state.issued; ++i) {
    const char* mark = is_flush(steps[i]) ? "  flush  " : state.kept[i] ? "  kept   " : "  lost   ";
    text += mark + step_text(steps[i]) + "\n";
  }
  text += "  -- crash after " + std::to_string(state.issued) + " of " +
          std::to_string(steps.size()) + " steps\n";
  return text;
}
