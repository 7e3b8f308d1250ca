#include "host/igor_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <string_view>
#include <vector>

#include "host/file_io.h"
#include "host/igor_model.h"
#include "host/numeric_types.h"

namespace igor_files {
namespace {

using igor_model::detail::element_bytes;
using igor_model::detail::host_has_type;
using igor_model::detail::is_int64_type;
using igor_model::detail::is_wave_type;

// ---- Layout of a version 5 binary wave --------------------------------------
// BinHeader5 (64 bytes, the version first), then WaveHeader5 (320 bytes),
// then the data, the dependency formula, the note, the extended units, the
// dimension labels and, for text waves, the end offset of every point.

constexpr std::size_t kBinHeaderBytes = 64;
constexpr std::size_t kWaveHeaderBytes = 320;
constexpr std::size_t kHeaderBytes = kBinHeaderBytes + kWaveHeaderBytes;
constexpr int kNameBytes = MAX_OBJ_NAME + 1;

// BinHeader5 fields.
constexpr std::size_t kVersion = 0;
constexpr std::size_t kChecksum = 2;
constexpr std::size_t kWfmSize = 4;
constexpr std::size_t kFormulaSize = 8;
constexpr std::size_t kNoteSize = 12;
constexpr std::size_t kDataEUnitsSize = 16;
constexpr std::size_t kDimEUnitsSize = 20;   // 4 of them
constexpr std::size_t kDimLabelsSize = 36;   // 4 of them
constexpr std::size_t kSIndicesSize = 52;
// WaveHeader5 fields, from the start of the file.
constexpr std::size_t kCreationDate = kBinHeaderBytes + 4;
constexpr std::size_t kModDate = kBinHeaderBytes + 8;
constexpr std::size_t kNpnts = kBinHeaderBytes + 12;
constexpr std::size_t kType = kBinHeaderBytes + 16;
constexpr std::size_t kWhVersion = kBinHeaderBytes + 26;
constexpr std::size_t kBname = kBinHeaderBytes + 28;
constexpr std::size_t kNDim = kBinHeaderBytes + 68;  // 4 int32
constexpr std::size_t kSfA = kBinHeaderBytes + 84;   // 4 doubles
constexpr std::size_t kSfB = kBinHeaderBytes + 116;  // 4 doubles

// ---- Packed experiment records ---------------------------------------------
// Each record: uint16 type (bit 15: superseded by a later record), int16
// version, int32 byte count, then the bytes.

constexpr std::size_t kRecordHeaderBytes = 8;
constexpr int kVariablesRecord = 1;
constexpr int kWaveRecord = 3;
constexpr int kFolderStartRecord = 9;
constexpr int kFolderEndRecord = 10;
constexpr unsigned kRecordTypeMask = 0x7FFF;
constexpr unsigned kSupersededBit = 0x8000;

// Variables records: a numeric variable is a name, int16 1, then int16
// numType, two doubles and int32 0 (56 bytes); a string variable a name and
// its length (int16 in version 1, int32 in version 2) and bytes.
constexpr std::size_t kNumVarBytes = kNameBytes + 2 + 2 + 8 + 8 + 4;
constexpr std::size_t kVersion1StringMax = 32767;

// Seconds from 1904-01-01 (Igor's epoch) to 1970-01-01.
constexpr std::uint32_t kMacEpochOffset = 2082844800u;

template <typename T>
void put(unsigned char* p, std::size_t offset, T v) {
  std::memcpy(p + offset, &v, sizeof v);
}

template <typename T>
void append(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void append_name(std::string& out, const std::string& name) {
  char field[kNameBytes] = {};
  std::memcpy(field, name.data(), name.size() < MAX_OBJ_NAME ? name.size() : MAX_OBJ_NAME);
  out.append(field, sizeof field);
}


// ---- Output: the pieces of a file --------------------------------------------

// A file's bytes as a list of pieces: copies it owns and ranges of the
// model's memory (wave data), written in order (file_io.h).
class Pieces {
 public:
  // The copy is kept until the pieces are written.
  void add(std::string bytes) {
    owned_.push_back(std::move(bytes));
    add_range(owned_.back().data(), owned_.back().size());
  }
  void add_range(const void* p, std::size_t n) {
    if (n == 0) return;
    ranges_.push_back(file_io::Range{p, n});
    size_ += n;
  }
  std::size_t size() const { return size_; }
  const std::vector<file_io::Range>& ranges() const { return ranges_; }

 private:
  std::deque<std::string> owned_;  // a deque: elements stay where they are
  std::vector<file_io::Range> ranges_;
  std::size_t size_ = 0;
};

// Writes the pieces to path, replacing it in one step once every byte is
// written; without overwrite an existing path is refused.
std::string write_file(const std::string& path, const Pieces& pieces, bool overwrite) {
  return file_io::write_file(path, pieces.ranges(), overwrite);
}

// ---- Writing waves -------------------------------------------------------------

std::uint32_t mac_time_now() {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)) +
                                    kMacEpochOffset);
}

