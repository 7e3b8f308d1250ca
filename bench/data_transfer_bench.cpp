// The cost of moving data: each external function against the raw TANGO
// client doing the least the same transfer needs, measured in the same run
// and paired round by round (see run_paired). The cases and their variants:
//
//   read_image/N   TangoTest's ushort_image_ro (N MiB)
//     velmor       tango_read_attribute into an existing wave of the right
//                  shape
//     raw          Tango::DeviceProxy::read_attribute, the sequence left in
//                  the container (no copy)
//     raw_copy     the same read followed by one block copy of the sequence
//                  into memory that already exists: the least a read into
//                  memory of one's own can cost
//     pytango      the same read through PyTango into numpy, in a process of
//                  its own (bench/pytango_read.py, which VELMOR_PEER_SCRIPT
//                  names; left out without it)
//   read_scalar    double_scalar: velmor, raw and pytango as above, and
//     raw_igor     the raw read plus the calls into Igor the module's read
//                  must make (its string parameters disposed of, the error
//                  code reset, value, quality and time written), made
//                  directly
//   write_image/N  the fixture's big_ushort_image
//     velmor       tango_write_attribute from a wave of N MiB
//     raw          Tango::DeviceProxy::write_attribute of the same data
//                  already in a sequence
//   read_list
//     list         tango_read_attributes of 10 scalar attributes
//     each         10 tango_read_attribute calls for the same ones
//   read_long64/8  the fixture's big_long64_image, 1024 x 1024 64-bit
//                  integers (8 MiB) written once before the rounds; the
//                  variants of read_image
//   read_encoded/8 the fixture's encoded attribute holding an 8 MiB frame:
//                  velmor (bytes into an unsigned 8-bit wave, format beside),
//                  raw, raw_copy (one block copy of the bytes)
//
// The module is started as Igor 8.00, whose 64-bit waves the 64-bit case
// needs; every other case behaves exactly as on Igor 6.
// The devices are the test bed's (scripts/testbed; source its environment
// file): VELMOR_TG_DEVICE, whose ushort_image_ro side is VELMOR_TG_IMAGE_SIZE,
// and VELMOR_FIXTURE_DEVICE. --write_side=S (default: the image side) sets
// the side of the written image.
//
// Like velmor-host, the process first makes the C allocator keep large
// blocks (mallopt), so that a read's fresh receive buffer reuses memory that
// is already mapped; VELMOR_HOST_NO_MALLOPT=1 leaves the allocator as it is.
// Every figure of a case (its variants' median times and their paired
// ratios) is a counter of that case.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tango.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "codec/block_copy.h"
#include "host/igor_host.h"
#include "host/igor_model.h"
#include "xop/xop_main.h"
#include "xop/xop_resources.h"

namespace {

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

bool have_bed() { return std::getenv("TANGO_HOST") != nullptr; }

const char* const kImage = "ushort_image_ro";
const char* const kWritable = "big_ushort_image";
const char* const kScalars[] = {"boolean_scalar", "double_scalar",  "float_scalar",  "long_scalar",
                                "short_scalar",   "uchar_scalar",   "ushort_scalar", "ulong_scalar",
                                "string_scalar",  "short_scalar_ro"};

int image_side() { return std::atoi(env_or("VELMOR_TG_IMAGE_SIZE", "251").c_str()); }
int write_side = 0;  // from --write_side, else image_side()

// MiB of an unsigned 16-bit image of that side, as a case label.
std::string mib(int side) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", 2.0 * side * side / (1024.0 * 1024.0));
  return text;
}

std::unique_ptr<bench::LoadedModule> loaded;
bench::LoadedModule& module() {
  if (!loaded) loaded.reset(new bench::LoadedModule(800));
  return *loaded;
}

std::map<std::string, std::unique_ptr<Tango::DeviceProxy>> proxies;
Tango::DeviceProxy& raw_proxy(const std::string& dev) {
  std::unique_ptr<Tango::DeviceProxy>& p = proxies[dev];
  if (!p) p.reset(new Tango::DeviceProxy(dev.c_str()));
  return *p;
}

bool skip_without_bed(benchmark::State& state) {
  if (have_bed()) return false;
  state.SkipWithError("TANGO_HOST is not set: start scripts/testbed and source its env file");
  return true;
}

