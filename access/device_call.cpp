#include "access/device_call.h"

#include "device/dev_repository.h"

namespace velmor_access {

DevDescriptor* find_device(const std::string& dev, const std::string& reason,
                           const std::string& origin, const std::string& desc) {
  DevDescriptor* found = DevRepository::instance()->device_desc(dev, true);
  if (!found) XDK_Utils::instance()->push_error(reason, desc, origin);
  return found;
}

}  // namespace velmor_access
