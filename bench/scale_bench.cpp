// A beamline's worth of devices: 1,000 scalar attributes on 100 devices
// (bench/scale_server.py, registered in the test bed's database by
// bench/scale_servers.py), measured in one run:
//   servers    the servers alone: every device read (its ten attributes in one
//              request) as fast as a raw client's asynchronous requests go,
//              so that the servers are known not to be the bottleneck;
//   opening    the 100 devices opened one after another (tango_open_device)
//              against raw proxies making the open's queries as the open
//              makes them (the database's alias question sent first and
//              answered last, command_list_query, info,
//              attribute_list_query_ex between), paired rounds, medians;
//   polling    the 1,000 attributes monitored at 100 ms: values delivered into
//              Igor against the 10,000 a second expected, the latency from a
//              value's own time stamp to its delivery (median, p99), the
//              share of Igor's main thread spent in idle calls (time inside
//              the idle message over wall time, one idle message every
//              ~10 ms as velmor-host sends them), the threads of the process
//              with 10 and with 100 devices monitored, resident memory 5 s in
//              and at the end;
//   frozen     polling again with the first server process stopped (SIGSTOP:
//              it holds its port and answers nothing), which serves a fifth of
//              the devices: the others' delivery and latency, Igor's idle calls;
//   events     the same attributes as change-event clients, the servers
//              pushing at 10 Hz: the same figures, and a PyTango client in a
//              process of its own (bench/pytango_scale_events.py) receiving
//              the same events in the same window.
// Ends with one "scale: ..." line. Needs the bed's environment (TANGO_HOST).
//
//   scale_bench --devices FILE [--pids FILE --servers N] [--seconds N]
//               [--peer SCRIPT --python PYTHON --out DIR]
// --pids names the server processes' ids, one a line, in the order of
// bench/scale_servers.py, which deals the devices out to N servers in turn.
#include <tango.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "host/igor_model.h"
#include "xop/xop_main.h"
#include "xop/xop_resources.h"