std::string wave_name(waveHndl w) {
  const std::string path = igor_model::wave_path(w);
  return path.substr(path.rfind(':') + 1);
}

// The binary wave file of w, added to pieces (the data as a range of the
// model's memory).
void add_wave(waveHndl w, Pieces& pieces) {
  const int type = WaveType(w);
  const std::vector<CountInt> dims = igor_model::dims(w);
  CountInt points = 1;
  for (CountInt d : dims) points *= d;
  const std::string note = igor_model::note(w);

  std::string text_data, offsets;
  std::size_t data_bytes = 0;
  if (type == TEXT_WAVE_TYPE) {
    for (const std::string& t : igor_model::texts(w)) {
      text_data += t;
      append(offsets, static_cast<std::int32_t>(text_data.size()));
    }
    data_bytes = text_data.size();
  } else {
    data_bytes = static_cast<std::size_t>(points) * static_cast<std::size_t>(element_bytes(type));
  }

  std::string header(kHeaderBytes, '\0');
  unsigned char* h = reinterpret_cast<unsigned char*>(&header[0]);
  put<std::int16_t>(h, kVersion, 5);
  put<std::int32_t>(h, kWfmSize, static_cast<std::int32_t>(kWaveHeaderBytes + data_bytes));
  put<std::int32_t>(h, kNoteSize, static_cast<std::int32_t>(note.size()));
  put<std::int32_t>(h, kSIndicesSize, static_cast<std::int32_t>(offsets.size()));
  const std::uint32_t now = mac_time_now();
  put<std::uint32_t>(h, kCreationDate, now);
  put<std::uint32_t>(h, kModDate, now);
  put<std::int32_t>(h, kNpnts, static_cast<std::int32_t>(points));
  put<std::int16_t>(h, kType, static_cast<std::int16_t>(type));
  put<std::int16_t>(h, kWhVersion, 1);
  const std::string name = wave_name(w);
  std::memcpy(h + kBname, name.data(), name.size());
  for (int d = 0; d < MAX_WAVE_DIMS; ++d) {
    const CountInt n = d < static_cast<int>(dims.size()) ? dims[static_cast<std::size_t>(d)] : 0;
    put<std::int32_t>(h, kNDim + 4 * d, static_cast<std::int32_t>(n));
    put<double>(h, kSfA + 8 * d, 1.0);
    put<double>(h, kSfB + 8 * d, 0.0);
  }
  // The 16-bit words of both headers add up to 0.
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < kHeaderBytes; i += 2) {
    std::uint16_t word;
    std::memcpy(&word, h + i, 2);
    sum = static_cast<std::uint16_t>(sum + word);
  }
  put<std::uint16_t>(h, kChecksum, static_cast<std::uint16_t>(0u - sum));

  pieces.add(std::move(header));
  if (type == TEXT_WAVE_TYPE) {
    pieces.add(std::move(text_data));
  } else {
    pieces.add_range(igor_model::data(w), data_bytes);
  }
  pieces.add(note);
  pieces.add(std::move(offsets));
}

