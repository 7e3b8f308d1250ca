// Saving and loading Igor files against one write() or read() of the same
// bytes: a 128 MiB image wave as a binary wave file, and a packed experiment
// of 100 waves of 1 MiB. Each repetition is one paired round: ours and the
// reference back to back (their order alternating), so that the machine's
// drift touches both alike; the counters ours_ms, ref_ms and ratio of each
// round are reported, and their medians over the rounds.
//
// Files go to $VELMOR_BENCH_DIR (default: the working directory), on the
// file system and page cache a user's files would use.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "host/igor_files.h"
#include "host/igor_model.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string dir() {
  const char* d = std::getenv("VELMOR_BENCH_DIR");
  return d && *d ? d : ".";
}

double seconds(const std::function<void()>& f) {
  const Clock::time_point t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::size_t file_size(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// The reference write: the same number of bytes in one write() to a new
// file, from memory that holds them already.
void write_once(const std::string& path, const char* bytes, std::size_t n) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || ::write(fd, bytes, n) != static_cast<ssize_t>(n)) std::abort();
  ::close(fd);
}

// The reference read: the whole file in one read() into fresh memory, as a
// load reads into a fresh wave.
void read_once(const std::string& path, std::size_t n) {
  std::unique_ptr<char[]> buffer(new char[n]);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::read(fd, buffer.get(), n) != static_cast<ssize_t>(n)) std::abort();
  ::close(fd);
  benchmark::DoNotOptimize(buffer.get());
}

// The n bytes of a file, for the reference to write the same bytes.
std::unique_ptr<char[]> contents(const std::string& path, std::size_t n) {
  std::unique_ptr<char[]> bytes(new char[n]);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::read(fd, bytes.get(), n) != static_cast<ssize_t>(n)) std::abort();
  ::close(fd);
  return bytes;
}

void fill(waveHndl w, std::size_t bytes) {
  unsigned char* p = static_cast<unsigned char*>(igor_model::data(w));
  for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(i * 131 + 7);
}

// One paired round per repetition; ours is also the manual time. prepare,
// when given, runs untimed before each of the two.
void paired(benchmark::State& state, const std::function<void()>& ours,
            const std::function<void()>& reference,
            const std::function<void()>& prepare = nullptr) {
  static int round = 0;
  auto timed = [&](const std::function<void()>& f) {
    if (prepare) prepare();
    return seconds(f);
  };
  for (auto _ : state) {
    double a, b;
    if (++round % 2) {
      a = timed(ours);
      b = timed(reference);
    } else {
      b = timed(reference);
      a = timed(ours);
    }
    state.SetIterationTime(a);
    state.counters["ours_ms"] = a * 1e3;
    state.counters["ref_ms"] = b * 1e3;
    state.counters["ratio"] = a / b;
  }
}

constexpr CountInt kImageSide = 4096;  // 4096 x 4096 doubles: 128 MiB
constexpr int kWaves = 100;
constexpr CountInt kWavePoints = 131072;  // doubles: 1 MiB

void setup_image() {
  igor_model::reset();
  waveHndl w = igor_model::make_wave("root:image", NT_FP64, {kImageSide, kImageSide});
  fill(w, static_cast<std::size_t>(kImageSide * kImageSide) * 8);
}

void setup_waves() {
  igor_model::reset();
  igor_model::make_folders("root:run");
  for (int i = 0; i < kWaves; ++i) {
    waveHndl w = igor_model::make_wave("root:run:w" + std::to_string(i), NT_FP64, {kWavePoints});
    fill(w, static_cast<std::size_t>(kWavePoints) * 8);
  }
}

// Saving: argument 0 writes a new file (both sides find no file of their
// name), 1 replaces the file of the round before (ours by a rename onto it,
// the reference by O_TRUNC).
std::function<void()> prepare_for(const benchmark::State& state, const std::string& a,
                                  const std::string& b) {
  if (state.range(0) != 0) return nullptr;
  return [a, b] {
    std::remove(a.c_str());
    std::remove(b.c_str());
  };
}

void BM_save_image(benchmark::State& state) {
  setup_image();
  const std::string file = dir() + "/bench_image.ibw", ref = dir() + "/bench_image.raw";
  waveHndl w = igor_model::wave("root:image");
  if (!igor_files::save_wave(w, file, true).empty()) std::abort();
  const std::size_t n = file_size(file);
  const std::unique_ptr<char[]> bytes = contents(file, n);
  write_once(ref, bytes.get(), n);
  paired(state, [&] { igor_files::save_wave(w, file, true); },
         [&] { write_once(ref, bytes.get(), n); }, prepare_for(state, file, ref));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
  std::remove(file.c_str());
  std::remove(ref.c_str());
}

void BM_load_image(benchmark::State& state) {
  setup_image();
  const std::string file = dir() + "/bench_image.ibw";
  if (!igor_files::save_wave(igor_model::wave("root:image"), file, true).empty()) std::abort();
  const std::size_t n = file_size(file);
  paired(state, [&] {
    if (!igor_files::load_wave(igor_model::root(), file, true).empty()) std::abort();
  }, [&] { read_once(file, n); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
  std::remove(file.c_str());
}

void BM_save_packed(benchmark::State& state) {
  setup_waves();
  const std::string file = dir() + "/bench_waves.pxp", ref = dir() + "/bench_waves.raw";
  igor_files::SaveDataOptions o;
  o.overwrite = true;
  DataFolderHandle run = igor_model::folder("root:run");
  if (!igor_files::save_data(run, file, o).empty()) std::abort();
  const std::size_t n = file_size(file);
  const std::unique_ptr<char[]> bytes = contents(file, n);
  write_once(ref, bytes.get(), n);
  paired(state, [&] { igor_files::save_data(run, file, o); },
         [&] { write_once(ref, bytes.get(), n); }, prepare_for(state, file, ref));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
  std::remove(file.c_str());
  std::remove(ref.c_str());
}

void BM_load_packed(benchmark::State& state) {
  setup_waves();
  const std::string file = dir() + "/bench_waves.pxp";
  igor_files::SaveDataOptions o;
  o.overwrite = true;
  if (!igor_files::save_data(igor_model::folder("root:run"), file, o).empty()) std::abort();
  const std::size_t n = file_size(file);
  DataFolderHandle into = igor_model::make_folders("root:back");
  paired(state, [&] {
    if (!igor_files::load_data(into, file, true, false).empty()) std::abort();
  }, [&] { read_once(file, n); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
  std::remove(file.c_str());
}

}  // namespace

BENCHMARK(BM_save_image)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_image)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_save_packed)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_packed)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
