/*
 * Turns attribute readings into trend points and keeps the newest of them in three parallel Igor
 * waves: the value or text, its time (_ts) and its quality (_qlt). point and failure fill one
 * Point each; append takes blocks of such data as slices and rolls them into the waves, up to
 * depth points. An index must mean the same reading in all three waves, so append derives one
 * number of old points to keep from the shortest wave and applies it to each. check_names tells
 * beforehand whether a variable or string holds one of the names.
 */
#include "codec/trend_writer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <vector>

#include "codec/object_path.h"
#include "device/type_map.h"
#include "xop/text_handle.h"
#include "xop/xdk_utils.h"

namespace {

// Igor dates count seconds from 1904-01-01, TANGO's from 1970-01-01.
constexpr double kIgorEpochOffset = 2082844800.0;
const char* const kReadPlaceholder = "Error Reading Attribute";

// The system clock counts from 1970, so the offset moves it to Igor's epoch: 10 seconds after the
// start of 1970 become 2082844810.
double igor_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count() + kIgorEpochOffset;
}

// The first element of a sequence, when it has one.
template <typename Var, typename T>
bool first_of(const Var& seq, T& out) {
  const auto* s = const_cast<Var&>(seq).operator->();
  // No sequence or an empty one means there is no value of this type; out is then left untouched.
  if (!s || s->length() == 0) return false;
  out = static_cast<T>((*s)[0]);
  return true;
}

// The scalar's number (or text) as the trend keeps it; false when the
// container holds no element of the data type.
bool scalar_of(const Tango::DeviceAttribute& v, int data_type, TrendWriter::Point& p) {
  // Only the field that fits the type is written, p.text for strings and p.value for the others.
  // Time and quality are left to the caller.
  switch (data_type) {
    case Tango::DEV_BOOLEAN: {
      const auto* s = const_cast<Tango::DeviceAttribute&>(v).BooleanSeq.operator->();
      if (!s || s->length() == 0) return false;
      p.value = (*s)[0] ? 1 : 0;
      return true;
    }
    case Tango::DEV_SHORT:
    // An enumerated attribute travels as a short, so it shares ShortSeq.
    case Tango::DEV_ENUM:
      return first_of(v.ShortSeq, p.value);
    case Tango::DEV_LONG:
      return first_of(v.LongSeq, p.value);
    case Tango::DEV_FLOAT:
      return first_of(v.FloatSeq, p.value);
    case Tango::DEV_DOUBLE:
      return first_of(v.DoubleSeq, p.value);
    case Tango::DEV_USHORT:
      return first_of(v.UShortSeq, p.value);
    case Tango::DEV_ULONG:
      return first_of(v.ULongSeq, p.value);
    case Tango::DEV_UCHAR:
      return first_of(v.UCharSeq, p.value);
    case Tango::DEV_LONG64:
      return first_of(v.Long64Seq, p.value);
    case Tango::DEV_ULONG64:
      return first_of(v.ULong64Seq, p.value);
    case Tango::DEV_STATE: {
      // A state can arrive in d_state instead of the sequence, so the flag is tested first;
      // looking only at StateSeq would report such a reading as missing.
      if (v.d_state_filled) {
        p.value = static_cast<double>(v.d_state);
        return true;
      }
      const auto* s = const_cast<Tango::DeviceAttribute&>(v).StateSeq.operator->();
      if (!s || s->length() == 0) return false;
      p.value = static_cast<double>((*s)[0]);
      return true;
    }
    case Tango::DEV_STRING: {
      const auto* s = const_cast<Tango::DeviceAttribute&>(v).StringSeq.operator->();
      if (!s || s->length() == 0) return false;
      const char* text = (*s)[0].in();
      p.text = text ? text : "";
      return true;
    }
    default:
      return false;
  }
}

void placeholder(int data_type, TrendWriter::Point& p) {
  // NaN leaves a gap in a numeric trend while the point still takes up its index in the three
  // waves. The time is not set here: point sets it before the call, failure after it.
  p.value = std::numeric_limits<double>::quiet_NaN();
  p.text = TrendWriter::text_type(data_type) ? kReadPlaceholder : "";
  p.quality = Tango::ATTR_INVALID;
}

char* numeric_data(waveHndl w) {
  BCInt offset = 0;
  if (MDAccessNumericWaveData(w, 0, &offset) != 0) return nullptr;
  return reinterpret_cast<char*>(*w) + offset;
}

// One of the three waves of a trend.
struct TrendWave {
  std::string name;
  int type = NT_FP64;
  waveHndl wave = nullptr;
  CountInt length = 0;    // points it holds as a trend wave; 0 when it must be made anew
  char* data = nullptr;   // its numeric points, once reshaped
};