// The wave's file size without writing it, to fill a record header.
std::size_t wave_file_bytes(waveHndl w) {
  Pieces p;
  // Text waves are small next to numeric ones; numeric data are only ranges.
  add_wave(w, p);
  return p.size();
}

std::string record_header(int type, std::size_t bytes) {
  std::string out;
  append(out, static_cast<std::uint16_t>(type));
  append(out, static_cast<std::int16_t>(0));
  append(out, static_cast<std::int32_t>(bytes));
  return out;
}

// The variables record of folder (numeric variables with bit 2 of objects,
// string variables with bit 4), or nothing when it has none of those.
void add_variables(DataFolderHandle folder, int objects, Pieces& pieces) {
  const std::string base = igor_model::full_path(folder) + ":";
  std::string nums, strs;
  int num_count = 0, str_count = 0;
  bool long_string = false;
  std::vector<std::pair<std::string, std::string>> strings;
  for (const igor_model::Entry& e : igor_model::list(folder)) {
    if (e.kind == igor_model::Kind::kNumVar && (objects & 2)) {
      const igor_model::NumVar v = *igor_model::num_var(base + e.name);
      append_name(nums, e.name);
      append<std::int16_t>(nums, 1);
      append<std::int16_t>(nums, static_cast<std::int16_t>(v.complex ? NT_FP64 | NT_CMPLX : NT_FP64));
      append<double>(nums, v.re);
      append<double>(nums, v.complex ? v.im : 0.0);
      append<std::int32_t>(nums, 0);
      ++num_count;
    } else if (e.kind == igor_model::Kind::kStrVar && (objects & 4)) {
      strings.emplace_back(e.name, *igor_model::str_var(base + e.name));
      if (strings.back().second.size() > kVersion1StringMax) long_string = true;
      ++str_count;
    }
  }
  if (num_count == 0 && str_count == 0) return;
  for (const auto& [name, value] : strings) {
    append_name(strs, name);
    if (long_string) {
      append<std::int32_t>(strs, static_cast<std::int32_t>(value.size()));
    } else {
      append<std::int16_t>(strs, static_cast<std::int16_t>(value.size()));
    }
    strs += value;
  }
  std::string body;
  append<std::int16_t>(body, long_string ? 2 : 1);
  append<std::int16_t>(body, 0);  // no system variables
  append<std::int16_t>(body, static_cast<std::int16_t>(num_count));
  append<std::int16_t>(body, static_cast<std::int16_t>(str_count));
  if (long_string) {
    append<std::int16_t>(body, 0);  // no dependent numeric variables
    append<std::int16_t>(body, 0);  // no dependent string variables
  }
  body += nums;
  body += strs;
  pieces.add(record_header(kVariablesRecord, body.size()));
  pieces.add(std::move(body));
}

std::string folder_start(const std::string& name) {
  std::string body;
  append_name(body, name);
  return record_header(kFolderStartRecord, body.size()) + body;
}

void add_folder(DataFolderHandle folder, int objects, bool recursive, Pieces& pieces) {
  if (objects & 6) add_variables(folder, objects, pieces);
  const std::string base = igor_model::full_path(folder) + ":";
  const std::vector<igor_model::Entry> entries = igor_model::list(folder);
  if (objects & 1) {
    for (const igor_model::Entry& e : entries) {
      if (e.kind != igor_model::Kind::kWave) continue;
      waveHndl w = igor_model::wave(base + e.name);
      pieces.add(record_header(kWaveRecord, wave_file_bytes(w)));
      add_wave(w, pieces);
    }
  }
  if (!recursive) return;
  for (const igor_model::Entry& e : entries) {
    if (e.kind != igor_model::Kind::kFolder) continue;
    pieces.add(folder_start(e.name));
    add_folder(igor_model::folder(base + e.name), objects, true, pieces);
    pieces.add(record_header(kFolderEndRecord, 0));
  }
}

