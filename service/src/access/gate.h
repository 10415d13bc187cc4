#pragma once

#include "access/device_registry.h"
#include "access/host_rule.h"
#include "http/listen_address.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace queue_service {

// Who may call a route.
enum class Caller {
  anyone,
  this_machine,  // only from 127.0.0.1 or ::1, where the board runs
  reader,        // free from this machine; from elsewhere with a token while one is needed
  device,        // with a token while one is needed, from wherever it comes
};

// What the gate reads of a request.
struct GateHeaders {
  bool changes = false;  // any method but GET and HEAD
  std::string_view body_type = "application/json";  // what a change's body must be
  std::optional<std::string_view> host;
  std::optional<std::string_view> content_type;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> authorization;
};

struct Rejection {
  int status;
  std::string message;
};

struct Admission {
  std::optional<std::string> device;  // the paired device whose token came with the request
};

// Judges every request once, before its handler runs. The Host must name this machine, so
// that a rebound DNS name reaches nothing. A change must carry its route's type (JSON, or a
// file's octet stream), which a plain form cannot send and which makes browsers ask first
// before a cross-site fetch; Origin catches the rest.
// The token guards what the caller needs it for once the service is reachable from other
// machines.
class Gate {
 public:
  // `bound` carries the actual port. When `devices` needs a token, a route for devices needs
  // the token file's at the time, or a paired device's. `devices` must outlive the gate.
  Gate(const ListenAddress& bound, HostRule hosts, DeviceRegistry& devices);

  std::variant<Admission, Rejection> judge(const GateHeaders& request, Caller caller,
                                           bool from_this_machine) const;

 private:
  bool is_own_origin(std::string_view origin, std::optional<std::string_view> host) const;
  std::optional<std::string> device_of(std::optional<std::string_view> authorization) const;

  HostRule hosts_;
  std::vector<std::string> own_origins_;
  // On 0.0.0.0 or :: the staff page's origin is whatever address the tablet used.
  bool origin_is_request_host_;
  DeviceRegistry& devices_;
};

}  // namespace queue_service