// The wave as it stands: its points when it is a one-dimensional wave of
// the type, else none (it is then made anew).
void look(DataFolderHandle folder, TrendWave& w) {
  waveHndl h = FetchWaveFromDataFolder(folder, w.name.c_str());
  // On each early return wave stays null and length 0. The null makes reshape create the wave, and
  // the 0 makes append drop the old points of the other two waves.
  if (!h || WaveType(h) != w.type) return;
  int rank = 0;
  CountInt sizes[MAX_DIMENSIONS + 1] = {};
  if (MDGetWaveDimensions(h, &rank, sizes) != 0 || rank != 1) return;
  w.wave = h;
  w.length = sizes[0];
}

// Gives w exactly `total` points: its newest `keep` points first (they were
// its last ones), then room for the new ones; w.data then points at a
// numeric wave's points.
int reshape(DataFolderHandle folder, TrendWave& w, CountInt keep, CountInt total) {
  CountInt sizes[MAX_DIMENSIONS + 1] = {};
  sizes[0] = total;
  const bool text = w.type == TEXT_WAVE_TYPE;
  if (!w.wave) {
    if (XDK_Utils::instance()->make_wave(w.wave, folder, w.name, w.type, kMatchBoth, sizes) != 0) {
      return -1;
    }
    if (!text && !(w.data = numeric_data(w.wave))) return -1;
    return 0;
  }
  // The points to drop are at the front. With 5 points and keep 3, from is 2: points 2 to 4 move
  // to 0 to 2 and new ones start at index 3.
  const CountInt from = w.length - keep;
  if (text) {
    if (from > 0 && keep > 0) {
      TextHandle work;
      std::string point;
      for (CountInt i = 0; i < keep; ++i) {
        // Going upwards is correct because each cell is read before a later step overwrites it. A
        // cell that cannot be read becomes empty, so the others keep their index.
        if (XDK_Utils::get_text_point(w.wave, from + i, 0, work.get(), point) != 0) point.clear();
        XDK_Utils::set_text_point(w.wave, i, 0, point);
      }
    }
    return total == w.length ? 0 : MDChangeWave(w.wave, -1, sizes);
  }
  const std::size_t element = TypeMap::element_size(w.type);
  // Growing comes before the move and shrinking after it: the newest points sit at the end, and
  // shrinking first would cut them off.
  if (total > w.length && MDChangeWave(w.wave, -1, sizes) != 0) return -1;
  if (!(w.data = numeric_data(w.wave))) return -1;
  if (from > 0 && keep > 0) {
    // The two ranges overlap when keep is larger than from, so memcpy would not do.
    std::memmove(w.data, w.data + from * element, static_cast<std::size_t>(keep) * element);
  }
  if (total < w.length) {
    if (MDChangeWave(w.wave, -1, sizes) != 0) return -1;
    // Resizing can move the wave's points, so the pointer is fetched again; append writes through
    // w.data.
    if (!(w.data = numeric_data(w.wave))) return -1;
  }
  return 0;
}

}  // namespace

bool TrendWriter::trend_type(int data_type) {
  if (data_type == Tango::DEV_ENCODED) return false;
  const TypeMap::Row* row = TypeMap::row(data_type);
  if (!row) return false;
  bool scalar = false;
  // The visitor ignores its argument and only records that it was called, which tells a scalar
  // type from the other codes in the map.
  TypeMap::visit_scalar(data_type, [&](auto) { scalar = true; });
  return scalar;
}

void TrendWriter::point(const Tango::DeviceAttribute& value, int data_type, Point& out) {
  const Tango::TimeVal& t = value.time;
  // A time of all zeros counts as no time stamp, and the current clock is used. The time is set
  // before the validity test, so an invalid reading keeps its own time.
  const bool dated = t.tv_sec != 0 || t.tv_usec != 0 || t.tv_nsec != 0;
  out.time = dated ? static_cast<double>(t.tv_sec) + kIgorEpochOffset + t.tv_usec * 1e-6 +
                         t.tv_nsec * 1e-9
                   : igor_now();
  Tango::DeviceAttribute& v = const_cast<Tango::DeviceAttribute&>(value);
  // A failure flag with an empty error stack does not count as failed; the quality and the
  // presence of an element then decide.
  const bool failed = (v.has_failed() && v.get_err_stack().length() > 0) ||
                      value.quality == Tango::ATTR_INVALID;
  if (failed || !scalar_of(value, data_type, out)) {
    placeholder(data_type, out);
    return;
  }
  out.quality = static_cast<std::int32_t>(value.quality);
}

void TrendWriter::failure(int data_type, Point& out) {
  placeholder(data_type, out);
  out.time = igor_now();
}

