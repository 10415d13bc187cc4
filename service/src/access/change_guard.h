#pragma once

#include "access/live_token.h"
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
  // `bound` carries the actual port; with a token file, every change needs the token that the
  // file holds at the time.
  ChangeGuard(const ListenAddress& bound, const std::optional<std::string>& token_file);

  std::optional<Rejection> check(const ChangeRequestHeaders& request) const;
  // For what only the staff may read: the origin and token rules without the content type's.
  std::optional<Rejection> check_access(const ChangeRequestHeaders& request) const;
  // The shop's figures are open to this machine; others need the token when there is one.
  std::optional<Rejection> check_reader(std::optional<std::string_view> authorization,
                                        bool from_this_machine) const;

 private:
  bool is_own_origin(std::string_view origin, std::optional<std::string_view> host) const;
  // True without a token file, or when the request carries the token it holds now.
  bool token_accepted(std::optional<std::string_view> authorization) const;

  std::vector<std::string> own_origins_;
  // On 0.0.0.0 or :: the staff page's origin is whatever address the tablet used.
  bool origin_is_request_host_;
  std::optional<LiveToken> token_;
};

}  // namespace queue_service
