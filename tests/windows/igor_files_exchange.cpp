// Igor files between systems: makes a tree of waves and variables in the
// in-memory Igor and saves it, or loads files and prints what they hold, so
// that the Windows build and the Linux one can read each other's files
// (igor_files_exchange.py compares the two sides and python3-igor).
//
//   igor_files_exchange make DIR     the tree as DIR/tree.pxp and one binary
//                                    wave file per wave (DIR/FOLDER_NAME.ibw);
//                                    prints what it made
//   igor_files_exchange dump FILE... loads each .pxp (into root, with its
//                                    folders) or .ibw (into root) into a fresh
//                                    model and prints it, by file name
//
// What is printed: one JSON object, the path of every object in the tree
// with its kind and contents, numbers as the hexadecimal bytes of their
// memory (bit for bit, little-endian as both systems are), texts as the
// hexadecimal bytes of their UTF-8.
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/igor_files.h"
#include "host/igor_host.h"
#include "host/igor_model.h"

namespace {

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

std::string hex(const std::string& s) { return hex(s.data(), s.size()); }

std::size_t element_bytes(int type) {
  const int t = type & ~NT_CMPLX & ~NT_UNSIGNED;
  const std::size_t size = t == NT_FP64 || t == NT_I64 ? 8 : t == NT_FP32 || t == NT_I32 ? 4
                           : t == NT_I16               ? 2
                                                       : 1;
  return (type & NT_CMPLX) ? 2 * size : size;
}

void dump_folder(const std::string& path, std::string& out) {
  for (const igor_model::Entry& e : igor_model::list(igor_model::folder(path))) {
    const std::string p = path + ":" + e.name;
    std::string item;
    switch (e.kind) {
      case igor_model::Kind::kFolder:
        item = "{\"kind\": \"folder\"}";
        break;
      case igor_model::Kind::kNumVar: {
        const igor_model::NumVar v = *igor_model::num_var(p);
        item = "{\"kind\": \"num\", \"complex\": " + std::string(v.complex ? "true" : "false") +
               ", \"re\": \"" + hex(&v.re, 8) + "\", \"im\": \"" + hex(&v.im, 8) + "\"}";
        break;
      }
      case igor_model::Kind::kStrVar:
        item = "{\"kind\": \"str\", \"value\": \"" + hex(*igor_model::str_var(p)) + "\"}";
        break;
      case igor_model::Kind::kWave: {
        waveHndl w = igor_model::wave(p);
        const int type = WaveType(w);
        std::string dims;
        std::size_t points = 1;
        for (CountInt d : igor_model::dims(w)) {
          dims += (dims.empty() ? "" : ", ") + std::to_string(d);
          points *= static_cast<std::size_t>(d);
        }
        std::string data;
        if (type == TEXT_WAVE_TYPE) {
          for (const std::string& t : igor_model::texts(w)) {
            data += (data.empty() ? "\"" : ", \"") + hex(t) + "\"";
          }
          data = "[" + data + "]";
        } else {
          data = "\"" + hex(igor_model::data(w), points * element_bytes(type)) + "\"";
        }
        item = "{\"kind\": \"wave\", \"type\": " + std::to_string(type) + ", \"dims\": [" + dims +
               "], \"note\": \"" + hex(igor_model::note(w)) + "\", \"data\": " + data + "}";
        break;
      }
    }
    out += (out.empty() ? "" : ",\n ") + std::string("\"") + p + "\": " + item;
    if (e.kind == igor_model::Kind::kFolder) dump_folder(p, out);
  }
}

std::string dump() {
  std::string out;
  dump_folder("root", out);
  return "{" + out + "}\n";
}

template <typename T>
void put(waveHndl w, const std::vector<T>& v) {
  std::memcpy(igor_model::data(w), v.data(), v.size() * sizeof(T));
}

// The tree: every numeric type with its edge values, 1 to 4 dimensions,
// texts and names beyond ASCII, notes, variables real, complex and text.
void make_tree() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  igor_model::set_host_version(800);
  igor_model::make_folders("root:data:deeper");
  put(igor_model::make_wave("root:d", NT_FP64, {5}),
      std::vector<double>{0.1, -1e300, 5e-324, nan, -0.0});
  put(igor_model::make_wave("root:data:f", NT_FP32, {3, 2}),
      std::vector<float>{1.5f, -std::numeric_limits<float>::infinity(), 3.4028235e38f,
                         1.4e-45f, -0.0f, static_cast<float>(inf)});
  put(igor_model::make_wave("root:data:b", NT_I8, {2, 3, 2}),
      std::vector<std::int8_t>{-128, 127, 0, -1, 5, 6, 7, 8, 9, 10, 11, 12});
  put(igor_model::make_wave("root:data:w", NT_I16 | NT_UNSIGNED, {2, 1, 3, 2}),
      std::vector<std::uint16_t>{0, 65535, 1, 32768, 4, 5, 6, 7, 8, 9, 10, 11});
  put(igor_model::make_wave("root:data:i", NT_I32, {4}),
      std::vector<std::int32_t>{-2147483647 - 1, 2147483647, 0, -1});
  put(igor_model::make_wave("root:data:u", NT_I32 | NT_UNSIGNED, {2}),
      std::vector<std::uint32_t>{4294967295u, 2147483648u});
  put(igor_model::make_wave("root:data:deeper:l", NT_I64, {3}),
      std::vector<std::int64_t>{INT64_MIN, INT64_MAX, 1});
  put(igor_model::make_wave("root:data:deeper:c", NT_FP64 | NT_CMPLX, {2}),
      std::vector<double>{1, -2, inf, nan});
  put(igor_model::make_wave("root:data:deeper:ci", NT_I16 | NT_CMPLX, {2}),
      std::vector<std::int16_t>{-32768, 32767, 3, -4});
  waveHndl t = igor_model::make_wave("root:data:t", TEXT_WAVE_TYPE, {2, 2});
  igor_model::set_texts(t, {"", "\xc3\xa9t\xc3\xa9 \xe2\x80\x94 \xce\xbb", std::string("a\0b", 3),
                            std::string(300, 'x')});
  igor_model::set_note(t, "note: caf\xc3\xa9\r\nsecond line");
  igor_model::make_wave("root:data:empty", NT_FP32, {0});
  igor_model::set_num("root:v", -0.25);
  igor_model::set_num("root:data:vn", nan);
  igor_model::set_complex("root:data:vc", {1.5, -inf});
  igor_model::set_str("root:s", "Gr\xc3\xbc\xc3\x9f" "e \xe6\xb3\xa2\xe5\xbd\xa2");
  igor_model::set_str("root:data:deeper:long", std::string(40000, 'q'));
}

