/*
 * Works out which address this machine can advertise and, when it has none, whether a link or an
 * address is lacking. this_machine_network gathers the facts from getifaddrs, /sys/class/net and
 * /proc/net/route and passes them to network_view. That function reads nothing from the system
 * itself, so its answer depends on its arguments alone.
 */
#include "access/network_state.h"

#include "http/trimmed.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <charconv>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <utility>

namespace queue_service {
namespace {

constexpr unsigned kRouteUp = 0x1;  // RTF_UP

// Columns count from 0 and are parted by any run of spaces or tabs; a line with too few gives an
// empty text.
std::string_view field(std::string_view line, int index) {
  for (int i = 0;; ++i) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    line.remove_prefix(start);
    const auto end = line.find_first_of(" \t");
    if (i == index) return line.substr(0, end);
    if (end == std::string_view::npos) return {};
    line.remove_prefix(end);
  }
}

// The whole text must be hexadecimal: an empty text or one with anything left over, such as "1x",
// gives `otherwise`.
unsigned long hex_number(std::string_view text, unsigned long otherwise) {
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc{} && end == text.data() + text.size() ? value : otherwise;
}

// The interface of the default route with the lowest metric; empty without one.
std::string default_route_interface(std::string_view route) {
  std::string best;
  unsigned long best_metric = std::numeric_limits<unsigned long>::max();
  bool header = true;
  while (!route.empty()) {
    const auto end = route.find('\n');
    const std::string_view line = route.substr(0, end);
    route = end == std::string_view::npos ? std::string_view{} : route.substr(end + 1);
    if (std::exchange(header, false)) continue;  // Iface Destination Gateway Flags ...
    if (field(line, 1) != "00000000" || field(line, 7) != "00000000") continue;
    if ((hex_number(field(line, 3), 0) & kRouteUp) == 0) continue;
    unsigned long metric = 0;
    const std::string_view metric_text = field(line, 6);
    // The metric is decimal, unlike the flags; text that is no number leaves it at 0.
    std::from_chars(metric_text.data(), metric_text.data() + metric_text.size(), metric);
    // With eth0 at metric 100 and wlan0 at 600, eth0 wins; of equal metrics, the line that comes
    // first does.
    if (metric < best_metric) {
      best_metric = metric;
      best = std::string(field(line, 0));
    }
  }
  return best;
}

bool has_link(const InterfaceFacts& facts) {
  // Either sign is enough, as operstate can read "unknown" on an interface that works.
  return trimmed(facts.carrier, " \t\n") == "1" || trimmed(facts.operstate, " \t\n") == "up";
}

std::string first_line_of(const std::string& path) {
  // A file that cannot be opened or read gives an empty line, which has_link does not take for a
  // link. The kernel refuses to read carrier while an interface is down.
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

}  // namespace

const char* network_state_name(NetworkState state) {
  switch (state) {
    case NetworkState::ready: return "ready";
    case NetworkState::no_address: return "no-address";
    case NetworkState::no_cable: break;
  }
  return "no-cable";
}

NetworkView network_view(std::string_view proc_net_route, const std::vector<InterfaceFacts>& interfaces,
                         const std::optional<std::string>& advertise) {
  if (advertise) return {NetworkState::ready, *advertise};
  const std::string routed = default_route_interface(proc_net_route);
  for (const auto& facts : interfaces) {
    if (facts.name == routed && !facts.loopback && !facts.ipv4.empty())
      return {NetworkState::ready, facts.ipv4.front()};
  }
  // Reached when the default route's interface gave no address. An interface with a link but no
  // IPv4 address does not end the search, as a later one may have both; it only turns the final
  // answer from no_cable into no_address.
  bool link = false;
  for (const auto& facts : interfaces) {
    if (facts.loopback || !has_link(facts)) continue;
    if (!facts.ipv4.empty()) return {NetworkState::ready, facts.ipv4.front()};
    link = true;
  }
  return {link ? NetworkState::no_address : NetworkState::no_cable, {}};
}

NetworkView this_machine_network(const std::optional<std::string>& advertise) {
  if (advertise) return network_view({}, {}, advertise);
  std::map<std::string, InterfaceFacts> interfaces;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
      // getifaddrs lists an interface once for each of its addresses, so entries of one name are
      // merged here. The map also sorts by name: with no default route, and a link and an address
      // on both, eth0 is taken before wlan0.
      InterfaceFacts& facts = interfaces[entry->ifa_name];
      facts.name = entry->ifa_name;
      facts.loopback = facts.loopback || (entry->ifa_flags & IFF_LOOPBACK) != 0;
      // An entry may come without an address; its interface is kept all the same, so that its link
      // still counts.
      if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) facts.ipv4.emplace_back(text);
      }
    }
    ::freeifaddrs(list);
  }
  std::vector<InterfaceFacts> facts;
  for (auto& [name, interface] : interfaces) {
    interface.operstate = first_line_of("/sys/class/net/" + name + "/operstate");
    interface.carrier = first_line_of("/sys/class/net/" + name + "/carrier");
    facts.push_back(std::move(interface));
  }
  std::ifstream route("/proc/net/route");
  std::ostringstream text;
  text << route.rdbuf();
  return network_view(text.str(), facts, advertise);
}

}  // namespace queue_service
