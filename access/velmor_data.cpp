// Velmor's data transfer: command execution and the reading and writing of
// one or several attributes. The conversions between TANGO containers and
// Igor objects are the data codec's; here the device is had, the command or
// attributes are found in the lists cached at open, the TANGO call is made
// through the device's thread-safe proxy, and failures are recorded.
#include <tango.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/device_call.h"
#include "access/velmor.h"
#include "codec/data_codec.h"
#include "xop/text_handle.h"
#include "xop/xdk_utils.h"

using velmor_access::attribute_of;
using velmor_access::command_of;
using velmor_access::encoded_write;
using velmor_access::find_device;
using velmor_access::tango_call;
using Proxy = tovu4tango::ThreadSafeDeviceProxy;

namespace {

XDK_Utils* utils() { return XDK_Utils::instance(); }

// The entries of an attribute list, in list order.
struct AttributeList {
  // The three vectors run in parallel: position j in each belongs to the same entry. A spec names
  // the object to fill when reading and gives the source of the value when writing.
  std::vector<std::string> names;
  std::vector<int> indexes;
  std::vector<std::string> specs;
};

// Resolves the list argument of read_attributes / write_attributes into its
// entries. In Igor's current data folder, a two-dimensional text wave named
// `list` comes first (column 0 the attribute, column 1 the object
// path), then a string variable of that name holding the list
// text, then `list` itself as the text:
//
//   attr "#" spec { ";" attr "#" spec } [";"]
//
// Nothing is trimmed. Every name is checked against the cached attribute
// list and, for writing, for writability. 0, or -1 with the stack set.
class ListResolver {
 public:
  // Keeps references to the descriptor and the device name, so it must not outlive them. The
  // callers use it as a temporary within one expression.
  ListResolver(DevDescriptor& desc, const std::string& dev, bool writing, const char* origin)
      : desc_(desc), dev_(dev), writing_(writing), origin_(origin) {}

  int resolve(const std::string& list, AttributeList& out) {
    DataFolderHandle current = nullptr;
    if (GetCurrentDataFolder(&current) != 0 || !current) {
      return utils()->fail("XOP internal error", "GetCurrentDataFolder failed", origin_);
    }
    waveHndl wave = nullptr;
    // A failure here is not an error; it means that no fitting wave exists, and the next form is
    // tried.
    if (utils()->fetch_wave(wave, current, list, TEXT_WAVE_TYPE, 2) == 0) {
      return from_wave(wave, out);
    }
    std::string text;
    // When no string variable has this name, the argument is itself the list text. A variable or
    // wave that happens to bear the same name as the text would win over it.
    if (utils()->get_str_global(current, list, text) != 0) text = list;
    return from_text(text, out);
  }

 private:
  int index_of(const std::string& name) {
    return attribute_of(desc_, dev_, name, writing_, origin_);
  }

  int from_text(const std::string& text, AttributeList& out) {
    const Tango::AttributeInfoList* attributes = desc_.attribute_list();
    if (!attributes || attributes->empty()) {
      return utils()->fail("API_AttrNotFound",
                           (writing_ ? "" : "device ") + dev_ + " has no attributes", origin_);
    }
    // The number of '#' fixes the number of entries. For "a#x;b#y;" it is 2: the first pass takes
    // "a" and "x" and moves pos to 4, the second takes "b" and "y" and moves it to 8. The loop
    // then ends, so the last ';' opens no empty entry.
    std::size_t n = 0;
    for (char c : text) n += c == '#' ? 1 : 0;
    if (n == 0) {
      return utils()->fail("invalid argument specified", "syntax error in <attr:val> list",
                           origin_);
    }
    std::size_t pos = 0;
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t hash = pos <= text.size() ? text.find('#', pos) : std::string::npos;
      // Reached when a spec contains a '#' itself. "a#x#y" counts 2 entries, but the first takes
      // "x#y" as its spec and uses up the text, so the second finds no '#' and the list is
      // refused.
      if (hash == std::string::npos) {
        return utils()->fail("API_InvalidArgument",
                             "Error while trying to process the attribute list '" + text + "'",
                             origin_);
      }
      const std::string name = text.substr(pos, hash - pos);
      const int index = index_of(name);
      // index_of has recorded the reason. `out` may already hold earlier entries, so it is of use
      // only after a result of 0.
      if (index < 0) return -1;
      const std::size_t semi = text.find(';', hash + 1);
      const std::size_t end = semi == std::string::npos ? text.size() : semi;
      out.names.push_back(name);
      out.indexes.push_back(index);
      out.specs.push_back(text.substr(hash + 1, end - hash - 1));
      pos = semi == std::string::npos ? text.size() : semi + 1;
    }
    return 0;
  }

