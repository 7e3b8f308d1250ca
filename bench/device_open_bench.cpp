// The cost of opening a device, paired round by round (bench::run_paired)
// against the raw TANGO client doing the same work in the same rounds:
//
//   open
//     velmor       tango_open_device of a device that is not open (its
//                  mirror is there from the rounds before), then
//                  tango_close_device, so that the next round opens it again
//     raw_alias    a Tango::DeviceProxy built from the name, its three
//                  queries as the open makes them (command_list_query, info,
//                  and attribute_list_query_ex, whose answer carries the
//                  labels of enumerated attributes) and the alias query
//                  (Database::get_alias), then destroyed
//     raw          the same without the alias query
//
// Before the rounds the host calls of a first open (no mirror yet) and of a
// reopen (the mirror intact) are counted and printed, by operation.
//
// The device is the test bed's TangoTest (VELMOR_TG_DEVICE, default
// sys/tg_test/1) under its database (TANGO_HOST): start the bed and source
// its environment file first.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <tango.h>

#include "bench/bench_support.h"
#include "host/igor_model.h"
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

constexpr xop::FunctionIndex kOpen = xop::FunctionIndex::kOpenDevice;
constexpr xop::FunctionIndex kClose = xop::FunctionIndex::kCloseDevice;

// The host calls of one tango_open_device (the close is not counted), by
// operation; empty when the open failed.
std::vector<std::pair<std::string, int>> counted_open(const std::string& dev) {
  bench::LoadedModule& m = module();
  igor_model::reset_counts();
  const bool ok = m.call(kOpen, {dev}) == 0;
  std::vector<std::pair<std::string, int>> counts = igor_model::call_counts();
  m.call(kClose, {dev});
  if (!ok) counts.clear();
  return counts;
}

void print_counts(const char* what, const std::vector<std::pair<std::string, int>>& counts) {
  int total = 0;
  for (const auto& c : counts) total += c.second;
  std::printf("host calls of %s: %d\n", what, total);
  for (const auto& c : counts) std::printf("  %-26s %6d\n", c.first.c_str(), c.second);
}

bool raw_open(std::string dev, bool alias) {
  try {
    Tango::DeviceProxy proxy(dev);
    proxy.set_transparency_reconnection(true);
    std::unique_ptr<Tango::CommandInfoList> commands(proxy.command_list_query());
    Tango::DeviceInfo info = proxy.info();
    std::unique_ptr<Tango::AttributeInfoListEx> attributes(proxy.attribute_list_query_ex());
    benchmark::DoNotOptimize(info.server_version);
    if (alias) {
      std::string a;
      try {
        Tango::Database* db = proxy.get_device_db();
        if (db) db->get_alias(dev, a);
      } catch (const Tango::DevFailed&) {
        a = "--";  // as the open takes it
      }
      benchmark::DoNotOptimize(a.data());
    }
    return true;
  } catch (const Tango::DevFailed&) {
    return false;
  }
}

void BM_open(benchmark::State& state) {
  if (!have_bed()) {
    state.SkipWithError("TANGO_HOST is not set: start scripts/testbed and source its env file");
    return;
  }
  const std::string dev = device_name();
  bench::LoadedModule& m = module();
  bench::run_paired(state,
                    {{"velmor", bench::timed([&m, dev] {
                        const bool ok = m.call(kOpen, {dev}) == 0;
                        m.call(kClose, {dev});
                        return ok;
                      })},
                     {"raw_alias", bench::timed([dev] { return raw_open(dev, true); })},
                     {"raw", bench::timed([dev] { return raw_open(dev, false); })}},
                    {{"velmor", "raw_alias"}, {"velmor", "raw"}, {"raw_alias", "raw"}});
}

BENCHMARK(BM_open)->Name("open")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (have_bed()) {
    const std::string dev = device_name();
    // The module was just loaded into an empty experiment: the first open
    // builds the mirror, the second finds it intact.
    print_counts("a first open", counted_open(dev));
    print_counts("a reopen", counted_open(dev));
  }
  benchmark::RunSpecifiedBenchmarks();
  loaded.reset();  // message 12 while TANGO is still up
  benchmark::Shutdown();
  return 0;
}
