// The cost of opening a device: tango_open_device on a device that is not
// open (then tango_close_device, so that the next iteration opens it again)
// against the raw TANGO client's share of the same work, measured in the same
// run: a Tango::DeviceProxy built from the name and its three queries
// (command_list_query, info, attribute_list_query), then destroyed.
//
// The device is the test bed's TangoTest (VELMOR_TG_DEVICE, default
// sys/tg_test/1) under its database (TANGO_HOST): start the bed and source its
// environment file first. Cases: open/velmor and open/raw; after the run the
// ratio of their medians (or means, without repetitions) is printed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tango.h>

#include "device/dev_repository.h"
#include "device/velmor.h"
#include "host/igor_model.h"
#include "xfunc/function_frame.h"
#include "xop/xop_main.h"
#include "xop/xop_resources.h"

namespace {

std::string device_name() {
  const char* d = std::getenv("VELMOR_TG_DEVICE");
  return d && *d ? d : "sys/tg_test/1";
}

bool have_bed() { return std::getenv("TANGO_HOST") != nullptr; }

// The module, loaded once into the in-memory Igor as Igor loads it.
class Module {
 public:
  Module() {
    igor_model::reset();
    igor_model::load_module(&velmor_xop_main, 620);
    DevRepository::init();
    Velmor::init();
  }
  ~Module() {
    igor_model::send_message(12);
    Velmor::cleanup();
    DevRepository::cleanup();
  }
  // Calls a function of one string parameter (dev); answers its result.
  double call(int index, const std::string& dev) {
    const xop::XopFunction& f = xop::xopf_table()[static_cast<std::size_t>(index)];
    const xop::BlockLayout layout = xop::block_layout(f);
    std::vector<char> block(layout.size, 0);
    Handle h = NewHandle(static_cast<BCInt>(dev.size()));
    std::memcpy(*h, dev.data(), dev.size());
    xfunc::write_handle(block.data(), layout.param_offsets[0], h);
    XopFunctionEntry e =
        reinterpret_cast<XopFunctionEntry>(igor_model::send_message(15, index));
    e(block.data());
    return xfunc::read_double(block.data(), layout.result_offset);
  }
};

std::unique_ptr<Module> loaded;

Module& module() {
  if (!loaded) loaded.reset(new Module());
  return *loaded;
}

void BM_open_velmor(benchmark::State& state) {
  if (!have_bed()) {
    state.SkipWithError("TANGO_HOST is not set: start scripts/testbed and source its env file");
    return;
  }
  const std::string dev = device_name();
  Module& m = module();
  for (auto _ : state) {
    if (m.call(0, dev) != 0) {
      state.SkipWithError("tango_open_device failed");
      break;
    }
    m.call(1, dev);
  }
}

void BM_open_raw(benchmark::State& state) {
  if (!have_bed()) {
    state.SkipWithError("TANGO_HOST is not set: start scripts/testbed and source its env file");
    return;
  }
  std::string dev = device_name();
  for (auto _ : state) {
    try {
      Tango::DeviceProxy proxy(dev);
      proxy.set_transparency_reconnection(true);
      std::unique_ptr<Tango::CommandInfoList> commands(proxy.command_list_query());
      Tango::DeviceInfo info = proxy.info();
      std::unique_ptr<Tango::AttributeInfoList> attributes(proxy.attribute_list_query());
      benchmark::DoNotOptimize(info.server_version);
    } catch (const Tango::DevFailed&) {
      state.SkipWithError("the raw TANGO open failed");
      break;
    }
  }
}

BENCHMARK(BM_open_velmor)->Name("open/velmor")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_open_raw)->Name("open/raw")->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, plus the two cases' real times for the ratio.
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
  void print_ratio() const {
    const double velmor = time_of("open/velmor");
    const double raw = time_of("open/raw");
    if (velmor > 0 && raw > 0) {
      std::printf("open/velmor vs open/raw: %.3f ms vs %.3f ms, ratio %.2f\n", velmor, raw,
                  velmor / raw);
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio();
  loaded.reset();  // message 12 while TANGO is still up
  benchmark::Shutdown();
  return 0;
}
