#pragma once

#include "access/change_guard.h"
#include "access/pairing.h"
#include "http/backup_api.h"
#include "figures/board_reads.h"
#include "http/devices_api.h"
#include "http/figures_api.h"
#include "http/http_message.h"
#include "printer/tap_status.h"
#include "settings/board_settings_store.h"
#include "store/queue_store.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace queue_service {

// Requests are a few dozen bytes; anything much larger is not one of ours.
inline constexpr std::size_t kMaxBodyBytes = 4096;
// Served by the event stream, not by QueueApi.
inline constexpr std::string_view kQueueEventsPath = "/api/v1/queue/events";

// The queue as GET /api/v1/queue serves it: {"wait": [...], "done": [...], "version": N},
// with "estimate": {"low": S, "high": S} in seconds while there is one.
std::string queue_document(const QueueSnapshot& queue);
// `document` with the member `name` whose value is the JSON text `value`; as it was for an
// empty value. Readers that know nothing of a member pass over it.
void add_member(std::string& document, std::string_view name, const std::string& value);

// The queue, its changes, the printer tap's state and the staff page. Every failure is a
// one-line JSON error.
class QueueApi {
 public:
  // All must outlive the QueueApi. The board's reads of the queue go to `board_reads`.
  QueueApi(QueueStore& store, const ChangeGuard& guard, BoardReads& board_reads,
           const FiguresApi& figures, const TapStatus& tap, BoardSettingsStore& settings,
           const DevicesApi& devices, const Pairing& pairing, const BackupApi& backup);

  // Answers a whole request whose target was decoded to `path`; may wait for the database.
  // `from_this_machine`: it came from 127.0.0.1 or ::1, where the board runs; `peer` is the
  // address it came from.
  HttpResponse answer(const HttpRequest& request, const std::string& path, bool from_this_machine,
                      const std::string& peer) const;

 private:
  HttpResponse route(const HttpRequest& request, const std::string& path, bool from_this_machine,
                     const std::string& peer) const;

  QueueStore& store_;
  const ChangeGuard& guard_;
  BoardReads& board_reads_;
  const FiguresApi& figures_;
  const TapStatus& tap_;
  BoardSettingsStore& settings_;
  const DevicesApi& devices_;
  const Pairing& pairing_;
  const BackupApi& backup_;
};

}  // namespace queue_service
