#include "device/dev_repository.h"

#include <memory>
#include <new>

#include "tovu4tango/tango_call.h"
#include "tovu4tango/thread_safe_device_proxy.h"
#include "xop/xdk_utils.h"

DevRepository* DevRepository::instance_ = nullptr;

namespace {

constexpr const char* kOrigin = "DevRepository::device_desc";

// Runs one TANGO step of opening a device; true when it succeeded. A
// Tango::DevFailed keeps its records under the step's own (reason, desc);
// anything else becomes "unknown error" with unknown_desc.
template <typename Step>
bool open_step(Step step, const char* reason, const std::string& desc,
               const char* unknown_desc = "unknown exception caught") {
  XDK_Utils* utils = XDK_Utils::instance();
  return tovu4tango::guard_tango_call(
      step,
      [&](const Tango::DevFailed& e) {
        utils->set_error(e);
        utils->push_error(reason, desc, kOrigin);
        return false;
      },
      [&] {
        utils->set_error("unknown error", unknown_desc, kOrigin);
        return false;
      });
}

}  // namespace

int DevRepository::init() {
  if (instance_) return 0;
  instance_ = new (std::nothrow) DevRepository();
  return instance_ ? 0 : -1;
}

void DevRepository::cleanup() {
  delete instance_;
  instance_ = nullptr;
}

DevRepository::DevRepository() = default;

DevRepository::~DevRepository() {
  remove_device("*");
  if (instance_ == this) instance_ = nullptr;
}

DevDescriptor* DevRepository::device_desc(const std::string& name, bool create) {
  tovu::MutexLock lock(lock_);
  DeviceMap::const_iterator it = devices_.find(name);
  if (it != devices_.end()) return it->second;
  if (!create) return nullptr;
  return open_device(name);
}

DevDescriptor* DevRepository::open_device(const std::string& name) {
  XDK_Utils* utils = XDK_Utils::instance();
  std::unique_ptr<DevDescriptor> desc(new (std::nothrow) DevDescriptor(name));
  if (!desc) {
    utils->set_error("API_MemoryAllocation", "DevDescriptor allocation failed", kOrigin);
    return nullptr;
  }

  // The proxy. Until the descriptor is registered no other thread can reach
  // it, so the calls below go to the underlying Tango::DeviceProxy directly.
  const bool proxy_made = open_step(
      [&] {
        tovu4tango::ThreadSafeDeviceProxy* proxy =
            new (std::nothrow) tovu4tango::ThreadSafeDeviceProxy(name);
        if (!proxy) {
          utils->set_error("API_MemoryAllocation", "Tango::DeviceProxy allocation failed", kOrigin);
          return false;
        }
        desc->set_proxy(proxy);
        proxy->device_proxy().set_transparency_reconnection(true);
        return true;
      },
      "TangoDevProxy instanciation failed", "failed to create proxy for device " + name);
  if (!proxy_made) return nullptr;
  Tango::DeviceProxy& device = desc->proxy()->device_proxy();

  const auto query_commands = [&] {
    desc->set_command_list(device.command_list_query());
    desc->set_info(device.info());
    return true;
  };
  if (!open_step(query_commands, "command_list_query failed",
                 "failed to get device commands list (Tango::DevFailed exception caught)")) {
    return nullptr;
  }
  const auto query_attributes = [&] {
    desc->update_attr_list_i();
    return true;
  };
  if (!open_step(query_attributes, "attribute_list_query failed",
                 "failed to get device attributes list (Tango::DevFailed exception caught)",
                 "failed to get device attributes list (unknown exception caught)")) {
    return nullptr;
  }

  // The alias never fails an open. A device addressed without a database
  // (#dbase=no) has no database to ask.
  std::string alias = "--";
  try {
    Tango::Database* db = device.get_device_db();
    if (db) db->get_alias(name, alias);
  } catch (...) {
    alias = "--";
  }
  desc->set_alias(alias.empty() ? "--" : alias);

  if (make_mirror(*desc) != 0) return nullptr;

  const std::pair<DeviceMap::iterator, bool> inserted = devices_.insert({name, desc.get()});
  if (!inserted.second) {
    utils->set_error("XOP internal error", "DeviceMap::insert failed", kOrigin);
    return nullptr;
  }
  return desc.release();
}

int DevRepository::make_mirror(DevDescriptor& desc) {
  XDK_Utils* utils = XDK_Utils::instance();
  const std::string& name = desc.name();
  // An empty path means the name gives no folder of its own below
  // root:tango:devices; nothing is created then.
  const std::string path = desc.datafolder_path();
  DataFolderHandle folder = path.empty() ? nullptr : utils->create_datafolder(path);
  if (!folder) {
    utils->set_error("XOP internal error", "could not create data folder for device " + name,
                     kOrigin);
    return -1;
  }
  desc.set_datafolder(folder);

  DataFolderHandle info = utils->create_datafolder(path + ":info");
  if (!info) {
    utils->set_error("XOP internal error",
                     "could not create <info> datafolder for device " + name, kOrigin);
    return -1;
  }
  const Tango::DeviceInfo& i = desc.info();
  if (utils->set_str_global(info, "alias", desc.alias()) != 0 ||
      utils->set_str_global(info, "class", i.dev_class) != 0 ||
      utils->set_str_global(info, "server", i.server_id) != 0 ||
      utils->set_str_global(info, "host", i.server_host) != 0 ||
      utils->set_int_global(info, "version", i.server_version) != 0 ||
      utils->set_str_global(info, "doc_url", i.doc_url) != 0) {
    utils->set_error("XOP internal error",
                     "could not create <info> variables for device " + name, kOrigin);
    return -1;
  }

  // The descriptor's own, more precise record is replaced by the open's.
  if (desc.update_commands_datafolder("clist") == -1) {
    utils->set_error("XOP internal error",
                     "could not create <commands> datafolder for device " + name, kOrigin);
    return -1;
  }
  if (desc.update_attributes_datafolder("alist") == -1) {
    utils->set_error("XOP internal error",
                     "could not create <attributes> datafolder for device " + name, kOrigin);
    return -1;
  }
  return 0;
}

int DevRepository::remove_device(const std::string& name) {
  tovu::MutexLock lock(lock_);
  if (name == "*") {
    for (DeviceMap::value_type& entry : devices_) delete entry.second;
    devices_.clear();
    return 0;
  }
  DeviceMap::iterator it = devices_.find(name);
  if (it != devices_.end()) {
    delete it->second;
    devices_.erase(it);
  }
  return 0;
}