std::string folder_name(DataFolderHandle folder) {
  const std::string path = igor_model::full_path(folder);
  return path.substr(path.rfind(':') + 1);
}

// ---- Reading -------------------------------------------------------------------

using file_io::MappedFile;

template <typename T>
T get(const unsigned char* p, std::size_t offset) {
  T v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

// A name field of 32 bytes: the name up to its terminator, or empty when it
// is no valid object name.
std::string read_name(const unsigned char* p) {
  const char* s = reinterpret_cast<const char*>(p);
  const std::size_t n = strnlen(s, kNameBytes);
  if (n == 0 || n > MAX_OBJ_NAME) return std::string();
  std::string name(s, n);
  if (name.find_first_of(":\"';") != std::string::npos) return std::string();
  return name;
}

// A wave as a file holds it; data and note point into the mapped file.
struct FileWave {
  std::string name;
  int type = 0;
  std::vector<CountInt> dims;
  CountInt points = 0;
  const unsigned char* data = nullptr;
  std::size_t data_bytes = 0;
  std::string_view note;
  const unsigned char* offsets = nullptr;  // text waves: end of every point
};

struct FileVariable {
  std::string name;
  bool is_string = false;
  bool complex = false;
  double re = 0, im = 0;
  std::string text;
};

struct FileFolder {
  std::string name;
  std::vector<FileVariable> variables;
  std::vector<FileWave> waves;
  std::vector<FileFolder> folders;
};

// Decodes a version 5 binary wave of n bytes at p; false when it is not one.
bool decode_wave(const unsigned char* p, std::size_t n, FileWave* w) {
  if (n < kHeaderBytes || get<std::int16_t>(p, kVersion) != 5) return false;
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < kHeaderBytes; i += 2) {
    sum = static_cast<std::uint16_t>(sum + get<std::uint16_t>(p, i));
  }
  if (sum != 0) return false;
  const std::int32_t wfm = get<std::int32_t>(p, kWfmSize);
  if (wfm < static_cast<std::int32_t>(kWaveHeaderBytes)) return false;
  std::uint64_t end = kBinHeaderBytes + static_cast<std::uint64_t>(wfm);
  const std::size_t sizes[] = {kFormulaSize, kNoteSize, kDataEUnitsSize,
                               kDimEUnitsSize, kDimEUnitsSize + 4, kDimEUnitsSize + 8,
                               kDimEUnitsSize + 12, kDimLabelsSize, kDimLabelsSize + 4,
                               kDimLabelsSize + 8, kDimLabelsSize + 12, kSIndicesSize};
  std::uint64_t note_at = 0;
  for (std::size_t field : sizes) {
    const std::int32_t s = get<std::int32_t>(p, field);
    if (s < 0) return false;
    if (field == kNoteSize) note_at = end;
    end += static_cast<std::uint64_t>(s);
  }
  if (end > n) return false;

  w->name = read_name(p + kBname);
  w->type = get<std::int16_t>(p, kType);
  if (w->name.empty() || !is_wave_type(w->type)) return false;
  CountInt sizes4[MAX_WAVE_DIMS];
  int rank = 1;
  for (int d = 0; d < MAX_WAVE_DIMS; ++d) {
    sizes4[d] = get<std::int32_t>(p, kNDim + 4 * d);
    if (sizes4[d] < 0) return false;
    if (sizes4[d] != 0) rank = d + 1;
  }
  w->dims.assign(sizes4, sizes4 + rank);
  std::uint64_t points = 1;
  for (CountInt d : w->dims) {
    points *= static_cast<std::uint64_t>(d);
    if (points > static_cast<std::uint64_t>(INT32_MAX)) return false;
  }
  w->points = static_cast<CountInt>(points);
  if (get<std::int32_t>(p, kNpnts) != w->points) return false;
  w->data = p + kHeaderBytes;
  w->data_bytes = static_cast<std::size_t>(wfm) - kWaveHeaderBytes;
  w->note = std::string_view(reinterpret_cast<const char*>(p + note_at),
                             static_cast<std::size_t>(get<std::int32_t>(p, kNoteSize)));
  const std::size_t index_bytes = static_cast<std::size_t>(get<std::int32_t>(p, kSIndicesSize));
  if (w->type == TEXT_WAVE_TYPE) {
    if (index_bytes != 4 * static_cast<std::size_t>(w->points)) return false;
    w->offsets = p + end - index_bytes;
    std::int32_t last = 0;
    for (CountInt i = 0; i < w->points; ++i) {
      const std::int32_t o = get<std::int32_t>(w->offsets, 4 * static_cast<std::size_t>(i));
      if (o < last) return false;
      last = o;
    }
    if (static_cast<std::size_t>(last) != w->data_bytes) return false;
  } else {
    if (index_bytes != 0) return false;
    if (w->data_bytes != static_cast<std::size_t>(w->points) *
                             static_cast<std::size_t>(element_bytes(w->type))) {
      return false;
    }
  }
  return true;
}

