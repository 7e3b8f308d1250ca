#include "access/device_call.h"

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

}  // namespace velmor_access