  // Each row is one entry. A wave of no rows succeeds with an empty list, unlike list text, which
  // must hold at least one '#'.
  int from_wave(waveHndl wave, AttributeList& out) {
    int rank = 0;
    CountInt sizes[MAX_DIMENSIONS + 1] = {};
    if (MDGetWaveDimensions(wave, &rank, sizes) != 0) {
      return utils()->fail("XOP internal error", "MDGetWaveDimensions failed", origin_);
    }
    // One handle is reused for the cells of the whole wave, so it is made, and its failure
    // reported, once before the loop.
    TextHandle cell;
    if (!cell.get()) return utils()->fail("API_MemoryAllocation", "NewHandle failed", origin_);
    for (CountInt i = 0; i < sizes[0]; ++i) {
      std::string name;
      if (utils()->get_text_point(wave, i, 0, cell.get(), name) != 0) {
        return utils()->fail("XOP internal error", "MDGetTextWavePointValue failed", origin_);
      }
      // For reading, the name goes to TANGO as a C string: it ends at a zero
      // byte.
      if (!writing_) name.resize(std::strlen(name.c_str()));
      const int index = index_of(name);
      if (index < 0) return -1;
      std::string spec;
      if (utils()->get_text_point(wave, i, 1, cell.get(), spec) != 0) {
        return utils()->fail("XOP internal error", "MDGetTextWavePointValue failed", origin_);
      }
      out.names.push_back(name);
      out.indexes.push_back(index);
      out.specs.push_back(spec);
    }
    return 0;
  }

  DevDescriptor& desc_;
  const std::string& dev_;
  bool writing_;
  const char* origin_;
};

}  // namespace

// The cached command description decides which conversions take place: `argin` is ignored for a
// command without input, and `argout` is left alone for one without output.
int Velmor::command_in_out(const std::string& dev, const std::string& cmd, const std::string& argin,
                           const std::string& argout) {
  static const char* const kOrigin = "Velmor::command_in_out";
  DevDescriptor* desc =
      find_device(dev, [&] { return "failed to execute " + cmd + " on " + dev; }, kOrigin);
  if (!desc) return -1;
  const int index = command_of(*desc, dev, cmd, kOrigin);
  if (index < 0) return -1;
  const Tango::CommandInfo& info = (*desc->command_list())[static_cast<std::size_t>(index)];
  DataCodec* codec = DataCodec::instance();

  Tango::DeviceData result;
  if (info.in_type != Tango::DEV_VOID) {
    Tango::DeviceData data;
    // The input is encoded before the request, so an argument that cannot be converted is reported
    // without the command having run.
    if (codec->encode_argin(desc, argin, index, data) != 0) return -1;
    if (tango_call(*desc, dev, "command_inout", [&](Proxy& p) {
          result = p.command_inout(cmd, data);
          return 0;
        }) != 0) {
      return -1;
    }
  } else if (tango_call(*desc, dev, "command_inout", [&](Proxy& p) {
               result = p.command_inout(cmd);
               return 0;
             }) != 0) {
    return -1;
  }
  // The command has been executed by now. A -1 from here means that the answer could not be
  // stored, not that nothing happened on the device, so repeating the call runs the command again.
  if (info.out_type != Tango::DEV_VOID && codec->decode_argout(desc, argout, index, result) != 0) {
    return -1;
  }
  return 0;
}

int Velmor::read_attribute(const std::string& dev, const std::string& attr,
                           const std::string& argout) {
  static const char* const kOrigin = "Velmor::read_attribute";
  DevDescriptor* desc = find_device(
      dev, [&] { return "failed to read attribute " + attr + " on " + dev; }, kOrigin);
  if (!desc) return -1;
  const int index = attribute_of(*desc, dev, attr, false, kOrigin);
  if (index < 0) return -1;
  // The answer is made in place, not moved into a container made before.
  std::unique_ptr<Tango::DeviceAttribute> value;
  if (tango_call(*desc, dev, "read_attribute", [&](Proxy& p) {
        value.reset(new Tango::DeviceAttribute(p.read_attribute(attr)));
        return 0;
      }) != 0) {
    return -1;
  }
  // The index found in the cached list goes with the value, so the codec can look up the
  // attribute's description. A failure gets this method's context added to the codec's records.
  if (DataCodec::instance()->decode_attr(desc, argout, index, *value, true, false) != 0) {
    return utils()->push_failure("could not read attribute " + attr + " on " + dev,
                                 "failed to extract value from device answer", kOrigin);
  }
  return 0;
}

