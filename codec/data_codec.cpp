#include "codec/data_codec.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "codec/object_path.h"
#include "codec/type_map.h"
#include "codec/wave_transfer.h"
#include "device/dev_descriptor.h"
#include "xop/xdk_utils.h"

DataCodec* DataCodec::instance_ = nullptr;

namespace {

const char* const kEncodeArgin = "DataCodec::encode_argin";
const char* const kDecodeArgout = "DataCodec::decode_argout";
const char* const kEncodeAttr = "DataCodec::encode_attr";
const char* const kDecodeAttr = "DataCodec::decode_attr";

// Igor dates count seconds from 1904-01-01, TANGO's from 1970-01-01.
constexpr double kIgorEpochOffset = 2082844800.0;

const char* const kReadPlaceholder = "Error Reading Attribute";

XDK_Utils* utils() { return XDK_Utils::instance(); }

// Replaces the error stack with one record; answers -1.
int fail(const char* origin, const std::string& reason, const std::string& desc) {
  utils()->set_error(reason, desc, origin);
  return -1;
}

// Runs body; whatever escapes it becomes the error stack.
template <typename Body>
int guarded(const char* origin, Body body) {
  try {
    return body();
  } catch (const Tango::DevFailed& e) {
    utils()->set_error(e);
  } catch (...) {
    utils()->set_error("unknown error", "unknown exception caught", origin);
  }
  return -1;
}

std::string wave_desc(const std::string& spec) {
  return "wave <" + spec + "> either does not exists or has incompatible type/dimensions";
}

std::string variable_desc(const std::string& spec) {
  return "failed to set global variable <" + spec + "> (object name or type conflict)";
}

std::string string_desc(const std::string& spec) {
  return "failed to set global string <" + spec + "> (object name or type conflict)";
}

std::string make_wave_desc(const std::string& name) {
  return "failed to make or change wave <" + name + "> (object name or type conflict)";
}

const Tango::CommandInfo* command_info(const DevDescriptor& device, int index) {
  const Tango::CommandInfoList* list = device.command_list();
  if (!list || index < 0 || static_cast<std::size_t>(index) >= list->size()) return nullptr;
  return &(*list)[static_cast<std::size_t>(index)];
}

const Tango::AttributeInfo* attribute_info(const DevDescriptor& device, int index) {
  const Tango::AttributeInfoList* list = device.attribute_list();
  if (!list || index < 0 || static_cast<std::size_t>(index) >= list->size()) return nullptr;
  return &(*list)[static_cast<std::size_t>(index)];
}

// A double of a numeric variable as a value of the element type with that
// number type, by the host's conversion. False when the conversion fails.
template <typename T>
bool convert(double value, int number_type, T& out) {
  static_assert(std::is_arithmetic<T>::value, "a numeric element");
  double clamped = TypeMap::clamp_for(number_type, value);
  out = T();
  return ConvertData2(&clamped, &out, 1, NT_FP64, number_type) == 0;
}

// Sets a container's exception flags for the duration of a scope.
template <typename Container>
class ExceptionFlags {
 public:
  ExceptionFlags(Container& c, unsigned long flags) : c_(c), saved_(c.exceptions()) {
    c_.exceptions(flags);
  }
  ~ExceptionFlags() { c_.exceptions(saved_); }
  ExceptionFlags(const ExceptionFlags&) = delete;
  ExceptionFlags& operator=(const ExceptionFlags&) = delete;

