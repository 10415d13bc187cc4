#include "queue_client.h"

#include <QElapsedTimer>
#include <QTest>

#include <nlohmann/json.hpp>

QueueClient::QueueClient(int port) : client_("127.0.0.1", port) {
  client_.set_keep_alive(true);
  client_.set_tcp_nodelay(true);  // headers and body are separate writes
  client_.set_connection_timeout(5);
  client_.set_read_timeout(10);
}

// The timer starts before the client exists, so the result includes the time to connect; a status
// other than 200 counts as failed.
qint64 timed_get(int port) {
  QElapsedTimer timer;
  timer.start();
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5);
  client.set_read_timeout(5);
  const auto result = client.Get("/api/v1/queue");
  return result && result->status == 200 ? timer.elapsed() : -1;
}

Answer QueueClient::send(const std::string& method, const std::string& path,
                         const std::string& body, const httplib::Headers& headers) {
  httplib::Request request;
  request.method = method;
  request.path = path;
  request.headers = headers;
  request.body = body;
  const auto result = client_.send(request);
  if (!result) return {};
  return {result->status, QByteArray::fromStdString(result->body),
          QByteArray::fromStdString(result->get_header_value("Content-Type"))};
}

Answer QueueClient::add(const std::string& number, const httplib::Headers& extra) {
  auto headers = extra;
  // Headers is a multimap: a Content-Type already in `extra` stays beside this one.
  headers.emplace("Content-Type", "application/json");
  return send("POST", "/api/v1/orders", nlohmann::json{{"number", number}}.dump(), headers);
}

Answer QueueClient::ready(const std::string& number, const httplib::Headers& extra) {
  auto headers = extra;
  headers.emplace("Content-Type", "application/json");
  return send("POST", "/api/v1/orders/" + number + "/ready", "", headers);
}

Answer QueueClient::remove(const std::string& number, const httplib::Headers& extra) {
  auto headers = extra;
  headers.emplace("Content-Type", "application/json");
  return send("DELETE", "/api/v1/orders/" + number, "", headers);
}

Queue QueueClient::queue(bool* ok) {
  const Answer answer = send("GET", "/api/v1/queue", "", {});
  // With exceptions off, a body that is not JSON gives a discarded value, which is_object() turns
  // down.
  const auto json = nlohmann::json::parse(answer.body.toStdString(), nullptr, false);
  Queue queue;
  bool valid = answer.status == 200 && json.is_object();
  for (const auto& [name, list] : {std::pair{"wait", &queue.wait}, std::pair{"done", &queue.done}}) {
    if (!valid || !json.contains(name) || !json[name].is_array()) {
      valid = false;
      break;
    }
    for (const auto& number : json[name]) {
      // One entry that is not a string spoils the whole answer: for ["417", 5], 417 is appended,
      // yet the caller gets an empty Queue.
      if (!number.is_string()) valid = false;
      else *list << QString::fromStdString(number.get<std::string>());
    }
  }
  if (ok) *ok = valid;
  return valid ? queue : Queue{};
}

std::int64_t QueueClient::version() {
  const Answer answer = send("GET", "/api/v1/queue", "", {});
  const auto json = nlohmann::json::parse(answer.body.toStdString(), nullptr, false);
  if (answer.status != 200 || !json.is_object() || !json.contains("version") ||
      !json["version"].is_number_integer())
    return -1;
  return json["version"].get<std::int64_t>();
}

// QCOMPARE deletes the returned text, so it must be an allocated copy, as QTest::toString makes.
char* toString(const Queue& queue) {
  const QString text = "wait [" + queue.wait.join(", ") + "] done [" + queue.done.join(", ") + "]";
  return QTest::toString(text);
}