// The lookup, the check of the attribute and the encoding are done by encoded_write, which fills
// `value`. A null result ends the call before any request is made.
int Velmor::write_attribute(const std::string& dev, const std::string& attr,
                            const std::string& argin) {
  Tango::DeviceAttribute value;
  int index = -1;
  DevDescriptor* desc =
      encoded_write(dev, attr, argin, "Velmor::write_attribute", value, &index);
  if (!desc) return -1;
  return tango_call(*desc, dev, "write_attribute", [&](Proxy& p) {
    p.write_attribute(value);
    return 0;
  });
}

// All the attributes are fetched in one request and then decoded one after the other. An unknown
// name anywhere in the list stops the call before that request.
int Velmor::read_attributes(const std::string& dev, const std::string& list) {
  static const char* const kOrigin = "Velmor::read_attributes";
  if (list.empty()) {
    return utils()->fail("invalid argument specified", "empty string passed as function argument",
                         kOrigin);
  }
  DevDescriptor* desc = find_device(dev, "failed to read attributes on " + dev, kOrigin);
  if (!desc) return -1;
  AttributeList entries;
  if (ListResolver(*desc, dev, false, kOrigin).resolve(list, entries) != 0) return -1;

  std::unique_ptr<std::vector<Tango::DeviceAttribute>> values;
  if (tango_call(*desc, dev, "read_attributes", [&](Proxy& p) {
        // The returned vector belongs to the caller, so the owning pointer takes it over and frees
        // it on the early returns as well.
        values.reset(p.read_attributes(entries.names));
        return 0;
      }) != 0) {
    return -1;
  }
  // Answers are matched to entries by position. Taking the smaller count keeps both indexes in
  // range: 3 names with 2 answers decode 2, and a null answer decodes none and still returns 0.
  const std::size_t n = values ? std::min(values->size(), entries.names.size()) : 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (DataCodec::instance()->decode_attr(desc, entries.specs[j], entries.indexes[j], (*values)[j],
                                           true, false) != 0) {
      // The first failure ends the loop. Objects filled for the entries before it keep their new
      // values, so a failed call can leave part of the list updated.
      return utils()->push_failure("could not read attributes on " + dev,
                                   "failed to extract values from device answer", kOrigin);
    }
  }
  return 0;
}

// Mirrors read_attributes, but the resolver is told that it is for writing, so a name that cannot
// be written is refused while the list is being resolved.
int Velmor::write_attributes(const std::string& dev, const std::string& list) {
  static const char* const kOrigin = "Velmor::write_attributes";
  if (list.empty()) {
    return utils()->fail("invalid argument specified", "empty string passed as function argument",
                         kOrigin);
  }
  DevDescriptor* desc = find_device(dev, "XOP internal error", kOrigin,
                                    "could not obtain a valid reference for device " + dev);
  if (!desc) return -1;
  AttributeList entries;
  if (ListResolver(*desc, dev, true, kOrigin).resolve(list, entries) != 0) return -1;

  // The whole list is encoded before the one request.
  std::vector<Tango::DeviceAttribute> values(entries.names.size());
  // Each value is encoded into its own slot of the presized vector. If one spec cannot be
  // converted, the method returns with that attribute's name in the message, and no attribute of
  // the list has been sent.
  for (std::size_t j = 0; j < values.size(); ++j) {
    if (DataCodec::instance()->encode_attr(desc, entries.specs[j], entries.indexes[j], values[j]) !=
        0) {
      return utils()->push_failure("could not write attribute " + entries.names[j] + " on " + dev,
                                   "failed to extract data from argin", kOrigin);
    }
  }
  // The list goes out as one request with one result, so a failure is reported for the call as a
  // whole.
  return tango_call(*desc, dev, "write_attributes", [&](Proxy& p) {
    p.write_attributes(values);
    return 0;
  });
}
