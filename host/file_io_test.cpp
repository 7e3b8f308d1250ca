// The system's files: a write replaces its target in one step or not at all,
// a mapped file holds exactly the bytes, and the messages are the same on
// every system.
#include "host/file_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed afterwards. Paths are handed to
// file_io as UTF-8 and to the checks here through std::filesystem.
class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    dir_ = fs::temp_directory_path() /
           ("velmor_file_io_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + std::to_string(++n));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // dir_/name as UTF-8.
  std::string path(const std::string& name) const { return to_utf8(dir_) + "/" + name; }
  static std::string to_utf8(const fs::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
  }
  static fs::path from_utf8(const std::string& s) { return fs::u8path(s); }
  std::set<std::string> entries() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(to_utf8(e.path().filename()));
    return out;
  }
  static std::string contents(const std::string& utf8_path) {
    std::ifstream in(from_utf8(utf8_path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void put(const std::string& utf8_path, const std::string& bytes) {
    std::ofstream(from_utf8(utf8_path), std::ios::binary) << bytes;
  }
  fs::path dir_;
};

std::string write(const std::string& path, const std::vector<std::string>& parts, bool overwrite) {
  std::vector<file_io::Range> ranges;
  for (const std::string& p : parts) ranges.push_back({p.data(), p.size()});
  return file_io::write_file(path, ranges, overwrite);
}

std::string mapped(const std::string& path, std::string* error = nullptr) {
  file_io::MappedFile f;
  const std::string e = f.open(path);
  if (error != nullptr) *error = e;
  return std::string(reinterpret_cast<const char*>(f.data()), f.size());
}

// Every byte in order, empty ranges and bytes 0, 0x0A and 0x1A included (no
// text mode anywhere), read back through the mapping; a second write with
// overwrite replaces the first.
TEST_F(FileIo, WritesTheRangesInOrderAndMapsThemBack) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  const std::string big(3 * 1024 * 1024 + 7, 'x');
  const std::string f = path("w.ibw");
  ASSERT_EQ(write(f, {binary, "", "\r\n\n\x1a", big, ""}, false), "");
  EXPECT_EQ(mapped(f), binary + "\r\n\n\x1a" + big);
  ASSERT_EQ(write(f, {"short"}, true), "");
  EXPECT_EQ(mapped(f), "short");
  EXPECT_EQ(entries(), std::set<std::string>{"w.ibw"}) << "no temporary file is left";

  ASSERT_EQ(write(path("empty"), {}, false), "");
  std::string error = "unset";
  EXPECT_EQ(mapped(path("empty"), &error), "");
  EXPECT_EQ(error, "");
}

// Names beyond ASCII (UTF-8 in, the same name on disk) in folders and files.
TEST_F(FileIo, KeepsNamesBeyondAscii) {
  const std::string folder = "donn\xc3\xa9" "es_\xce\xbb";           // données_λ
  const std::string name = "\xe6\xb3\xa2\xe5\xbd\xa2_\xc3\xb8.pxp";  // 波形_ø.pxp
  fs::create_directory(from_utf8(path(folder)));
  const std::string f = path(folder + "/" + name);
  ASSERT_EQ(write(f, {"bytes"}, false), "");
  EXPECT_TRUE(fs::exists(from_utf8(f)));
  EXPECT_TRUE(file_io::exists(f));
  EXPECT_EQ(contents(f), "bytes");
  EXPECT_EQ(mapped(f), "bytes");
  EXPECT_EQ(write(f, {"other"}, false), f + " already exists");
  EXPECT_EQ(contents(f), "bytes");
}

// Refusals: the message, the target as it was, nothing else in the folder.
TEST_F(FileIo, RefusalsLeaveEverythingAsItWas) {
  put(path("old"), "old contents");
  put(path("plain"), "a file, not a folder");
  fs::create_directory(dir_ / "sub");
  const std::set<std::string> before = entries();
  const struct {
    const char* what;
    std::string path;
    bool overwrite;
    std::string message;
  } writes[] = {
      {"existing without overwrite", path("old"), false, path("old") + " already exists"},
      {"no such folder", path("missing/f"), true,
       "cannot write " + path("missing/f") + ": No such file or directory"},
      {"a file where a folder should be", path("plain/f"), true,
       "cannot write " + path("plain/f") + ": Not a directory"},
      {"the target is a folder", path("sub"), true, "cannot write " + path("sub") + ": Is a directory"},
  };
  for (const auto& c : writes) {
    EXPECT_EQ(write(c.path, {"new contents"}, c.overwrite), c.message) << c.what;
    EXPECT_EQ(entries(), before) << c.what;
    EXPECT_EQ(contents(path("old")), "old contents") << c.what;
  }
  const struct {
    const char* what;
    std::string path;
    std::string message;
  } reads[] = {
      {"no such file", path("none"), "cannot read " + path("none") + ": No such file or directory"},
      {"a folder", path("sub"), "cannot read " + path("sub") + ": Is a directory"},
      {"below a file", path("plain/f"), "cannot read " + path("plain/f") + ": Not a directory"},
  };
  for (const auto& c : reads) {
    std::string error;
    EXPECT_EQ(mapped(c.path, &error), "") << c.what;
    EXPECT_EQ(error, c.message) << c.what;
  }
}

// Writers racing for one new name: exactly one wins, the others are told the
// file exists, and the file holds the winner's bytes whole. Writers that
// replace each other leave one writer's bytes whole, never a mixture.
TEST_F(FileIo, RacingWritersNeverMixTheirBytes) {
  const std::string f = path("race");
  const std::string g = path("replaced");
  constexpr int kWriters = 8;
  std::vector<std::string> bytes;
  for (int i = 0; i < kWriters; ++i) bytes.push_back(std::string(256 * 1024, static_cast<char>('a' + i)));
  std::atomic<int> won{0};
  std::atomic<int> refused{0};
  std::vector<std::string> replace_errors(kWriters);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      const std::string e = write(f, {bytes[i]}, false);
      if (e.empty()) ++won;
      else if (e == f + " already exists") ++refused;
      for (int round = 0; round < 5; ++round) {
        const std::string r = write(g, {bytes[i]}, true);
        if (!r.empty()) replace_errors[i] = r;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(refused.load(), kWriters - 1);
  const std::string got = contents(f);
  EXPECT_EQ(got.size(), bytes[0].size());
  EXPECT_EQ(got, std::string(got.size(), got.empty() ? 'a' : got[0]));
  const std::string last = contents(g);
  EXPECT_EQ(last, std::string(bytes[0].size(), last.empty() ? 'a' : last[0]));
  for (const std::string& e : replace_errors) EXPECT_EQ(e, "");
  EXPECT_EQ(entries(), (std::set<std::string>{"race", "replaced"}));
}

}  // namespace
