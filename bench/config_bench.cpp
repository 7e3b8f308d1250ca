// What a user reads beside the value, against PyTango (the client an Igor
// user would use instead) and the raw TANGO client, measured in the same run
// and paired round by round (see run_paired). The cases and their variants:
//
//   attr_config     the fixture's config_double (a unit, limits, alarms)
//     velmor        tango_get_attr_config into a data folder of 22 variables
//                   and a text wave
//     raw           Tango::DeviceProxy::get_attribute_config
//     pytango       DeviceProxy.get_attribute_config, in a process of its own
//                   (bench/pytango_config.py, which VELMOR_PEER_SCRIPT names;
//                   left out without it)
//   history/100     100 entries of sys/tg_test/3's double_scalar, which its
//                   server polls every 100 ms into a buffer of 128
//     velmor        tango_get_attr_history into three waves of 100 points
//     raw           Tango::DeviceProxy::attribute_history, the entries left
//                   in their containers
//     pytango       DeviceProxy.attribute_history
//
// The devices are the test bed's (scripts/testbed; source its environment
// file): VELMOR_FIXTURE_DEVICE and VELMOR_TG3_DEVICE. The history case waits
// (up to 20 s) until the buffer holds 100 entries.
#include <benchmark/benchmark.h>
#include <tango.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"

extern char** environ;

namespace {

constexpr int kDepth = 100;

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

bool have_bed() { return std::getenv("TANGO_HOST") != nullptr; }

std::unique_ptr<bench::LoadedModule> loaded;
bench::LoadedModule& module() {
  if (!loaded) loaded.reset(new bench::LoadedModule(620));
  return *loaded;
}

std::unique_ptr<Tango::DeviceProxy> fixture_proxy, tg3_proxy;
Tango::DeviceProxy& raw_proxy(std::unique_ptr<Tango::DeviceProxy>& p, const std::string& dev) {
  if (!p) p.reset(new Tango::DeviceProxy(dev.c_str()));
  return *p;
}

// bench/pytango_config.py serves the requests: one line out, the seconds the
// call took back, timed by the peer itself.
using bench::PyTangoPeer;

std::unique_ptr<PyTangoPeer> peer;
PyTangoPeer* pytango_peer() {
  const std::string script = env_or("VELMOR_PEER_SCRIPT", "");
  if (script.empty()) return nullptr;
  if (!peer) peer.reset(new PyTangoPeer(env_or("VELMOR_PEER_PYTHON", "/usr/bin/python3"), script, ""));
  return peer.get();
}

void add_peer(std::vector<bench::Variant>& variants, const std::string& line) {
  PyTangoPeer* p = pytango_peer();
  if (!p) return;
  variants.push_back({"pytango", [p, line] { return p->read(line); }});
}

bool skip_without_bed(benchmark::State& state) {
  if (have_bed()) return false;
  state.SkipWithError("TANGO_HOST is not set: start scripts/testbed and source its env file");
  return true;
}

// A call of the module through its entry point, its parameter block made
// before the clock starts (Igor makes it before it calls); ok when its
// result satisfies accept.
template <typename Accept>
std::function<double()> velmor_call(xop::FunctionIndex f, std::vector<std::string> strings,
                                    std::vector<double> doubles, Accept accept) {
  bench::LoadedModule& m = module();
  return bench::timed_after([&m, f, strings, doubles] { return m.prepare(f, strings, doubles); },
                            [&m, accept](bench::LoadedModule::Prepared& call) {
                              return accept(m.run(call));
                            });
}

void BM_attr_config(benchmark::State& state) {
  if (skip_without_bed(state)) return;
  const std::string dev = env_or("VELMOR_FIXTURE_DEVICE", "test/fixture/1");
  const std::string attr = "config_double";
  module().call(xop::FunctionIndex::kGetAttrConfig, {dev, attr, "root:cfg"});
  Tango::DeviceProxy& raw = raw_proxy(fixture_proxy, dev);
  raw.get_attribute_config(attr);
  std::vector<bench::Variant> variants = {
      {"velmor", velmor_call(xop::FunctionIndex::kGetAttrConfig, {dev, attr, "root:cfg"}, {},
                             [](double r) { return r == 0; })},
      {"raw", bench::timed([&raw, attr] {
         try {
           Tango::AttributeInfoEx c = raw.get_attribute_config(attr);
           return !c.name.empty();
         } catch (const Tango::DevFailed&) {
           return false;
         }
       })}};
  add_peer(variants, "config " + dev + " " + attr);
  bench::run_paired(state, variants,
                    {{"velmor", "pytango"}, {"velmor", "raw"}, {"pytango", "raw"}});
}

void BM_history(benchmark::State& state) {
  if (skip_without_bed(state)) return;
  const std::string dev = env_or("VELMOR_TG3_DEVICE", "sys/tg_test/3");
  const std::string attr = env_or("VELMOR_TG3_EVENT_ATTR", "double_scalar");
  Tango::DeviceProxy& raw = raw_proxy(tg3_proxy, dev);
  // The buffer fills at the polling period.
  for (int waited = 0;; waited += 500) {
    std::unique_ptr<std::vector<Tango::DeviceAttributeHistory>> h(
        raw.attribute_history(attr.c_str(), kDepth));
    if (h && h->size() >= static_cast<std::size_t>(kDepth)) break;
    if (waited >= 20000) {
      state.SkipWithError("the polling buffer holds fewer than 100 entries");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  module().call(xop::FunctionIndex::kGetAttrHistory, {dev, attr, "root:h"}, {kDepth});
  std::vector<bench::Variant> variants = {
      {"velmor", velmor_call(xop::FunctionIndex::kGetAttrHistory, {dev, attr, "root:h"}, {kDepth},
                             [](double r) { return r == kDepth; })},
      {"raw", bench::timed([&raw, attr] {
         try {
           std::unique_ptr<std::vector<Tango::DeviceAttributeHistory>> h(
               raw.attribute_history(attr.c_str(), kDepth));
           return h && h->size() == static_cast<std::size_t>(kDepth);
         } catch (const Tango::DevFailed&) {
           return false;
         }
       })}};
  add_peer(variants, "history " + dev + " " + attr + " " + std::to_string(kDepth));
  bench::run_paired(state, variants,
                    {{"velmor", "pytango"}, {"velmor", "raw"}, {"pytango", "raw"}});
}

BENCHMARK(BM_attr_config)->Name("attr_config")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_history)->Name("history/100")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (have_bed()) {
    // What one configuration read asks of Igor, once the folder exists.
    const std::string dev = env_or("VELMOR_FIXTURE_DEVICE", "test/fixture/1");
    module().call(xop::FunctionIndex::kGetAttrConfig, {dev, "config_double", "root:cfg"});
    igor_model::reset_counts();
    module().call(xop::FunctionIndex::kGetAttrConfig, {dev, "config_double", "root:cfg"});
    std::printf("host calls of a configuration read: %d\n", igor_model::call_count());
    for (const auto& c : igor_model::call_counts()) std::printf("  %s %d\n", c.first.c_str(), c.second);
  }
  benchmark::RunSpecifiedBenchmarks();
  loaded.reset();  // message 12 while TANGO is still up
  fixture_proxy.reset();
  tg3_proxy.reset();
  peer.reset();
  benchmark::Shutdown();
  return 0;
}
