#include "monitor/monitored_object.h"

#include <atomic>

#include "xop/xdk_utils.h"

namespace {

// The process-wide source of client identifiers.
std::atomic<std::int32_t> next_client{0};

}  // namespace

std::int32_t MonitoredObject::take_client_id() { return next_client.fetch_add(1); }

MonitoredObject::MonitoredObject(const std::string& device, const std::string& attribute,
                                 const MonitorContext& context)
    : context_(context), device_(device), attribute_(attribute) {}

MonitoredObject::~MonitoredObject() = default;

std::int32_t MonitoredObject::register_client(std::uint32_t period,
                                              const std::string& destination) {
  for (ClientsMap::value_type& c : clients_) {
    if (c.second.destination == destination) {
      ++c.second.reference_count;
      return c.first;
    }
  }
  const std::int32_t id = take_client_id();
  bool inserted = false;
  try {
    Client client;
    client.period = period;
    client.destination = destination;
    client.last_delivery = context_.now();
    inserted = clients_.emplace(id, std::move(client)).second;
  } catch (...) {
    inserted = false;
  }
  if (!inserted) {
    XDK_Utils::instance()->set_error("XOP internal error", "ClientsMap::insert failed",
                                     "MonitoredObject::register_client");
    return -1;
  }
  if (period < smallest_period_) smallest_period_ = period;
  force_delivery_ = true;
  return id;
}

void MonitoredObject::unregister_client(std::int32_t client) {
  ClientsMap::iterator it = clients_.find(client);
  if (it == clients_.end()) return;
  if (--it->second.reference_count > 0) return;
  const std::uint32_t period = it->second.period;
  clients_.erase(it);
  if (!clients_.empty() && period == smallest_period_) recompute_smallest_period();
}

void MonitoredObject::suspend(std::int32_t client) {
  for (ClientsMap::value_type& c : clients_) {
    if (client == kAllClients || c.first == client) c.second.suspended = true;
  }
}

void MonitoredObject::resume(std::int32_t client) {
  for (ClientsMap::value_type& c : clients_) {
    if (client == kAllClients || c.first == client) c.second.suspended = false;
  }
}

void MonitoredObject::change_period(std::uint32_t period, std::int32_t client) {
  if (client == kAllClients) {
    for (ClientsMap::value_type& c : clients_) c.second.period = period;
    smallest_period_ = period;
    return;
  }
  ClientsMap::iterator it = clients_.find(client);
  if (it == clients_.end()) return;
  it->second.period = period;
  recompute_smallest_period();
}

void MonitoredObject::deliver_due(const std::function<void(const Client&)>& write) {
  if (!has_new_value_) return;
  for (ClientsMap::value_type& c : clients_) {
    Client& client = c.second;
    const std::int64_t now = context_.now();
    const double since_ms = context_.elapsed_ms(client.last_delivery, now);
    if (!force_delivery_ && (client.suspended || since_ms < 0.9 * client.period)) continue;
    force_delivery_ = false;
    write(client);
    has_new_value_ = false;
    client.last_delivery = now;
  }
}

void MonitoredObject::recompute_smallest_period() {
  std::uint32_t smallest = kInitialSmallestPeriod;
  for (const ClientsMap::value_type& c : clients_) {
    if (c.second.period < smallest) smallest = c.second.period;
  }
  smallest_period_ = smallest;
}
