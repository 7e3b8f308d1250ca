/*
 * Copies a TANGO pipe blob into an Igor data folder and builds a blob from such a folder. Decoding
 * has two phases: Decoder empties the whole blob, nested blobs included, into a tree of Element
 * values and checks types and names, then write_elements walks that tree and makes the Igor
 * objects. Encoding goes straight from Igor to the blob: fill_blob lists the folder's objects,
 * announces their names, inserts the values in the same order and calls itself for sub-folders.
 * Both entry points run inside guarded, so an exception thrown at any depth ends as -1 with the
 * error stack set.
 */
#include "codec/pipe_codec.h"

#include <cctype>
#include <cstring>
#include <type_traits>
#include <vector>

#include "codec/object_path.h"
#include "codec/tango_guard.h"
#include "device/type_map.h"
#include "xop/text_handle.h"
#include "xop/xdk_utils.h"

namespace {

const char* const kDecode = "PipeCodec::decode";
const char* const kEncode = "PipeCodec::encode";
const char* const kBlobSuffix = "_blob";
// Must equal the length of kBlobSuffix: igor_takes uses it to keep room for the companion string,
// so the two constants change together.
constexpr std::size_t kBlobSuffixLength = 5;

XDK_Utils* utils() { return XDK_Utils::instance(); }

// One data element of a blob, taken out of TANGO's container before
// anything is written into Igor.
struct Element {
  // write_elements switches on the kind to choose which of the fields below it reads; fields that
  // do not belong to the kind keep their defaults.
  enum Kind { kNumber, kText, kWave, kTextWave, kBlob };
  Kind kind = kNumber;
  std::string name;
  double number = 0;
  std::string text;                   // kText; kBlob: the nested blob's name
  int wave_type = 0;                  // kWave
  std::size_t points = 0;             // kWave
  // Already converted to the wave's own number type, so 3 points of NT_I32 take 12 bytes and
  // writing them into Igor is a plain copy.
  std::vector<unsigned char> bytes;   // kWave: points elements of wave_type
  std::vector<std::string> texts;     // kTextWave
  std::vector<Element> children;      // kBlob
};

// What carries an array element type in Igor: the scalar type code of its
// elements and the wave's number type; false for a code that is no array.
bool array_carrier(int code, int& scalar, int& wave_type) {
  switch (code) {
    // Booleans, states and strings get their wave type right here and return early, which skips
    // the TypeMap lookup below the switch.
    case Tango::DEVVAR_BOOLEANARRAY:
      scalar = Tango::DEV_BOOLEAN;
      wave_type = NT_I8;
      return true;
    case Tango::DEVVAR_STATEARRAY:
      scalar = Tango::DEV_STATE;
      wave_type = NT_I32;
      return true;
    case Tango::DEVVAR_CHARARRAY:
      scalar = Tango::DEV_UCHAR;
      break;
    case Tango::DEVVAR_SHORTARRAY:
      scalar = Tango::DEV_SHORT;
      break;
    case Tango::DEVVAR_LONGARRAY:
      scalar = Tango::DEV_LONG;
      break;
    case Tango::DEVVAR_FLOATARRAY:
      scalar = Tango::DEV_FLOAT;
      break;
    case Tango::DEVVAR_DOUBLEARRAY:
      scalar = Tango::DEV_DOUBLE;
      break;
    case Tango::DEVVAR_USHORTARRAY:
      scalar = Tango::DEV_USHORT;
      break;
    case Tango::DEVVAR_ULONGARRAY:
      scalar = Tango::DEV_ULONG;
      break;
    case Tango::DEVVAR_LONG64ARRAY:
      scalar = Tango::DEV_LONG64;
      break;
    case Tango::DEVVAR_ULONG64ARRAY:
      scalar = Tango::DEV_ULONG64;
      break;
    case Tango::DEVVAR_STRINGARRAY:
      scalar = Tango::DEV_STRING;
      wave_type = TEXT_WAVE_TYPE;
      return true;
    default:
      return false;
  }
  // The host version decides whether the 64-bit types have a carrier.
  wave_type = TypeMap::command_wave_type(code);
  // A type without a carrier is reported like a code that is no array, but scalar has been set by
  // then: callers may use the outputs only after true.
  return wave_type != TypeMap::kNone;
}

// Igor's object names ignore case, so Scan and SCAN are one object. The casts to unsigned char are
// needed because std::tolower is undefined for negative values other than EOF.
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

// Whether Igor takes the name for an object (room left for a suffix).
bool igor_takes(const std::string& name, std::size_t suffix) {
  // With a limit of 31 characters and a suffix of 5, a name of 26 passes and one of 27 is refused.
  if (name.empty() || name.size() + suffix > MAX_OBJ_NAME) return false;
  return name.find_first_of(":;\"'") == std::string::npos;
}

// Reads a blob without touching Igor. Each extraction from a DevicePipeBlob moves on to the next
// element, so take_one must extract one element per call or end the decode; otherwise values would
// slip away from their names.
class Decoder {
 public:
  explicit Decoder(const std::string& dest) : dest_(dest) {}

