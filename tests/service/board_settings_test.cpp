// The board's display settings kept by the service: GET and PUT /api/v1/settings under the
// rules that guard changes, values judged with the board's own words, kept across restarts,
// and sent to the board in the event stream.

#include "queue_client.h"
#include "raw_connection.h"
#include "service_process.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using nlohmann::json;

// Lets QVariant hold the headers, which guarded_data() needs to put them in a column and guarded()
// to fetch them. The macro must stand outside any namespace, before the first use of that column.
Q_DECLARE_METATYPE(httplib::Headers)

namespace {

// One string for both sides: guarded() writes it to the service's token file, and the bearer
// headers are built from it, so they match by construction.
const std::string kToken = "s3cret-t0ken-for-the-kitchen";
// The default headers of put(). A change sent as another content type is answered 415, as the row
// "change as a form" in guarded_data() shows.
const httplib::Headers kJson{{"Content-Type", "application/json"}};

// Hands back the answer whole and checks nothing itself, so each caller must compare the status,
// also when the PUT merely prepares the test.
Answer put(QueueClient& client, const std::string& body, const httplib::Headers& headers = kJson) {
  return client.send("PUT", "/api/v1/settings", body, headers);
}

// The stored settings as a GET gives them. A status other than 200 gives JSON null, and a body
// that does not parse gives a discarded value instead of an exception; neither equals an expected
// object, so COMPARE_JSON fails on them with a message.
json settings_of(QueueClient& client, const httplib::Headers& headers = {}) {
  const Answer answer = client.send("GET", "/api/v1/settings", "", headers);
  if (answer.status != 200) return nullptr;
  return json::parse(answer.body.toStdString(), nullptr, false);
}

// json's own conversions confuse QCOMPARE; 2 and 2.0 are the same setting.
#define COMPARE_JSON(actual, expected)                                                          \
  QVERIFY2((actual) == (expected), ((actual).dump() + " instead of " + (expected).dump()).c_str())

}  // namespace

// Each test makes its own temporary directory and starts its own service on a database there, so
// no row sees what another stored. The service is declared after the directory and is therefore
// destroyed before it. A slot ending in _data fills the rows for the slot of the same name without
// that ending.
class BoardSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void changes_data();
  void changes();
  void refused_data();
  void refused();
  void guarded_data();
  void guarded();
  void keptAcrossRestarts();
  void badFileCostsOnlyItsBadValues();
  void unfinishedSavesRemovedAtStart();
  void streamCarriesThem();
  void boardConfigFileRead();
};

// Each expected object is the complete set left after the body is laid over the seed in changes(),
// ready-label "Tayyor!" and scale 2. A key the body does not name must therefore appear in it with
// the seed's value.
void BoardSettingsTest::changes_data() {
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QByteArray>("expected");  // the settings afterwards, on top of the seed

  QTest::newRow("only the keys named")
      << QByteArray(R"({"ready-label": "Olib keting", "preparing-color": "#E65100"})")
      << QByteArray(R"({"ready-label": "Olib keting", "preparing-color": "#E65100", "scale": 2})");
  // Values sent as strings come back in their own JSON type: "true" as true, "12" as 12, "1.25" as
  // 1.25. A plain false is taken as well.
  QTest::newRow("typed as the board takes them")
      << QByteArray(R"({"chime": "true", "page-seconds": "12", "scale": "1.25", "announce": false})")
      << QByteArray(R"({"ready-label": "Tayyor!", "scale": 1.25, "chime": true, "page-seconds": 12,
                       "announce": false})");
  QTest::newRow("the wait estimate on, with its word")
      << QByteArray(R"({"show-wait": true, "minutes-label": "min"})")
      << QByteArray(R"({"ready-label": "Tayyor!", "scale": 2, "show-wait": true, "minutes-label": "min"})");
  // Null removes the key rather than storing a null: scale 2 from the seed is absent afterwards,
  // while ready-label, not named, stays.
  QTest::newRow("null goes back to the board's own")
      << QByteArray(R"({"scale": null, "voice": "ru"})")
      << QByteArray(R"({"ready-label": "Tayyor!", "voice": "ru"})");
  QTest::newRow("nothing") << QByteArray("{}") << QByteArray(R"({"ready-label": "Tayyor!", "scale": 2})");
  // The limit of 60 counts characters, not bytes: this letter takes two bytes in UTF-8, so the
  // label is 120 bytes long and still accepted.
  QTest::newRow("the longest label, in Cyrillic")
      << QByteArray(R"({"preparing-label": ")" + QString(60, QChar(0x0416)).toUtf8() + R"("})")
      << QByteArray(R"({"ready-label": "Tayyor!", "scale": 2, "preparing-label": ")" +
                    QString(60, QChar(0x0416)).toUtf8() + R"("})");
}

