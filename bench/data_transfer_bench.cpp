// The cost of moving data: each external function against the raw TANGO
// client doing the least the same transfer needs, measured in the same run.
//
//   read_image/N/velmor    tango_read_attribute of TangoTest's ushort_image_ro
//                          (N MiB) into an existing wave of the right shape
//   read_image/N/raw       Tango::DeviceProxy::read_attribute, the sequence
//                          left in the container (no copy)
//   read_scalar/velmor     tango_read_attribute of double_scalar
//   read_scalar/raw
//   write_image/N/velmor   tango_write_attribute of the fixture's
//                          big_ushort_image from a wave of N MiB
//   write_image/N/raw      Tango::DeviceProxy::write_attribute of the same
//                          data already in a sequence
//   read_list/velmor       tango_read_attributes of 10 scalar attributes
//   read_each/velmor       10 tango_read_attribute calls for the same ones
//
// The devices are the test bed's (scripts/testbed; source its environment
// file): VELMOR_TG_DEVICE, whose ushort_image_ro side is VELMOR_TG_IMAGE_SIZE,
// and VELMOR_FIXTURE_DEVICE. --write_side=S (default: the image side) sets
// the side of the written image.
//
// Like velmor-host, the process first makes the C allocator keep large
// blocks (mallopt), so that a read's fresh receive buffer reuses memory that
// is already mapped; VELMOR_HOST_NO_MALLOPT=1 leaves the allocator as it is.
// After the run, each case is printed against its reference.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tango.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/igor_model.h"
#include "xfunc/function_frame.h"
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
  if (!loaded) loaded.reset(new bench::LoadedModule());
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

// ---- Reads -------------------------------------------------------------------

void read_velmor(benchmark::State& state, const char* attribute, const char* dest) {
  if (skip_without_bed(state)) return;
  const std::string dev = env_or("VELMOR_TG_DEVICE", "sys/tg_test/1");
  bench::LoadedModule& m = module();
  // The first read makes the wave; the timed ones find it of the right shape.
  if (m.call(3, {dev, attribute, dest}) != 0) {
    state.SkipWithError("tango_read_attribute failed");
    return;
  }
  for (auto _ : state) {
    if (m.call(3, {dev, attribute, dest}) != 0) {
      state.SkipWithError("tango_read_attribute failed");
      break;
    }
  }
}

void read_raw(benchmark::State& state, const char* attribute) {
  if (skip_without_bed(state)) return;
  Tango::DeviceProxy& p = raw_proxy(env_or("VELMOR_TG_DEVICE", "sys/tg_test/1"));
  std::string name = attribute;
  try {
    for (auto _ : state) {
      Tango::DeviceAttribute a = p.read_attribute(name);
      benchmark::DoNotOptimize(a.dim_x);
    }
  } catch (const Tango::DevFailed&) {
    state.SkipWithError("the raw read failed");
  }
}

void BM_read_image_velmor(benchmark::State& s) { read_velmor(s, kImage, "root:image"); }
void BM_read_image_raw(benchmark::State& s) { read_raw(s, kImage); }
void BM_read_scalar_velmor(benchmark::State& s) { read_velmor(s, "double_scalar", "root:x"); }
void BM_read_scalar_raw(benchmark::State& s) { read_raw(s, "double_scalar"); }

// ---- Writes ------------------------------------------------------------------

void BM_write_image_velmor(benchmark::State& state) {
  if (skip_without_bed(state)) return;
  const std::string dev = env_or("VELMOR_FIXTURE_DEVICE", "test/fixture/1");
  bench::LoadedModule& m = module();
  waveHndl w =
      igor_model::make_wave("root:written", NT_I16 | NT_UNSIGNED, {write_side, write_side});
  std::memset(igor_model::data(w), 7, 2 * static_cast<std::size_t>(write_side) * write_side);
  for (auto _ : state) {
    if (m.call(5, {dev, kWritable, "root:written"}) != 0) {
      state.SkipWithError("tango_write_attribute failed");
      break;
    }
  }
}

void BM_write_image_raw(benchmark::State& state) {
  if (skip_without_bed(state)) return;
  Tango::DeviceProxy& p = raw_proxy(env_or("VELMOR_FIXTURE_DEVICE", "test/fixture/1"));
  const CORBA::ULong n = static_cast<CORBA::ULong>(write_side) * write_side;
  Tango::DevVarUShortArray* seq = new Tango::DevVarUShortArray(n);
  seq->length(n);
  std::memset(seq->get_buffer(), 7, 2 * static_cast<std::size_t>(n));
  // The container keeps its sequence through write_attribute: one value
  // serves every iteration.
  Tango::DeviceAttribute value;
  value.set_name(kWritable);
  value.insert(seq, write_side, write_side);
  try {
    for (auto _ : state) p.write_attribute(value);
  } catch (const Tango::DevFailed&) {
    state.SkipWithError("the raw write failed");
  }
}

// ---- Lists -------------------------------------------------------------------

void BM_read_list_velmor(benchmark::State& state) {
  if (skip_without_bed(state)) return;
  const std::string dev = env_or("VELMOR_TG_DEVICE", "sys/tg_test/1");
  std::string list;
  for (const char* a : kScalars) list += std::string(a) + "#root:list:" + a + ";";
  bench::LoadedModule& m = module();
  for (auto _ : state) {
    if (m.call(4, {dev, list}) != 0) {
      state.SkipWithError("tango_read_attributes failed");
      break;
    }
  }
}

void BM_read_each_velmor(benchmark::State& state) {
  if (skip_without_bed(state)) return;
  const std::string dev = env_or("VELMOR_TG_DEVICE", "sys/tg_test/1");
  bench::LoadedModule& m = module();
  for (auto _ : state) {
    for (const char* a : kScalars) {
      if (m.call(3, {dev, a, std::string("root:each:") + a}) != 0) {
        state.SkipWithError("tango_read_attribute failed");
        return;
      }
    }
  }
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

  const std::string image = "read_image/" + mib(image_side());
  const std::string write = "write_image/" + mib(write_side);
  const struct {
    std::string name;
    void (*fn)(benchmark::State&);
  } cases[] = {
      {image + "/velmor", &BM_read_image_velmor},     {image + "/raw", &BM_read_image_raw},
      {"read_scalar/velmor", &BM_read_scalar_velmor}, {"read_scalar/raw", &BM_read_scalar_raw},
      {write + "/velmor", &BM_write_image_velmor},    {write + "/raw", &BM_write_image_raw},
      {"read_list/velmor", &BM_read_list_velmor},     {"read_each/velmor", &BM_read_each_velmor},
  };
  for (const auto& c : cases) {
    benchmark::RegisterBenchmark(c.name.c_str(), c.fn)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio(image, image + "/velmor", image + "/raw");
  reporter.print_ratio("read_scalar", "read_scalar/velmor", "read_scalar/raw");
  reporter.print_ratio(write, write + "/velmor", write + "/raw");
  reporter.print_ratio("read_list vs read_each", "read_list/velmor", "read_each/velmor");
  loaded.reset();  // message 12 while TANGO is still up
  proxies.clear();
  benchmark::Shutdown();
  return 0;
}