  // The elements of blob into out; 0, or -1 with the stack set.
  int take(Tango::DevicePipeBlob& blob, std::vector<Element>& out) {
    const std::size_t n = blob.get_data_elt_nb();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) {
      Element e;
      e.name = blob.get_data_elt_name(i);
      const int type = blob.get_data_elt_type(i);
      const std::size_t suffix = type == Tango::DEV_PIPE_BLOB ? kBlobSuffixLength : 0;
      if (!igor_takes(e.name, suffix)) {
        return utils()->fail("invalid argout specified",
                             "the pipe's element <" + e.name +
                                 "> has a name Igor cannot take for an object of " + dest_,
                             kDecode);
      }
      names.push_back(e.name);
      // The companion string is reserved as well: a nested blob "scan" beside an element
      // "Scan_blob" would otherwise have both written to the same name.
      if (suffix) names.push_back(e.name + kBlobSuffix);
      if (take_one(blob, type, e) != 0) return -1;
      out.push_back(std::move(e));
    }
    // Each name is compared with those before it. Only names of this blob take part, because a
    // nested blob gets a folder of its own and may use the same names again.
    for (std::size_t i = 0; i < names.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (same_name(names[i], names[j])) {
          return utils()->fail("invalid argout specified",
                               "the pipe's element <" + names[i] +
                                   "> names an object of " + dest_ + " twice",
                               kDecode);
        }
      }
    }
    return 0;
  }

 private:
  int unsupported(const Element& e, int type) {
    return utils()->fail("unsupported TANGO data type",
                         "the pipe's element <" + e.name + "> is of TANGO type " +
                             std::to_string(type) + ", which Igor does not carry",
                         kDecode);
  }

  int take_one(Tango::DevicePipeBlob& blob, int type, Element& e) {
    if (type == Tango::DEV_PIPE_BLOB) {
      // The nested blob goes through take with its own list of names. Its blob name is kept in
      // e.text, since the sub-folder is named after the element and the two names may differ.
      Tango::DevicePipeBlob nested;
      blob >> nested;
      e.kind = Element::kBlob;
      e.text = nested.get_name();
      return take(nested, e.children);
    }
    int scalar = 0, wave_type = 0;
    // Arrays are tried first. A code that array_carrier rejects goes on as a possible scalar and
    // ends in unsupported unless visit_scalar accepts it.
    if (array_carrier(type, scalar, wave_type)) return take_array(blob, scalar, wave_type, e);
    if (type == Tango::DEV_ENUM || type == Tango::DEV_ENCODED || !TypeMap::row(type)) {
      return unsupported(e, type);
    }
    // Set only inside the visitor, so a type for which visit_scalar calls nothing is refused
    // instead of passing as the number 0.
    bool known = false;
    TypeMap::visit_scalar(type, [&](auto tag) {
      using T = typename decltype(tag)::type;
      T value{};
      blob >> value;
      if constexpr (std::is_same<T, std::string>::value) {
        e.kind = Element::kText;
        e.text = value;
      } else {
        e.kind = Element::kNumber;
        // An Igor numeric variable holds a double, so integers are exact only up to 2^53:
        // 9007199254740993 arrives as 9007199254740992.
        e.number = static_cast<double>(value);
      }
      known = true;
    });
    return known ? 0 : unsupported(e, type);
  }

  int take_array(Tango::DevicePipeBlob& blob, int scalar, int wave_type, Element& e) {
    // Two dispatches are nested: the outer one picks T, the TANGO type to extract, and the inner
    // one picks E, the number type of the wave. They can differ: the booleans true, false, true
    // become the NT_I8 bytes 1, 0, 1.
    TypeMap::visit_scalar(scalar, [&](auto tag) {
      using T = typename decltype(tag)::type;
      std::vector<T> values;
      blob >> values;
      if constexpr (std::is_same<T, std::string>::value) {
        e.kind = Element::kTextWave;
        e.texts = std::move(values);
      } else {
        e.kind = Element::kWave;
        e.wave_type = wave_type;
        e.points = values.size();
        TypeMap::visit_number(wave_type, [&](auto element) {
          using E = typename decltype(element)::type;
          e.bytes.resize(values.size() * sizeof(E));
          for (std::size_t i = 0; i < values.size(); ++i) {
            const E v = static_cast<E>(values[i]);
            std::memcpy(e.bytes.data() + i * sizeof(E), &v, sizeof(E));
          }
        });
      }
    });
    return 0;
  }

  // A reference, so the string given to the constructor must outlive the Decoder; decode meets
  // this by using a temporary Decoder within one expression.
  const std::string& dest_;
};