// Decodes a variables record; false when it is damaged.
bool decode_variables(const unsigned char* p, std::size_t n, FileFolder* folder) {
  if (n < 2) return false;
  const std::int16_t version = get<std::int16_t>(p, 0);
  if (version != 1 && version != 2) return false;
  const std::size_t header = version == 1 ? 8 : 12;
  if (n < header) return false;
  const std::int16_t sys = get<std::int16_t>(p, 2);
  const std::int16_t nums = get<std::int16_t>(p, 4);
  const std::int16_t strs = get<std::int16_t>(p, 6);
  if (sys < 0 || nums < 0 || strs < 0) return false;
  // System variables (K0, K1, ...) are 4-byte floats the model does not have.
  std::size_t at = header + 4 * static_cast<std::size_t>(sys);
  for (int i = 0; i < nums; ++i) {
    if (at + kNumVarBytes > n) return false;
    FileVariable v;
    v.name = read_name(p + at);
    const int num_type = get<std::int16_t>(p, at + kNameBytes + 2);
    if (v.name.empty() || !igor_model::detail::is_numeric_type(num_type)) return false;
    v.complex = (num_type & NT_CMPLX) != 0;
    v.re = get<double>(p, at + kNameBytes + 4);
    v.im = v.complex ? get<double>(p, at + kNameBytes + 12) : 0.0;
    folder->variables.push_back(std::move(v));
    at += kNumVarBytes;
  }
  const std::size_t length_bytes = version == 1 ? 2 : 4;
  for (int i = 0; i < strs; ++i) {
    if (at + kNameBytes + length_bytes > n) return false;
    FileVariable v;
    v.is_string = true;
    v.name = read_name(p + at);
    const std::int64_t len = version == 1 ? get<std::int16_t>(p, at + kNameBytes)
                                          : get<std::int32_t>(p, at + kNameBytes);
    at += kNameBytes + length_bytes;
    if (v.name.empty() || len < 0 || at + static_cast<std::size_t>(len) > n) return false;
    v.text.assign(reinterpret_cast<const char*>(p + at), static_cast<std::size_t>(len));
    at += static_cast<std::size_t>(len);
    folder->variables.push_back(std::move(v));
  }
  // Dependent variables of version 2 records carry formulas, which the model
  // has not; they are left out.
  return true;
}

