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

#include "bench/bench_support.h"
#include "host/igor_model.h"
#include "xop/xop_main.h"
#include "xop/xop_resources.h"

namespace {

std::string device_name() {
  const char* d = std::getenv("VELMOR_TG_DEVICE");
  return d && *d ? d : "sys/tg_test/1";
}

bool have_bed() { return std::getenv("TANGO_HOST") != nullptr; }


std::unique_ptr<bench::LoadedModule> loaded;

bench::LoadedModule& module() {
  if (!loaded) loaded.reset(new bench::LoadedModule());
  return *loaded;
}

void BM_open_velmor(benchmark::State& state) {
  if (!have_bed()) {
    state.SkipWithError("TANGO_HOST is not set: start scripts/testbed and source its env file");
    return;
  }
  const std::string dev = device_name();
  bench::LoadedModule& m = module();
  for (auto _ : state) {
    if (m.call(xop::FunctionIndex::kOpenDevice, {dev}) != 0) {
      state.SkipWithError("tango_open_device failed");
      break;
    }
    m.call(xop::FunctionIndex::kCloseDevice, {dev});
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


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("open", "open/velmor", "open/raw");
  loaded.reset();  // message 12 while TANGO is still up
  benchmark::Shutdown();
  return 0;
}