 private:
  Container& c_;
  decltype(std::declval<Container&>().exceptions()) saved_;
};

// A scalar of a command result. TANGO's own exception tells a result that is
// empty or not of the declared type.
template <typename T>
T result_scalar(Tango::DeviceData& data) {
  ExceptionFlags<Tango::DeviceData> flags(
      data, (1UL << Tango::DeviceData::isempty_flag) | (1UL << Tango::DeviceData::wrongtype_flag));
  T value{};
  data >> value;
  return value;
}

// The first point of a one-dimensional numeric wave of that number type, or
// false when there is no such wave with at least one point.
template <typename T>
int first_point(DataFolderHandle folder, const std::string& name, int number_type,
                const std::string& spec, T& out) {
  waveHndl w = nullptr;
  if (utils()->fetch_wave(w, folder, name, number_type, 1) != 0 || WavePoints(w) < 1) {
    return fail(kEncodeAttr, "invalid argin specified", wave_desc(spec));
  }
  BCInt offset = 0;
  if (MDAccessNumericWaveData(w, 0, &offset) != 0) {
    return fail(kEncodeAttr, "XOP internal error", "MDAccessNumericWaveData failed");
  }
  static_assert(sizeof(T) <= 8, "a numeric element");
  std::memcpy(&out, reinterpret_cast<const char*>(*w) + offset, sizeof(T));
  return 0;
}

// A numeric scalar attribute value to write: the numeric variable's value
// converted to T, else the first point of a wave of exactly that type.
template <typename T>
int scalar_to_write(DataFolderHandle folder, const std::string& name, int number_type,
                    const std::string& spec, Tango::DeviceAttribute& value) {
  T out{};
  double v = 0;
  if (utils()->get_num_global(folder, name, v) == 0) {
    if constexpr (std::is_same<T, Tango::DevDouble>::value) {
      out = v;
    } else if (!convert(v, number_type, out)) {
      return fail(kEncodeAttr, "XOP internal error", "ConvertData2 failed");
    }
  } else if (first_point(folder, name, number_type, spec, out) != 0) {
    return -1;
  }
  value << out;
  return 0;
}

// What a scalar read puts back into its container after the value reached
// Igor: the container keeps the value, with its quality and dimensions.
class ScalarPutBack {
 public:
  explicit ScalarPutBack(Tango::DeviceAttribute& a)
      : a_(a),
        quality_(a.quality),
        dim_x_(a.dim_x),
        dim_y_(a.dim_y),
        w_dim_x_(a.w_dim_x),
        w_dim_y_(a.w_dim_y) {}
  template <typename T>
  void put(T value) {
    a_ << value;
    restore();
  }
  void put(std::vector<std::string>& texts) {
    a_ << texts;
    restore();
  }

 private:
  void restore() {
    a_.quality = quality_;
    a_.dim_x = dim_x_;
    a_.dim_y = dim_y_;
    a_.w_dim_x = w_dim_x_;
    a_.w_dim_y = w_dim_y_;
  }
  Tango::DeviceAttribute& a_;
  Tango::AttrQuality quality_;
  int dim_x_, dim_y_, w_dim_x_, w_dim_y_;
};

// An integer-valued scalar read: the variable holds exactly the value.
template <typename T>
int integer_scalar_read(Tango::DeviceAttribute& value, DataFolderHandle folder,
                        const std::string& name, const std::string& spec, bool& extracted) {
  T v{};
  extracted = static_cast<bool>(value >> v);
  if (!extracted) return -1;
  if (utils()->set_int_global(folder, name, static_cast<std::int64_t>(v)) != 0) {
    return fail(kDecodeAttr, "invalid argout specified", variable_desc(spec));
  }
  ScalarPutBack(value).put(v);
  return 0;
}

template <typename T>
int real_scalar_read(Tango::DeviceAttribute& value, DataFolderHandle folder,
                     const std::string& name, const std::string& spec, bool& extracted) {
  T v{};
  extracted = static_cast<bool>(value >> v);
  if (!extracted) return -1;
  if (utils()->set_num_global(folder, name, static_cast<double>(v)) != 0) {
    return fail(kDecodeAttr, "invalid argout specified", variable_desc(spec));
  }
  ScalarPutBack(value).put(v);
  return 0;
}

}  // namespace

// ---- Lifetime -----------------------------------------------------------------------

int DataCodec::init() {
  if (instance_) return 0;
  instance_ = new (std::nothrow) DataCodec();
  return instance_ ? 0 : -1;
}

void DataCodec::cleanup() {
  delete instance_;
  instance_ = nullptr;
}

DataCodec::~DataCodec() = default;

// ---- Workers ------------------------------------------------------------------------

void DataCodec::insert(Tango::DeviceData& data, waveHndl wave) { WaveTransfer::insert(data, wave); }

