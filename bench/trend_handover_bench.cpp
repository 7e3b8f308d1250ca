// The idle hand-over of a trend against today's latest-value delivery, in
// the in-memory Igor, without device servers (the values are made here and
// stored as a device read stores them; the hand-over is what is timed).
//
// Per round, paired (bench_support.h):
//  - latest: one stored value delivered to a latest-value client (the
//    variable and its _ts and _qlt companions, through the data codec);
//  - trend_k: k stored values appended by one hand-over to a trend client's
//    three waves (value, _ts, _qlt), for k = 1, 10, 100 and 500, with the
//    waves full at the depth (500, and 16 to show the share of the roll:
//    each hand-over moves the kept points to the front) or growing (depth
//    1000000, the waves made anew every 100 rounds; depth 0 below);
//  - bound_k: the delivery of one value (as latest) plus k copies of one
//    double, one by one: what the appending of k values may cost at most.
// Reported: each variant's median time and trend_k / bound_k (target: at
// most 1), trend_k / latest (the hand-over against delivering one value) and
// that over k (the cost per value appended against delivering one value).
#include <benchmark/benchmark.h>
#include <tango.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "device/dev_descriptor.h"
#include "host/igor_model.h"
#include "monitor/monitor_context.h"
#include "monitor/monitored_attribute.h"

namespace {

const char* const kDevice = "bench/trend/1";

// The descriptor of a device that is never opened: one scalar double.
DevDescriptor* descriptor() {
  static DevDescriptor* d = [] {
    DevDescriptor* desc = new DevDescriptor(kDevice);
    Tango::AttributeInfoList list(1);
    list[0].name = "x";
    list[0].data_type = Tango::DEV_DOUBLE;
    list[0].data_format = Tango::SCALAR;
    desc->set_attribute_list(new Tango::AttributeInfoList(list));
    return desc;
  }();
  return d;
}

DevDescriptor* find(const std::string& name) { return name == kDevice ? descriptor() : nullptr; }

MonitorContext context() {
  MonitorContext c = MonitorContext::standard();
  c.find_device = &find;
  c.open_device = &find;
  return c;
}

// A value as a device read gives it.
void store(MonitoredAttribute& a, double v) {
  Tango::DeviceAttribute value("x", v);
  value.quality = Tango::ATTR_VALID;
  value.time.tv_sec = 1700000000;
  value.time.tv_usec = static_cast<CORBA::Long>(v) % 1000000;
  value.time.tv_nsec = 0;
  a.set_value(value);
}

// One copy of a double, k times, that the compiler cannot fold away.
double copies_sink = 0;
void copy_doubles(const std::vector<double>& from, std::vector<double>& to, int k) {
  volatile const double* src = from.data();
  volatile double* dst = to.data();
  for (int i = 0; i < k; ++i) dst[i] = src[i];
  copies_sink += to[static_cast<std::size_t>(k) - 1];
}

struct Client {
  std::unique_ptr<MonitoredAttribute> attribute;
  std::string dest;
};

Client make_client(const std::string& dest, std::size_t depth) {
  Client c{std::unique_ptr<MonitoredAttribute>(new MonitoredAttribute(kDevice, "x", 0, context())),
           dest};
  const std::int32_t id = c.attribute->register_client(0, dest);
  if (depth != 0) c.attribute->set_depth(depth, id, Tango::DEV_DOUBLE);
  return c;
}

void BM_handover(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const bool growing = state.range(1) == 0;
  bench::LoadedModule module;
  if (!module.started()) {
    state.SkipWithError("the module did not start");
    return;
  }
  const std::size_t depth = growing ? 1000000 : static_cast<std::size_t>(state.range(1));
  Client latest = make_client("root:b:latest", 0);
  Client bound = make_client("root:b:bound", 0);
  Client trend = make_client("root:b:trend", depth);
  std::vector<double> from(static_cast<std::size_t>(k), 1.5), to(static_cast<std::size_t>(k));
  double next = 1;
  // Full waves before the first round, for the rolling case.
  if (!growing) {
    for (std::size_t i = 0; i < depth; ++i) store(*trend.attribute, next++);
    trend.attribute->deliver();
  }
  int rounds = 0;

  const std::vector<bench::Variant> variants = {
      {"latest", bench::timed_after([&] { store(*latest.attribute, next++); return 0; },
                                    [&](int) {
                                      latest.attribute->deliver();
                                      return true;
                                    })},
      {"bound", bench::timed_after([&] { store(*bound.attribute, next++); return 0; },
                                   [&](int) {
                                     bound.attribute->deliver();
                                     copy_doubles(from, to, k);
                                     return true;
                                   })},
      {"trend", bench::timed_after(
                    [&] {
                      if (growing && ++rounds % 100 == 0) {
                        igor_model::kill_object("root:b:trend");
                        igor_model::kill_object("root:b:trend_ts");
                        igor_model::kill_object("root:b:trend_qlt");
                      }
                      for (int i = 0; i < k; ++i) store(*trend.attribute, next++);
                      return 0;
                    },
                    [&](int) {
                      trend.attribute->deliver();
                      return true;
                    })},
  };
  bench::run_paired(state, variants, {{"trend", "bound"}, {"trend", "latest"}});
  // The hand-over's cost per value appended, against delivering one value.
  state.counters["per_value/latest"] = state.counters["trend/latest"] / k;
  waveHndl w = igor_model::wave("root:b:trend");
  if (!w || (!growing && igor_model::values(w).size() != depth)) {
    state.SkipWithError("the trend's wave is not as it should be");
  }
  state.SetLabel(growing ? "growing" : "rolling at depth " + std::to_string(depth));
}

BENCHMARK(BM_handover)
    ->ArgsProduct({{1, 10, 100, 500}, {500, 16, 0}})
    ->ArgNames({"k", "depth"})
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
