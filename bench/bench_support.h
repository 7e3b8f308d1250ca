// What the benchmarks share: the module loaded into the in-memory Igor as
// Igor loads it, and paired runs of the variants a case compares.
#ifndef VELMOR_BENCH_BENCH_SUPPORT_H_
#define VELMOR_BENCH_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/igor_model.h"
#include "xop/xop_main.h"
#include "xop/param_block.h"
#include "xop/xop_resources.h"

namespace bench {

// The module, loaded once (start-up creates every single-instance object);
// destroying it sends message 12, which closes every device.
class LoadedModule {
 public:
  // igor_version: the host version handed to the module (620 is Igor 6.20).
  explicit LoadedModule(int igor_version = 620) {
    igor_model::reset();
    started_ = igor_model::load_module(&velmor_xop_main, igor_version) == 0 &&
               igor_model::start_result() == 0;
  }
  ~LoadedModule() { igor_model::send_message(xop::message::kCleanup); }

  bool started() const { return started_; }

  // A call made ready before it is timed: its parameter block, holding
  // fresh string handles, which the function disposes of as Igor's functions
  // do. Igor builds the block before it calls; preparing it apart keeps the
  // host's share out of the module's time.
  struct Prepared {
    xop::FunctionIndex index;
    std::vector<char> block;
  };
  Prepared prepare(xop::FunctionIndex index, const std::vector<std::string>& strings,
                   const std::vector<double>& doubles = {}) const {
    std::vector<Handle> handles;
    handles.reserve(strings.size());
    for (const std::string& s : strings) handles.push_back(igor_model::make_handle(s));
    return Prepared{index, xop::make_block(index, handles, doubles)};
  }

  // Runs a prepared call (once: its handles are gone after it) through the
  // entry point Igor gets; answers its result, or -1 when the entry point is
  // missing or returned non-zero.
  double run(Prepared& call) {
    XopFunctionEntry& entry = entries_[call.index];
    if (!entry) {
      entry = reinterpret_cast<XopFunctionEntry>(
          igor_model::send_message(xop::message::kFunctionAddress, xop::index_of(call.index)));
    }
    if (!entry || entry(call.block.data()) != 0) return -1;
    return xop::read_double(call.block.data(),
                            xop::block_layout(xop::xop_function(call.index)).result_offset);
  }

  // Calls the function `index` with its string and double parameters, each
  // kind in Igor order: prepare, then run.
  double call(xop::FunctionIndex index, const std::vector<std::string>& strings,
              const std::vector<double>& doubles = {}) {
    Prepared c = prepare(index, strings, doubles);
    return run(c);
  }

