#pragma once

#include "access/change_guard.h"
#include "figures/board_reads.h"
#include "http/http_message.h"
#include "store/queue_store.h"

#include <chrono>
#include <optional>
#include <string>

namespace queue_service {

class HttpServer;
class RefusalLog;

// The owner's side: today's speed of service, the history as CSV, the board's state and the
// Prometheus metrics. Every failure is a one-line JSON error.
class FiguresApi {
 public:
  // All must outlive the FiguresApi.
  FiguresApi(QueueStore& store, const BoardReads& board_reads, const ChangeGuard& guard,
             const HttpServer& server, const RefusalLog& refusals,
             std::chrono::milliseconds preparation_target);

  // None when the request is not for one of these routes.
  std::optional<HttpResponse> answer(const HttpRequest& request, const std::string& path,
                                     bool from_this_machine) const;

 private:
  HttpResponse figures() const;
  HttpResponse history_csv(const HttpRequest& request) const;
  HttpResponse board_state() const;
  HttpResponse metrics() const;

  QueueStore& store_;
  const BoardReads& board_reads_;
  const ChangeGuard& guard_;
  const HttpServer& server_;
  const RefusalLog& refusals_;
  std::chrono::milliseconds preparation_target_;
};

}  // namespace queue_service
