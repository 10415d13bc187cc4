#pragma once

#include "access/attempt_limit.h"
#include "access/device_registry.h"
#include "access/pairing.h"
#include "http/http_message.h"
#include "http/route_table.h"

#include <mutex>

namespace queue_service {

// Paired devices and pairing: POST /api/v1/devices takes a pairing code and gives the device
// its token; GET lists the devices, DELETE /api/v1/devices/ID shuts one out; POST
// /api/v1/pairing opens pairing for 2 minutes.
class DevicesApi {
 public:
  // All must outlive the api.
  DevicesApi(DeviceRegistry& devices, Pairing& pairing);

  HttpResponse pair_device(const Call& call) const;
  HttpResponse list(const Call& call) const;
  // The device named by the call's argument.
  HttpResponse remove(const Call& call) const;
  HttpResponse reopen() const;
  // {"way_in": W}: "open" while nothing needs a token, "pairing" where devices on the network
  // pair with a code from the board, "token" where only the token file's token lets one in.
  HttpResponse access() const;
  // {"challenge": "..."}: {"proof": HEX} proves that the token file's token is the one in
  // force, {"proof": null} says there is none. For `queue-service pair`.
  HttpResponse prove_token(const Call& call) const;

 private:
  DeviceRegistry& devices_;
  Pairing& pairing_;
  mutable std::mutex attempts_mutex_;
  mutable AttemptLimit attempts_;
};

}  // namespace queue_service