int fail(const std::string& what) {
  std::fprintf(stderr, "igor_files_exchange: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return fail("usage: igor_files_exchange make DIR | dump FILE...");
  const std::string mode = argv[1];
  const std::string arg = argv[2];
  igor_model::reset();
  igor_model::set_host_version(800);
  if (mode == "dump") {
    // One program start for many files: Wine takes a while to start one.
    std::string out;
    for (int i = 2; i < argc; ++i) {
      const std::string file = argv[i];
      igor_model::reset();
      igor_model::set_host_version(800);
      const bool packed = file.size() > 4 && file.substr(file.size() - 4) == ".pxp";
      const std::string e = packed ? igor_files::load_data(igor_model::root(), file, false, true)
                                   : igor_files::load_wave(igor_model::root(), file, false);
      if (!e.empty()) return fail(e);
      const std::size_t slash = file.find_last_of("/\\");
      out += (out.empty() ? "" : ",\n") + std::string("\"") + file.substr(slash + 1) + "\": " + dump();
    }
    std::fputs(("{" + out + "}\n").c_str(), stdout);
    return 0;
  }
  if (mode == "make") {
    make_tree();
    const std::string made = dump();
    std::string e = igor_files::save_experiment(arg + "/tree.pxp");
    if (!e.empty()) return fail(e);
    for (const char* p : {"root:d", "root:data:f", "root:data:b", "root:data:w", "root:data:i",
                          "root:data:u", "root:data:deeper:l", "root:data:deeper:c",
                          "root:data:deeper:ci", "root:data:t", "root:data:empty"}) {
      std::string file = std::string(p).substr(5);
      for (char& c : file) {
        if (c == ':') c = '_';
      }
      e = igor_files::save_wave(igor_model::wave(p), arg + "/" + file + ".ibw", true);
      if (!e.empty()) return fail(e);
    }
    // For readers without 64-bit integer waves or version-2 variables
    // records (python3-igor).
    igor_model::kill_object("root:data:deeper:l");
    igor_model::kill_object("root:data:deeper:long");
    e = igor_files::save_experiment(arg + "/python.pxp");
    if (!e.empty()) return fail(e);
    std::fputs(made.c_str(), stdout);
    return 0;
  }
  return fail("unknown mode " + mode);
}
