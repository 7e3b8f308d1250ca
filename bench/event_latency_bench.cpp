// Latency of event clients against polling clients and PyTango, in one run
// against the fixture: the bench writes the fixture's event_double again and
// again (each write makes the fixture push a change event), while
//  - an event client (tango_start_attr_event, "change") and a polling client
//    at 100 ms (tango_start_attr_monitor) of the module feed two Igor
//    variables, Igor's idle messages coming every ~10 ms as velmor-host's
//    `idle` sends them, and
//  - PyTango's own callback, in a process of its own (pytango_events.py),
//    receives the same change events.
// Reported, median and p99 in ms:
//  - event arrival: from the value's own time stamp to the moment TANGO hands
//    it to the event client (before any hand-over), against PyTango's
//    callback on the same events (the ratio is the target: at most 1.2);
//  - event hand-over: from that arrival to the value's delivery into Igor
//    (the target: p99 under 60 ms, one hand-over of 50 ms and one idle gap);
//  - event delivery: from the value's own time stamp to its delivery;
//  - polling client: from its value's own time stamp (the poll's read) to
//    its delivery, and from the write to its delivery.
// Needs the bed's environment (TANGO_HOST, VELMOR_FIXTURE_DEVICE); run by
// scripts/bench (section event_latency).
//
//   event_latency_bench [--writes N] [--peer SCRIPT] [--python PYTHON] [--out DIR]
#include <tango.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "host/igor_model.h"
#include "monitor/monitored_object_manager.h"

namespace {

using xop::FunctionIndex;

const char* const kAttribute = "event_double";

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

double unix_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double num(const std::string& path, double missing = NAN) {
  const auto v = igor_model::num_var(path);
  return v ? v->re : missing;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// One idle message, as Igor sends them while it waits; then the ~10 ms gap.
void idle_once() { igor_model::send_message(2); }

struct Series {
  std::string label;
  std::vector<double> ms;

  double percentile(double p) const {
    if (ms.empty()) return NAN;
    std::vector<double> s(ms);
    std::sort(s.begin(), s.end());
    const std::size_t i = std::min(
        s.size() - 1, static_cast<std::size_t>(std::ceil(p * static_cast<double>(s.size()))) - 1);
    return s[i];
  }
  void print() const {
    std::printf("  %-44s median %7.2f  p99 %7.2f  max %7.2f  (%zu)\n", label.c_str(),
                percentile(0.5), percentile(0.99),
                ms.empty() ? NAN : *std::max_element(ms.begin(), ms.end()), ms.size());
  }
};

// PyTango's callback latencies from the peer's file, for the written values.
Series peer_latencies(const std::string& path, const std::map<double, bool>& written) {
  Series s{"PyTango callback (its time stamp -> callback)", {}};
  std::ifstream in(path);
  double value, stamp, called;
  while (in >> value >> stamp >> called) {
    if (written.count(value)) s.ms.push_back((called - stamp) * 1000.0);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int writes = 300;
  std::string peer, python = "/usr/bin/python3", out = ".";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--writes")) writes = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--peer")) peer = argv[i + 1];
    else if (!std::strcmp(argv[i], "--python")) python = argv[i + 1];
    else if (!std::strcmp(argv[i], "--out")) out = argv[i + 1];
  }
  const std::string fixture = env("VELMOR_FIXTURE_DEVICE");
  if (env("TANGO_HOST").empty() || fixture.empty()) {
    std::fprintf(stderr, "event_latency_bench: no test bed (TANGO_HOST is not set)\n");
    return 2;
  }

  bench::LoadedModule module;
  if (!module.started()) {
    std::fprintf(stderr, "event_latency_bench: the module did not start\n");
    return 1;
  }
  const std::string ev = "root:lat:ev", polled = "root:lat:poll";
  const double ev_client =
      module.call(FunctionIndex::kStartAttrEvent, {fixture, kAttribute, ev, "change"});
  const double poll_client =
      module.call(FunctionIndex::kStartAttrMonitor, {fixture, kAttribute, polled}, {100});
  if (ev_client < 0 || poll_client < 0) {
    std::fprintf(stderr, "event_latency_bench: cannot start the clients\n");
    return 1;
  }
  MonitoredObjectManager* manager = MonitoredObjectManager::instance();

