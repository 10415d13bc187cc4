#pragma once

#include "http/http_message.h"
#include "http/route_table.h"
#include "system/update_engine.h"

#include <cstddef>
#include <cstdint>

namespace queue_service {

// A whole system for the other slot, with room to grow.
inline constexpr std::size_t kMaxUpdateBytes = std::size_t{2} * 1024 * 1024 * 1024;

// GET /api/v1/system answers the running version and slot and the update's state; POST
// /api/v1/system/update takes an update file, into a file of its own as it comes, and has it
// checked, then installed in the background; POST /api/v1/system/restart restarts the box.
class SystemApi : public FileIntake {
 public:
  // `engine` must outlive the api.
  explicit SystemApi(UpdateEngine& engine) : engine_(engine) {}

  HttpResponse status() const;
  HttpResponse update(const Call& call) const;
  HttpResponse restart() const;

  std::variant<std::filesystem::path, HttpResponse> open_intake(
      std::uint64_t length) const override;
  void drop_intake() const override { engine_.drop_upload(); }

 private:
  UpdateEngine& engine_;
};

}  // namespace queue_service