// The child folder `name` of parent, made when missing; null when Igor
// refuses.
DataFolderHandle child_folder(DataFolderHandle parent, const std::string& name) {
  DataFolderHandle folder = nullptr;
  // A folder that exists is used as it stands and never emptied, so decoding twice into one
  // destination updates the same folder.
  if (GetNamedDataFolder(parent, name.c_str(), &folder) == 0 && folder) return folder;
  if (NewDataFolder(parent, name.c_str(), &folder) != 0) return nullptr;
  return folder;
}

int refused_object(const std::string& name, const std::string& dest) {
  return utils()->fail("invalid argout specified",
                       "failed to make or change " + name + " in " + dest +
                           " (object name conflict)",
                       kDecode);
}

int write_elements(DataFolderHandle folder, const std::vector<Element>& elements,
                   const std::string& dest) {
  // Stops at the first object Igor refuses. Objects written before that stay, since nothing is
  // rolled back.
  for (const Element& e : elements) {
    int r = 0;
    switch (e.kind) {
      case Element::kNumber:
        r = utils()->set_num_global(folder, e.name, e.number);
        break;
      case Element::kText:
        r = utils()->set_str_global(folder, e.name, e.text);
        break;
      case Element::kWave:
      case Element::kTextWave: {
        const bool text = e.kind == Element::kTextWave;
        // Igor reads the sizes up to the first 0, so setting only sizes[0] asks for one dimension,
        // and an empty array gives a wave without points.
        CountInt sizes[MAX_DIMENSIONS + 1] = {};
        sizes[0] = static_cast<CountInt>(text ? e.texts.size() : e.points);
        waveHndl w = nullptr;
        r = utils()->make_wave(w, folder, e.name, text ? TEXT_WAVE_TYPE : e.wave_type, kMatchBoth,
                               sizes);
        // A null handle counts as a failure even when make_wave answers 0, because the code below
        // dereferences w.
        if (r != 0 || !w) {
          r = -1;
          break;
        }
        if (text) {
          for (std::size_t i = 0; i < e.texts.size() && r == 0; ++i) {
            r = XDK_Utils::set_text_point(w, static_cast<IndexInt>(i), 0, e.texts[i]);
          }
        } else if (!e.bytes.empty()) {
          BCInt offset = 0;
          // The offset counts from the start of the wave's block, so it is added to *w. The copy
          // fits because the wave was made with e.points elements of e.wave_type, the same figures
          // that sized e.bytes.
          r = MDAccessNumericWaveData(w, 0, &offset);
          if (r == 0) std::memcpy(reinterpret_cast<char*>(*w) + offset, e.bytes.data(), e.bytes.size());
        }
        WaveHandleModified(w);
        break;
      }
      case Element::kBlob: {
        DataFolderHandle sub = child_folder(folder, e.name);
        if (!sub || utils()->set_str_global(folder, e.name + kBlobSuffix, e.text) != 0) {
          return refused_object(e.name, dest);
        }
        // The inner call has already recorded the error with the longer path, so only the -1 is
        // passed up.
        if (write_elements(sub, e.children, dest + ":" + e.name) != 0) return -1;
        break;
      }
    }
    if (r != 0) return refused_object(e.name, dest);
  }
  return 0;
}

