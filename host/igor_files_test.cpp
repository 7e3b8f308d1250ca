// Igor binary wave and packed experiment files: what is written comes back
// exactly, and refusals leave nothing behind.
#include "host/igor_files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/igor_model.h"

namespace {

// A fresh directory for the files of one test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    namespace fs = std::filesystem;
    static unsigned n = 0;
    const fs::path base = fs::temp_directory_path();
    fs::path p;
    do {
      p = base / ("velmor_igor_files_" + std::to_string(std::rand()) + "_" + std::to_string(++n));
    } while (!fs::create_directory(p));
    path_ = p.generic_string();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::set<std::string> entries() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      out.insert(e.path().filename().string());
    }
    return out;
  }

 private:
  std::string path_;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string hex(const void* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}

std::string quoted(const std::string& s) { return "\"" + hex(s.data(), s.size()) + "\""; }

// Bytes of one element of a numeric type (both parts of a complex one).
int element_size(int type) {
  const int t = type & ~NT_CMPLX & ~NT_UNSIGNED;
  const int size = t == NT_FP64 || t == NT_I64 ? 8 : t == NT_FP32 || t == NT_I32 ? 4
                   : t == NT_I16               ? 2
                                               : 1;
  return (type & NT_CMPLX) ? 2 * size : size;
}

// Everything the files carry of a folder's tree, one line per object, values
// as their exact bytes. Within a folder the lines are in order of kind and
// name: a packed file keeps the order within a kind only.
void snapshot(DataFolderHandle df, int depth, std::vector<std::string>& out) {
  const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
  const std::string base = igor_model::full_path(df) + ":";
  std::vector<std::pair<std::string, std::string>> lines;  // (sort key, text)
  for (const igor_model::Entry& e : igor_model::list(df)) {
    const std::string path = base + e.name;
    std::string line;
    switch (e.kind) {
      case igor_model::Kind::kNumVar: {
        const igor_model::NumVar v = *igor_model::num_var(path);
        line = "N " + e.name + (v.complex ? " complex " : " ") + hex(&v.re, 8) + " " +
               hex(&v.im, 8);
        break;
      }
      case igor_model::Kind::kStrVar:
        line = "S " + e.name + " " + quoted(*igor_model::str_var(path));
        break;
      case igor_model::Kind::kWave: {
        waveHndl w = igor_model::wave(path);
        line = "W " + e.name + " type " + std::to_string(WaveType(w)) + " dims";
        for (CountInt d : igor_model::dims(w)) line += " " + std::to_string(d);
        if (WaveType(w) == TEXT_WAVE_TYPE) {
          for (const std::string& t : igor_model::texts(w)) line += " " + quoted(t);
        } else {
          line += " data " + hex(igor_model::data(w), static_cast<std::size_t>(WavePoints(w)) *
                                                          element_size(WaveType(w)));
        }
        line += " note " + quoted(igor_model::note(w));
        break;
      }
      case igor_model::Kind::kFolder: {
        std::vector<std::string> inner;
        snapshot(igor_model::folder(path), depth + 1, inner);
        line = "F " + e.name;
        for (const std::string& l : inner) line += "\n" + l;
        break;
      }
    }
    lines.emplace_back(line.substr(0, 2) + e.name, indent + line);
  }
  std::sort(lines.begin(), lines.end());
  for (const auto& l : lines) out.push_back(l.second);
}

std::vector<std::string> snapshot(const std::string& folder) {
  std::vector<std::string> out;
  snapshot(igor_model::folder(folder), 0, out);
  return out;
}

// Fills a numeric wave with bytes of a pattern that differs per wave.
void fill(waveHndl w, int seed) {
  const int size = element_size(WaveType(w));
  unsigned char* p = static_cast<unsigned char*>(igor_model::data(w));
  for (CountInt i = 0; i < WavePoints(w) * size; ++i) {
    p[i] = static_cast<unsigned char>(i * 37 + seed * 11 + 1);
  }
}