void DataCodec::insert(Tango::DeviceData& data, waveHndl numbers, waveHndl texts) {
  WaveTransfer::insert(data, numbers, texts);
}

void DataCodec::insert(Tango::DeviceAttribute& attribute, waveHndl wave) {
  WaveTransfer::insert(attribute, wave);
}

void DataCodec::extract(Tango::DeviceData& data, waveHndl wave) {
  WaveTransfer::extract(data, wave);
}

void DataCodec::extract(Tango::DeviceData& data, waveHndl numbers, waveHndl texts) {
  WaveTransfer::extract(data, numbers, texts);
}

void DataCodec::extract(Tango::DeviceAttribute& attribute, waveHndl wave, int dim_x, int dim_y) {
  WaveTransfer::extract(attribute, wave, dim_x, dim_y);
}

// ---- Commands -----------------------------------------------------------------------

int DataCodec::encode_argin(DevDescriptor* device, const std::string& argin, int command,
                            Tango::DeviceData& data) {
  return guarded(kEncodeArgin, [&] { return encode_argin_i(device, argin, command, data); });
}

int DataCodec::encode_argin_i(DevDescriptor* device, const std::string& argin, int command,
                              Tango::DeviceData& data) {
  if (!device) return fail(kEncodeArgin, "XOP internal error", "unexpected NULL argument");
  const Tango::CommandInfo* info = command_info(*device, command);
  if (!info) return fail(kEncodeArgin, "XOP internal error", "invalid command index");
  DataFolderHandle folder = nullptr;
  std::string name;
  if (ObjectPath::resolve(argin, false, folder, name) != 0) {
    return fail(kEncodeArgin, "XOP internal error", "XDK_Utils::get_obj_df failed");
  }
  // A string variable of that name stands for the name it holds.
  std::string named;
  if (utils()->get_str_global(folder, name, named) == 0) name = named;

  const int type = info->in_type;
  const std::string no_variable =
      "global variable <" + argin + "> either does not exists or has incompatible type";
  double v = 0;
  switch (type) {
    case Tango::DEV_VOID:
      return 0;
    case Tango::DEV_BOOLEAN:
      if (utils()->get_num_global(folder, name, v) != 0) {
        return fail(kEncodeArgin, "invalid argin specified", no_variable);
      }
      data << (v != 0);
      return 0;
    case Tango::DEV_SHORT:
    case Tango::DEV_LONG:
    case Tango::DEV_FLOAT:
    case Tango::DEV_USHORT:
    case Tango::DEV_ULONG: {
      if (utils()->get_num_global(folder, name, v) != 0) {
        return fail(kEncodeArgin, "invalid argin specified", no_variable);
      }
      const int nt = TypeMap::scalar_number_type(type);
      bool converted = false;
      switch (type) {
        case Tango::DEV_SHORT: {
          Tango::DevShort out;
          if ((converted = convert(v, nt, out))) data << out;
          break;
        }
        case Tango::DEV_LONG: {
          Tango::DevLong out;
          if ((converted = convert(v, nt, out))) data << out;
          break;
        }
        case Tango::DEV_FLOAT: {
          Tango::DevFloat out;
          if ((converted = convert(v, nt, out))) data << out;
          break;
        }
        case Tango::DEV_USHORT: {
          Tango::DevUShort out;
          if ((converted = convert(v, nt, out))) data << out;
          break;
        }
        default: {
          Tango::DevULong out;
          if ((converted = convert(v, nt, out))) data << out;
          break;
        }
      }
      if (!converted) return fail(kEncodeArgin, "XOP internal error", "ConvertData2 failed");
      return 0;
    }
    case Tango::DEV_DOUBLE:
      if (utils()->get_num_global(folder, name, v) != 0) {
        return fail(kEncodeArgin, "invalid argin specified", no_variable);
      }
      data << v;
      return 0;
    case Tango::DEV_STRING:
      data << name;
      return 0;
    case Tango::DEVVAR_CHARARRAY:
    case Tango::DEVVAR_SHORTARRAY:
    case Tango::DEVVAR_LONGARRAY:
    case Tango::DEVVAR_FLOATARRAY:
    case Tango::DEVVAR_DOUBLEARRAY:
    case Tango::DEVVAR_USHORTARRAY:
    case Tango::DEVVAR_ULONGARRAY:
    case Tango::DEVVAR_STRINGARRAY: {
      waveHndl w = nullptr;
      if (utils()->fetch_wave(w, folder, name, TypeMap::command_wave_type(type), 1) != 0) {
        return fail(kEncodeArgin, "invalid argin specified", wave_desc(argin));
      }
      insert(data, w);
      return 0;
    }
    case Tango::DEVVAR_LONGSTRINGARRAY:
    case Tango::DEVVAR_DOUBLESTRINGARRAY: {
      std::string numeric_spec, text_spec;
      if (!ObjectPath(argin).split_pair(numeric_spec, text_spec)) {
        return fail(kEncodeArgin, "invalid argin specified", "argin syntax error (" + argin + ")");
      }
      waveHndl waves[2] = {nullptr, nullptr};
      const std::string* halves[2] = {&numeric_spec, &text_spec};
      const int types[2] = {TypeMap::command_wave_type(type), TEXT_WAVE_TYPE};
      for (int i = 0; i < 2; ++i) {
        DataFolderHandle df = nullptr;
        std::string half_name;
        if (ObjectPath::resolve(*halves[i], false, df, half_name) != 0) {
          return fail(kEncodeArgin, "XOP internal error", "XDK_Utils::get_obj_df failed");
        }
        if (utils()->fetch_wave(waves[i], df, half_name, types[i], 1) != 0) {
          return fail(kEncodeArgin, "invalid argin specified", wave_desc(half_name));
        }
      }
      insert(data, waves[0], waves[1]);
      return 0;
    }
    case Tango::DEV_STATE:
      return fail(kEncodeArgin, "XOP internal error", "unsupported argin type (DEV_STATE)");
    case Tango::CONST_DEV_STRING:
      return fail(kEncodeArgin, "XOP internal error", "unsupported argin type (CONST_DEV_STRING)");
    default:
      return fail(kEncodeArgin, "unsupported TANGO data type",
                  "unsupported TANGO data type for argin <" + argin + ">");
  }
}

