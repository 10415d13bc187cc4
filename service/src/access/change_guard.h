#pragma once

#include "access/device_registry.h"
#include "http/listen_address.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace queue_service {

struct ChangeRequestHeaders {
  std::optional<std::string_view> content_type;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> host;
  std::optional<std::string_view> authorization;
};

struct Rejection {
  int status;
  std::string message;
};

// Decides whether a request may change the queue. A JSON content type cannot be sent by a
// plain form and makes browsers ask first before a cross-site fetch; Origin catches the rest;
// the token guards the queue once it is reachable from other machines.
class ChangeGuard {
 public:
  // `bound` carries the actual port. When `devices` needs a token, every change needs the
  // token file's at the time, or a paired device's. `devices` must outlive the guard.
  ChangeGuard(const ListenAddress& bound, DeviceRegistry& devices);

  std::optional<Rejection> check(const ChangeRequestHeaders& request) const;
  // The content type's and origin's rules alone, for what proves itself otherwise (a
  // pairing code).
  std::optional<Rejection> check_sender(const ChangeRequestHeaders& request) const;
  // The device whose token the request carries.
  std::optional<std::string> device_of(std::optional<std::string_view> authorization) const;
  // For what only the staff may read: the origin and token rules without the content type's.
  std::optional<Rejection> check_access(const ChangeRequestHeaders& request) const;
  // The shop's figures are open to this machine; others need the token when there is one.
  std::optional<Rejection> check_reader(std::optional<std::string_view> authorization,
                                        bool from_this_machine) const;

 private:
  bool is_own_origin(std::string_view origin, std::optional<std::string_view> host) const;
  std::optional<Rejection> check_origin(const ChangeRequestHeaders& request) const;
  std::optional<Rejection> check_token(std::optional<std::string_view> authorization) const;
  // True without a token file, or when the request carries its token now or a device's.
  bool token_accepted(std::optional<std::string_view> authorization) const;

  std::vector<std::string> own_origins_;
  // On 0.0.0.0 or :: the staff page's origin is whatever address the tablet used.
  bool origin_is_request_host_;
  DeviceRegistry& devices_;
};

}  // namespace queue_service