// ---- The PyTango peer ----------------------------------------------------------

using bench::PyTangoPeer;

// The peer of the device, when VELMOR_PEER_SCRIPT names pytango_read.py
// (run by VELMOR_PEER_PYTHON, default /usr/bin/python3); else null.
std::map<std::string, std::unique_ptr<PyTangoPeer>> peers;
PyTangoPeer* pytango_peer(const std::string& dev) {
  const std::string script = env_or("VELMOR_PEER_SCRIPT", "");
  if (script.empty()) return nullptr;
  std::unique_ptr<PyTangoPeer>& p = peers[dev];
  if (!p) p.reset(new PyTangoPeer(env_or("VELMOR_PEER_PYTHON", "/usr/bin/python3"), script, dev));
  return p.get();
}

// ---- Reads -------------------------------------------------------------------

// tango_read_attribute into dest; the first read (untimed) makes the wave.
// Like the raw read's request, the call's parameter block is made before the
// clock starts: Igor makes it before it calls.
std::function<double()> velmor_read(const std::string& dev, const std::string& attribute,
                                    const std::string& dest) {
  bench::LoadedModule& m = module();
  m.call(xop::FunctionIndex::kReadAttribute, {dev, attribute, dest});
  return bench::timed_after(
      [&m, dev, attribute, dest] {
        return m.prepare(xop::FunctionIndex::kReadAttribute, {dev, attribute, dest});
      },
      [&m](bench::LoadedModule::Prepared& c) { return m.run(c) == 0; });
}

std::function<double()> raw_read(const std::string& dev, const std::string& attribute) {
  Tango::DeviceProxy* p = &raw_proxy(dev);
  return bench::timed([p, attribute] {
    try {
      std::string name = attribute;
      Tango::DeviceAttribute a = p->read_attribute(name);
      benchmark::DoNotOptimize(a.dim_x);
      return true;
    } catch (const Tango::DevFailed&) {
      return false;
    }
  });
}

// The raw read, then one block copy of its sequence into memory that
// already exists.
std::function<double()> raw_read_copy(const std::string& dev, const std::string& attribute) {
  Tango::DeviceProxy* p = &raw_proxy(dev);
  auto target = std::make_shared<std::vector<unsigned short>>();
  return bench::timed([p, attribute, target] {
    try {
      std::string name = attribute;
      Tango::DeviceAttribute a = p->read_attribute(name);
      a.reset_exceptions(Tango::DeviceAttribute::isempty_flag);
      Tango::DevVarUShortArray* seq = nullptr;
      if (!(a >> seq) || !seq) return false;
      std::unique_ptr<Tango::DevVarUShortArray> owned(seq);
      if (target->size() != seq->length()) target->resize(seq->length());
      BlockCopy::copy(target->data(), seq->get_buffer(), target->size() * sizeof(unsigned short));
      benchmark::DoNotOptimize(target->data());
      return true;
    } catch (const Tango::DevFailed&) {
      return false;
    }
  });
}

