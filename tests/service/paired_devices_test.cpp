// Paired devices through the real service, listening on every address with a token file and
// advertising 127.0.0.2, which stands for the shop's network: the one-time codes' rules, the
// attempts per address, devices removed, the setup card that only the board sees, and the
// token proof that only this machine gets.

#include "access/secret_digest.h"
#include "access/terminal_codes.h"
#include "queue_client.h"
#include "raw_connection.h"
#include "service_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

using nlohmann::json;

class PairedDevicesTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void redeem_data();
  void redeem();
  void attemptsPerAddressAreLimited();
  void removedDeviceIsRefusedAtOnce_data();
  void removedDeviceIsRefusedAtOnce();
  void setupCardOnlyForTheBoard();
  void terminalPairingClosesTheStartUpCard();
  void tokenProof_data();
  void tokenProof();
  void accessNamesTheWayIn_data();
  void accessNamesTheWayIn();

 private:
  // Starts the service, by default on every address with the token file, on a free port.
  void start(const QByteArray& listen = "0.0.0.0:0", bool token_file = true);
  json get(const std::string& path, const std::string& token);
  // Empty when the board's document has no setup card.
  std::string board_code();

  std::unique_ptr<QTemporaryDir> dir_;
  // Empty until start(). Declared after dir_, so at the end it is destroyed before the folder that
  // its files are in.
  std::unique_ptr<ServiceProcess> service_;
  // Set by start(); redeem() hands it to `queue-service pair`, so that pair and the running
  // service share one config.
  QString config_;
  // The token that init() puts into the token file. It stands for a token from before, not one
  // that was given out for a code.
  std::string file_token_ = "the-token-from-the-terminal";
};