// ---- Igor to TANGO ----------------------------------------------------------------

// what ends in " in ": the folder's path follows.
int refused_source(const std::string& what, const std::string& src) {
  return utils()->fail("invalid argin specified", what + src, kEncode);
}

int fill_blob(DataFolderHandle folder, const std::string& src, Tango::DevicePipeBlob& blob);

// The TANGO sequence that carries the elements of a wave of element type E,
// and one element's conversion. Igor's signed bytes carry booleans, as
// TANGO's boolean attributes do.
template <typename E>
struct SequenceOf;
template <>
struct SequenceOf<std::int8_t> {
  using type = Tango::DevVarBooleanArray;
  // Any nonzero byte is true: both -1 and 5 travel as true, and a later decode gives them back as
  // 1.
  static CORBA::Boolean element(std::int8_t e) { return e != 0; }
};
template <>
struct SequenceOf<std::uint8_t> {
  using type = Tango::DevVarCharArray;
  // Here and in the specializations below the value passes unchanged; they serve to name the
  // sequence type that belongs to E.
  static std::uint8_t element(std::uint8_t e) { return e; }
};
template <>
struct SequenceOf<std::int16_t> {
  using type = Tango::DevVarShortArray;
  static std::int16_t element(std::int16_t e) { return e; }
};
template <>
struct SequenceOf<std::uint16_t> {
  using type = Tango::DevVarUShortArray;
  static std::uint16_t element(std::uint16_t e) { return e; }
};
template <>
struct SequenceOf<std::int32_t> {
  using type = Tango::DevVarLongArray;
  static std::int32_t element(std::int32_t e) { return e; }
};
template <>
struct SequenceOf<std::uint32_t> {
  using type = Tango::DevVarULongArray;
  static std::uint32_t element(std::uint32_t e) { return e; }
};
template <>
struct SequenceOf<float> {
  using type = Tango::DevVarFloatArray;
  static float element(float e) { return e; }
};
template <>
struct SequenceOf<double> {
  using type = Tango::DevVarDoubleArray;
  static double element(double e) { return e; }
};
template <>
struct SequenceOf<std::int64_t> {
  using type = Tango::DevVarLong64Array;
  static Tango::DevLong64 element(std::int64_t e) { return e; }
};
template <>
struct SequenceOf<std::uint64_t> {
  using type = Tango::DevVarULong64Array;
  static Tango::DevULong64 element(std::uint64_t e) { return e; }
};