int DataCodec::decode_argout(DevDescriptor* device, const std::string& argout, int command,
                             Tango::DeviceData& data) {
  return guarded(kDecodeArgout, [&] { return decode_argout_i(device, argout, command, data); });
}

int DataCodec::decode_argout_i(DevDescriptor* device, const std::string& argout, int command,
                               Tango::DeviceData& data) {
  if (!device) return fail(kDecodeArgout, "XOP internal error", "unexpected NULL argument");
  const Tango::CommandInfo* info = command_info(*device, command);
  if (!info) return fail(kDecodeArgout, "XOP internal error", "invalid command index");
  DataFolderHandle folder = nullptr;
  std::string name;
  if (ObjectPath::resolve(argout, true, folder, name) != 0) {
    return fail(kDecodeArgout, "XOP internal error", "XDK_Utils::get_obj_df failed");
  }
  const auto set_int = [&](std::int64_t v) {
    if (utils()->set_int_global(folder, name, v) != 0) {
      return fail(kDecodeArgout, "invalid argout specified", variable_desc(argout));
    }
    return 0;
  };
  const auto set_real = [&](double v) {
    if (utils()->set_num_global(folder, name, v) != 0) {
      return fail(kDecodeArgout, "invalid argout specified", variable_desc(argout));
    }
    return 0;
  };

  const int type = info->out_type;
  switch (type) {
    case Tango::DEV_VOID:
      return 0;
    case Tango::DEV_BOOLEAN:
      return set_int(result_scalar<bool>(data) ? 1 : 0);
    case Tango::DEV_SHORT:
      return set_int(result_scalar<Tango::DevShort>(data));
    case Tango::DEV_LONG:
      return set_int(result_scalar<Tango::DevLong>(data));
    case Tango::DEV_USHORT:
      return set_int(result_scalar<Tango::DevUShort>(data));
    case Tango::DEV_ULONG:
      return set_int(result_scalar<Tango::DevULong>(data));
    case Tango::DEV_STATE:
      return set_int(static_cast<std::int64_t>(result_scalar<Tango::DevState>(data)));
    case Tango::DEV_FLOAT:
      return set_real(result_scalar<Tango::DevFloat>(data));
    case Tango::DEV_DOUBLE:
      return set_real(result_scalar<Tango::DevDouble>(data));
    case Tango::DEV_STRING: {
      const std::string text = result_scalar<std::string>(data);
      if (utils()->set_str_global(folder, name, text) != 0) {
        return fail(kDecodeArgout, "invalid argout specified", string_desc(argout));
      }
      return 0;
    }
    case Tango::DEVVAR_CHARARRAY:
    case Tango::DEVVAR_SHORTARRAY:
    case Tango::DEVVAR_LONGARRAY:
    case Tango::DEVVAR_FLOATARRAY:
    case Tango::DEVVAR_DOUBLEARRAY:
    case Tango::DEVVAR_USHORTARRAY:
    case Tango::DEVVAR_ULONGARRAY:
    case Tango::DEVVAR_STRINGARRAY: {
      waveHndl w = nullptr;
      CountInt sizes[MAX_DIMENSIONS + 1] = {};
      if (utils()->make_wave(w, folder, name, TypeMap::command_wave_type(type), kMatchType,
                             sizes) != 0) {
        return fail(kDecodeArgout, "invalid argout specified", make_wave_desc(argout));
      }
      extract(data, w);
      WaveHandleModified(w);
      return 0;
    }
    case Tango::DEVVAR_LONGSTRINGARRAY:
    case Tango::DEVVAR_DOUBLESTRINGARRAY: {
      std::string numeric_spec, text_spec;
      if (!ObjectPath(argout).split_pair(numeric_spec, text_spec)) {
        return fail(kDecodeArgout,
                    type == Tango::DEVVAR_LONGSTRINGARRAY ? "invalid argout specified"
                                                          : "argout syntax error",
                    "argout syntax error (" + argout + ")");
      }
      // Both waves live in the folder named in front of the whole text.
      const std::string names[2] = {ObjectPath::object_name_of(numeric_spec),
                                    ObjectPath::object_name_of(text_spec)};
      const int types[2] = {TypeMap::command_wave_type(type), TEXT_WAVE_TYPE};
      waveHndl waves[2] = {nullptr, nullptr};
      for (int i = 0; i < 2; ++i) {
        CountInt sizes[MAX_DIMENSIONS + 1] = {};
        if (utils()->make_wave(waves[i], folder, names[i], types[i], kMatchType, sizes) != 0) {
          return fail(kDecodeArgout, "invalid argout specified", make_wave_desc(names[i]));
        }
      }
      extract(data, waves[0], waves[1]);
      WaveHandleModified(waves[0]);
      WaveHandleModified(waves[1]);
      return 0;
    }
    case Tango::CONST_DEV_STRING:
      return fail(kDecodeArgout, "XOP internal error",
                  "unsupported argout type (CONST_DEV_STRING)");
    default:
      return fail(kDecodeArgout, "unsupported TANGO data type",
                  "unsupported TANGO data type for argout <" + argout + ">");
  }
}