namespace {

constexpr int kWaitMs = 5000;
const std::string kShop = "127.0.0.2";  // the service's address on the shop's "network"

// The body is null if no complete header came, and a discarded value if what followed was not
// JSON, as with the empty body of a 204.
struct Reply {
  int status = 0;
  json body;
};

// One request from `from`, as a device on the shop's network sends it.
Reply request_from(int port, const std::string& from, const std::string& method,
                   const std::string& path, const std::string& body = {},
                   const std::string& token = {}) {
  // Both ends are chosen: the connection leaves from `from` and goes to the shop address, as the
  // service tells callers apart by where they come from.
  RawConnection connection(port, 0, from, kShop);
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: " + kShop + ":" +
                        std::to_string(port) + "\r\nConnection: close\r\n";
  if (!body.empty()) request += "Content-Type: application/json\r\n";
  // A DELETE carries the JSON type although it has no body. Callers pass none with it, otherwise
  // the header would be sent twice.
  if (method == "DELETE") request += "Content-Type: application/json\r\n";
  if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  connection.send(request);
  // The request asked for "Connection: close", so the closing marks the end of the reply and no
  // length has to be parsed.
  connection.closed_within(kWaitMs);
  const std::string& all = connection.received();
  const auto at = all.find("\r\n\r\n");
  Reply reply{connection.status(), nullptr};
  // With exceptions off, a body that is not JSON gives a discarded value, and the test can still
  // compare the status.
  if (at != std::string::npos) reply.body = json::parse(all.substr(at + 4), nullptr, false);
  return reply;
}

// The default sender is one fixed address, and attempts are counted per address, so repeated calls
// share one allowance.
Reply pair_device(int port, const std::string& code, const std::string& from = "127.0.0.3") {
  return request_from(port, from, "POST", "/api/v1/devices",
                      json{{"code", code}, {"name", "Kitchen tablet"}}.dump());
}

// The queue document as a reader at `from` gets it.
json queue_from(int port, const std::string& from) {
  const Reply reply = request_from(port, from, "GET", "/api/v1/queue");
  return reply.body;
}

// Returns an empty string when the card or its url is missing, so a test can compare codes without
// looking for the card first.
std::string code_in(const json& document) {
  if (!document.contains("setup") || !document["setup"].contains("url")) return {};
  const std::string url = document["setup"]["url"];
  const auto at = url.find("#code=");
  return at == std::string::npos ? std::string() : url.substr(at + 6);
}

// Serves as the probe for a token: 201 means that it is accepted and 401 that it is refused. Each
// call in a test uses another order number.
int status_of_add(int port, const std::string& number, const std::string& token) {
  return request_from(port, "127.0.0.3", "POST", "/api/v1/orders", json{{"number", number}}.dump(),
                      token)
      .status;
}

// The data of each event that came on `stream` so far.
std::vector<json> events_of(RawConnection& stream) {
  // Parses everything received so far anew on each call. An event whose closing blank line has not
  // come yet is left out and appears in a later call.
  std::vector<json> events;
  const std::string& all = stream.received();
  for (auto at = all.find("data: "); at != std::string::npos; at = all.find("data: ", at + 1)) {
    const auto end = all.find("\n\n", at);
    if (end == std::string::npos) break;
    events.push_back(json::parse(all.substr(at + 6, end - at - 6), nullptr, false));
  }
  return events;
}

// The request does not ask to close, so the stream stays open for later events. The reader must
// keep the returned connection alive.
std::unique_ptr<RawConnection> stream_from(int port, const std::string& from) {
  auto stream = std::make_unique<RawConnection>(port, 0, from);
  stream->send("GET /api/v1/queue/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  stream->read(kWaitMs, "\n\n");
  // The first blank line may end a block without data, so it reads on in steps of 10 ms until an
  // event with data is there, or gives up after about 5 seconds.
  for (int waited = 0; events_of(*stream).empty() && waited < kWaitMs; waited += 10) stream->read(10);
  return stream;
}

}  // namespace

// Prepares only the files; the service is started by the test, as some need another config. The
// token file gets mode 0600, because one that other users can read is refused.
void PairedDevicesTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  QFile token(dir_->filePath("token"));
  QVERIFY(token.open(QIODevice::WriteOnly));
  token.write(QByteArray::fromStdString(file_token_ + "\n"));
  QVERIFY(token.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
}

void PairedDevicesTest::start(const QByteArray& listen, bool token_file) {
  config_ = dir_->filePath("queue-service.conf");
  QFile config(config_);
  QVERIFY(config.open(QIODevice::WriteOnly));
  // Port 0: the service takes a free one and logs it, so no other socket can take it first.
  config.write("listen = " + listen + "\ndb = queue.sqlite3\n" + (token_file ? "token-file = token\n" : "") +
               "advertise = " + QByteArray::fromStdString(kShop) + "\n");
  // Closing flushes the buffered text. Without it the service could start with an empty or partly
  // written config.
  config.close();
  // Only the config is given, and its relative names for the database and the token lead to the
  // folder it is in.
  service_ = std::make_unique<ServiceProcess>(QStringList{"--config", config_});
  QVERIFY2(service_->start(), service_->log().constData());
}

json PairedDevicesTest::get(const std::string& path, const std::string& token) {
  return request_from(service_->port(), "127.0.0.3", "GET", path, {}, token).body;
}

std::string PairedDevicesTest::board_code() { return code_in(queue_from(service_->port(), "127.0.0.1")); }

// The first column names a case that redeem() turns into a real code, since the codes exist only
// once the service runs. The error text is compared only for refusals.
void PairedDevicesTest::redeem_data() {
  QTest::addColumn<QString>("code");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("error");

  QTest::newRow("the code on the board") << "board" << 201 << "";
  QTest::newRow("the board's code again") << "board twice" << 403 << "This pairing code was already used.";
  QTest::newRow("a made-up code") << "made up" << 403 << "This pairing code is not valid.";
  QTest::newRow("no code at all") << "" << 403 << "This pairing code is not valid.";
  QTest::newRow("the terminal's code, expired") << "terminal expired" << 403
                                                << "This pairing code has expired.";
  // Printed by `queue-service pair`, and taken after pairing closed.
  QTest::newRow("the terminal's code") << "terminal" << 201 << "";
}

// Prepares the code for the row, notes the state before, redeems once, then checks either that
// nothing changed or that the new device works.
void PairedDevicesTest::redeem() {
  QFETCH(QString, code);
  QFETCH(int, status);
  QFETCH(QString, error);
  start();
  const int port = service_->port();
  // Each row begins with the board's code; the branches below use it up, replace it or leave it as
  // the one to try.
  std::string tried = board_code();
  QCOMPARE(tried.size(), std::size_t{22});
  if (code == "board twice") {
    QCOMPARE(pair_device(port, tried).status, 201);
  } else if (code == "made up") {
    // Random text in place of the board's code, so it is refused for being unknown and not for
    // being empty.
    tried = queue_service::random_url_text(16);
  } else if (code.isEmpty()) {
    tried.clear();
  } else if (code == "terminal expired") {
    tried = "an-old-code-from-the-terminal";
    // The file gets the code's digest, not the code. It is written while the service runs, so the
    // service must take notice of codes that came after its start.
    queue_service::write_terminal_codes(
        queue_service::terminal_codes_path(dir_->filePath("queue.sqlite3").toStdString()),
        {{queue_service::sha256(tried), 1, false}}, 0, std::nullopt);
  } else if (code == "terminal") {
    // Using the board's code first closes pairing, which shows that the terminal's code does not
    // depend on the card being open.
    QCOMPARE(pair_device(port, tried).status, 201);
    // The port is given because the config says 0, and pair needs the one the service really took.
    const Finished paired = run_to_exit({"pair", QString::fromStdString(kShop) + ":" +
                                                     QString::number(port), "--config", config_});
    QVERIFY2(paired.exit_code == 0, paired.err.constData());
    const auto at = paired.out.indexOf("/#code=");
    QVERIFY2(at > 0, paired.out.constData());
    tried = paired.out.mid(at + 7, 22).toStdString();
  }
  // Taken before the attempt and compared after a refusal: a wrong code must add no device and
  // leave the board's whole document as it was, version and card included.
  const std::size_t devices_before = get("/api/v1/devices", file_token_)["devices"].size();
  const json board_before = queue_from(port, "127.0.0.1");

  const Reply reply = pair_device(port, tried);
  QCOMPARE(reply.status, status);
  if (status != 201) {
    QCOMPARE(QString::fromStdString(reply.body.value("error", "")), error);
    QCOMPARE(get("/api/v1/devices", file_token_)["devices"].size(), devices_before);
    QCOMPARE(queue_from(port, "127.0.0.1").dump(), board_before.dump());
    return;
  }
  const std::string token = reply.body.value("token", "");
  QCOMPARE(token.size(), std::size_t{43});
  QCOMPARE(status_of_add(port, "P1", token), 201);
  // Asked with the new token, because this_device marks the entry of whoever is asking.
  const json devices = get("/api/v1/devices", token)["devices"];
  const auto mine = std::find_if(devices.begin(), devices.end(),
                                 [](const json& d) { return d.value("this_device", false); });
  QVERIFY(mine != devices.end());
  QVERIFY((*mine)["id"] == reply.body["id"]);
  QVERIFY((*mine)["name"] == "Kitchen tablet");
}

void PairedDevicesTest::attemptsPerAddressAreLimited() {
  start();
  const int port = service_->port();
  const std::string code = board_code();
  for (int i = 0; i < 10; ++i) QCOMPARE(pair_device(port, "guess-" + std::to_string(i)).status, 403);
  const Reply refused = pair_device(port, code);
  QCOMPARE(refused.status, 429);
  QCOMPARE(QString::fromStdString(refused.body.value("error", "")),
           "Too many pairing attempts from this address; wait a minute.");
  // The attempt that was turned away must not have used up the code: the board still shows it, and
  // another address can redeem it.
  QCOMPARE(board_code(), code);
  QCOMPARE(pair_device(port, code, "127.0.0.4").status, 201);
}

// The two rows swap the roles: either the file's token removes the tablet, or the tablet removes
// the token file's entry.
void PairedDevicesTest::removedDeviceIsRefusedAtOnce_data() {
  QTest::addColumn<bool>("paired_before");
  QTest::newRow("a paired device") << false;
  QTest::newRow("the token file's, paired before") << true;
}

void PairedDevicesTest::removedDeviceIsRefusedAtOnce() {
  QFETCH(bool, paired_before);
  start();
  const int port = service_->port();
  const Reply paired = pair_device(port, board_code());
  QCOMPARE(paired.status, 201);
  const std::string tablet = paired.body["token"];

  // The token file's token is no device until one uses it.
  const json unused = get("/api/v1/devices", tablet);
  // Only the tablet itself is listed, and pairing is closed, because its own use of the board's
  // code closed it.
  QCOMPARE(unused["devices"].size(), std::size_t{1});
  QVERIFY(unused["devices"][0]["this_device"] == true);
  QVERIFY(unused["pairing_open_until"].is_null());

  const std::string removed = paired_before ? file_token_ : tablet;
  const std::string remover = paired_before ? tablet : file_token_;
  // The token file's entry has a fixed id, while a paired device has the one it was given on
  // redeeming the code.
  const std::string id = paired_before ? "paired-before" : paired.body["id"].get<std::string>();
  // Both tokens are used once before the listing. Without this the token file's entry would not be
  // there and the count would stay at 1.
  QCOMPARE(status_of_add(port, "R1", removed), 201);
  QCOMPARE(status_of_add(port, "R0", remover), 201);
  const json listed = get("/api/v1/devices", tablet);
  QCOMPARE(listed["devices"].size(), std::size_t{2});
  const json& before = listed["devices"][0];
  QVERIFY(before["id"] == "paired-before");
  QVERIFY(before["name"] == "paired before");
  QVERIFY2(before["last_seen"].is_string(), listed.dump().c_str());

  QCOMPARE(request_from(port, "127.0.0.3", "DELETE", "/api/v1/devices/" + id, {}, remover).status, 204);
  // The very next request with the removed token must fail, with no restart in between, while the
  // remover's token goes on working.
  QCOMPARE(status_of_add(port, "R2", removed), 401);
  QCOMPARE(status_of_add(port, "R3", remover), 201);
  // Deleting again shows the difference: the fixed id still answers 204, but a paired device's id
  // is gone and gives 404.
  QCOMPARE(request_from(port, "127.0.0.3", "DELETE", "/api/v1/devices/" + id, {}, remover).status,
           paired_before ? 204 : 404);
  // Removing "paired before" leaves a new token that nobody has used: no device either.
  const json after = get("/api/v1/devices", remover)["devices"];
  QCOMPARE(after.size(), std::size_t{1});
  QVERIFY(after[0]["this_device"] == true);
}

void PairedDevicesTest::setupCardOnlyForTheBoard() {
  start();
  const int port = service_->port();
  const json board = queue_from(port, "127.0.0.1");
  QVERIFY2(board["setup"]["network"] == "ready", board.dump().c_str());
  const std::string url = board["setup"]["url"];
  QVERIFY2(url.starts_with("http://" + kShop + ":" + std::to_string(port) + "/#code="), url.c_str());
  // This reader is on the same machine too, but comes from the shop address, and that alone must
  // keep the code from it.
  QVERIFY2(!queue_from(port, "127.0.0.2").contains("setup"), "a code shown off the board");

  // Both streams are opened before the pairing, so that the closing of the card has to arrive as
  // an event on a connection that is already there.
  auto board_stream = stream_from(port, "127.0.0.1");
  auto other_stream = stream_from(port, "127.0.0.2");
  QVERIFY(events_of(*board_stream).back().contains("setup"));
  QVERIFY(!events_of(*other_stream).back().contains("setup"));

  QElapsedTimer paired;
  paired.start();
  const Reply reply = pair_device(port, code_in(board));
  QCOMPARE(reply.status, 201);
  // Waits up to 5 seconds, though the limit checked below is 1 second: a slow service then fails
  // with the time it took and not with a bare timeout. The clock also covers the pairing request.
  while (events_of(*board_stream).back().contains("setup") && paired.elapsed() < kWaitMs)
    board_stream->read(10);
  QVERIFY2(paired.elapsed() < 1000, QByteArray::number(paired.elapsed()));
  const json closed = events_of(*board_stream).back();
  QVERIFY(!closed.contains("setup"));
  // Removing the card changes what the board shows, so the version must rise; otherwise a reader
  // that goes by the version would keep the old card.
  QVERIFY2(closed["version"].get<std::int64_t>() > board["version"].get<std::int64_t>(),
           "the same version with another card");
  QVERIFY(!queue_from(port, "127.0.0.1").contains("setup"));

  // A paired device shows a new code for 2 minutes.
  const Reply reopened = request_from(port, "127.0.0.3", "POST", "/api/v1/pairing", "{}",
                                      reply.body["token"]);
  QCOMPARE(reopened.status, 200);
  QVERIFY(reopened.body["pairing_open_until"].is_string());
  const std::string again = code_in(queue_from(port, "127.0.0.1"));
  QCOMPARE(again.size(), std::size_t{22});
  // Opening pairing again must bring a fresh code, as the first one was used by the tablet.
  QVERIFY(again != code_in(board));
  for (const auto& event : events_of(*other_stream)) QVERIFY(!event.contains("setup"));
}

// No code is redeemed here: the first order sent with the token file's token is enough to close
// the card.
void PairedDevicesTest::terminalPairingClosesTheStartUpCard() {
  start();
  const int port = service_->port();
  QVERIFY(queue_from(port, "127.0.0.1").contains("setup"));
  QCOMPARE(status_of_add(port, "T1", file_token_), 201);
  QElapsedTimer used;
  used.start();
  // The card may go a little after the order was answered, so the board is asked every 100 ms
  // until it has gone or 5 seconds have passed.
  while (queue_from(port, "127.0.0.1").contains("setup") && used.elapsed() < kWaitMs)
    QTest::qWait(100);
  QVERIFY2(!queue_from(port, "127.0.0.1").contains("setup"), "the card stays after the token was used");
}

void PairedDevicesTest::tokenProof_data() {
  QTest::addColumn<QString>("from");
  QTest::addColumn<QString>("challenge");
  QTest::addColumn<int>("status");

  QTest::newRow("this machine") << "127.0.0.1" << "a-challenge-of-pair" << 200;
  // A proof is a way to try guesses of a hand-made token offline.
  QTest::newRow("the shop's network") << "127.0.0.3" << "a-challenge-of-pair" << 403;
  // Comes from this machine, so the 400 is about the length of the challenge and not about who
  // asks.
  QTest::newRow("a short challenge") << "127.0.0.1" << "short" << 400;
}

void PairedDevicesTest::tokenProof() {
  QFETCH(QString, from);
  QFETCH(QString, challenge);
  QFETCH(int, status);
  start();
  // The request goes to the shop address in each row, so only the source address can tell 200 from
  // 403.
  const Reply reply = request_from(service_->port(), from.toStdString(), "POST", "/api/v1/token-proof",
                                   json{{"challenge", challenge.toStdString()}}.dump());
  QCOMPARE(reply.status, status);
  if (status != 200) return;
  // The same digest computed on this side, with the token as the key. Whoever knows the token can
  // check the proof, and the token itself is not sent.
  const auto proof = queue_service::keyed_digest(file_token_, challenge.toStdString());
  QCOMPARE(reply.body.value("proof", ""), queue_service::hex_of(proof));
}

// What the staff page offers a device that has no token: nothing while none is needed, the
// board's code where devices on the network pair, the token field where only the token file's
// token lets one in.
void PairedDevicesTest::accessNamesTheWayIn_data() {
  QTest::addColumn<QByteArray>("listen");
  QTest::addColumn<bool>("token_file");
  QTest::addColumn<QString>("way_in");
  QTest::newRow("this machine alone, no token") << QByteArray("127.0.0.1:0") << false << "open";
  QTest::newRow("this machine alone, a token") << QByteArray("127.0.0.1:0") << true << "token";
  QTest::newRow("the shop's network") << QByteArray("0.0.0.0:0") << true << "pairing";
}

// Sends no token, since the answer is meant for a device that has none yet.
void PairedDevicesTest::accessNamesTheWayIn() {
  QFETCH(QByteArray, listen);
  QFETCH(bool, token_file);
  QFETCH(QString, way_in);
  start(listen, token_file);
  RawConnection connection(service_->port());
  connection.send("GET /api/v1/access HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service_->port()) +
                  "\r\nConnection: close\r\n\r\n");
  connection.closed_within(kWaitMs);
  QCOMPARE(connection.status(), 200);
  const std::string& all = connection.received();
  const json answer = json::parse(all.substr(all.find("\r\n\r\n") + 4), nullptr, false);
  QCOMPARE(QString::fromStdString(answer.value("way_in", "")), way_in);
}

QTEST_GUILESS_MAIN(PairedDevicesTest)
#include "paired_devices_test.moc"
