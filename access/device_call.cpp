#include "access/device_call.h"

#include "codec/data_codec.h"
#include "device/dev_repository.h"

namespace velmor_access {

DevDescriptor* find_device(const std::string& dev, const std::string& reason,
                           const std::string& origin, const std::string& desc) {
  DevDescriptor* found = DevRepository::instance()->device_desc(dev, true);
  if (!found) XDK_Utils::instance()->push_error(reason, desc, origin);
  return found;
}

int command_of(DevDescriptor& desc, const std::string& dev, const std::string& name,
               const char* origin) {
  const int index = desc.command_index(name);
  if (index < 0) {
    return XDK_Utils::instance()->fail("API_CommandNotFound",
                                       name + " is not a valid " + dev + " command", origin);
  }
  return index;
}

int attribute_of(DevDescriptor& desc, const std::string& dev, const std::string& name, bool writing,
                 const char* origin) {
  XDK_Utils* utils = XDK_Utils::instance();
  const int index = desc.attribute_index(name);
  if (index < 0) {
    return utils->fail("API_AttrNotFound", name + " is not a valid " + dev + " attribute", origin);
  }
  if (writing && !desc.is_attribute_writable(index)) {
    return utils->fail("API_AttrNotWritable",
                       "attribute " + name + " of " + dev + " is not writable", origin);
  }
  return index;
}

DevDescriptor* encoded_write(const std::string& dev, const std::string& attr,
                             const std::string& src, const char* origin,
                             Tango::DeviceAttribute& value, int* index) {
  DevDescriptor* desc = find_device(
      dev, [&] { return "failed to write attribute " + attr + " on " + dev; }, origin);
  if (!desc) return nullptr;
  *index = attribute_of(*desc, dev, attr, true, origin);
  if (*index < 0) return nullptr;
  if (DataCodec::instance()->encode_attr(desc, src, *index, value) != 0) {
    XDK_Utils::instance()->push_failure("could not write attribute " + attr + " on device " + dev,
                                        "failed to extract data from argin", origin);
    return nullptr;
  }
  return desc;
}

}  // namespace velmor_access