const int kNumericTypes[] = {
    NT_FP32, NT_FP64, NT_I8, NT_I16, NT_I32, NT_I8 | NT_UNSIGNED, NT_I16 | NT_UNSIGNED,
    NT_I32 | NT_UNSIGNED, NT_FP32 | NT_CMPLX, NT_FP64 | NT_CMPLX, NT_I8 | NT_CMPLX,
    NT_I16 | NT_CMPLX, NT_I32 | NT_CMPLX, NT_I8 | NT_UNSIGNED | NT_CMPLX,
    NT_I16 | NT_UNSIGNED | NT_CMPLX, NT_I32 | NT_UNSIGNED | NT_CMPLX, NT_I64,
    NT_I64 | NT_UNSIGNED,
};

const std::string kName31 = "abcdefghijklmnopqrstuvwxyz_1234";  // 31 characters

// The objects of the round-trip cases, made in root:src.
void every_type_and_rank() {
  const std::vector<std::vector<CountInt>> shapes = {{5}, {3, 2}, {2, 3, 2}, {2, 1, 3, 2}};
  int seed = 0;
  for (int type : kNumericTypes) {
    for (std::size_t r = 0; r < shapes.size(); ++r) {
      const std::string name = "t" + std::to_string(type) + "_r" + std::to_string(r + 1);
      fill(igor_model::make_wave("root:src:" + name, type, shapes[r]), ++seed);
    }
  }
}

void text_waves() {
  waveHndl a = igor_model::make_wave("root:src:words", TEXT_WAVE_TYPE, {6});
  igor_model::set_texts(a, {"", "plain", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93", "q\"b\\s\r\n\t",
                            std::string("nul\0byte", 8), ""});
  waveHndl b = igor_model::make_wave("root:src:grid", TEXT_WAVE_TYPE, {2, 2, 1, 2});
  igor_model::set_texts(b, {"a", "", "c", "d", "", "f", "g", "\xce\xbb"});
  igor_model::make_wave("root:src:none", TEXT_WAVE_TYPE, {0});
  igor_model::make_wave("root:src:empties", TEXT_WAVE_TYPE, {3});
}

void edges() {
  igor_model::make_wave("root:src:zero", NT_FP64, {0});
  igor_model::make_wave("root:src:zero_i64", NT_I64, {0});
  waveHndl w = igor_model::make_wave("root:src:" + kName31, NT_I16, {2});
  igor_model::set_values(w, {-32768, 32767});
  igor_model::set_note(w, "line 1\rline 2 \xc3\xa9");
  waveHndl x = igor_model::make_wave("root:src:x", NT_FP64, {4});
  igor_model::set_values(x, {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -0.0, 5e-324});
}

void folders_and_variables() {
  igor_model::make_folders("root:src:a:b:" + kName31);
  igor_model::set_num("root:src:n", 1.5);
  igor_model::set_num("root:src:" + kName31.substr(0, 30) + "v", 2);
  igor_model::set_num("root:src:nan", std::numeric_limits<double>::quiet_NaN());
  igor_model::set_num("root:src:ninf", -std::numeric_limits<double>::infinity());
  igor_model::set_complex("root:src:z", {1e300, -0.0});
  igor_model::set_str("root:src:s", "semi;colon \xe2\x82\xac");
  igor_model::set_str("root:src:empty", "");
  igor_model::set_str("root:src:a:longest_v1", std::string(32767, 'x'));
  igor_model::set_num("root:src:a:b:" + kName31 + ":" + kName31, -7);
  igor_model::set_str("root:src:a:b:" + kName31 + ":" + kName31.substr(1), "deep");
  fill(igor_model::make_wave("root:src:a:b:w", NT_I32 | NT_UNSIGNED, {2, 2}), 3);
  igor_model::make_folders("root:src:a:empty_folder");
  igor_model::make_folders("root:src:c");
}

void long_string() {
  // Longer than a version-1 record holds: the folder gets a version-2 one.
  std::string big(70000, 'y');
  big[0] = '\0';
  big[69999] = '\xff';
  igor_model::set_str("root:src:big", big);
  igor_model::set_str("root:src:small", "s");
  igor_model::set_num("root:src:n", 3);
}

enum class Via { kWaveFiles, kSaveData, kSaveDataTop, kExperiment };

struct RoundTrip {
  const char* what;
  std::function<void()> make;
  Via via;
};

class IgorFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    igor_model::reset();
    igor_model::set_host_version(800);
    igor_model::make_folders("root:src");
    igor_model::make_folders("root:dst");
  }
  void TearDown() override { igor_model::reset(); }
  TempDir dir_;
};

TEST_F(IgorFiles, RoundTripsKeepEveryValueTypeShapeNameAndFolder) {
  const RoundTrip cases[] = {
      {"every type and rank, wave files", every_type_and_rank, Via::kWaveFiles},
      {"every type and rank, packed", every_type_and_rank, Via::kSaveData},
      {"text waves, wave files", text_waves, Via::kWaveFiles},
      {"text waves, packed", text_waves, Via::kSaveData},
      {"zero points, 31 characters, notes, wave files", edges, Via::kWaveFiles},
      {"zero points, 31 characters, notes, packed in a top folder", edges, Via::kSaveDataTop},
      {"nested folders, variables and strings", folders_and_variables, Via::kSaveData},
      {"nested folders in a top folder", folders_and_variables, Via::kSaveDataTop},
      {"the whole experiment", folders_and_variables, Via::kExperiment},
      {"a string too long for version-1 records", long_string, Via::kSaveData},
  };
  for (const RoundTrip& c : cases) {
    SetUp();
    c.make();
    const std::vector<std::string> want = snapshot("root:src");
    ASSERT_FALSE(want.empty()) << c.what;
    std::string err;
    std::string loaded_from = "root:dst";
    switch (c.via) {
      case Via::kWaveFiles:
        for (const igor_model::Entry& e : igor_model::list(igor_model::folder("root:src"))) {
          const std::string file = dir_ / (e.name + ".ibw");
          ASSERT_EQ(igor_files::save_wave(igor_model::wave("root:src:" + e.name), file, false), "")
              << c.what;
          ASSERT_EQ(igor_files::load_wave(igor_model::folder("root:dst"), file, false), "")
              << c.what;
        }
        break;
      case Via::kSaveData:
      case Via::kSaveDataTop: {
        igor_files::SaveDataOptions o;
        o.recursive = true;
        o.overwrite = true;
        o.wrap = c.via == Via::kSaveDataTop;
        err = igor_files::save_data(igor_model::folder("root:src"), dir_ / "d.pxp", o);
        ASSERT_EQ(err, "") << c.what;
        err = igor_files::load_data(igor_model::folder("root:dst"), dir_ / "d.pxp", false, true);
        ASSERT_EQ(err, "") << c.what;
        if (o.wrap) loaded_from = "root:dst:src";
        break;
      }
      case Via::kExperiment:
        ASSERT_EQ(igor_files::save_experiment(dir_ / "e.pxp"), "") << c.what;
        // The file holds root's tree: src and the empty dst beside it.
        ASSERT_EQ(igor_files::load_data(igor_model::folder("root:dst"), dir_ / "e.pxp", false, true),
                  "")
            << c.what;
        loaded_from = "root:dst:src";
        break;
    }
    EXPECT_EQ(snapshot(loaded_from), want) << c.what;
  }
}

// A refused save leaves the target as it was and no temporary file.
TEST_F(IgorFiles, RefusedSavesLeaveNothingBehind) {
  waveHndl w = igor_model::make_wave("root:src:w", NT_FP64, {1000});
  fill(w, 1);
  const std::string existing = dir_ / "old.ibw";
  std::ofstream(existing) << "old contents";
  ASSERT_TRUE(std::filesystem::create_directory(dir_ / "sub"));
  std::ofstream(dir_ / "plain") << "a file, not a folder";
  igor_files::SaveDataOptions keep;
  const struct {
    const char* what;
    std::function<std::string()> save;
    std::string message;
  } cases[] = {
      {"existing wave file without /O",
       [&] { return igor_files::save_wave(w, existing, false); }, existing + " already exists"},
      {"existing packed file without /O",
       [&] { return igor_files::save_data(igor_model::folder("root:src"), existing, keep); },
       existing + " already exists"},
      {"no such folder",
       [&] { return igor_files::save_wave(w, dir_ / "missing/w.ibw", true); },
       "cannot write " + (dir_ / "missing/w.ibw") + ": No such file or directory"},
      {"a file where a folder should be",
       [&] { return igor_files::save_experiment(dir_ / "plain/e.pxp"); },
       "cannot write " + (dir_ / "plain/e.pxp") + ": Not a directory"},
      {"the target is a folder",
       [&] { return igor_files::save_wave(w, dir_ / "sub", true); },
       "cannot write " + (dir_ / "sub") + ": Is a directory"},
  };
  const std::set<std::string> before = dir_.entries();
  for (const auto& c : cases) {
    EXPECT_EQ(c.save(), c.message) << c.what;
    EXPECT_EQ(dir_.entries(), before) << c.what;
    EXPECT_EQ(read_file(existing), "old contents") << c.what;
  }
}