// The raw read of a scalar plus the calls into Igor that the module's read
// makes by contract, made directly: the three string parameters' handles
// sized and disposed of, the error code reset in root:tango:common, and the
// value, its quality and its time written into existing variables of
// dest's folder. What no module answering this call through Igor can
// avoid; velmor/raw_igor is the module's own share.
std::function<double()> raw_igor_read(const std::string& dev, const std::string& attribute,
                                      const std::string& folder, const std::string& name) {
  bench::LoadedModule& m = module();
  Tango::DeviceProxy* p = &raw_proxy(dev);
  const xop::BlockLayout layout =
      xop::block_layout(xop::xop_function(xop::FunctionIndex::kReadAttribute));
  const auto set = [](DataFolderHandle df, const std::string& var, double value) {
    DataObjectValue v;
    std::memset(&v, 0, sizeof v);
    v.nv.numType = NT_FP64;
    v.nv.realValue = value;
    return SetDataFolderObject(df, var.c_str(), VAR_OBJECT, &v) == 0;
  };
  return bench::timed_after(
      [&m, dev, attribute, folder, name] {
        return m.prepare(xop::FunctionIndex::kReadAttribute, {dev, attribute, folder + name});
      },
      [p, attribute, folder, name, layout, set](bench::LoadedModule::Prepared& c) {
        for (std::size_t i = 0; i < 3; ++i) {
          Handle h = xop::read_handle(c.block.data(), layout.param_offsets[i]);
          benchmark::DoNotOptimize(GetHandleSize(h));
          DisposeHandle(h);
        }
        DataFolderHandle common = nullptr, df = nullptr;
        if (GetNamedDataFolder(nullptr, "root:tango:common", &common) != 0) return false;
        if (!set(common, "error", 0)) return false;
        try {
          std::string n = attribute;
          Tango::DeviceAttribute a = p->read_attribute(n);
          double v = 0;
          if (!(a >> v)) return false;
          const Tango::TimeVal& t = a.get_date();
          if (GetNamedDataFolder(nullptr, folder.c_str(), &df) != 0) return false;
          return set(df, name, v) && set(df, name + "_qlt", a.quality) &&
                 set(df, name + "_ts", t.tv_sec + 1e-6 * t.tv_usec);
        } catch (const Tango::DevFailed&) {
          return false;
        }
      });
}

// The peer's variant, when VELMOR_PEER_SCRIPT names it; else none.
void add_peer(std::vector<bench::Variant>& variants, const std::string& dev,
              const std::string& attribute) {
  PyTangoPeer* peer = pytango_peer(dev);
  if (!peer) return;
  variants.push_back({"pytango", [peer, attribute] { return peer->read(attribute); }});
}

void BM_read_image(benchmark::State& state) {
  if (skip_without_bed(state)) return;
  const std::string dev = env_or("VELMOR_TG_DEVICE", "sys/tg_test/1");
  std::vector<bench::Variant> variants = {{"velmor", velmor_read(dev, kImage, "root:image")},
                                          {"raw", raw_read(dev, kImage)},
                                          {"raw_copy", raw_read_copy(dev, kImage)}};
  add_peer(variants, dev, kImage);
  bench::run_paired(state, variants,
                    {{"velmor", "raw"}, {"raw_copy", "raw"}, {"velmor", "raw_copy"},
                     {"velmor", "pytango"}});
}

void BM_read_scalar(benchmark::State& state) {
  if (skip_without_bed(state)) return;
  const std::string dev = env_or("VELMOR_TG_DEVICE", "sys/tg_test/1");
  std::vector<bench::Variant> variants = {
      {"velmor", velmor_read(dev, "double_scalar", "root:x")},
      {"raw", raw_read(dev, "double_scalar")},
      {"raw_igor", raw_igor_read(dev, "double_scalar", "root:", "x")}};
  add_peer(variants, dev, "double_scalar");
  bench::run_paired(state, variants,
                    {{"velmor", "raw"}, {"velmor", "pytango"}, {"raw_igor", "raw"},
                     {"velmor", "raw_igor"}});
}

// ---- Writes ------------------------------------------------------------------

void BM_write_image(benchmark::State& state) {
  if (skip_without_bed(state)) return;
  const std::string dev = env_or("VELMOR_FIXTURE_DEVICE", "test/fixture/1");
  bench::LoadedModule& m = module();
  const std::size_t bytes = 2 * static_cast<std::size_t>(write_side) * write_side;
  waveHndl w =
      igor_model::make_wave("root:written", NT_I16 | NT_UNSIGNED, {write_side, write_side});
  std::memset(igor_model::data(w), 7, bytes);

  const CORBA::ULong n = static_cast<CORBA::ULong>(write_side) * write_side;
  Tango::DevVarUShortArray* seq = new Tango::DevVarUShortArray(n);
  seq->length(n);
  std::memset(seq->get_buffer(), 7, bytes);
  // The container keeps its sequence through write_attribute: one value
  // serves every round.
  auto value = std::make_shared<Tango::DeviceAttribute>();
  value->set_name(kWritable);
  value->insert(seq, write_side, write_side);
  Tango::DeviceProxy* p = &raw_proxy(dev);

  bench::run_paired(state,
                    {{"velmor", bench::timed_after(
                                  [&m, dev] {
                                    return m.prepare(xop::FunctionIndex::kWriteAttribute,
                                                     {dev, kWritable, "root:written"});
                                  },
                                  [&m](bench::LoadedModule::Prepared& c) { return m.run(c) == 0; })},
              {"raw", bench::timed([p, value] {
                 try {
                   p->write_attribute(*value);
                   return true;
                 } catch (const Tango::DevFailed&) {
                   return false;
                 }
               })}},
             {{"velmor", "raw"}});
}

