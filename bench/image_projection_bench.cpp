// tango_compute_image_proj through its entry point, on waves of the in-memory
// Igor model, against a streaming read of the same bytes measured in the same
// run: the memory-bandwidth reference.
//
// Cases are named TYPE/REGION/MODE (projection) and TYPE/REGION/stream (the
// reference):
// TYPE f64, i32, u16 or u8; REGION whole (4096 x 4096) or 1000 (the 1000 x 1000
// region from (1000, 1000) to (1999, 1999)); MODE mode0 or mode1.
// bench/numpy_projection.py times numpy on the same data under the same names.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/igor_host.h"
#include "host/igor_model.h"
#include "imaging/image_projection.h"
#include "xfunc/function_table.h"
#include "xop/xdk_utils.h"
#include "xop/xop_resources.h"

namespace {

constexpr CountInt kSide = 4096;

struct ElementType {
  const char* name;
  int code;
  std::size_t size;
};
const ElementType kTypes[] = {
    {"f64", NT_FP64, 8},
    {"i32", NT_I32, 4},
    {"u16", NT_I16 | NT_UNSIGNED, 2},
    {"u8", NT_I8 | NT_UNSIGNED, 1},
};

struct Region {
  const char* name;
  std::size_t p0, q0, p1, q1;
};
const Region kRegions[] = {
    {"whole", 0, 0, kSide - 1, kSide - 1},
    {"1000", 1000, 1000, 1999, 1999},
};

// Pixel i (column-major) holds (i * 2654435761) mod 251, as numpy_projection.py
// makes it.
template <typename T>
void fill(void* data, std::size_t n) {
  T* d = static_cast<T*>(data);
  for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<T>((std::uint64_t{i} * 2654435761u) % 251);
}

// numpy asks for transparent huge pages for its large arrays, which speeds
// up every strided walk over them; the images get the same, so that numpy and
// the projection read memory on equal terms. Only a request: the context line
// "huge_pages_kB" of the report says what the kernel granted.
void ask_huge_pages(void* data, std::size_t bytes) {
  constexpr int kMadviseCollapse = 25;  // MADV_COLLAPSE, Linux 6.1
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t huge = std::uintptr_t{2} << 20;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
  if (end <= begin) return;
  void* start = reinterpret_cast<void*>(begin);
  madvise(start, end - begin, MADV_HUGEPAGE);
  madvise(start, end - begin, kMadviseCollapse);
}

std::string huge_pages_kb() {
  std::ifstream smaps("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(smaps, line)) {
    if (line.rfind("AnonHugePages:", 0) == 0) {
      const std::size_t digits = line.find_first_of("0123456789");
      if (digits == std::string::npos) return "0";
      return line.substr(digits, line.find(' ', digits) - digits);
    }
  }
  return "unknown";
}

waveHndl image(const ElementType& t) {
  const std::string path = std::string("root:image_") + t.name;
  if (waveHndl w = igor_model::wave(path)) return w;
  waveHndl w = igor_model::make_wave(path, t.code, {kSide, kSide});
  const std::size_t n = static_cast<std::size_t>(kSide * kSide);
  switch (t.code) {
    case NT_FP64: fill<double>(igor_model::data(w), n); break;
    case NT_I32: fill<std::int32_t>(igor_model::data(w), n); break;
    case NT_I16 | NT_UNSIGNED: fill<std::uint16_t>(igor_model::data(w), n); break;
    default: fill<std::uint8_t>(igor_model::data(w), n); break;
  }
  ask_huge_pages(igor_model::data(w), n * t.size);
  return w;
}

void projection(benchmark::State& state, const ElementType& t, const Region& r, int mode) {
  waveHndl src = image(t);
  waveHndl dest = igor_model::make_wave("root:profile", NT_FP64, {1});
  const xop::BlockLayout layout =
      xop::block_layout(xop::xop_function(xop::FunctionIndex::kComputeImageProj));
  const XopFunctionEntry compute_image_proj =
      xfunc::function_address(xop::FunctionIndex::kComputeImageProj);
  std::vector<unsigned char> block(layout.size);
  const auto put = [&](std::size_t param, const auto& value) {
    std::memcpy(block.data() + layout.param_offsets[param], &value, sizeof value);
  };
  put(0, src);
  put(1, dest);
  put(2, double(mode));
  put(3, double(r.p0));
  put(4, double(r.q0));
  put(5, double(r.p1));
  put(6, double(r.q1));
  double result = -1;
  for (auto _ : state) {
    compute_image_proj(block.data());
    std::memcpy(&result, block.data() + layout.result_offset, sizeof result);
    benchmark::DoNotOptimize(result);
  }
  if (result != 0) state.SkipWithError("tango_compute_image_proj failed");
  const std::size_t bytes = (r.p1 - r.p0 + 1) * (r.q1 - r.q0 + 1) * t.size;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// Reads the region's bytes in memory order, column segment after column
// segment, as 64-bit words added into eight independent chains.
std::uint64_t stream_read(const unsigned char* base, std::size_t column_bytes,
                          std::size_t segment_bytes, std::size_t columns) {
  std::uint64_t acc[8] = {};
  for (std::size_t c = 0; c < columns; ++c) {
    const unsigned char* s = base + c * column_bytes;
    std::size_t i = 0;
    for (; i + 64 <= segment_bytes; i += 64) {
      for (int k = 0; k < 8; ++k) {
        std::uint64_t w;
        std::memcpy(&w, s + i + 8 * k, 8);
        acc[k] += w;
      }
    }
    for (; i + 8 <= segment_bytes; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      acc[0] += w;
    }
    for (; i < segment_bytes; ++i) acc[1] += s[i];
  }
  std::uint64_t sum = 0;
  for (std::uint64_t a : acc) sum += a;
  return sum;
}

void stream_reference(benchmark::State& state, const ElementType& t, const Region& r) {
  waveHndl src = image(t);
  const unsigned char* data = static_cast<const unsigned char*>(igor_model::data(src));
  const std::size_t column_bytes = kSide * t.size;
  const unsigned char* base = data + r.q0 * column_bytes + r.p0 * t.size;
  const std::size_t segment = (r.p1 - r.p0 + 1) * t.size;
  const std::size_t columns = r.q1 - r.q0 + 1;
  for (auto _ : state) benchmark::DoNotOptimize(stream_read(base, column_bytes, segment, columns));
  state.SetBytesProcessed(state.iterations() * std::int64_t(segment * columns));
}

}  // namespace

int main(int argc, char** argv) {
  igor_model::reset();
  if (XDK_Utils::init("RerurOzivur") != 0) return 1;
  for (const ElementType& t : kTypes) image(t);
  benchmark::AddCustomContext("huge_pages_kB", huge_pages_kb());
  for (const ElementType& t : kTypes) {
    for (const Region& r : kRegions) {
      const std::string name = std::string(t.name) + "/" + r.name;
      benchmark::RegisterBenchmark((name + "/stream").c_str(), stream_reference, t, r)
          ->Unit(benchmark::kMillisecond);
      for (int mode : {0, 1}) {
        benchmark::RegisterBenchmark((name + "/mode" + std::to_string(mode)).c_str(), projection,
                                     t, r, mode)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  XDK_Utils::cleanup();
  igor_model::reset();
  return 0;
}
