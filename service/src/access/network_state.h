#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace queue_service {

enum class NetworkState { ready, no_address, no_cable };

// "ready", "no-address" or "no-cable", as the setup card's member names them.
const char* network_state_name(NetworkState state);

// What this machine knows of one network interface.
struct InterfaceFacts {
  std::string name;
  bool loopback = false;
  std::string operstate;  // /sys/class/net/NAME/operstate
  std::string carrier;    // /sys/class/net/NAME/carrier; empty where it cannot be read
  std::vector<std::string> ipv4;
};

struct NetworkView {
  NetworkState state = NetworkState::no_cable;
  std::string address;  // to advertise; empty unless ready
  bool operator==(const NetworkView&) const = default;
};

// The address that the staff page's URL names: `advertise` when set, else the IPv4 address of
// the interface that holds the default route in `proc_net_route` (/proc/net/route), else that
// of any other interface with a link. Without one: "no-address" when some interface but
// loopback has a link, "no-cable" when none has.
NetworkView network_view(std::string_view proc_net_route, const std::vector<InterfaceFacts>& interfaces,
                         const std::optional<std::string>& advertise);

// The same, read from this machine now.
NetworkView this_machine_network(const std::optional<std::string>& advertise);

}  // namespace queue_service
