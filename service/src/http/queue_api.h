#pragma once

#include "access/pairing.h"
#include "figures/board_reads.h"
#include "http/http_message.h"
#include "http/route_table.h"
#include "printer/tap_status.h"
#include "store/queue_store.h"

#include <string>
#include <string_view>

namespace queue_service {

// The queue as GET /api/v1/queue serves it: {"wait": [...], "done": [...], "version": N},
// with "estimate": {"low": S, "high": S} in seconds while there is one.
std::string queue_document(const QueueSnapshot& queue);
// `document` with the member `name` whose value is the JSON text `value`; as it was for an
// empty value. Readers that know nothing of a member pass over it.
void add_member(std::string& document, std::string_view name, const std::string& value);

// The staff page, whole.
HttpResponse staff_page();

// The queue, its changes and the printer tap's state. Every failure is a one-line JSON error.
class QueueApi {
 public:
  // All must outlive the QueueApi. The board's reads of the queue go to `board_reads`.
  QueueApi(QueueStore& store, BoardReads& board_reads, const TapStatus& tap, const Pairing& pairing);

  HttpResponse queue(const Call& call) const;
  // The number comes in the body for an addition, in the path for the others.
  HttpResponse add(const Call& call) const;
  HttpResponse mark_ready(const Call& call) const;
  HttpResponse remove(const Call& call) const;
  HttpResponse undo(const Call& call) const;
  HttpResponse printer() const;

 private:
  QueueStore& store_;
  BoardReads& board_reads_;
  const TapStatus& tap_;
  const Pairing& pairing_;
};

}  // namespace queue_service