void BoardSettingsTest::changes() {
  QFETCH(QByteArray, body);
  QFETCH(QByteArray, expected);
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  QueueClient client(service.port());
  const std::string seed = R"({"ready-label": "Tayyor!", "scale": 2})";
  // Without something stored first, a PUT that replaced the whole set could not be told from one
  // that merges.
  QCOMPARE(put(client, seed).status, 200);

  // The answer to a PUT is the whole resulting set, not just the keys sent. It is compared with
  // the same object as a separate GET, so the two must agree.
  const Answer answer = put(client, body.toStdString());
  QVERIFY2(answer.status == 200, answer.body.constData());
  const json want = json::parse(expected.toStdString());
  COMPARE_JSON(json::parse(answer.body.toStdString()), want);
  COMPARE_JSON(settings_of(client), want);
}

// Refused with the words of the board's command line, and nothing changes, not even the
// good keys beside the bad one.
void BoardSettingsTest::refused_data() {
  QTest::addColumn<QByteArray>("body");
  // Matched as the start of the raw response text, before JSON parsing. Quotes inside a message
  // are thus written with their backslash, and a message may be cut short here.
  QTest::addColumn<QByteArray>("error");
  QTest::addColumn<QString>("code");  // what the staff page says it by

  // The good ready-label comes with the bad colour; refused() then finds the seed alone, so the
  // label was not stored either.
  QTest::newRow("colour by name") << QByteArray(R"({"ready-label": "X", "ready-color": "green"})")
                                  << QByteArray(R"(ready-color: expected #RRGGBB, got \"green\")")
      << QString("setting-colour");
  QTest::newRow("white panel") << QByteArray(R"({"ready-color": "#FFFFFF"})")
                               << QByteArray(R"(ready-color: expected a colour that white numbers show on)")
      << QString("setting-too-pale");
  QTest::newRow("scale too large") << QByteArray(R"({"scale": 9})")
                                   << QByteArray(R"(scale: expected auto or a factor from 0.5 to 4, got \"9\")")
      << QString("setting-factor");
  // 2.5 lies between 2 and 60, so the range alone would let it pass; it is refused for not being
  // whole.
  QTest::newRow("page seconds as a fraction")
      << QByteArray(R"({"page-seconds": 2.5})")
      << QByteArray(R"(page-seconds: expected whole seconds from 2 to 60, got \"2.5\")")
      << QString("setting-seconds");
  // In a raw string \n stays a backslash and an n, which is JSON's own escape. The body is valid
  // JSON, and the line break appears once it is parsed.
  QTest::newRow("label on two lines") << QByteArray(R"({"preparing-label": "a\nb"})")
                                      << QByteArray(R"(preparing-label: expected 1 to 60 characters on one line)")
      << QString("setting-label");
  // Three spaces would satisfy a bare length of 1 to 60, but a label of blanks is refused with the
  // same code as one that is too long or too short.
  QTest::newRow("blank label") << QByteArray(R"({"ready-label": "   "})")
                               << QByteArray(R"(ready-label: expected 1 to 60 characters)")
      << QString("setting-label");
  QTest::newRow("phrase without the number") << QByteArray(R"({"announce-text": "Tayyor"})")
                                             << QByteArray(R"(announce-text: expected up to 200 characters)")
      << QString("setting-announce-text");
  QTest::newRow("a path for a voice") << QByteArray(R"({"voice": "../../x"})")
                                      << QByteArray(R"(voice: expected a voice name)")
      << QString("setting-voice");
  // The string "true" is accepted in changes_data(), so it is the word that is refused here, not
  // the string type.
  QTest::newRow("flag as a word") << QByteArray(R"({"chime": "yes"})")
                                  << QByteArray(R"(chime: expected true or false, got \"yes\")")
      << QString("setting-flag");
  QTest::newRow("a list") << QByteArray(R"({"ready-label": ["a"]})")
                          << QByteArray(R"(ready-label: expected one value)") << QString("setting-one-value");
  QTest::newRow("unknown") << QByteArray(R"({"colour": "red"})")
                           << QByteArray(R"(unknown setting \"colour\")") << QString("setting-unknown");
  // A name the service knows but leaves to the board, so it gets a code of its own, apart from
  // setting-unknown.
  QTest::newRow("the board's own") << QByteArray(R"({"url": "http://10.0.0.1/"})")
                                   << QByteArray(R"(url: set on the board itself)")
      << QString("setting-not-here");
  // Valid JSON of the wrong shape gets the same message and code as the next row, which does not
  // parse at all.
  QTest::newRow("not an object") << QByteArray(R"(["scale", 2])")
                                 << QByteArray(R"(the body must be a JSON object)") << QString("body");
  QTest::newRow("not JSON") << QByteArray("scale=2") << QByteArray(R"(the body must be a JSON object)")
      << QString("body");
}

void BoardSettingsTest::refused() {
  QFETCH(QByteArray, body);
  QFETCH(QByteArray, error);
  QFETCH(QString, code);
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  QueueClient client(service.port());
  const std::string seed = R"({"scale": 2})";
  QCOMPARE(put(client, seed).status, 200);

  const Answer answer = put(client, body.toStdString());
  QCOMPARE(answer.status, 400);
  // Opens the JSON by hand up to the message, so the test also holds the body to having error as
  // its first member, with no space after the colon.
  const QByteArray expected = R"({"error":")" + error;
  QVERIFY2(answer.body.startsWith(expected), answer.body.constData());
  // A body without a code gives an empty string here, which matches no row, so a missing code
  // fails the comparison.
  QCOMPARE(QString::fromStdString(json::parse(answer.body.toStdString()).value("code", "")), code);
  COMPARE_JSON(settings_of(client), json::parse(seed));
}

// The rules of changes, and with a token file the reading needs the token too.
void BoardSettingsTest::guarded_data() {
  QTest::addColumn<bool>("with_token_file");
  QTest::addColumn<QString>("method");
  QTest::addColumn<httplib::Headers>("headers");
  QTest::addColumn<int>("status");

  const httplib::Headers bearer{{"Authorization", "Bearer " + kToken}};
  const httplib::Headers json_bearer{{"Content-Type", "application/json"}, {"Authorization", "Bearer " + kToken}};
  QTest::newRow("loopback read") << false << "GET" << httplib::Headers{} << 200;
  QTest::newRow("loopback change") << false << "PUT" << kJson << 200;
  QTest::newRow("change as a form") << false << "PUT"
                                    << httplib::Headers{{"Content-Type", "text/plain"}} << 415;
  // A foreign Origin is refused even for a read, and with no token file in play; the next row
  // shows the same for a change.
  QTest::newRow("read from another site") << false << "GET"
                                          << httplib::Headers{{"Origin", "http://evil.example"}} << 403;
  QTest::newRow("change from another site")
      << false << "PUT" << httplib::Headers{{"Content-Type", "application/json"}, {"Origin", "http://evil.example"}}
      << 403;
  QTest::newRow("read without the token") << true << "GET" << httplib::Headers{} << 401;
  QTest::newRow("read with the token") << true << "GET" << bearer << 200;
  QTest::newRow("change without the token") << true << "PUT" << kJson << 401;
  QTest::newRow("change with a wrong token")
      << true << "PUT" << httplib::Headers{{"Content-Type", "application/json"}, {"Authorization", "Bearer nope"}}
      << 401;
  QTest::newRow("change with the token") << true << "PUT" << json_bearer << 200;
  // The path exists but not for this method, hence 405. A setting is removed by a PUT with null
  // instead.
  QTest::newRow("delete") << false << "DELETE" << kJson << 405;
}

// Runs one request against a fresh service, with or without a token file, then looks at what was
// stored, so a refused change must also have left no trace.
void BoardSettingsTest::guarded() {
  QFETCH(bool, with_token_file);
  QFETCH(QString, method);
  QFETCH(httplib::Headers, headers);
  QFETCH(int, status);
  QTemporaryDir dir;
  QStringList extra;
  if (with_token_file) {
    QFile file(dir.filePath("token"));
    // The token may still sit in the file's buffer after write(). The file closes at the end of
    // this block, before the service is started and reads it.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray::fromStdString(kToken)) > 0);
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    extra = {"--token-file", file.fileName()};
  }
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3"), extra));
  QVERIFY(service.start());
  QueueClient client(service.port());

  const std::string body = method == "GET" ? "" : R"({"scale": 3})";
  const Answer answer = client.send(method.toStdString(), "/api/v1/settings", body, headers);
  QVERIFY2(answer.status == status, answer.body.constData());
  // The token goes along in each row: with a token file the read would be refused without it, and
  // without a token file it does no harm.
  const json stored = settings_of(client, {{"Authorization", "Bearer " + kToken}});
  // Nothing is seeded, so scale is there exactly when this row's PUT was accepted.
  QCOMPARE(stored.contains("scale"), method == "PUT" && status == 200);
}

void BoardSettingsTest::keptAcrossRestarts() {
  QTemporaryDir dir;
  // Built once and used for both services, so the second opens the same database path and finds
  // the settings kept beside it.
  const QStringList arguments = on_free_port(dir.filePath("queue.sqlite3"));
  const std::string settings = R"({"ready-label":"Olib keting","scale":1.5})";
  {
    // The inner block ends the first service before the second starts with the same arguments.
    ServiceProcess service(arguments);
    QVERIFY(service.start());
    QueueClient client(service.port());
    QCOMPARE(put(client, settings).status, 200);
  }
  ServiceProcess service(arguments);
  QVERIFY(service.start());
  QueueClient client(service.port());
  COMPARE_JSON(settings_of(client), json::parse(settings));
}

// A file edited by hand: the values the board would refuse are left out with a line each,
// and the service starts with the rest.
void BoardSettingsTest::badFileCostsOnlyItsBadValues() {
  QTemporaryDir dir;
  // The settings file lies beside the database and takes its name without the extension:
  // queue.sqlite3 gives queue.board-settings.json. It has to be written and closed before the
  // service starts.
  QFile file(dir.filePath("queue.board-settings.json"));
  QVERIFY(file.open(QIODevice::WriteOnly));
  // 40 is above the largest factor of 4 and url belongs to the board, so two of the three values
  // go and the label remains.
  file.write(R"({"scale": 40, "ready-label": "Tayyor!", "url": "http://x/"})");
  file.close();
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  QueueClient client(service.port());
  const json kept = {{"ready-label", "Tayyor!"}};
  COMPARE_JSON(settings_of(client), kept);
  const QByteArray log = service.log();
  QVERIFY2(log.contains("scale: expected auto or a factor from 0.5 to 4") && log.contains("url: set on the board"),
           log.constData());
}

// A save killed between making its new file and renaming it leaves the new file behind; the
// next start deletes such files, and nothing else.
void BoardSettingsTest::unfinishedSavesRemovedAtStart() {
  QTemporaryDir dir;
  // A leftover is named with a dot, the settings file's name, another dot and six letters or
  // digits.
  const QStringList left{".queue.board-settings.json.a1B2c3", ".queue.board-settings.json.ZZZZZZ"};
  // Near misses that must survive: the settings file itself, an ending of four characters, one of
  // seven, and a right ending on another file's name.
  const QStringList kept{"queue.board-settings.json", ".queue.board-settings.json.keep",
                         ".queue.board-settings.json.a1B2c3d", ".other.json.a1B2c3"};
  for (const QString& name : left + kept) {
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("{}") == 2);
  }
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  for (const QString& name : left) QVERIFY2(!QFile::exists(dir.filePath(name)), qPrintable(name));
  for (const QString& name : kept) QVERIFY2(QFile::exists(dir.filePath(name)), qPrintable(name));
}

// The stream's first event carries the settings, and a change sends the queue again with
// the new ones at once.
void BoardSettingsTest::streamCarriesThem() {
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3")));
  QVERIFY(service.start());
  QueueClient client(service.port());
  QCOMPARE(client.add("A1").status, 201);

  // The event stream stays open, so it is read from a bare connection up to an expected piece of
  // text instead of waiting for a complete response.
  RawConnection stream(service.port());
  QVERIFY(stream.send("GET /api/v1/queue/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // Nothing is set yet, so the settings are an empty object; the blank line ends the event.
  // Reading it before the PUT makes sure that what follows was sent because of the change.
  QVERIFY(stream.read(5000, "\"settings\":{}}\n\n"));
  const std::string change = R"({"ready-label": "Olib keting"})";
  // One event holds both queue and settings: A1 is still waiting, though the queue itself did not
  // change.
  const std::string event = R"("wait":["A1"],"settings":{"ready-label":"Olib keting"}})";
  QCOMPARE(put(client, change).status, 200);
  QVERIFY2(stream.read(5000, event), stream.received().c_str());
}

// The board's own file as the image writes it: its defaults, then order-board.txt's lines. The
// Board tab shows what it sets where the page sets nothing; read at each request, since the
// image rewrites the file at every boot.
void BoardSettingsTest::boardConfigFileRead() {
  QTemporaryDir dir;
  const QString board_config = dir.filePath("order-board.conf");
  // Truncates, so each call replaces the whole file as a rewrite at boot does; false if it could
  // not be opened or fully written.
  const auto write = [&board_config](const QByteArray& text) {
    QFile file(board_config);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
  };
  // A mix of what must come through and what must not: a comment, two keys of the board's own, a
  // quoted value with a comma, a white panel colour and a line that is no setting.
  QVERIFY(write("; the appliance's own\nlive=true\nsettings-from-service=true\n"
                "preparing-label=Preparing\npreparing-color=#1565C0\nready-label=\"Ready, go\"\n"
                "scale=1.5\nchime=false\nready-color=#FFFFFF\nnot a setting\n"));
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3"), {"--board-config", board_config}));
  QVERIFY(service.start());
  QueueClient client(service.port());
  // The same key as in the file with another value, so that a mix-up of the file's settings with
  // the page's would show in either comparison.
  QCOMPARE(put(client, R"({"preparing-label": "Tayyorlanmoqda!"})").status, 200);

  // On failure the status itself becomes the JSON value, so COMPARE_JSON prints, say, 404 instead
  // of the expected object.
  const auto file_settings = [&client] {
    const Answer answer = client.send("GET", "/api/v1/settings/board-config", "", {});
    return answer.status == 200 ? json::parse(answer.body.toStdString(), nullptr, false) : json(answer.status);
  };
  // The board's own keys, and the white it would refuse, are not the page's to show.
  COMPARE_JSON(file_settings(), json::parse(R"({"preparing-label": "Preparing", "preparing-color": "#1565C0",
                                                "ready-label": "Ready, go", "scale": 1.5, "chime": false})"));
  // The service is not restarted: the keys of the first version must be gone at the next request,
  // and live is again left out.
  QVERIFY(write("live=true\nready-color=#1B5E20\n"));
  COMPARE_JSON(file_settings(), json::parse(R"({"ready-color": "#1B5E20"})"));
  // A missing file counts as one that sets nothing: the answer is still 200, with an empty object.
  QVERIFY(QFile::remove(board_config));
  COMPARE_JSON(file_settings(), json::object());
  // The page's own settings are untouched by the file.
  COMPARE_JSON(settings_of(client), json::parse(R"({"preparing-label": "Tayyorlanmoqda!"})"));
}

QTEST_GUILESS_MAIN(BoardSettingsTest)
#include "board_settings_test.moc"