int TrendWriter::check_names(const std::string& dest, const char* origin) {
  XDK_Utils* utils = XDK_Utils::instance();
  const std::string name = ObjectPath::object_name_of(dest);
  if (name.empty() || name.size() > kMaxNameLength) {
    return utils->fail("invalid destination",
                       "a trend needs a destination name of 1 to 27 characters (its _qlt "
                       "companion must fit 31): <" + dest + ">",
                       origin);
  }
  // A folder that does not exist yet holds nothing: it is made at the
  // first hand-over.
  DataFolderHandle folder = nullptr;
  const std::string::size_type colon = dest.rfind(':');
  // "root:a:x" gives "root:a". Both "x" and ":x" give an empty path, which stands for the current
  // data folder.
  const std::string folder_path = colon == std::string::npos ? "" : dest.substr(0, colon);
  if (!folder_path.empty()) {
    if (GetNamedDataFolder(nullptr, folder_path.c_str(), &folder) != 0 || !folder) return 0;
  } else if (GetCurrentDataFolder(&folder) != 0 || !folder) {
    return 0;
  }
  const std::string& object = name;
  for (const char* suffix : {"", "_ts", "_qlt"}) {
    const std::string n = object + suffix;
    int type = 0;
    DataObjectValue value;
    // An unused name is fine. So is an existing wave: look decides at the next append whether it
    // can be continued.
    if (GetDataFolderObject(folder, n.c_str(), &type, &value) != 0) continue;
    // A folder of the name is no obstacle: folders have names of their own.
    if (type != VAR_OBJECT && type != STR_OBJECT) continue;
    return utils->fail("destination taken",
                       "a trend writes a wave named " + n + " but a variable or string holds "
                       "that name (kill it, or give the client another destination)",
                       origin);
  }
  return 0;
}

int TrendWriter::append(const std::string& dest, bool text, const Slice* slices,
                        std::size_t slice_count, std::size_t depth) {
  DataFolderHandle folder = nullptr;
  std::string name;
  if (ObjectPath::resolve(dest, true, folder, name) != 0) return -1;
  std::size_t count = 0;
  for (std::size_t s = 0; s < slice_count; ++s) count += slices[s].count;

  TrendWave waves[3];
  waves[0].name = name;
  waves[0].type = text ? TEXT_WAVE_TYPE : NT_FP64;
  waves[1].name = name + "_ts";
  waves[2].name = name + "_qlt";
  waves[2].type = NT_I32;
  CountInt shared = std::numeric_limits<CountInt>::max();
  for (TrendWave& w : waves) {
    look(folder, w);
    // One missing or unsuitable wave has length 0 and makes all three start anew. Lengths of 10, 8
    // and 10 give 8, so the longer waves lose their 2 oldest points.
    shared = std::min(shared, w.length);
  }
  // The newest points of the block that fit, and the newest old points
  // that stay beside them.
  const std::size_t fresh = std::min(count, depth);
  // With depth 5, 5 old points and 2 new ones, fresh is 2, keep 3, total 5 and skip 0. With 7 new
  // ones, fresh is 5, keep 0 and skip 2. As fresh never exceeds depth, the subtraction cannot
  // wrap.
  const CountInt keep = std::min<CountInt>(shared, static_cast<CountInt>(depth - fresh));
  const CountInt total = keep + static_cast<CountInt>(fresh);
  std::size_t skip = count - fresh;

  int result = 0;
  for (int i = 0; i < 3; ++i) {
    TrendWave& w = waves[i];
    // Without new points a wave of the right length needs no work, and a missing one (length 0,
    // total 0) is not created.
    if (total == w.length && fresh == 0) continue;
    if (reshape(folder, w, keep, total) != 0 || !w.wave) {
      // The remaining waves are still handled after a failure, and the result stays -1.
      result = -1;
      continue;
    }
    CountInt at = keep;
    std::size_t skipped = skip;
    if (w.type == TEXT_WAVE_TYPE) {
      for (std::size_t s = 0; s < slice_count; ++s) {
        const Slice& slice = slices[s];
        const std::size_t first = std::min(skipped, slice.count);
        skipped -= first;
        for (std::size_t p = first; p < slice.count; ++p) {
          XDK_Utils::set_text_point(w.wave, at++, 0, slice.texts[p]);
        }
      }
    } else {
      char* data = w.data;
      // Must match both the wave's type and the slice's array: 4 bytes for qualities in NT_I32, 8
      // for values and times in NT_FP64.
      const std::size_t element = i == 2 ? sizeof(std::int32_t) : sizeof(double);
      for (std::size_t s = 0; s < slice_count; ++s) {
        const Slice& slice = slices[s];
        // The skip is used up across slices: skip 2 with slices of 3 and 4 points takes the last 1
        // of the first and all 4 of the second.
        const std::size_t first = std::min(skipped, slice.count);
        skipped -= first;
        const std::size_t n = slice.count - first;
        if (n == 0) continue;
        const void* src = i == 0 ? static_cast<const void*>(slice.values + first)
                          : i == 1 ? static_cast<const void*>(slice.times + first)
                                   : static_cast<const void*>(slice.qualities + first);
        std::memcpy(data + static_cast<std::size_t>(at) * element, src, n * element);
        at += static_cast<CountInt>(n);
      }
    }
    // The points were written directly into memory, so Igor has to be told before it updates
    // graphs and other dependents.
    WaveHandleModified(w.wave);
  }
  return result;
}
