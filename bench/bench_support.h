// What the benchmarks share: the module loaded into the in-memory Igor as
// Igor loads it, and a console reporter that also prints one case's real
// time as a ratio to another's.
#ifndef VELMOR_BENCH_BENCH_SUPPORT_H_
#define VELMOR_BENCH_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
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

  // Calls the function `index` with its string and double parameters, each
  // kind in Igor order, through the entry point Igor gets; answers its
  // result, or -1 when the entry point is missing or returned non-zero.
  double call(xop::FunctionIndex index, const std::vector<std::string>& strings,
              const std::vector<double>& doubles = {}) {
    std::vector<Handle> handles;
    for (const std::string& s : strings) handles.push_back(igor_model::make_handle(s));
    std::vector<char> block = xop::make_block(index, handles, doubles);
    XopFunctionEntry& entry = entries_[index];
    if (!entry) {
      entry = reinterpret_cast<XopFunctionEntry>(
          igor_model::send_message(xop::message::kFunctionAddress, xop::index_of(index)));
    }
    if (!entry || entry(block.data()) != 0) return -1;
    return xop::read_double(block.data(),
                            xop::block_layout(xop::xop_function(index)).result_offset);
  }

 private:
  bool started_ = false;
  std::map<xop::FunctionIndex, XopFunctionEntry> entries_;
};

// The console report, plus each case's median (or mean) real time in ms.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool aggregate = r.run_type == Run::RT_Aggregate;
      if (aggregate && r.aggregate_name != "median") continue;
      Entry& e = times_[r.run_name.function_name];
      if (aggregate) {
        e.median = r.GetAdjustedRealTime();
      } else {
        e.sum += r.GetAdjustedRealTime();
        ++e.count;
      }
    }
  }

  // "LABEL  A ms vs B ms  ratio A/B" when both cases ran.
  void print_ratio(const std::string& label, const std::string& ours,
                   const std::string& reference) const {
    const double a = time_of(ours);
    const double b = time_of(reference);
    if (a > 0 && b > 0) {
      std::printf("%-22s %10.3f ms vs %10.3f ms  ratio %.3f\n", label.c_str(), a, b, a / b);
    }
  }

 private:
  struct Entry {
    double median = 0;
    double sum = 0;
    int count = 0;
  };
  double time_of(const std::string& name) const {
    const auto it = times_.find(name);
    if (it == times_.end()) return 0;
    if (it->second.median > 0) return it->second.median;
    return it->second.count ? it->second.sum / it->second.count : 0;
  }
  std::map<std::string, Entry> times_;
};

}  // namespace bench

#endif  // VELMOR_BENCH_BENCH_SUPPORT_H_
