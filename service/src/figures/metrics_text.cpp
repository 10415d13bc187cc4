/*
 * Writes a reading out as text, one metric family after another. family() must come first for each
 * metric, as it gives the HELP and TYPE lines, and that metric's sample() calls must follow before
 * the next family starts. All values come from the reading passed in, so the text is as consistent
 * as that reading.
 */
#include "figures/metrics_text.h"

#include <cstdio>

namespace queue_service {
namespace {

void family(std::string& text, std::string_view name, std::string_view type, std::string_view help) {
  text.append("# HELP ").append(name).append(" ").append(help).append("\n");
  text.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// `labels` is written as it stands, braces included, and is empty for a metric without labels.
void sample(std::string& text, std::string_view name, std::string_view labels, double value) {
  char number[32];
  // 17 significant digits let a reader get the very same double back, while a whole number such as
  // 42 still prints as "42". The longest result, with sign and exponent, fits the 32 characters.
  std::snprintf(number, sizeof number, "%.17g", value);
  text.append(name).append(labels).append(" ").append(number).append("\n");
}

}  // namespace

std::string metrics_text(const MetricsReading& reading) {
  std::string text;
  family(text, "queue_orders", "gauge", "Orders in the queue, by state.");
  sample(text, "queue_orders", "{state=\"preparing\"}", static_cast<double>(reading.waiting));
  sample(text, "queue_orders", "{state=\"ready\"}", static_cast<double>(reading.ready));

  family(text, "queue_preparation_seconds", "histogram",
         "Time from adding to ready of the orders made ready since the service started.");
  // at_most is cumulative already, so the buckets go out without summing: an order of 200 s is in
  // the bucket of 300 and in all larger ones.
  for (std::size_t i = 0; i < PreparationHistogram::kBoundsS.size(); ++i)
    sample(text, "queue_preparation_seconds_bucket",
           "{le=\"" + std::to_string(PreparationHistogram::kBoundsS[i]) + "\"}",
           static_cast<double>(reading.preparation.at_most[i]));
  // The last bucket has to equal the count, since it also takes in orders slower than the highest
  // bound of 1800 s.
  sample(text, "queue_preparation_seconds_bucket", "{le=\"+Inf\"}",
         static_cast<double>(reading.preparation.count));
  sample(text, "queue_preparation_seconds_sum", "", reading.preparation.sum_s);
  sample(text, "queue_preparation_seconds_count", "", static_cast<double>(reading.preparation.count));

  family(text, "queue_board_last_read_timestamp_seconds", "gauge",
         "When the board on this machine last read the queue; 0 if not since the service started.");
  // Divided as a double, so that the milliseconds survive as a fraction: 1,500 ms gives 1.5.
  sample(text, "queue_board_last_read_timestamp_seconds", "",
         reading.board_last_read_ms ? static_cast<double>(*reading.board_last_read_ms) / 1000.0 : 0.0);

  family(text, "queue_connections_open", "gauge", "Connections open now, event streams included.");
  sample(text, "queue_connections_open", "", static_cast<double>(reading.connections_open));
  family(text, "queue_connections_accepted_total", "counter",
         "Connections accepted since the service started.");
  sample(text, "queue_connections_accepted_total", "", static_cast<double>(reading.connections_accepted));

  family(text, "queue_refusals_total", "counter",
         "Connections and requests refused, closed or cut off since the service started, by kind.");
  // The kind is put between the quotes unescaped, so it must hold no quote, backslash or line
  // break. With no kinds listed, the family has only its HELP and TYPE lines.
  for (const auto& [kind, count] : reading.refusals)
    sample(text, "queue_refusals_total", "{kind=\"" + std::string(kind) + "\"}", static_cast<double>(count));

  family(text, "queue_database_bytes", "gauge", "Size of the database and its write-ahead log.");
  sample(text, "queue_database_bytes", "", static_cast<double>(reading.database_bytes));
  return text;
}

}  // namespace queue_service