// ---- Lists -------------------------------------------------------------------

// One request for 10 scalar attributes against 10 requests for one each.
void BM_read_list(benchmark::State& state) {
  if (skip_without_bed(state)) return;
  const std::string dev = env_or("VELMOR_TG_DEVICE", "sys/tg_test/1");
  std::string list;
  for (const char* a : kScalars) list += std::string(a) + "#root:list:" + a + ";";
  bench::LoadedModule& m = module();
  bench::run_paired(state,
                    {{"list", bench::timed_after(
                                [&m, dev, list] {
                                  return m.prepare(xop::FunctionIndex::kReadAttributes, {dev, list});
                                },
                                [&m](bench::LoadedModule::Prepared& c) { return m.run(c) == 0; })},
                     {"each", bench::timed_after(
                                  [&m, dev] {
                                    std::vector<bench::LoadedModule::Prepared> calls;
                                    for (const char* a : kScalars) {
                                      calls.push_back(m.prepare(xop::FunctionIndex::kReadAttribute,
                                                                {dev, a, std::string("root:each:") + a}));
                                    }
                                    return calls;
                                  },
                                  [&m](std::vector<bench::LoadedModule::Prepared>& calls) {
                                    bool ok = true;
                                    // Every call runs: each disposes of its own handles.
                                    for (bench::LoadedModule::Prepared& c : calls) ok = m.run(c) == 0 && ok;
                                    return ok;
                                  })}},
                    {{"list", "each"}});
}

// ---- TANGO 9 types: a 64-bit image, an encoded frame -------------------------

const char* const kLong64Image = "big_long64_image";
const char* const kEncoded = "encoded";
constexpr std::size_t kEncodedBytes = 8u << 20;

constexpr int kLong64Side = 1024;

// Writes the value the reads of a case read, once, through the raw client.
bool prepare_fixture(Tango::DeviceAttribute value) {
  try {
    raw_proxy(env_or("VELMOR_FIXTURE_DEVICE", "test/fixture/1")).write_attribute(value);
    return true;
  } catch (const Tango::DevFailed&) {
    return false;
  }
}

// The raw read, then one block copy of the bytes `bytes_of` finds in it into
// memory that already exists.
template <typename BytesOf>
std::function<double()> raw_read_copy_bytes(const std::string& dev, const std::string& attribute,
                                            BytesOf bytes_of) {
  Tango::DeviceProxy* p = &raw_proxy(dev);
  auto target = std::make_shared<std::vector<char>>();
  return bench::timed([p, attribute, target, bytes_of] {
    try {
      std::string name = attribute;
      Tango::DeviceAttribute a = p->read_attribute(name);
      a.reset_exceptions(Tango::DeviceAttribute::isempty_flag);
      const void* src = nullptr;
      std::size_t n = 0;
      std::shared_ptr<void> owned;  // what bytes_of takes out of the container
      if (!bytes_of(a, src, n, owned)) return false;
      if (target->size() != n) target->resize(n);
      BlockCopy::copy(target->data(), src, n);
      benchmark::DoNotOptimize(target->data());
      return true;
    } catch (const Tango::DevFailed&) {
      return false;
    }
  });
}

