// Soak run of attribute monitoring: 50 attributes on 5 devices monitored at
// one period (100 ms by default) for a few minutes, Igor's idle messages sent
// every ~10 ms as Igor sends them. Reports the deliveries per second against
// the polls (do the deliveries keep pace?), the latency from a value's read on
// the device (its time stamp) to its arrival in Igor, and the resident memory
// over the run (does it stay flat?).
//
// The 5 devices are the test bed's: sys/tg_test/1, the same server under its
// alias (a distinct repository entry with a proxy of its own), sys/tg_test/2,
// the no-database TangoTest and the fixture. Needs the bed's environment
// (TANGO_HOST, VELMOR_*); run by scripts/bench (section monitor_soak).
//
//   monitor_soak_bench [--seconds N] [--period MS] [--warmup S]
#include <tango.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "host/igor_model.h"
#include "xop/xop_main.h"
#include "xop/xop_resources.h"

namespace {

typedef std::chrono::steady_clock Clock;

const char* const kTangoTestAttributes[] = {
    "double_scalar", "float_scalar",  "long_scalar",        "short_scalar",   "ushort_scalar",
    "boolean_scalar", "string_scalar", "double_spectrum_ro", "short_image_ro", "State"};
const char* const kFixtureAttributes[] = {"counter",
                                          "no_units",
                                          "with_units",
                                          "write_only_readback",
                                          "attr31_abcdefghijklmnopqrstuvwx",
                                          "attr_overlong_abcdefghijklmnopq1",
                                          "attr_overlong_abcdefghijklmnopq2_more",
                                          "probe_max_overlap",
                                          "State",
                                          "Status"};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

struct Client {
  std::string device, attribute, destination;
  double last_ts = 0;
  long deliveries = 0;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 180, warmup = 5;
  int period = 100;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--period")) period = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--warmup")) warmup = std::atof(argv[i + 1]);
  }
  if (env("TANGO_HOST").empty()) {
    std::fprintf(stderr, "monitor_soak_bench: no test bed (TANGO_HOST is not set)\n");
    return 2;
  }
  const std::vector<std::string> tango_tests = {env("VELMOR_TG_DEVICE"), env("VELMOR_TG_ALIAS"),
                                                env("VELMOR_TG2_DEVICE"),
                                                env("VELMOR_NODB_DEVICE")};
  const std::string fixture = env("VELMOR_FIXTURE_DEVICE");

  bench::LoadedModule module;
  if (!module.started()) {
    std::fprintf(stderr, "monitor_soak_bench: the module did not start\n");
    return 1;
  }

  std::vector<Client> clients;
  for (std::size_t d = 0; d < tango_tests.size() + 1; ++d) {
    const bool is_fixture = d == tango_tests.size();
    const std::string& dev = is_fixture ? fixture : tango_tests[d];
    for (int a = 0; a < 10; ++a) {
      const char* attr = is_fixture ? kFixtureAttributes[a] : kTangoTestAttributes[a];
      Client c{dev, attr, "root:soak:d" + std::to_string(d) + ":a" + std::to_string(a)};
      if (module.call(xop::FunctionIndex::kStartAttrMonitor, {c.device, c.attribute, c.destination},
                      {double(period)}) < 0) {
        std::fprintf(stderr, "monitor_soak_bench: cannot monitor %s/%s\n", dev.c_str(), attr);
        return 1;
      }
      clients.push_back(c);
    }
  }
  const std::string counter = "root:soak:d4:a0";  // the fixture's counter: one per poll

  // Idle messages every ~10 ms; after each, the clients whose time stamp
  // moved count one delivery, its latency the time since that read.
  bench::LatencyHistogram latencies_ms;
  long deliveries = 0, invalid = 0;
  auto idle_and_count = [&](bool counting) {
    igor_model::send_message(xop::message::kIdle);
    const double now = bench::now_igor_seconds();
    for (Client& c : clients) {
      const auto ts = igor_model::num_var(c.destination + "_ts");
      if (!ts || ts->re == c.last_ts) continue;
      c.last_ts = ts->re;
      if (!counting) continue;
      ++c.deliveries;
      ++deliveries;
      const auto q = igor_model::num_var(c.destination + "_qlt");
      if (!q || q->re != 0) ++invalid;
      if (ts->re > bench::kIgorEpoch + 1) latencies_ms.add((now - ts->re) * 1000.0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };

  const Clock::time_point warm_end =
      Clock::now() + std::chrono::milliseconds(static_cast<long>(warmup * 1000));
  while (Clock::now() < warm_end) idle_and_count(false);

  const double rss_start = bench::rss_mib();
  double rss_peak = rss_start;
  const double counter_start = igor_model::num_var(counter) ? igor_model::num_var(counter)->re : 0;
  const Clock::time_point t0 = Clock::now();
  std::printf("monitor soak: %zu attributes on 5 devices at %d ms, %.0f s (after %.0f s warm-up)\n",
              clients.size(), period, seconds, warmup);
  std::printf("  devices: %s, %s (alias), %s, %s, %s\n", tango_tests[0].c_str(),
              tango_tests[1].c_str(), tango_tests[2].c_str(), tango_tests[3].c_str(),
              fixture.c_str());
  std::printf("  %8s %12s %10s\n", "t (s)", "deliv/s", "RSS MiB");
  double next_report = 30;
  long deliveries_at_report = 0;
  double elapsed = 0;
  while ((elapsed = std::chrono::duration<double>(Clock::now() - t0).count()) < seconds) {
    idle_and_count(true);
    if (elapsed >= next_report) {
      const double rss = bench::rss_mib();
      rss_peak = std::max(rss_peak, rss);
      std::printf("  %8.0f %12.1f %10.1f\n", elapsed,
                  double(deliveries - deliveries_at_report) / 30.0, rss);
      std::fflush(stdout);
      deliveries_at_report = deliveries;
      next_report += 30;
    }
  }
  const double rss_end = bench::rss_mib();
  const double counter_end = igor_model::num_var(counter) ? igor_model::num_var(counter)->re : 0;
  const double polls_per_s = (counter_end - counter_start) / elapsed;

  long least = clients.front().deliveries, most = least;
  for (const Client& c : clients) {
    least = std::min(least, c.deliveries);
    most = std::max(most, c.deliveries);
  }
  const double median = latencies_ms.percentile(0.5), p95 = latencies_ms.percentile(0.95),
               p99 = latencies_ms.percentile(0.99), worst = latencies_ms.max();

  std::printf("deliveries: %ld in %.0f s = %.1f/s (%.2f per client per second; %ld not valid)\n",
              deliveries, elapsed, deliveries / elapsed, deliveries / elapsed / clients.size(),
              invalid);
  std::printf("polls: %.2f/s (the fixture's counter); deliveries per client per poll: %.2f "
              "(least client %ld, most %ld)\n",
              polls_per_s, polls_per_s > 0 ? deliveries / elapsed / clients.size() / polls_per_s : 0,
              least, most);
  std::printf("latency read -> Igor (ms): median %.1f, p95 %.1f, p99 %.1f, max %.1f (%ld samples)\n",
              median, p95, p99, worst, latencies_ms.count());
  std::printf("resident memory (MiB): start %.1f, end %.1f, peak %.1f, change %+.1f\n", rss_start,
              rss_end, rss_peak, rss_end - rss_start);

  module.call(xop::FunctionIndex::kStopAttrMonitor, {"*", "*"}, {-1});
  return 0;
}