 private:
  bool started_ = false;
  std::map<xop::FunctionIndex, XopFunctionEntry> entries_;
};

// ---- Paired runs -------------------------------------------------------------
//
// The machine's speed drifts by several times over seconds (other tenants'
// memory traffic, where the scheduler puts the client's and the server's
// threads), far more than the differences measured here. So the variants
// that are compared run paired: each round runs every variant once, in an
// order that turns from round to round (rotated by one each round, and
// reversed every other cycle, so that no variant always follows the same
// one), and a ratio is the median of the rounds' own ratios; a drift slower
// than a round touches both sides of a ratio alike. Each variant's median
// time (ms) and each ratio are counters of the case, so that every figure of
// a table comes from the same rounds.

struct Variant {
  std::string name;
  std::function<double()> run;  // the milliseconds it took, or < 0: failed
};

// A variant that times itself: f answers false when it failed.
inline std::function<double()> timed(std::function<bool()> f) {
  return [f] {
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = f();
    const auto t1 = std::chrono::steady_clock::now();
    return ok ? std::chrono::duration<double, std::milli>(t1 - t0).count() : -1.0;
  };
}

// A variant whose setup is not timed: setup() runs before the clock starts
// and what it answers is handed to f, which alone is timed.
template <typename Setup, typename F>
std::function<double()> timed_after(Setup setup, F f) {
  return [setup, f] {
    auto ready = setup();
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = f(ready);
    const auto t1 = std::chrono::steady_clock::now();
    return ok ? std::chrono::duration<double, std::milli>(t1 - t0).count() : -1.0;
  };
}

// A PyTango peer process (bench/pytango_read.py, bench/pytango_group.py)
// serving reads over pipes: one line out names what to read, one line back
// is the seconds the read took, timed by the peer itself, so the pipe's
// round trip is not counted.
class PyTangoPeer {
 public:
  PyTangoPeer(const std::string& python, const std::string& script, const std::string& arg) {
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv = {const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()),
                               const_cast<char*>(arg.c_str()), nullptr};
    const bool spawned =
        posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (!spawned) {
      close(in[1]);
      close(out[0]);
      pid_ = -1;
      return;
    }
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~PyTangoPeer() {
    if (to_) std::fclose(to_);  // end of input: the peer exits
    if (from_) std::fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  PyTangoPeer(const PyTangoPeer&) = delete;
  PyTangoPeer& operator=(const PyTangoPeer&) = delete;

  // The milliseconds of one read of the attribute, or -1.
  double read(const std::string& attribute) {
    if (!to_ || !from_) return -1;
    std::fprintf(to_, "%s\n", attribute.c_str());
    std::fflush(to_);
    char line[512];
    if (!std::fgets(line, sizeof line, from_)) return -1;
    if (std::strncmp(line, "error", 5) == 0) {
      std::fprintf(stderr, "pytango peer: %s", line);
      return -1;
    }
    return std::atof(line) * 1e3;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
};

inline double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// Runs the variants paired (above). ratios names (numerator, denominator)
// pairs of variants; a pair naming a variant that is not there is left out.
inline void run_paired(benchmark::State& state, const std::vector<Variant>& variants,
                       const std::vector<std::pair<std::string, std::string>>& ratios) {
  const std::size_t n = variants.size();
  std::vector<std::vector<double>> times(n);
  std::size_t round = 0;
  for (auto _ : state) {
    const bool reversed = (round / n) % 2 == 1;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t v = (round + (reversed ? n - 1 - k : k)) % n;
      const double ms = variants[v].run();
      if (ms < 0) {
        state.SkipWithError((variants[v].name + " failed").c_str());
        return;
      }
      times[v].push_back(ms);
    }
    ++round;
  }
  for (std::size_t v = 0; v < n; ++v) state.counters[variants[v].name + "_ms"] = median(times[v]);
  auto index = [&variants](const std::string& name) {
    for (std::size_t v = 0; v < variants.size(); ++v) {
      if (variants[v].name == name) return static_cast<int>(v);
    }
    return -1;
  };
  for (const auto& r : ratios) {
    const int a = index(r.first), b = index(r.second);
    if (a < 0 || b < 0) continue;
    std::vector<double> per_round;
    for (std::size_t i = 0; i < round; ++i) per_round.push_back(times[a][i] / times[b][i]);
    state.counters[r.first + "/" + r.second] = median(per_round);
  }
}

// 1904-01-01 to 1970-01-01, seconds.
constexpr double kIgorEpoch = 2082844800.0;

// The process's resident memory, MiB (-1 when unknown).
inline double rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return -1;
}

// Seconds since Igor's epoch (1904-01-01), as Igor's time stamps count them.
inline double now_igor_seconds() {
  const double unix_s = std::chrono::duration<double>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  return unix_s + kIgorEpoch;
}

// Latencies in 0.1 ms bins up to 10 s (the last bin takes everything above),
// allocated and touched before the memory is first measured, so that the
// run's own bookkeeping does not show as growth.
class LatencyHistogram {
 public:
  LatencyHistogram() : bins_(100000, 0) {}
  void add(double ms) {
    const double b = std::max(0.0, ms * 10.0);
    bins_[std::min(bins_.size() - 1, static_cast<std::size_t>(b))] += 1;
    ++count_;
    max_ = std::max(max_, ms);
  }
  // The upper edge of the bin holding the p-th fraction of the samples.
  double percentile(double p) const {
    if (count_ == 0) return NAN;
    const double wanted = p * static_cast<double>(count_);
    double seen = 0;
    for (std::size_t i = 0; i < bins_.size(); ++i) {
      seen += static_cast<double>(bins_[i]);
      if (seen >= wanted) return static_cast<double>(i + 1) / 10.0;
    }
    return max_;
  }
  long count() const { return count_; }
  double max() const { return count_ ? max_ : NAN; }

 private:
  std::vector<std::uint32_t> bins_;
  long count_ = 0;
  double max_ = 0;
};

}  // namespace bench

#endif  // VELMOR_BENCH_BENCH_SUPPORT_H_