namespace {

typedef std::chrono::steady_clock Clock;
constexpr int kAttributes = 10;
constexpr int kPeriodMs = 100;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int process_threads() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

std::string attribute(int a) { return "v" + std::to_string(a); }

struct Client {
  std::string destination;
  double last_ts = 0;
  // The value is the server's own count of the attribute's reads (and
  // pushes): its first and last delivered value in the window.
  double first_value = NAN, last_value = NAN;
};

// What one measured window gave.
struct Window {
  double seconds = 0;
  long delivered = 0;
  long invalid = 0;
  double made = 0;  // values the servers made in the window (their counts)
  double idle_seconds = 0;  // inside the idle message
  long idle_calls = 0;
  double longest_idle_ms = 0;
  double rss_5s = 0, rss_end = 0;
  bench::LatencyHistogram latency;
};

// Idle messages every ~10 ms for `seconds`; after each, every client whose
// time stamp moved counts one delivery (when w is not null).
void run_idle(std::vector<Client>& clients, double seconds, Window* w) {
  const Clock::time_point t0 = Clock::now();
  bool rss_taken = false;
  double elapsed = 0;
  while ((elapsed = since(t0)) < seconds) {
    const Clock::time_point t = Clock::now();
    igor_model::send_message(xop::message::kIdle);
    const double in_idle = since(t);
    const double now = bench::now_igor_seconds();
    for (Client& c : clients) {
      const auto ts = igor_model::num_var(c.destination + "_ts");
      if (!ts || ts->re == c.last_ts) continue;
      c.last_ts = ts->re;
      if (!w) continue;
      ++w->delivered;
      if (const auto v = igor_model::num_var(c.destination)) {
        if (std::isnan(c.first_value)) c.first_value = v->re;
        c.last_value = v->re;
      }
      const auto q = igor_model::num_var(c.destination + "_qlt");
      if (!q || q->re != 0) ++w->invalid;
      if (ts->re > bench::kIgorEpoch + 1) w->latency.add((now - ts->re) * 1000.0);
    }
    if (w) {
      w->idle_seconds += in_idle;
      ++w->idle_calls;
      w->longest_idle_ms = std::max(w->longest_idle_ms, in_idle * 1000.0);
      if (!rss_taken && elapsed >= 5) {
        w->rss_5s = bench::rss_mib();
        rss_taken = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (w) {
    for (const Client& c : clients) {
      if (!std::isnan(c.first_value)) w->made += c.last_value - c.first_value + 1;
    }
    w->seconds = elapsed;
    w->rss_end = bench::rss_mib();
    if (!rss_taken) w->rss_5s = w->rss_end;
  }
}

// The servers alone: each device's ten attributes read in one asynchronous
// request, the next sent as soon as the reply is in, for `seconds`.
struct RawReader : Tango::CallBack {
  long replies = 0, failed = 0;
  bool pending = false;
  void attr_read(Tango::AttrReadEvent* e) override {
    if (e->err) ++failed;
    delete e->argout;
    ++replies;
    pending = false;
  }
};

double servers_alone(const std::vector<std::string>& devices, double seconds) {
  std::vector<std::unique_ptr<Tango::DeviceProxy>> proxies;
  for (std::string d : devices) proxies.emplace_back(new Tango::DeviceProxy(d));
  std::vector<RawReader> readers(devices.size());
  std::vector<std::string> names;
  for (int a = 0; a < kAttributes; ++a) names.push_back(attribute(a));
  const Clock::time_point t0 = Clock::now();
  long failed = 0, replies = 0;
  while (since(t0) < seconds) {
    for (std::size_t i = 0; i < proxies.size(); ++i) {
      if (readers[i].pending) continue;
      readers[i].pending = true;
      std::vector<std::string> copy(names);
      proxies[i]->read_attributes_asynch(copy, readers[i]);
    }
    Tango::ApiUtil::instance()->get_asynch_replies();
  }
  const double elapsed = since(t0);
  // The requests still out end before their proxies go.
  while (Tango::ApiUtil::instance()->pending_asynch_call(Tango::CALL_BACK) != 0) {
    try {
      Tango::ApiUtil::instance()->get_asynch_replies(100);
    } catch (const Tango::DevFailed&) {
      // Not in yet.
    }
  }
  for (const RawReader& r : readers) {
    replies += r.replies;
    failed += r.failed;
  }
  if (failed) std::printf("  (%ld reads failed)\n", failed);
  return double(replies - failed) * kAttributes / elapsed;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

void print_window(const char* what, const Window& w, double expected_per_s) {
  const double per_s = w.delivered / w.seconds;
  std::printf("%s: %.0f values/s delivered of %.0f expected (%.2f%%; %ld not valid); the servers "
              "made %.0f/s\n",
              what, per_s, expected_per_s, 100.0 * per_s / expected_per_s, w.invalid,
              w.made / w.seconds);
  std::printf("  latency value time stamp -> Igor (ms): median %.1f, p99 %.1f (%ld samples)\n",
              w.latency.percentile(0.5), w.latency.percentile(0.99), w.latency.count());
  std::printf("  idle calls: %.2f%% of Igor's main thread (%ld calls, %.3f ms each on average, "
              "longest %.1f ms)\n",
              100.0 * w.idle_seconds / w.seconds, w.idle_calls,
              w.idle_calls ? 1000.0 * w.idle_seconds / w.idle_calls : 0.0, w.longest_idle_ms);
  std::printf("  resident memory (MiB): %.1f at 5 s, %.1f at the end (%+.1f%%)\n", w.rss_5s,
              w.rss_end, 100.0 * (w.rss_end - w.rss_5s) / w.rss_5s);
}

}  // namespace

int run(int argc, char** argv) {
  double seconds = 30;
  std::string devices_file, pids_file, peer, python = "/usr/bin/python3", out = ".";
  int servers = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--devices")) devices_file = argv[i + 1];
    else if (!std::strcmp(argv[i], "--pids")) pids_file = argv[i + 1];
    else if (!std::strcmp(argv[i], "--servers")) servers = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--peer")) peer = argv[i + 1];
    else if (!std::strcmp(argv[i], "--python")) python = argv[i + 1];
    else if (!std::strcmp(argv[i], "--out")) out = argv[i + 1];
  }
  if (!std::getenv("TANGO_HOST") || devices_file.empty()) {
    std::fprintf(stderr, "scale_bench: needs TANGO_HOST and --devices FILE\n");
    return 2;
  }
  std::vector<std::string> devices;
  {
    std::ifstream f(devices_file);
    std::string line;
    while (std::getline(f, line)) {
      if (!line.empty()) devices.push_back(line);
    }
  }
  const double attributes = double(devices.size()) * kAttributes;
  const double expected = attributes * 1000.0 / kPeriodMs;
  std::printf("scale: %zu devices x %d scalar attributes, %.0f s per measurement\n",
              devices.size(), kAttributes, seconds);

  // ---- the servers alone ----
  const double capacity = servers_alone(devices, 3);
  std::printf("servers alone: %.0f values/s read at full speed (%.1f x the %.0f/s needed)\n",
              capacity, capacity / expected, expected);

  bench::LoadedModule module;
  if (!module.started()) {
    std::fprintf(stderr, "scale_bench: the module did not start\n");
    return 1;
  }

  // ---- opening ----
  std::vector<double> ours, raw;
  auto open_ours = [&]() -> double {
    const Clock::time_point t = Clock::now();
    for (const std::string& d : devices) {
      if (module.call(xop::FunctionIndex::kOpenDevice, {d}) != 0) return -1;
    }
    const double s = since(t);
    module.call(xop::FunctionIndex::kCloseDevice, {"*"});
    return s;
  };
  auto open_raw = [&]() -> double {
    const Clock::time_point t = Clock::now();
    for (std::string d : devices) {
      Tango::DeviceProxy proxy(d);
      proxy.set_transparency_reconnection(true);
      Tango::Database* db = proxy.get_device_db();
      long alias = -1;
      if (db) {
        Tango::DeviceData argin;
        argin << d;
        alias = db->command_inout_asynch("DbGetDeviceAlias", argin);
      }
      std::unique_ptr<Tango::CommandInfoList> commands(proxy.command_list_query());
      Tango::DeviceInfo info = proxy.info();
      std::unique_ptr<Tango::AttributeInfoListEx> attrs(proxy.attribute_list_query_ex());
      if (alias >= 0) {
        try {
          Tango::DeviceData argout = db->command_inout_reply(alias, 0);
        } catch (const Tango::DevFailed&) {
          // No alias: the database says so with an exception.
        }
      }
    }
    return since(t);
  };
  // Paired rounds, the order turning from round to round; the first round
  // is a warm-up (the mirrors made, the connections known).
  for (int round = 0; round < 6; ++round) {
    double velmor_s = 0, raw_s = 0;
    if (round % 2 == 0) {
      velmor_s = open_ours();
      raw_s = open_raw();
    } else {
      raw_s = open_raw();
      velmor_s = open_ours();
    }
    if (velmor_s < 0) {
      std::fprintf(stderr, "scale_bench: cannot open the devices\n");
      return 1;
    }
    if (round == 0) continue;
    ours.push_back(velmor_s);
    raw.push_back(raw_s);
  }
  const double open_ratio = median(ours) / median(raw);
  std::printf("opening %zu devices one after another: velmor %.1f ms, raw proxies %.1f ms "
              "(median of %zu rounds): %.2f\n",
              devices.size(), 1000 * median(ours), 1000 * median(raw), ours.size(), open_ratio);

  // ---- polling ----
  // The module's own threads: the monitor task's (there from the start) and
  // those that came with monitoring.
  const int threads_before = process_threads();
  std::vector<Client> clients;
  int threads_10 = 0, threads_100 = 0;
  for (std::size_t d = 0; d < devices.size(); ++d) {
    for (int a = 0; a < kAttributes; ++a) {
      Client c{"root:scale:d" + std::to_string(d) + ":" + attribute(a)};
      if (module.call(xop::FunctionIndex::kStartAttrMonitor, {devices[d], attribute(a),
                                                              c.destination},
                      {double(kPeriodMs)}) < 0) {
        std::fprintf(stderr, "scale_bench: cannot monitor %s/%s\n", devices[d].c_str(),
                     attribute(a).c_str());
        return 1;
      }
      clients.push_back(c);
    }
    if (d + 1 == 10 || d + 1 == devices.size()) {
      run_idle(clients, 2, nullptr);
      (d + 1 == 10 ? threads_10 : threads_100) = process_threads();
    }
  }
  run_idle(clients, 3, nullptr);
  Window polling;
  run_idle(clients, seconds, &polling);
  module.call(xop::FunctionIndex::kStopAttrMonitor, {"*", "*"}, {-1});
  print_window("polling", polling, expected);
  std::printf("  threads of the process: %d before monitoring, %d with 10 devices monitored, %d "
              "with %zu\n",
              threads_before, threads_10, threads_100, devices.size());
  const int module_10 = threads_10 - threads_before + 1, module_100 = threads_100 - threads_before + 1;

  // ---- polling with the first server frozen ----
  pid_t frozen_pid = 0;
  if (!pids_file.empty()) {
    std::ifstream f(pids_file);
    long pid = 0;
    if (f >> pid) frozen_pid = static_cast<pid_t>(pid);
  }
  if (frozen_pid > 0 && servers > 0) {
    std::vector<Client> healthy;
    std::size_t frozen_devices = 0;
    for (std::size_t d = 0; d < devices.size(); ++d) {
      const bool frozen = d % servers == 0;  // the first server's share
      frozen_devices += frozen;
      for (int a = 0; a < kAttributes; ++a) {
        Client& c = clients[d * kAttributes + a];
        module.call(xop::FunctionIndex::kStartAttrMonitor, {devices[d], attribute(a),
                                                            c.destination},
                    {double(kPeriodMs)});
        if (!frozen) healthy.push_back(Client{c.destination});
      }
    }
    run_idle(healthy, 3, nullptr);
    kill(frozen_pid, SIGSTOP);
    run_idle(healthy, 2, nullptr);  // the frozen devices' requests are out
    const int threads_frozen = process_threads();
    Window frozen;
    run_idle(healthy, seconds, &frozen);
    module.call(xop::FunctionIndex::kStopAttrMonitor, {"*", "*"}, {-1});
    kill(frozen_pid, SIGCONT);
    char what[128];
    std::snprintf(what, sizeof what, "polling, %zu of %zu devices frozen: the other %zu",
                  frozen_devices, devices.size(), devices.size() - frozen_devices);
    print_window(what, frozen, expected * double(healthy.size()) / attributes);
    std::printf("  threads of the process meanwhile: %d\n", threads_frozen);
  }

  // ---- events ----
  std::vector<std::unique_ptr<Tango::DeviceProxy>> pushers;
  for (std::string d : devices) {
    pushers.emplace_back(new Tango::DeviceProxy(d));
    Tango::DeviceData period;
    period << Tango::DevLong64(kPeriodMs);
    pushers.back()->command_inout("StartEvents", period);
  }
  FILE* peer_pipe = nullptr;
  const std::string peer_out = out + "/scale_pytango.txt";
  if (!peer.empty()) {
    std::remove(peer_out.c_str());
    std::remove((peer_out + ".ready").c_str());
    const std::string command =
        "'" + python + "' '" + peer + "' '" + devices_file + "' '" + peer_out + "'";
    peer_pipe = popen(command.c_str(), "w");
    const Clock::time_point t = Clock::now();
    while (peer_pipe && access((peer_out + ".ready").c_str(), F_OK) != 0 && since(t) < 120) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::vector<Client> event_clients;
  for (std::size_t d = 0; d < devices.size(); ++d) {
    for (int a = 0; a < kAttributes; ++a) {
      Client c{"root:scale_ev:d" + std::to_string(d) + ":" + attribute(a)};
      if (module.call(xop::FunctionIndex::kStartAttrEvent,
                      {devices[d], attribute(a), c.destination, "change"}) < 0) {
        std::fprintf(stderr, "scale_bench: cannot subscribe to %s/%s\n", devices[d].c_str(),
                     attribute(a).c_str());
        return 1;
      }
      event_clients.push_back(c);
    }
  }
  run_idle(event_clients, 3, nullptr);
  if (peer_pipe) {
    std::fputs("start\n", peer_pipe);
    std::fflush(peer_pipe);
  }
  Window events;
  run_idle(event_clients, seconds, &events);
  double peer_rate = NAN, peer_median = NAN, peer_p99 = NAN;
  if (peer_pipe) {
    std::fputs("stop\n", peer_pipe);
    std::fflush(peer_pipe);
    pclose(peer_pipe);
    std::ifstream f(peer_out);
    double count = 0, window = 0;
    if (f >> count >> window >> peer_median >> peer_p99) peer_rate = count / window;
  }
  module.call(xop::FunctionIndex::kStopAttrMonitor, {"*", "*"}, {-1});
  for (std::unique_ptr<Tango::DeviceProxy>& p : pushers) {
    try {
      p->command_inout("StopEvents");
    } catch (...) {
    }
  }
  print_window("events", events, expected);
  if (!std::isnan(peer_rate)) {
    std::printf("  PyTango, the same events in the same window: %.0f values/s (%.2f%%), latency "
                "median %.1f, p99 %.1f ms\n",
                peer_rate, 100.0 * peer_rate / expected, peer_median, peer_p99);
    std::printf("  velmor against PyTango: arrivals %.3f, p99 latency %.2f\n",
                (events.delivered / events.seconds) / peer_rate,
                events.latency.percentile(0.99) / peer_p99);
  }

  const double handover = 100.0 * std::max(polling.idle_seconds / polling.seconds,
                                           events.idle_seconds / events.seconds);
  std::printf("scale: polling %.1f%% delivered, p99 %.0f ms; events %.1f%% delivered, p99 %.0f ms, "
              "PyTango p99 %.0f ms; hand-over %.1f%%; threads %d at 10 devices, %d at %zu; memory "
              "%+.1f%%; open %.2f\n",
              100.0 * polling.delivered / polling.seconds / expected,
              polling.latency.percentile(0.99),
              100.0 * events.delivered / events.seconds / expected,
              events.latency.percentile(0.99), peer_p99, handover, module_10, module_100,
              devices.size(), 100.0 * (polling.rss_end - polling.rss_5s) / polling.rss_5s,
              open_ratio);
  return 0;
}

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Tango::DevFailed& e) {
    std::fprintf(stderr, "scale_bench: TANGO failed: %s: %s\n", e.errors[0].reason.in(),
                 e.errors[0].desc.in());
    return 1;
  }
}