// ---- Attributes ---------------------------------------------------------------------

int DataCodec::set_ts_global(const std::string& name, DataFolderHandle folder, double timestamp) {
  if (utils()->set_num_global(folder, name + "_ts", timestamp) != 0) {
    return fail(kDecodeAttr, "invalid argout specified", variable_desc(name));
  }
  return 0;
}

int DataCodec::set_qlt_global(const std::string& name, DataFolderHandle folder, int quality) {
  if (utils()->set_num_global(folder, name + "_qlt", quality) != 0) {
    return fail(kDecodeAttr, "invalid argout specified", variable_desc(name));
  }
  return 0;
}

int DataCodec::encode_attr(DevDescriptor* device, const std::string& argin, int attribute,
                           Tango::DeviceAttribute& value) {
  return guarded(kEncodeAttr, [&] { return encode_attr_i(device, argin, attribute, value); });
}

int DataCodec::encode_attr_i(DevDescriptor* device, const std::string& argin, int attribute,
                             Tango::DeviceAttribute& value) {
  if (!device) return fail(kEncodeAttr, "XOP internal error", "unexpected NULL argument");
  const Tango::AttributeInfo* info = attribute_info(*device, attribute);
  if (!info) return fail(kEncodeAttr, "XOP internal error", "invalid attribute index");
  DataFolderHandle folder = nullptr;
  std::string name;
  if (ObjectPath::resolve(argin, false, folder, name) != 0) {
    return fail(kEncodeAttr, "XOP internal error", "XDK_Utils::get_obj_df failed");
  }
  const int format = info->data_format;
  const int type = info->data_type;

  value.quality = Tango::ATTR_VALID;
  value.name = info->name;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  value.time.tv_sec = static_cast<CORBA::Long>(ms / 1000);
  value.time.tv_usec = static_cast<CORBA::Long>((ms % 1000) * 1000);
  value.time.tv_nsec = 0;

  if (format == Tango::SCALAR) {
    int r = 0;
    switch (type) {
      case Tango::DEV_BOOLEAN: {
        double v = 0;
        bool b = false;
        if (utils()->get_num_global(folder, name, v) == 0) {
          b = v != 0;
        } else {
          unsigned char first = 0;
          if (first_point(folder, name, TypeMap::scalar_source_wave_type(type), argin, first) !=
              0) {
            return -1;
          }
          b = first != 0;
        }
        value << b;
        break;
      }
      case Tango::DEV_SHORT:
        r = scalar_to_write<Tango::DevShort>(folder, name, NT_I16, argin, value);
        break;
      case Tango::DEV_LONG:
        r = scalar_to_write<Tango::DevLong>(folder, name, NT_I32, argin, value);
        break;
      case Tango::DEV_FLOAT:
        r = scalar_to_write<Tango::DevFloat>(folder, name, NT_FP32, argin, value);
        break;
      case Tango::DEV_DOUBLE:
        r = scalar_to_write<Tango::DevDouble>(folder, name, NT_FP64, argin, value);
        break;
      case Tango::DEV_USHORT:
        r = scalar_to_write<Tango::DevUShort>(folder, name, NT_I16 | NT_UNSIGNED, argin, value);
        break;
      case Tango::DEV_ULONG:
        r = scalar_to_write<Tango::DevULong>(folder, name, NT_I32 | NT_UNSIGNED, argin, value);
        break;
      case Tango::DEV_UCHAR:
        r = scalar_to_write<Tango::DevUChar>(folder, name, NT_I8 | NT_UNSIGNED, argin, value);
        break;
      case Tango::DEV_STRING: {
        std::string text;
        waveHndl w = nullptr;
        if (utils()->fetch_wave(w, folder, name, TEXT_WAVE_TYPE, 1) == 0) {
          if (WavePoints(w) < 1)
            return fail(kEncodeAttr, "invalid argin specified", wave_desc(argin));
          Handle h = NewHandle(0);
          if (!h) return fail(kEncodeAttr, "out of memory", "NewHandle failed");
          IndexInt indices[MAX_DIMENSIONS] = {};
          const int got = MDGetTextWavePointValue(w, indices, h);
          if (got == 0) {
            const BCInt size = GetHandleSize(h);
            text.assign(size > 0 ? static_cast<const char*>(*h) : "",
                        size > 0 ? static_cast<std::size_t>(size) : 0);
          }
          DisposeHandle(h);
          if (got != 0) {
            return fail(kEncodeAttr, "XOP internal error", "MDGetTextWavePointValue failed");
          }
        } else if (utils()->get_str_global(folder, name, text) != 0) {
          text = name;  // the name itself is the value
        }
        value << text;
        break;
      }
      default:
        return fail(kEncodeAttr, "unsupported TANGO data type",
                    "unsupported TANGO data type for scalar attribute");
    }
    if (r != 0) return -1;
    value.dim_x = 1;
    value.dim_y = 0;
    return 0;
  }

  if (format == Tango::SPECTRUM || format == Tango::IMAGE) {
    const bool image = format == Tango::IMAGE;
    const int wave_type = TypeMap::attribute_wave_type(type);
    if (wave_type == TypeMap::kNone) {
      return fail(kEncodeAttr, "unsupported TANGO data type",
                  std::string("unsupported TANGO data type for ") + (image ? "image" : "spectrum") +
                      " attribute");
    }
    waveHndl w = nullptr;
    if (utils()->fetch_wave(w, folder, name, wave_type, image ? 2 : 1) != 0) {
      return fail(kEncodeAttr, "invalid argin specified", wave_desc(argin));
    }
    int rank = 0;
    CountInt sizes[MAX_DIMENSIONS + 1] = {};
    if (MDGetWaveDimensions(w, &rank, sizes) != 0) {
      return fail(kEncodeAttr, "XOP internal error", "MDGetWaveDimensions failed");
    }
    insert(value, w);
    value.dim_x = static_cast<int>(sizes[0]);
    value.dim_y = image ? static_cast<int>(sizes[1]) : 0;
    return 0;
  }

  return fail(kEncodeAttr, "unexpected TANGO data type",
              "unsupported TANGO data type for attribute <" + std::string(info->name) + ">");
}

