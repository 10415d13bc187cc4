/*
 * Builds four answers: a week's speed of service and the board's state as JSON, past orders as
 * CSV, and the metrics as text. Each call reads its sources afresh and keeps nothing for the next
 * one. The weekly figures come from one pass over the history that sorts orders into local days;
 * the CSV appends a line per order in the same kind of pass.
 */
#include "http/figures_api.h"

#include "figures/history_csv.h"
#include "figures/local_days.h"
#include "figures/metrics_text.h"
#include "figures/range_coverage.h"
#include "events/event_hub.h"
#include "figures/speed_figures.h"
#include "http/http_server.h"
#include "http/refusal_log.h"
#include "http/request_path.h"

#include <nlohmann/json.hpp>

#include <array>

namespace queue_service {
namespace {

using nlohmann::json;

constexpr int kDaysShown = 7;

// Wall-clock time, not a steady clock, because it is set against stored order times and calendar
// days.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Sets no Content-Length: the server's send() calls prepare_payload() and puts in the request's
// HTTP version before writing.
HttpResponse reply(std::string_view content_type, std::string body) {
  HttpResponse response{http::status::ok, 11};
  response.set(http::field::content_type, content_type);
  response.set(http::field::cache_control, "no-store");
  response.body() = std::move(body);
  return response;
}

// Null tells a reader that there is no figure, which a 0 would hide.
json optional_number(const std::optional<double>& value) {
  return value ? json(*value) : json(nullptr);
}

json figures_json(const SpeedFigures& figures) {
  return {{"orders", figures.orders},
          {"median_preparation_s", optional_number(figures.median_preparation_s)},
          {"p90_preparation_s", optional_number(figures.p90_preparation_s)},
          {"median_pickup_s", optional_number(figures.median_pickup_s)},
          {"share_over_target", optional_number(figures.share_over_target)}};
}

const char* refusal_kind_name(RefusalLog::Kind kind) {
  switch (kind) {
    case RefusalLog::Kind::connection_refused: return "connection_refused";
    case RefusalLog::Kind::idle_connection_closed: return "idle_connection_closed";
    case RefusalLog::Kind::error_answer: return "error_answer";
    case RefusalLog::Kind::request_cut_off: return "request_cut_off";
    case RefusalLog::Kind::subscriber_dropped: return "subscriber_dropped";
  }
  // Reached for a value outside the cases; without a default label, compilers can warn when a new
  // kind is left out above.
  return "other";
}

}  // namespace

FiguresApi::FiguresApi(QueueStore& store, const BoardReads& board_reads, EventHub& hub,
                       const HttpServer& server, const RefusalLog& refusals,
                       std::chrono::milliseconds preparation_target)
    : store_(store),
      board_reads_(board_reads),
      hub_(hub),
      server_(server),
      refusals_(refusals),
      preparation_target_(preparation_target) {}

HttpResponse FiguresApi::figures() const {
  const std::int64_t now = now_ms();
  // Day d (0: the oldest shown, kDaysShown - 1: today) runs from starts[d] to starts[d + 1].
  std::vector<std::int64_t> starts;
  starts.reserve(kDaysShown + 1);
  // One entry more than the days shown, so that today has an end too: d = 0 asks for the day 6
  // before today, d = 6 for today and d = 7 for tomorrow.
  for (int d = 0; d <= kDaysShown; ++d) starts.push_back(local_day_start_ms(now, d - kDaysShown + 1));
  std::vector<SpeedTally> days(kDaysShown, SpeedTally(preparation_target_.count()));
  std::array<int, 24> today_by_hour{};
  RangeCoverage yesterday;
  std::size_t day = 0;
  // The day index moves forward and never back, so this relies on orders coming by rising
  // added_ms; an earlier one coming late would count for the wrong day. The loop steps over days
  // without orders: if the first order falls on day 3, days 0 to 2 keep empty tallies. With 7
  // days, index 6 is today and index 5 yesterday.
  store_.each_in_history(starts.front(), starts.back(), [&](const HistoryRecord& order) {
    while (day + 1 < days.size() && order.added_ms >= starts[day + 1]) ++day;
    days[day].add(order);
    if (day + 1 == days.size()) ++today_by_hour[local_hour(order.added_ms)];
    if (day + 2 == days.size()) yesterday.add(order);
  });
  // Stays null while the queue has no estimate.
  json range_now = nullptr;
  if (const auto estimate = store_.snapshot().estimate)
    range_now = {{"low_s", estimate->low_s}, {"high_s", estimate->high_s}};
  json last_days = json::array();
  for (std::size_t d = 0; d < days.size(); ++d) {
    json figures = figures_json(days[d].figures());
    figures["date"] = local_date_text(starts[d]);
    last_days.push_back(std::move(figures));
  }
  // Today's figures appear twice, under "today" and as the last entry of "days". The target is cut
  // to whole seconds: 90500 ms gives 90.
  const json answer{{"date", local_date_text(now)},
                    {"target_s", preparation_target_.count() / 1000},
                    {"hours", today_by_hour},
                    {"today", figures_json(days.back().figures())},
                    {"range_now", std::move(range_now)},
                    {"yesterday_in_range", {{"ranged", yesterday.ranged()},
                                            {"share", optional_number(yesterday.share())}}},
                    {"days", std::move(last_days)}};
  return reply("application/json", answer.dump());
}

HttpResponse FiguresApi::history_csv(const Call& call) const {
  const std::string_view from_text = query_value(call.request.target(), "from").value_or("");
  const std::string_view to_text = query_value(call.request.target(), "to").value_or("");
  // -1 marks a text that gave no date; the check below turns down negative times.
  const std::int64_t from_ms = local_midnight_ms(from_text).value_or(-1);
  const std::int64_t to_ms = local_midnight_ms(to_text).value_or(-1);
  if (from_ms < 0 || to_ms < 0)
    return json_error(http::status::bad_request,
                      "history.csv needs from=YYYY-MM-DD&to=YYYY-MM-DD, both real dates");
  if (to_ms < from_ms) return json_error(http::status::bad_request, R"(history.csv: "to" is before "from")");
  std::string csv(kHistoryCsvHeader);
  // The end is the start of the day after "to", so that day is covered whole and equal dates give
  // one full day.
  store_.each_in_history(from_ms, local_day_start_ms(to_ms, 1),
                         [&](const HistoryRecord& order) { append_history_csv_line(csv, order); });
  HttpResponse response = reply("text/csv; charset=utf-8", std::move(csv));
  // The query's own texts go into the file name, which is why this comes after both were read as
  // dates.
  response.set(http::field::content_disposition, "attachment; filename=\"orders-" +
                                                     std::string(from_text) + "-to-" +
                                                     std::string(to_text) + ".csv\"");
  return response;
}

HttpResponse FiguresApi::board_state() const {
  const std::int64_t now = now_ms();
  const BoardState state = board_reads_.state(now);
  json answer{{"up_to_date", state.up_to_date},
              {"read_s_ago", nullptr},
              {"version_given", nullptr},
              {"follows_settings", hub_.settings_followed()}};
  // Whole seconds, cut toward zero: 2900 ms gives 2, and a read stamped a few ms after now gives
  // 0, not -1.
  if (state.last_read_ms) answer["read_s_ago"] = (now - *state.last_read_ms) / 1000;
  if (state.version_given) answer["version_given"] = *state.version_given;
  return reply("application/json", answer.dump());
}

HttpResponse FiguresApi::metrics() const {
  // One snapshot for both counts, so waiting and ready belong to the same moment; the readings
  // below are taken one after another.
  const QueueSnapshot queue = store_.snapshot();
  MetricsReading reading;
  reading.waiting = queue.wait.size();
  reading.ready = queue.done.size();
  reading.preparation = store_.preparation_times().counts();
  reading.board_last_read_ms = board_reads_.state(now_ms()).last_read_ms;
  reading.connections_accepted = server_.connections_accepted();
  reading.connections_open = server_.connections_open();
  for (const RefusalLog::Kind kind : RefusalLog::kAllKinds)
    reading.refusals.emplace_back(refusal_kind_name(kind), refusals_.total(kind));
  reading.database_bytes = store_.database_bytes();
  return reply("text/plain; version=0.0.4; charset=utf-8", metrics_text(reading));
}

}  // namespace queue_service