// Inserts the wave as an array element.
int insert_wave(waveHndl w, const std::string& name, const std::string& src,
                Tango::DevicePipeBlob& blob) {
  int rank = 0;
  CountInt sizes[MAX_DIMENSIONS + 1] = {};
  // An empty wave has rank 0 and passes, going out as a sequence of length 0. Higher ranks are
  // refused because a pipe array carries no shape.
  if (MDGetWaveDimensions(w, &rank, sizes) != 0 || rank > 1) {
    return refused_source("wave " + name + " has more than one dimension in ", src);
  }
  const CountInt n = WavePoints(w);
  const int type = WaveType(w);
  if (type == TEXT_WAVE_TYPE) {
    TextHandle cell;
    if (!cell.get()) return utils()->fail("API_MemoryAllocation", "NewHandle failed", kEncode);
    Tango::DevVarStringArray* texts = new Tango::DevVarStringArray();
    texts->length(static_cast<CORBA::ULong>(n));
    for (CountInt i = 0; i < n; ++i) {
      std::string text;
      // Until the blob takes the sequence it belongs to this function, hence the delete before the
      // failing return. The sequence frees its strings itself, so each cell is stored as a
      // string_dup copy and not as a pointer into text.
      if (XDK_Utils::get_text_point(w, i, 0, cell.get(), text) != 0) {
        delete texts;
        return utils()->fail("XOP internal error", "MDGetTextWavePointValue failed", kEncode);
      }
      (*texts)[static_cast<CORBA::ULong>(i)] = Tango::string_dup(text.c_str());
    }
    blob << texts;  // the blob takes the sequence
    return 0;
  }
  BCInt offset = 0;
  // A complex wave stores two numbers per point, which the loop below, stepping one E per point,
  // would misread.
  if ((type & NT_CMPLX) || MDAccessNumericWaveData(w, 0, &offset) != 0) {
    return refused_source("wave " + name + " is of a type a pipe does not carry in ", src);
  }
  const char* data = reinterpret_cast<const char*>(*w) + offset;
  // The answer tells whether the wave's type had a matching E. Without that check, an element
  // could stay announced in the blob with no value inserted.
  const bool known = TypeMap::visit_number(type, [&](auto tag) {
    using E = typename decltype(tag)::type;
    // The blob keeps no copy of a vector inserted into it: each array goes in
    // as a sequence the blob takes and frees.
    using Seq = typename SequenceOf<E>::type;
    Seq* values = new Seq();
    values->length(static_cast<CORBA::ULong>(n));
    for (CountInt i = 0; i < n; ++i) {
      E e;
      std::memcpy(&e, data + i * sizeof(E), sizeof(E));
      (*values)[static_cast<CORBA::ULong>(i)] = SequenceOf<E>::element(e);
    }
    blob << values;
  });
  return known ? 0 : refused_source("wave " + name + " is of a type a pipe does not carry in ", src);
}

// The objects of one type in folder, in Igor's order.
std::vector<std::pair<std::string, DataObjectValue>> objects_of(DataFolderHandle folder, int type) {
  std::vector<std::pair<std::string, DataObjectValue>> out;
  // No count is needed: the index runs up until the call fails, which is taken as the end of the
  // list.
  for (int i = 0;; ++i) {
    char name[MAX_OBJ_NAME + 1] = {};
    DataObjectValue value{};
    if (GetIndexedDataFolderObject(folder, type, i, name, &value) != 0) break;
    out.emplace_back(name, value);
  }
  return out;
}

// The blob name of the folder `name` in parent: parent's string variable
// name + "_blob", else the name.
std::string blob_name_of(DataFolderHandle parent, const std::string& name) {
  std::string text;
  // A companion string that exists is used even when it is empty; the folder's name serves only
  // when the lookup fails.
  return utils()->get_str_global(parent, name + kBlobSuffix, text) == 0 ? text : name;
}