int DataCodec::decode_attr(DevDescriptor* device, const std::string& argout, int attribute,
                           Tango::DeviceAttribute& value, bool write_ts_qlt, bool lenient) {
  return guarded(kDecodeAttr, [&] {
    return decode_attr_i(device, argout, attribute, value, write_ts_qlt, lenient);
  });
}

int DataCodec::decode_attr_i(DevDescriptor* device, const std::string& argout, int attribute,
                             Tango::DeviceAttribute& value, bool write_ts_qlt, bool lenient) {
  if (!device) return fail(kDecodeAttr, "XOP internal error", "unexpected NULL argument");
  const Tango::AttributeInfo* info = attribute_info(*device, attribute);
  if (!info) return fail(kDecodeAttr, "XOP internal error", "invalid attribute index");
  // Answers through results from here on, never by throwing.
  value.exceptions(0);
  const bool invalid = value.quality == Tango::ATTR_INVALID;
  const bool empty = value.is_empty();

  if (!lenient) {
    if (value.has_failed() && value.get_err_stack().length() > 0) {
      utils()->set_error(Tango::DevFailed(value.get_err_stack()));
      return -1;
    }
    if (invalid) {
      return fail(kDecodeAttr, "invalid data",
                  "failed to extract attribute value from device answer [invalid data]");
    }
    if (empty) {
      return fail(kDecodeAttr, "invalid data",
                  "received a valid but empty attribute value from device [no data]");
    }
  }

  DataFolderHandle folder = nullptr;
  std::string name;
  if (ObjectPath::resolve(argout, true, folder, name) != 0) {
    return fail(kDecodeAttr, "XOP internal error", "XDK_Utils::get_obj_df failed");
  }
  const double timestamp = static_cast<double>(value.time.tv_sec) + kIgorEpochOffset +
                           value.time.tv_usec * 1e-6 + value.time.tv_nsec * 1e-9;
  const int format = info->data_format;
  const int type = info->data_type;

  // A failure of a companion is on the stack, but the value decides.
  const auto companions = [&](int quality) {
    if (!write_ts_qlt) return;
    set_ts_global(name, folder, timestamp);
    set_qlt_global(name, folder, quality);
  };
  companions(value.quality);

  if (format == Tango::SPECTRUM || format == Tango::IMAGE) {
    const bool image = format == Tango::IMAGE;
    if (invalid || empty) {
      // Placeholder: a float wave of no points, or a one-point image. A wave
      // already of that size stays as it is, whatever its type.
      CountInt sizes[MAX_DIMENSIONS + 1] = {};
      if (image) sizes[0] = sizes[1] = 1;
      waveHndl w = nullptr;
      if (utils()->make_wave(w, folder, name, NT_FP32, kMatchDims, sizes) == 0 && w) {
        WaveHandleModified(w);
      }
      companions(Tango::ATTR_INVALID);
      return 0;
    }
    int dim_x = 0;
    int dim_y = 0;
    if (image) {
      const Tango::AttributeDimension d = value.get_r_dimension();
      dim_x = d.dim_x;
      dim_y = d.dim_y;
    } else {
      dim_x = static_cast<int>(value.get_nb_read());
    }
    const int wave_type = TypeMap::attribute_wave_type(type);
    if (wave_type == TypeMap::kNone) {
      return fail(kDecodeAttr, "unsupported TANGO data type",
                  std::string("unsupported TANGO data type for ") + (image ? "image" : "spectrum") +
                      " attribute");
    }
    CountInt sizes[MAX_DIMENSIONS + 1] = {};
    sizes[0] = dim_x;
    sizes[1] = image ? dim_y : 0;
    waveHndl w = nullptr;
    if (utils()->make_wave(w, folder, name, wave_type, kMatchBoth, sizes) != 0) {
      return fail(kDecodeAttr, "invalid argout specified", make_wave_desc(argout));
    }
    extract(value, w, dim_x, image ? dim_y : 0);
    WaveHandleModified(w);
    return 0;
  }

  if (format == Tango::SCALAR) {
    if (invalid || empty) {
      // Placeholders; a failure to write one is not looked at.
      if (type == Tango::DEV_STRING) {
        utils()->set_str_global(folder, name, kReadPlaceholder);
      } else {
        utils()->set_num_global(folder, name, std::numeric_limits<double>::quiet_NaN());
      }
      companions(value.quality);
      return 0;
    }
    bool extracted = true;
    int r = 0;
    switch (type) {
      case Tango::DEV_BOOLEAN: {
        bool b = false;
        extracted = static_cast<bool>(value >> b);
        if (!extracted) break;
        if (utils()->set_int_global(folder, name, b ? 1 : 0) != 0) {
          return fail(kDecodeAttr, "invalid argout specified", variable_desc(argout));
        }
        ScalarPutBack(value).put(b);
        break;
      }
      case Tango::DEV_SHORT:
        r = integer_scalar_read<Tango::DevShort>(value, folder, name, argout, extracted);
        break;
      case Tango::DEV_LONG:
        r = integer_scalar_read<Tango::DevLong>(value, folder, name, argout, extracted);
        break;
      case Tango::DEV_USHORT:
        r = integer_scalar_read<Tango::DevUShort>(value, folder, name, argout, extracted);
        break;
      case Tango::DEV_ULONG:
        r = integer_scalar_read<Tango::DevULong>(value, folder, name, argout, extracted);
        break;
      case Tango::DEV_UCHAR:
        r = integer_scalar_read<Tango::DevUChar>(value, folder, name, argout, extracted);
        break;
      case Tango::DEV_STATE:
        // The state goes back as a state, so that a later decoding of the
        // same container (the monitor's next client) still finds it.
        r = integer_scalar_read<Tango::DevState>(value, folder, name, argout, extracted);
        break;
      case Tango::DEV_FLOAT:
        r = real_scalar_read<Tango::DevFloat>(value, folder, name, argout, extracted);
        break;
      case Tango::DEV_DOUBLE:
        r = real_scalar_read<Tango::DevDouble>(value, folder, name, argout, extracted);
        break;
      case Tango::DEV_STRING: {
        std::vector<std::string> texts;
        extracted = static_cast<bool>(value >> texts);
        if (!extracted) break;
        if (utils()->set_str_global(folder, name, texts.empty() ? std::string() : texts[0]) != 0) {
          return fail(kDecodeAttr, "invalid argout specified", string_desc(argout));
        }
        ScalarPutBack(value).put(texts);
        break;
      }
      default:
        extracted = false;
        break;
    }
    // A declared type the codec does not carry, or a value that is not of
    // the declared type.
    if (!extracted) {
      return fail(kDecodeAttr, "unsupported TANGO data type",
                  "unsupported TANGO data type for scalar attribute");
    }
    return r;
  }

  return fail(kDecodeAttr, "unexpected TANGO data type",
              "unsupported TANGO data type for attribute <" + std::string(info->name) + ">");
}