// Decodes a packed experiment file into top (the folder it is loaded into).
bool decode_packed(const unsigned char* p, std::size_t n, FileFolder* top) {
  std::vector<FileFolder*> stack{top};
  std::size_t at = 0;
  while (at < n) {
    if (n - at < kRecordHeaderBytes) return false;
    const unsigned type = get<std::uint16_t>(p, at);
    const std::int32_t bytes = get<std::int32_t>(p, at + 4);
    at += kRecordHeaderBytes;
    if (bytes < 0 || static_cast<std::size_t>(bytes) > n - at) return false;
    const unsigned char* body = p + at;
    const std::size_t size = static_cast<std::size_t>(bytes);
    at += size;
    if (type & kSupersededBit) continue;
    switch (static_cast<int>(type & kRecordTypeMask)) {
      case kVariablesRecord:
        if (!decode_variables(body, size, stack.back())) return false;
        break;
      case kWaveRecord: {
        FileWave w;
        if (!decode_wave(body, size, &w)) return false;
        stack.back()->waves.push_back(std::move(w));
        break;
      }
      case kFolderStartRecord: {
        FileFolder f;
        if (size < 1) return false;
        char name[kNameBytes + 1] = {};
        std::memcpy(name, body, size < kNameBytes ? size : kNameBytes);
        f.name = read_name(reinterpret_cast<const unsigned char*>(name));
        if (f.name.empty()) return false;
        stack.back()->folders.push_back(std::move(f));
        stack.push_back(&stack.back()->folders.back());
        break;
      }
      case kFolderEndRecord:
        if (stack.size() < 2) return false;
        stack.pop_back();
        break;
      default:
        break;  // history, procedures, settings: not the model's
    }
  }
  return stack.size() == 1;
}

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

enum class Existing { kNone, kWave, kNumVar, kStrVar };

Existing existing(const std::string& path) {
  if (igor_model::wave(path)) return Existing::kWave;
  if (igor_model::num_var(path)) return Existing::kNumVar;
  if (igor_model::str_var(path)) return Existing::kStrVar;
  return Existing::kNone;
}

const char* kind_text(Existing e) {
  switch (e) {
    case Existing::kWave: return "a wave";
    case Existing::kNumVar: return "a numeric variable";
    case Existing::kStrVar: return "a string variable";
    case Existing::kNone: break;
  }
  return "nothing";
}

// The loader: checks a decoded file against the model, then makes its
// objects. folder_path is the model folder a file folder goes to ("" when it
// does not exist yet: nothing in it can conflict).
class Loader {
 public:
  Loader(const std::string& file, bool overwrite) : file_(file), overwrite_(overwrite) {}

  std::string check(const FileFolder& f, const std::string& folder_path, bool recursive) {
    std::vector<std::string> names;
    auto claim = [&](const std::string& name, Existing kind) -> std::string {
      for (const std::string& n : names) {
        if (same_name(n, name)) return file_ + " is damaged: " + name + " appears twice";
      }
      names.push_back(name);
      if (folder_path.empty()) return std::string();
      const std::string path = folder_path + ":" + name;
      const Existing e = existing(path);
      if (e == Existing::kNone) return std::string();
      if (e != kind) return path + " already exists as " + kind_text(e);
      if (!overwrite_) return path + " already exists";
      return std::string();
    };
    for (const FileVariable& v : f.variables) {
      std::string err = claim(v.name, v.is_string ? Existing::kStrVar : Existing::kNumVar);
      if (!err.empty()) return err;
    }
    for (const FileWave& w : f.waves) {
      if (!host_has_type(w.type, igor_model::host_version())) {
        return "cannot load " + w.name + " from " + file_ +
               ": 64-bit integer waves need Igor 7 or later";
      }
      std::string err = claim(w.name, Existing::kWave);
      if (!err.empty()) return err;
    }
    if (!recursive) return std::string();
    std::vector<std::string> folders;
    for (const FileFolder& c : f.folders) {
      for (const std::string& n : folders) {
        if (same_name(n, c.name)) return file_ + " is damaged: folder " + c.name + " appears twice";
      }
      folders.push_back(c.name);
      std::string child;
      if (!folder_path.empty()) {
        const std::string p = folder_path + ":" + c.name;
        if (igor_model::folder(p) != nullptr) child = p;
      }
      std::string err = check(c, child, true);
      if (!err.empty()) return err;
    }
    return std::string();
  }