void BM_read_long64_image(benchmark::State& state) {
  if (skip_without_bed(state)) return;
  const std::string dev = env_or("VELMOR_FIXTURE_DEVICE", "test/fixture/1");
  const int side = kLong64Side;
  std::vector<Tango::DevLong64> pixels(static_cast<std::size_t>(side) * side);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Tango::DevLong64>(i) << 20;
  Tango::DeviceAttribute value;
  value.set_name(kLong64Image);
  value.insert(pixels, side, side);
  if (!prepare_fixture(value)) {
    state.SkipWithError("writing big_long64_image failed");
    return;
  }
  const auto bytes_of = [](Tango::DeviceAttribute& a, const void*& src, std::size_t& n,
                           std::shared_ptr<void>& owned) {
    Tango::DevVarLong64Array* seq = nullptr;
    if (!(a >> seq) || !seq) return false;
    owned.reset(seq, [](void* q) { delete static_cast<Tango::DevVarLong64Array*>(q); });
    // The read part only: a read-write image also carries its set point.
    n = static_cast<std::size_t>(a.get_dim_x()) * a.get_dim_y() * sizeof(Tango::DevLong64);
    src = seq->get_buffer();
    return n <= seq->length() * sizeof(Tango::DevLong64);
  };
  bench::run_paired(state,
                    {{"velmor", velmor_read(dev, kLong64Image, "root:long64_image")},
                     {"raw", raw_read(dev, kLong64Image)},
                     {"raw_copy", raw_read_copy_bytes(dev, kLong64Image, bytes_of)}},
                    {{"velmor", "raw"}, {"raw_copy", "raw"}, {"velmor", "raw_copy"}});
}

void BM_read_encoded(benchmark::State& state) {
  if (skip_without_bed(state)) return;
  const std::string dev = env_or("VELMOR_FIXTURE_DEVICE", "test/fixture/1");
  std::vector<unsigned char> frame(kEncodedBytes);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(i * 7);
  Tango::DeviceAttribute value;
  value.set_name(kEncoded);
  value.insert("gray8", frame.data(), static_cast<unsigned int>(frame.size()));
  if (!prepare_fixture(value)) {
    state.SkipWithError("writing encoded failed");
    return;
  }
  const auto bytes_of = [](Tango::DeviceAttribute& a, const void*& src, std::size_t& n,
                           std::shared_ptr<void>&) {
    const Tango::DevVarEncodedArray* seq = a.get_Encoded_data().operator->();
    if (!seq || seq->length() == 0) return false;
    src = (*seq)[0].encoded_data.get_buffer();
    n = (*seq)[0].encoded_data.length();
    return true;
  };
  bench::run_paired(state,
                    {{"velmor", velmor_read(dev, kEncoded, "root:frame")},
                     {"raw", raw_read(dev, kEncoded)},
                     {"raw_copy", raw_read_copy_bytes(dev, kEncoded, bytes_of)}},
                    {{"velmor", "raw"}, {"raw_copy", "raw"}, {"velmor", "raw_copy"}});
}

}  // namespace

int main(int argc, char** argv) {
  // Read before Google Benchmark sees the arguments.
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--write_side=", 13) == 0) {
      write_side = std::atoi(argv[i] + 13);
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  if (write_side <= 0) write_side = image_side();
  const bool keep_blocks = env_or("VELMOR_HOST_NO_MALLOPT", "") != "1";
  if (keep_blocks) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
  std::printf("allocator: %s\n", keep_blocks ? "large blocks kept (mallopt)" : "default");
  if (have_bed()) {
    // What one scalar read asks of Igor, once the device is open.
    const std::string dev = env_or("VELMOR_TG_DEVICE", "sys/tg_test/1");
    module().call(xop::FunctionIndex::kReadAttribute, {dev, "double_scalar", "root:x"});
    igor_model::reset_counts();
    module().call(xop::FunctionIndex::kReadAttribute, {dev, "double_scalar", "root:x"});
    std::printf("host calls of a scalar read: %d\n", igor_model::call_count());
  }

  const std::string image = "read_image/" + mib(image_side());
  const std::string write = "write_image/" + mib(write_side);
  const struct {
    std::string name;
    void (*fn)(benchmark::State&);
  } cases[] = {
      {image, &BM_read_image},
      {"read_scalar", &BM_read_scalar},
      {write, &BM_write_image},
      {"read_list", &BM_read_list},
      {"read_long64/8", &BM_read_long64_image},
      {"read_encoded/8", &BM_read_encoded},
  };
  for (const auto& c : cases) {
    benchmark::RegisterBenchmark(c.name.c_str(), c.fn)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  loaded.reset();  // message 12 while TANGO is still up
  proxies.clear();
  peers.clear();
  benchmark::Shutdown();
  return 0;
}
