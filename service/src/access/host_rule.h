#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace queue_service {

// Which names a request's Host header may give. A page that reached the service through a
// rebound DNS name sends its own name there, so anything else is refused. On loopback that
// leaves localhost, 127.x.x.x and [::1]; on other addresses also any IP literal and the
// machine's own names (its host name, that name with ".local", the advertised name). Names
// match with or without a port, in any case.
class HostRule {
 public:
  HostRule(bool loopback_only, const std::vector<std::string>& own_names);

  bool allows(std::string_view host) const;
  // The one-line refusal for a Host it does not allow.
  const std::string& refusal() const { return refusal_; }

 private:
  bool loopback_only_;
  std::vector<std::string> own_names_;  // lower case
  std::string refusal_;
};

// This machine's names beside its addresses: its host name, with ".local" for mDNS when it is
// a bare name, and `advertise`, the name the setup card shows.
std::vector<std::string> own_host_names(const std::optional<std::string>& advertise);

}  // namespace queue_service
