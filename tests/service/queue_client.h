#pragma once

#include <QByteArray>
#include <QStringList>

#include <httplib.h>

#include <cstdint>
#include <string>

struct Answer {
  int status = 0;  // 0: no answer (connection failed)
  QByteArray body;
  QByteArray content_type;
};

struct Queue {
  QStringList wait;
  QStringList done;
  bool operator==(const Queue&) const = default;
};

// A client of one service, speaking the API as the staff page and tills do.
class QueueClient {
 public:
  explicit QueueClient(int port);

  // Sends exactly the headers given, plus those httplib always adds (Host, Content-Length).
  Answer send(const std::string& method, const std::string& path, const std::string& body,
              const httplib::Headers& headers);

  // Well-formed changes with the JSON content type (and extra headers, e.g. a token).
  Answer add(const std::string& number, const httplib::Headers& extra = {});
  Answer ready(const std::string& number, const httplib::Headers& extra = {});
  Answer remove(const std::string& number, const httplib::Headers& extra = {});

  // GET /api/v1/queue; `ok` tells whether the answer had the board's shape.
  Queue queue(bool* ok = nullptr);
  // The "version" of GET /api/v1/queue, or -1 when the answer has none.
  std::int64_t version();

 private:
  httplib::Client client_;
};

// One GET /api/v1/queue on a new connection, as a board polls after a pause: its time in ms,
// or -1 when it failed.
qint64 timed_get(int port);

// Readable in QCOMPARE failures.
char* toString(const Queue& queue);
