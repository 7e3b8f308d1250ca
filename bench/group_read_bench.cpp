// Reading one scalar attribute from 16 devices: tango_group_read_attribute
// of a group of them against 16 tango_read_attribute calls one after the
// other, against PyTango's Group.read_attribute of the same devices in a
// process of its own, and against TANGO's Group read in this process (the
// raw client's share), paired round by round (bench/bench_support.h).
//
// The devices are scripts/bench's: 16 TangoTest devices that it registers in
// the bed's database, served four each by TangoTest servers of its own
// (bench/group_bed.py); VELMOR_GROUP_DEVICES names them, comma-separated.
// VELMOR_GROUP_PEER_SCRIPT names bench/pytango_group.py (run by
// VELMOR_PEER_PYTHON, default /usr/bin/python3); without it there is no
// PyTango column.
#include <benchmark/benchmark.h>
#include <tango.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

constexpr const char* kAttribute = "double_scalar";

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

std::vector<std::string> devices() {
  std::vector<std::string> out;
  std::stringstream list(env_or("VELMOR_GROUP_DEVICES", ""));
  for (std::string name; std::getline(list, name, ',');) {
    if (!name.empty()) out.push_back(name);
  }
  return out;
}

bench::LoadedModule& module() {
  static bench::LoadedModule m;
  return m;
}

void BM_group_read(benchmark::State& state) {
  const std::vector<std::string> names = devices();
  if (names.empty() || !module().started()) {
    state.SkipWithError("no devices (VELMOR_GROUP_DEVICES) or the module did not start");
    return;
  }
  bench::LoadedModule& m = module();
  using xop::FunctionIndex;
  // The group, and each device opened, before the clock starts; one read of
  // each kind makes the waves and variables.
  m.call(FunctionIndex::kGroupCreate, {"bench"});
  for (const std::string& name : names) m.call(FunctionIndex::kGroupAdd, {"bench", name});
  if (m.call(FunctionIndex::kGroupReadAttribute, {"bench", kAttribute, "root:g"}) != 0) {
    state.SkipWithError("the group read failed");
    return;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    m.call(FunctionIndex::kReadAttribute, {names[i], kAttribute, "root:s" + std::to_string(i)});
  }

  std::vector<bench::Variant> variants;
  variants.push_back({"group", bench::timed_after(
                                   [&m] {
                                     return std::make_shared<bench::LoadedModule::Prepared>(
                                         m.prepare(FunctionIndex::kGroupReadAttribute,
                                                   {"bench", kAttribute, "root:g"}));
                                   },
                                   [&m](std::shared_ptr<bench::LoadedModule::Prepared> call) {
                                     return m.run(*call) == 0;
                                   })});
  variants.push_back(
      {"singles", bench::timed_after(
                      [&m, names] {
                        auto calls =
                            std::make_shared<std::vector<bench::LoadedModule::Prepared>>();
                        for (std::size_t i = 0; i < names.size(); ++i) {
                          calls->push_back(m.prepare(FunctionIndex::kReadAttribute,
                                                     {names[i], kAttribute,
                                                      "root:s" + std::to_string(i)}));
                        }
                        return calls;
                      },
                      [&m](std::shared_ptr<std::vector<bench::LoadedModule::Prepared>> calls) {
                        for (auto& c : *calls) {
                          if (m.run(c) != 0) return false;
                        }
                        return true;
                      })});
  // TANGO's own group, in this process, each value extracted: what any
  // group read costs before Igor is written.
  static std::unique_ptr<Tango::Group> raw;
  if (!raw) {
    raw.reset(new Tango::Group("raw"));
    std::vector<std::string> list = names;
    raw->add(list);
    raw->read_attribute(kAttribute);
  }
  Tango::Group* g = raw.get();
  variants.push_back({"raw_group", bench::timed([g] {
                        Tango::GroupAttrReplyList replies = g->read_attribute(kAttribute);
                        for (std::size_t i = 0; i < replies.size(); ++i) {
                          Tango::DevDouble v = 0;
                          if (replies[i].has_failed() || !(replies[i].get_data() >> v)) {
                            return false;
                          }
                        }
                        return true;
                      })});
  static std::unique_ptr<bench::PyTangoPeer> peer;
  const std::string script = env_or("VELMOR_GROUP_PEER_SCRIPT", "");
  if (!script.empty()) {
    if (!peer) {
      std::string list;
      for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
      peer.reset(new bench::PyTangoPeer(env_or("VELMOR_PEER_PYTHON", "/usr/bin/python3"),
                                        script, list));
    }
    bench::PyTangoPeer* p = peer.get();
    variants.push_back({"pytango", [p] { return p->read(kAttribute); }});
  }
  bench::run_paired(state, variants, {{"group", "singles"}, {"group", "pytango"}, {"group", "raw_group"}, {"raw_group", "singles"}});
  state.counters["devices"] = static_cast<double>(names.size());
  m.call(FunctionIndex::kGroupKill, {"bench"});
}

BENCHMARK(BM_group_read)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
