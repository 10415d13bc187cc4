#pragma once

#include "access/attempt_limit.h"
#include "access/change_guard.h"
#include "access/device_registry.h"
#include "access/pairing.h"
#include "http/http_message.h"

#include <mutex>
#include <optional>
#include <string>

namespace queue_service {

// Paired devices and pairing: POST /api/v1/devices takes a pairing code and gives the device
// its token; GET lists the devices, DELETE /api/v1/devices/ID shuts one out; POST
// /api/v1/pairing opens pairing for 2 minutes.
class DevicesApi {
 public:
  // All must outlive the api.
  DevicesApi(DeviceRegistry& devices, Pairing& pairing, const ChangeGuard& guard);

  // None when `path` is not one of these. `peer` is the address the request came from.
  std::optional<HttpResponse> answer(const HttpRequest& request, const std::string& path,
                                     const ChangeRequestHeaders& headers,
                                     const std::string& peer) const;
  // POST /api/v1/token-proof {"challenge": "..."}: {"proof": HEX} proves that the token file's
  // token is the one in force, {"proof": null} says there is none. For `queue-service pair`.
  HttpResponse prove_token(const HttpRequest& request) const;

 private:
  HttpResponse pair_device(const HttpRequest& request, const ChangeRequestHeaders& headers,
                           const std::string& peer) const;
  HttpResponse list(const ChangeRequestHeaders& headers) const;
  HttpResponse remove(const std::string& id, const ChangeRequestHeaders& headers) const;
  HttpResponse reopen(const ChangeRequestHeaders& headers) const;

  DeviceRegistry& devices_;
  Pairing& pairing_;
  const ChangeGuard& guard_;
  mutable std::mutex attempts_mutex_;
  mutable AttemptLimit attempts_;
};

}  // namespace queue_service
