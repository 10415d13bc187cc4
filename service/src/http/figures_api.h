#pragma once

#include "figures/board_reads.h"
#include "http/http_message.h"
#include "http/route_table.h"
#include "store/queue_store.h"

#include <chrono>

namespace queue_service {

class EventHub;
class HttpServer;
class RefusalLog;

// The owner's side: today's speed of service, the history as CSV, the board's state and the
// Prometheus metrics. Every failure is a one-line JSON error.
class FiguresApi {
 public:
  // All must outlive the FiguresApi.
  FiguresApi(QueueStore& store, const BoardReads& board_reads, EventHub& hub,
             const HttpServer& server, const RefusalLog& refusals,
             std::chrono::milliseconds preparation_target);

  HttpResponse figures() const;
  // From the query's from=YYYY-MM-DD&to=YYYY-MM-DD, both days whole.
  HttpResponse history_csv(const Call& call) const;
  // Whether the board reads the queue, and whether one that follows the settings listens.
  HttpResponse board_state() const;
  HttpResponse metrics() const;

 private:
  QueueStore& store_;
  const BoardReads& board_reads_;
  EventHub& hub_;
  const HttpServer& server_;
  const RefusalLog& refusals_;
  std::chrono::milliseconds preparation_target_;
};

}  // namespace queue_service
