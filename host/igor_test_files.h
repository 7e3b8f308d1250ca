// Test-only writer of Igor files as Igor itself writes them, beyond what
// igor_files writes: binary waves of versions 1, 2, 3 and 5 in either byte
// order, and packed-experiment records of every type, system variables
// included. The layouts are those python3-igor's source describes
// (igor/binarywave.py, igor/packed.py, igor/record/), so that its reading of
// the same bytes is the reference the tests compare with.
#ifndef VELMOR_HOST_IGOR_TEST_FILES_H_
#define VELMOR_HOST_IGOR_TEST_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace igor_test_files {

// One wave as a binary wave file holds it.
struct Wave {
  std::string name;
  int type = 4;                       // Igor's type code; 0 for text (version 5)
  std::vector<std::int32_t> dims;     // version 5: 1 to 4; versions 1 to 3: one
  std::string data;                   // numeric elements, little-endian, column-major
  std::vector<std::string> texts;     // text waves, column-major
  std::string note;                   // versions 2, 3 and 5
  std::string units[5];               // the data's, then each dimension's (versions
                                      // 1 to 3: the data's and x only, 3 bytes at most)
  std::string formula;                // versions 3 and 5
  bool data_left_out = false;         // version 3: governed by the formula, no data
};

// The file of w at that version (1, 2, 3 or 5), big_endian as Macintosh Igor
// wrote before the Intel Macs, with its header checksum.
std::string binary_wave(const Wave& w, int version, bool big_endian);

// Recomputes the header checksum of a binary wave file (after a test has
// changed its header).
void seal(std::string& file, int version, bool big_endian);

// A packed-experiment record: the 8-byte header (type, version, byte count)
// and body.
std::string record(int type, const std::string& body, bool big_endian, int version = 1);

struct NumVar {
  std::string name;
  double re = 0;
  double im = 0;
  bool complex = false;
};
struct StrVar {
  std::string name;
  std::string bytes;
};

// The body of a variables record: version 1 or 2 (string lengths of 16 or 32
// bits), the system variables (K0, K1, ...: 4-byte floats) first.
std::string variables(int version, const std::vector<float>& system,
                      const std::vector<NumVar>& numbers, const std::vector<StrVar>& strings,
                      bool big_endian);

// The body of a folder start record: the name in a 32-byte field.
std::string folder_name(const std::string& name);

}  // namespace igor_test_files

#endif  // VELMOR_HOST_IGOR_TEST_FILES_H_
