/*
 * Decides from the text of a Host header alone, without a DNS lookup, whether it names this
 * machine. The port is split off and the rest lower-cased; loopback names are tried first, and IP
 * literals and own names only when the service is not limited to loopback. own_host_names collects
 * names that can be given to the constructor, which lower-cases them so that a plain comparison is
 * enough.
 */
#include "access/host_rule.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace queue_service {
namespace {

bool is_port(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Splits off ":PORT"; an IPv6 literal keeps its brackets.
std::string_view without_port(std::string_view host) {
  const auto colon = host.rfind(':');
  if (colon == std::string_view::npos) return host;
  // In "[::1]" the last colon lies before the bracket, so there is no port; in "[::1]:8080" it
  // lies after it, and the port is split off below.
  if (host.front() == '[' && host.find(']') > colon) return host;  // a colon inside [...]
  // A bad port, as in "shop:" or "shop:abc", gives an empty name, which allows refuses.
  return is_port(host.substr(colon + 1)) ? host.substr(0, colon) : std::string_view{};
}

std::string lowercase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

bool is_ipv4(const std::string& name) {
  in_addr address{};
  return inet_pton(AF_INET, name.c_str(), &address) == 1;
}

bool is_bracketed_ipv6(const std::string& name) {
  if (name.size() < 3 || name.front() != '[' || name.back() != ']') return false;
  in6_addr address{};
  return inet_pton(AF_INET6, name.substr(1, name.size() - 2).c_str(), &address) == 1;
}

bool is_loopback_name(const std::string& name) {
  // The address check keeps a DNS name such as "127.example.org" from passing as loopback by its
  // prefix.
  return name == "localhost" || name == "[::1]" || (name.starts_with("127.") && is_ipv4(name));
}

}  // namespace

HostRule::HostRule(bool loopback_only, const std::vector<std::string>& own_names)
    : loopback_only_(loopback_only) {
  for (const std::string& name : own_names) {
    if (!name.empty()) own_names_.push_back(lowercase(name));
  }
  refusal_ = loopback_only ? "this service answers only to localhost, 127.x.x.x or [::1]"
                           : "this service answers only to an IP address, localhost or this "
                             "machine's own names";
}

bool HostRule::allows(std::string_view host) const {
  if (host.empty()) return false;
  const std::string name = lowercase(without_port(host));
  if (name.empty()) return false;
  if (is_loopback_name(name)) return true;
  if (loopback_only_) return false;
  return is_ipv4(name) || is_bracketed_ipv6(name) ||
         std::find(own_names_.begin(), own_names_.end(), name) != own_names_.end();
}

std::vector<std::string> own_host_names(const std::optional<std::string>& advertise) {
  std::vector<std::string> names;
  char host_name[256] = {};
  // One byte less than the buffer is offered, so the last zero stays and even a cut name is
  // terminated.
  if (::gethostname(host_name, sizeof host_name - 1) == 0 && host_name[0]) {
    names.emplace_back(host_name);
    // "counter" also gives "counter.local", while "counter.lan" is kept as it is.
    if (names.back().find('.') == std::string::npos) names.push_back(names.back() + ".local");
  }
  if (advertise) names.push_back(*advertise);
  return names;
}

}  // namespace queue_service