// The disk filling up in the middle of a file: the write fails, the old file
// stays, and the part written is removed. A file-size limit stands in for a
// full disk (POSIX only: Windows has no such limit).
#ifndef _WIN32
TEST_F(IgorFiles, AWriteThatFailsHalfWayIsRemoved) {
  waveHndl w = igor_model::make_wave("root:src:w", NT_FP64, {100000});
  fill(w, 2);
  const std::string target = dir_ / "w.ibw";
  std::ofstream(target) << "old contents";
  const std::set<std::string> before = dir_.entries();
  struct rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string err = igor_files::save_wave(w, target, true);
  igor_files::SaveDataOptions o;
  o.overwrite = true;
  const std::string err2 = igor_files::save_data(igor_model::folder("root:src"), dir_ / "d.pxp", o);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(err, "cannot write " + target + ": File too large");
  EXPECT_EQ(err2, "cannot write " + (dir_ / "d.pxp") + ": File too large");
  EXPECT_EQ(dir_.entries(), before);
  EXPECT_EQ(read_file(target), "old contents");
}
#endif

// Loads that cannot be done change nothing in the model.
TEST_F(IgorFiles, RefusedLoadsChangeNothing) {
  waveHndl w = igor_model::make_wave("root:src:w", NT_I64, {3});
  fill(w, 4);
  igor_model::set_num("root:src:v", 2);
  igor_model::make_folders("root:src:sub");
  igor_model::set_str("root:src:sub:s", "inner");
  const std::string ibw = dir_ / "w.ibw", pxp = dir_ / "d.pxp";
  ASSERT_EQ(igor_files::save_wave(w, ibw, false), "");
  igor_files::SaveDataOptions o;
  o.recursive = true;
  ASSERT_EQ(igor_files::save_data(igor_model::folder("root:src"), pxp, o), "");
  // The sub-folder alone, inside a top folder of its name.
  const std::string sub_pxp = dir_ / "sub.pxp";
  igor_files::SaveDataOptions wrapped;
  wrapped.wrap = true;
  ASSERT_EQ(igor_files::save_data(igor_model::folder("root:src:sub"), sub_pxp, wrapped), "");
  const std::string bytes = read_file(pxp);
  auto write = [&](const std::string& name, std::string b) {
    std::ofstream(dir_ / name, std::ios::binary) << b;
    return dir_ / name;
  };
  std::string flipped = read_file(ibw);
  flipped[100] = static_cast<char>(flipped[100] ^ 1);  // inside the header: the checksum fails
  const std::string truncated = write("t.pxp", bytes.substr(0, bytes.size() - 3));
  const std::string unbalanced = write("u.pxp", bytes.substr(0, bytes.size() - 8));  // no end record
  const std::string bad_ibw = write("f.ibw", flipped);
  igor_model::set_str("root:dst:v", "a string where the file has a number");
  igor_model::make_wave("root:dst:w", NT_FP64, {1});
  igor_model::make_folders("root:dst:sub");
  igor_model::set_str("root:dst:sub:s", "kept");
  const struct {
    const char* what;
    int version;
    std::function<std::string()> load;
    std::string message;
  } cases[] = {
      {"no such file", 800, [&] { return igor_files::load_wave(nullptr, dir_ / "nope.ibw", true); },
       "cannot read " + (dir_ / "nope.ibw") + ": No such file or directory"},
      {"bad checksum", 800, [&] { return igor_files::load_wave(nullptr, bad_ibw, true); },
       bad_ibw + " is damaged or not an Igor binary wave file"},
      {"a packed file as a wave file", 800, [&] { return igor_files::load_wave(nullptr, pxp, true); },
       pxp + " is damaged or not an Igor binary wave file"},
      {"truncated", 800, [&] { return igor_files::load_data(nullptr, truncated, true, true); },
       truncated + " is damaged or not a packed experiment file"},
      {"folder not closed", 800, [&] { return igor_files::load_data(nullptr, unbalanced, true, true); },
       unbalanced + " is damaged or not a packed experiment file"},
      {"existing wave without /O", 800, [&] { return igor_files::load_wave(nullptr, ibw, false); },
       "root:dst:w already exists"},
      {"a variable of the other kind", 800, [&] { return igor_files::load_data(nullptr, pxp, true, false); },
       "root:dst:v already exists as a string variable"},
      {"a conflict inside a sub-folder", 800, [&] { return igor_files::load_data(nullptr, sub_pxp, false, true); },
       "root:dst:sub:s already exists"},
      {"64-bit integers at Igor 6", 620, [&] { return igor_files::load_wave(nullptr, ibw, true); },
       "cannot load w from " + ibw + ": 64-bit integer waves need Igor 7 or later"},
  };
  igor_model::set_current(igor_model::folder("root:dst"));
  const std::vector<std::string> before = snapshot("root:dst");
  for (const auto& c : cases) {
    igor_model::set_host_version(c.version);
    EXPECT_EQ(c.load(), c.message) << c.what;
    EXPECT_EQ(snapshot("root:dst"), before) << c.what;
  }
  // Without /R the sub-folder's conflict is not looked at, and /O replaces
  // the wave.
  igor_model::set_host_version(800);
  igor_model::kill_object("root:dst:v");
  EXPECT_EQ(igor_files::load_data(nullptr, pxp, true, false), "");
  EXPECT_EQ(igor_model::str_var("root:dst:sub:s"), "kept");
  EXPECT_EQ(WaveType(igor_model::wave("root:dst:w")), NT_I64);
}