int fill_blob(DataFolderHandle folder, const std::string& src, Tango::DevicePipeBlob& blob) {
  // Each kind is listed once, and the same lists feed both the names and the values, so the two
  // passes cannot disagree on the order.
  const auto waves = objects_of(folder, WAVE_OBJECT);
  const auto numbers = objects_of(folder, VAR_OBJECT);
  const auto strings = objects_of(folder, STR_OBJECT);
  const auto folders = objects_of(folder, DATAFOLDER_OBJECT);
  // A sub-folder's blob name is no element of its own.
  auto names_a_blob = [&](const std::string& name) {
    // The match ignores case, so a folder Scan keeps a string scan_BLOB out of the elements. A
    // string ending in _blob without such a folder is sent like the others.
    for (const auto& f : folders) {
      if (same_name(name, f.first + kBlobSuffix)) return true;
    }
    return false;
  };
  std::vector<std::string> names;
  for (const auto& w : waves) names.push_back(w.first);
  for (const auto& v : numbers) names.push_back(v.first);
  for (const auto& s : strings) {
    if (!names_a_blob(s.first)) names.push_back(s.first);
  }
  for (const auto& f : folders) names.push_back(f.first);
  // This applies at each level: one empty sub-folder makes the whole encode fail.
  if (names.empty()) return refused_source("there is nothing to send in ", src);
  // Fixes the number and order of the elements before the first insertion; each << then fills the
  // next one. The loops below must therefore follow the order in which names was built: waves,
  // variables, strings, folders.
  blob.set_data_elt_names(names);

  for (const auto& w : waves) {
    if (insert_wave(w.second.waveH, w.first, src, blob) != 0) return -1;
  }
  for (const auto& v : numbers) {
    double value = v.second.nv.realValue;
    blob << value;
  }
  for (const auto& s : strings) {
    // Must leave out exactly the strings left out of names, or the values after it would land
    // under the wrong names.
    if (names_a_blob(s.first)) continue;
    std::string text;
    if (utils()->handle_to_str(s.second.strH, text, false) != 0) {
      return utils()->fail("XOP internal error", "handle_to_str failed", kEncode);
    }
    blob << text;
  }
  for (const auto& f : folders) {
    // The companion string lies beside the sub-folder, so it is looked up in folder and not inside
    // the sub-folder.
    Tango::DevicePipeBlob nested(blob_name_of(folder, f.first));
    // The path grows with the depth, so an error in sub-folder b of root:a is reported for
    // root:a:b. The nested blob is inserted only after it has been filled.
    if (fill_blob(f.second.dfH, src + ":" + f.first, nested) != 0) return -1;
    blob << nested;
  }
  return 0;
}

}  // namespace

int PipeCodec::decode(Tango::DevicePipe& pipe, const std::string& dest, double timestamp) {
  return guarded(kDecode, [&] {
    const std::string object = ObjectPath::object_name_of(dest);
    // Of the two companions _blob is the longer, 5 characters against 3 for _ts, so checking with
    // its length covers both: 26 + 5 = 31.
    if (!igor_takes(object, kBlobSuffixLength)) {
      return utils()->fail("invalid argout specified",
                           "<" + dest + "> must name a data folder of 1 to 26 characters "
                           "(its companions take the rest)",
                           kDecode);
    }
    std::vector<Element> elements;
    // The whole pipe is taken and checked before the destination is resolved, so a refused name or
    // type leaves no folder or half of the data behind.
    if (Decoder(dest).take(pipe.get_root_blob(), elements) != 0) return -1;

    DataFolderHandle parent = nullptr;
    std::string name;
    if (ObjectPath::resolve(dest, true, parent, name) != 0 || !parent) {
      return utils()->fail("XOP internal error", "XDK_Utils::get_obj_df failed", kDecode);
    }
    DataFolderHandle folder = child_folder(parent, name);
    if (!folder) return refused_object(name, dest);
    if (write_elements(folder, elements, dest) != 0) return -1;
    // Written last: when an element fails, the companions keep what they held before this call.
    if (utils()->set_str_global(parent, name + kBlobSuffix, pipe.get_root_blob_name()) != 0 ||
        utils()->set_num_global(parent, name + "_ts", timestamp) != 0) {
      return refused_object(name + kBlobSuffix, dest);
    }
    return 0;
  });
}

int PipeCodec::encode(const std::string& src, Tango::DevicePipe& pipe) {
  return guarded(kEncode, [&] {
    DataFolderHandle parent = nullptr;
    std::string name;
    DataFolderHandle folder = nullptr;
    // A path without a final name is refused like one whose folder is not found. Unlike decode,
    // this side does not call child_folder to make the folder.
    if (ObjectPath::resolve(src, false, parent, name) != 0 || !parent || name.empty() ||
        GetNamedDataFolder(parent, name.c_str(), &folder) != 0 || !folder) {
      return utils()->fail("invalid argin specified", "data folder <" + src + "> does not exist",
                           kEncode);
    }
    // After a -1 the pipe may already hold this name and some of the elements, so only a 0 means
    // that it is complete.
    pipe.set_root_blob_name(blob_name_of(parent, name));
    return fill_blob(folder, src, pipe.get_root_blob());
  });
}