  // The peer subscribes before the first write.
  const std::string peer_out = out + "/pytango_events.txt";
  std::remove(peer_out.c_str());
  std::remove((peer_out + ".ready").c_str());
  FILE* peer_stdin = nullptr;
  if (!peer.empty()) {
    const std::string command =
        "'" + python + "' '" + peer + "' '" + fixture + "' " + kAttribute + " '" + peer_out + "'";
    peer_stdin = popen(command.c_str(), "w");
    for (int i = 0; peer_stdin && i < 200 && !std::ifstream(peer_out + ".ready"); ++i) sleep_ms(50);
  }

  Tango::DeviceProxy writer(fixture.c_str());
  std::mt19937 gaps(12345);
  std::uniform_int_distribution<int> gap_ms(0, 100);
  Series arrival{"event arrival (time stamp -> client)", {}};
  Series hand_over{"event hand-over (arrival -> Igor)", {}};
  Series ev_delivery{"event delivery (time stamp -> Igor)", {}};
  Series poll_delivery{"100 ms polling (its time stamp -> Igor)", {}};
  Series poll_since_write{"100 ms polling (write -> Igor)", {}};
  Series ev_since_write{"event (write -> Igor)", {}};
  std::map<double, bool> written;
  int missed = 0;

  // A few writes first: connections and first buffers.
  for (int i = -5; i < writes; ++i) {
    const double v = i + 0.5;
    Tango::DeviceAttribute a(kAttribute, v);
    const double t_write = unix_now();
    writer.write_attribute(a);
    const bool counted = i >= 0;
    if (counted) written[v] = true;
    bool got_ev = false, got_poll = false;
    const double deadline = t_write + 3.0;
    while (!(got_ev && got_poll) && unix_now() < deadline) {
      idle_once();
      const double t = unix_now();
      if (!got_ev && num(ev) == v) {
        got_ev = true;
        const double ts = num(ev + "_ts") - bench::kIgorEpoch;
        const EventClient::Arrival in =
            manager->event_arrival(static_cast<std::int32_t>(ev_client));
        if (counted) {
          ev_delivery.ms.push_back((t - ts) * 1000.0);
          ev_since_write.ms.push_back((t - t_write) * 1000.0);
          if (in.valid && std::fabs(in.value_time - ts) < 1e-6) {
            arrival.ms.push_back((in.arrival_time - in.value_time) * 1000.0);
            hand_over.ms.push_back((t - in.arrival_time) * 1000.0);
          }
        }
      }
      if (!got_poll && num(polled) == v) {
        got_poll = true;
        if (counted) {
          poll_delivery.ms.push_back((t - (num(polled + "_ts") - bench::kIgorEpoch)) * 1000.0);
          poll_since_write.ms.push_back((t - t_write) * 1000.0);
        }
      }
      sleep_ms(10);
    }
    if (counted && !(got_ev && got_poll)) ++missed;
    // A pause of a random length, idle messages going on, so that writes
    // fall at every phase of the hand-over and of the polling.
    const double pause_end = unix_now() + gap_ms(gaps) / 1000.0;
    while (unix_now() < pause_end) {
      idle_once();
      sleep_ms(10);
    }
  }

  Series peer_series{"PyTango callback (its time stamp -> callback)", {}};
  if (peer_stdin) {
    pclose(peer_stdin);
    peer_series = peer_latencies(peer_out, written);
  }

  std::printf("event latency: %d writes of %s/%s, idle messages every ~10 ms, "
              "hand-over every 50 ms\n",
              writes, fixture.c_str(), kAttribute);
  for (const Series* s : {&arrival, &peer_series, &hand_over, &ev_delivery, &ev_since_write,
                          &poll_delivery, &poll_since_write}) {
    s->print();
  }
  if (!peer_series.ms.empty() && !arrival.ms.empty()) {
    std::printf("  ratio event arrival / PyTango callback: median %.2f, p99 %.2f (target <= 1.2)\n",
                arrival.percentile(0.5) / peer_series.percentile(0.5),
                arrival.percentile(0.99) / peer_series.percentile(0.99));
  } else {
    std::printf("  (no PyTango peer: no ratio)\n");
  }
  std::printf("  event hand-over p99 %.2f ms (target < 60)\n", hand_over.percentile(0.99));
  if (missed) std::printf("  %d writes not delivered to both clients within 3 s\n", missed);

  module.call(FunctionIndex::kStopAttrMonitor, {"*", "*"}, {-1});
  return missed ? 1 : 0;
}