  std::string make(const FileFolder& f, const std::string& folder_path, bool recursive) {
    for (const FileVariable& v : f.variables) {
      const std::string path = folder_path + ":" + v.name;
      bool ok;
      if (v.is_string) {
        ok = igor_model::set_str(path, v.text);
      } else if (v.complex) {
        ok = igor_model::set_complex(path, {v.re, v.im});
      } else {
        ok = igor_model::set_num(path, v.re);
      }
      if (!ok) return "cannot make " + path;
    }
    for (const FileWave& w : f.waves) {
      std::string err = make_wave(w, folder_path + ":" + w.name);
      if (!err.empty()) return err;
    }
    if (!recursive) return std::string();
    for (const FileFolder& c : f.folders) {
      const std::string path = folder_path + ":" + c.name;
      if (igor_model::make_folders(path) == nullptr) return "cannot make data folder " + path;
      std::string err = make(c, path, true);
      if (!err.empty()) return err;
    }
    return std::string();
  }

  static std::string make_wave(const FileWave& fw, const std::string& path) {
    waveHndl w = igor_model::make_wave(path, fw.type, fw.dims);
    if (w == nullptr) return "cannot make " + path;
    if (fw.type == TEXT_WAVE_TYPE) {
      std::vector<std::string> texts(static_cast<std::size_t>(fw.points));
      std::int32_t start = 0;
      for (CountInt i = 0; i < fw.points; ++i) {
        const std::int32_t end = get<std::int32_t>(fw.offsets, 4 * static_cast<std::size_t>(i));
        texts[static_cast<std::size_t>(i)].assign(reinterpret_cast<const char*>(fw.data) + start,
                                                  static_cast<std::size_t>(end - start));
        start = end;
      }
      igor_model::set_texts(w, texts);
    } else if (fw.data_bytes > 0) {
      std::memcpy(igor_model::data(w), fw.data, fw.data_bytes);
    }
    igor_model::set_note(w, std::string(fw.note));
    return std::string();
  }

 private:
  std::string file_;
  bool overwrite_;
};

}  // namespace

std::string save_wave(waveHndl wave, const std::string& path, bool overwrite) {
  Pieces pieces;
  add_wave(wave, pieces);
  return write_file(path, pieces, overwrite);
}

std::string save_data(DataFolderHandle folder, const std::string& path,
                      const SaveDataOptions& options) {
  Pieces pieces;
  if (folder == nullptr) folder = igor_model::current();
  if (options.wrap) {
    pieces.add(folder_start(options.top_name.empty() ? folder_name(folder) : options.top_name));
  }
  add_folder(folder, options.objects, options.recursive, pieces);
  if (options.wrap) pieces.add(record_header(kFolderEndRecord, 0));
  return write_file(path, pieces, options.overwrite);
}

std::string save_experiment(const std::string& path) {
  Pieces pieces;
  add_folder(igor_model::root(), 7, true, pieces);
  return write_file(path, pieces, true);
}

std::string load_wave(DataFolderHandle folder, const std::string& path, bool overwrite) {
  MappedFile file;
  std::string err = file.open(path);
  if (!err.empty()) return err;
  FileFolder f;
  f.waves.emplace_back();
  if (!decode_wave(file.data(), file.size(), &f.waves.back())) {
    return path + " is damaged or not an Igor binary wave file";
  }
  Loader loader(path, overwrite);
  const std::string target = igor_model::full_path(folder ? folder : igor_model::current());
  err = loader.check(f, target, false);
  if (!err.empty()) return err;
  return loader.make(f, target, false);
}

std::string load_data(DataFolderHandle folder, const std::string& path, bool overwrite,
                      bool recursive) {
  MappedFile file;
  std::string err = file.open(path);
  if (!err.empty()) return err;
  FileFolder top;
  if (!decode_packed(file.data(), file.size(), &top)) {
    return path + " is damaged or not a packed experiment file";
  }
  Loader loader(path, overwrite);
  const std::string target = igor_model::full_path(folder ? folder : igor_model::current());
  err = loader.check(top, target, recursive);
  if (!err.empty()) return err;
  return loader.make(top, target, recursive);
}

}  // namespace igor_files