// SaveData's object bits and top folder name.
TEST_F(IgorFiles, SaveDataChoosesObjectsAndNamesTheTopFolder) {
  igor_model::set_num("root:src:n", 1);
  igor_model::set_str("root:src:s", "x");
  igor_model::make_wave("root:src:w", NT_FP32, {2});
  igor_model::make_folders("root:src:sub");
  igor_model::set_num("root:src:sub:m", 2);
  const struct {
    int objects;
    bool recursive;
    std::vector<std::string> names;
  } cases[] = {
      {1, false, {"w"}}, {2, false, {"n"}}, {4, false, {"s"}}, {6, false, {"n", "s"}},
      {7, false, {"n", "s", "w"}}, {7, true, {"n", "s", "sub", "w"}}, {1, true, {"sub", "w"}},
  };
  for (const auto& c : cases) {
    igor_model::kill_folder("root:dst");
    igor_model::make_folders("root:dst");
    igor_files::SaveDataOptions o;
    o.overwrite = true;
    o.objects = c.objects;
    o.recursive = c.recursive;
    ASSERT_EQ(igor_files::save_data(igor_model::folder("root:src"), dir_ / "d.pxp", o), "");
    ASSERT_EQ(igor_files::load_data(igor_model::folder("root:dst"), dir_ / "d.pxp", false, true), "");
    std::vector<std::string> names;
    for (const auto& e : igor_model::list(igor_model::folder("root:dst"))) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.objects << " " << c.recursive;
  }
  igor_files::SaveDataOptions top;
  top.overwrite = true;
  top.wrap = true;
  top.top_name = "run_7";
  ASSERT_EQ(igor_files::save_data(igor_model::folder("root:src"), dir_ / "t.pxp", top), "");
  ASSERT_EQ(igor_files::load_data(igor_model::folder("root:dst"), dir_ / "t.pxp", false, true), "");
  EXPECT_EQ(igor_model::num_var("root:dst:run_7:n")->re, 1);
  // Without /R a file in a top folder loads nothing: everything is inside it.
  igor_model::kill_folder("root:dst:run_7");
  const std::vector<std::string> before = snapshot("root:dst");
  ASSERT_EQ(igor_files::load_data(igor_model::folder("root:dst"), dir_ / "t.pxp", false, false), "");
  EXPECT_EQ(snapshot("root:dst"), before);
}

}  // namespace
