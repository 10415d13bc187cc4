// Undo through the API: each kind of change taken back to where the order stood, and every
// undo that must be refused (too late, changed since, twice, unknown, bad body, guards).

#include "queue_client.h"
#include "service_process.h"

#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <thread>
#include <vector>

namespace {

// Short, so that "too late" costs little time.
constexpr auto kWindow = std::chrono::milliseconds(1000);

// One entry of a scripted row. The op decides which fields are read; the helpers below fill the
// rest with placeholders, in declaration order, so a field moved here must move there as well.
struct Step {
  enum Op { Add, Ready, Remove, Undo, UndoBody, Wait } op;
  std::string number;        // Add, Ready, Remove
  // An index into the row's steps and not a change number, which is unknown until the service has
  // answered.
  int target = -1;           // Undo: the step whose change to take back
  std::string body;          // UndoBody
  httplib::Headers headers;  // UndoBody
  int status = 0;
  // Looked up as plain text in the raw body, so spacing counts: "undo_ms":0 matches only without a
  // blank after the colon.
  std::string answer;  // part of the JSON answer
};

Step add_order(const char* number) { return {Step::Add, number, -1, {}, {}, 201, {}}; }
// The staff page offers undo for as long as the answer says.
Step mark_ready(const char* number) {
  // The 1000 is the same window as kWindow and the "1s" passed to the service; change the three
  // together.
  return {Step::Ready, number, -1, {}, {}, 200, R"("undo_ms":1000)"};
}
Step pick_up(const char* number) { return {Step::Remove, number, -1, {}, {}, 200, {}}; }
Step undo_change(int target, int status, const char* answer) {
  return {Step::Undo, {}, target, {}, {}, status, answer};
}
Step undo_body(const char* body, int status, const char* answer,
               httplib::Headers headers = {{"Content-Type", "application/json"}}) {
  return {Step::UndoBody, {}, -1, body, std::move(headers), status, answer};
}
Step wait_out_window() { return {Step::Wait, {}, -1, {}, {}, 0, {}}; }

// wait [A1, B2, D4], done [C3]
bool seed(QueueClient& client) {
  for (const char* number : {"A1", "B2", "C3", "D4"})
    if (client.add(number).status != 201) return false;
  // With the four orders added above this makes five changes, which is why the 415 and 403 rows
  // name change 6 for the one they make themselves.
  return client.ready("C3").status == 200;
}

}  // namespace

// Both types are used as data columns, which Qt can store only once they are declared as
// metatypes.
Q_DECLARE_METATYPE(std::vector<Step>)
Q_DECLARE_METATYPE(Queue)

class UndoTest : public QObject {
  Q_OBJECT

 private slots:
  void undoThroughTheApi_data();
  void undoThroughTheApi();
};

void UndoTest::undoThroughTheApi_data() {
  QTest::addColumn<std::vector<Step>>("steps");
  QTest::addColumn<Queue>("after");

  // The waiting numbers come first, then the done ones, each in queue order. A refused undo in a
  // row without other changes must leave exactly this.
  const Queue seeded{{"A1", "B2", "D4"}, {"C3"}};
  const char* to_wait = R"("state":"wait")";
  const char* to_done = R"("state":"done")";

  QTest::newRow("mark ready, back to its place in the wait list")
      << std::vector{mark_ready("B2"), undo_change(0, 200, R"("undo_ms":0)")} << seeded;
  // Done goes from [C3] to [C3, A1], to [A1] after the pick-up, then to [A1, D4]. Undoing step 1
  // must put C3 back in front, not at the end.
  QTest::newRow("pick-up of a ready order, back to its place in the done list")
      << std::vector{mark_ready("A1"), pick_up("C3"), mark_ready("D4"), undo_change(1, 200, to_done)}
      << Queue{{"B2"}, {"C3", "A1", "D4"}};
  QTest::newRow("pick-up of a waiting order")
      << std::vector{pick_up("B2"), undo_change(0, 200, to_wait)} << seeded;
  QTest::newRow("add") << std::vector{add_order("E5"), undo_change(0, 200, R"("state":"removed")")} << seeded;
  // When the undo arrives, waiting is [D4, E5] and done is [C3, B2, A1]. B2 returns ahead of D4,
  // and the later changes to A1 and E5 stay.
  QTest::newRow("other orders changed meanwhile")
      << std::vector{mark_ready("B2"), mark_ready("A1"), add_order("E5"), undo_change(0, 200, to_wait)}
      << Queue{{"B2", "D4", "E5"}, {"C3", "A1"}};

  QTest::newRow("twice") << std::vector{mark_ready("B2"), undo_change(0, 200, to_wait), undo_change(0, 409, "already undone")}
                         << seeded;
  // Target 1 is the undo itself: it has a change number of its own, but that number cannot be
  // undone in turn.
  QTest::newRow("an undo") << std::vector{mark_ready("B2"), undo_change(0, 200, to_wait), undo_change(1, 409, "cannot be undone")}
                           << seeded;
  QTest::newRow("order changed since")
      << std::vector{mark_ready("B2"), pick_up("B2"), undo_change(0, 409, "changed since")}
      << Queue{{"A1", "D4"}, {"C3"}};
  // The new B2 is another order that happens to reuse the number, so the old pick-up must not be
  // undone over it. It stands last, where it was added.
  QTest::newRow("picked-up number added again")
      << std::vector{pick_up("B2"), add_order("B2"), undo_change(0, 409, "changed since")}
      << Queue{{"A1", "D4", "B2"}, {"C3"}};
  QTest::newRow("after the window")
      << std::vector{mark_ready("B2"), wait_out_window(), undo_change(0, 409, "too late")}
      << Queue{{"A1", "D4"}, {"C3", "B2"}};
  // A later change may make the service drop expired entries, yet the answer must still be "too
  // late" and not the 404 of an unknown change.
  QTest::newRow("after the window, once later changes forgot it")
      << std::vector{pick_up("B2"), wait_out_window(), add_order("E5"), undo_change(0, 409, "too late")}
      << Queue{{"A1", "D4", "E5"}, {"C3"}};

  QTest::newRow("unknown change") << std::vector{undo_body(R"({"change": 999999})", 404, "no such change")}
                                  << seeded;
  // In turn: a string, zero, a negative, a fraction, a missing key, an array and text that does
  // not parse. The empty expected answer matches whatever body comes, so the status is what
  // counts.
  for (const char* body : {R"({"change": "1"})", R"({"change": 0})", R"({"change": -3})",
                           R"({"change": 1.5})", R"({})", "[1]", "not json"})
    QTest::addRow("body %s", body) << std::vector{undo_body(body, 400, "")} << seeded;
  // The change named is real and recent, so the missing type is what gets it refused, and B2 stays
  // done.
  QTest::newRow("without the JSON type")
      << std::vector{mark_ready("B2"), undo_body(R"({"change": 6})", 415, "Content-Type", {})}
      << Queue{{"A1", "D4"}, {"C3", "B2"}};
  QTest::newRow("from another site")
      << std::vector{mark_ready("B2"),
                     undo_body(R"({"change": 6})", 403, "origin",
                               {{"Content-Type", "application/json"}, {"Origin", "http://evil.test"}})}
      << Queue{{"A1", "D4"}, {"C3", "B2"}};
}

void UndoTest::undoThroughTheApi() {
  QFETCH(std::vector<Step>, steps);
  QFETCH(Queue, after);
  QTemporaryDir dir;
  ServiceProcess service(on_free_port(dir.filePath("queue.sqlite3"),
                                      {"--ready-ttl", "0", "--undo-window", "1s"}));
  QVERIFY(service.start());
  QueueClient client(service.port());
  QVERIFY(seed(client));

  std::vector<std::int64_t> changes;  // per step, 0 where it made none
  for (const Step& step : steps) {
    // Read before each step, so that the check at the end of the loop sees the effect of this step
    // alone.
    const std::int64_t version_before = client.version();
    Answer answer;
    switch (step.op) {
      case Step::Add: answer = client.add(step.number); break;
      case Step::Ready: answer = client.ready(step.number); break;
      case Step::Remove: answer = client.remove(step.number); break;
      case Step::Undo:
        // at() throws on a target that names no earlier step, so a mistake in a row shows up
        // instead of sending a stray number.
        answer = client.send("POST", "/api/v1/undo",
                             nlohmann::json{{"change", changes.at(step.target)}}.dump(),
                             {{"Content-Type", "application/json"}});
        break;
      case Step::UndoBody: answer = client.send("POST", "/api/v1/undo", step.body, step.headers); break;
      // Sleeps 1200 ms against a window of 1000 ms; the margin keeps the row from depending on
      // exact timing.
      case Step::Wait: std::this_thread::sleep_for(kWindow + std::chrono::milliseconds(200)); break;
    }
    if (step.op != Step::Wait) {
      QVERIFY2(answer.status == step.status, answer.body.constData());
      QVERIFY2(answer.body.contains(step.answer.c_str()), answer.body.constData());
    }
    // With exceptions turned off, text that is not JSON gives a discarded value. That is no
    // object, so a wait or a plain-text refusal counts as no change.
    const auto body = nlohmann::json::parse(answer.body.toStdString(), nullptr, false);
    const bool has_change = body.is_object() && body.contains("change");
    // Ties the two together in both directions: a success must name its change, and a refusal must
    // not.
    QCOMPARE(has_change, answer.status >= 200 && answer.status < 300);
    // Every step adds an entry, a wait or a refusal too, so that indexes here match the step
    // indexes used as targets.
    changes.push_back(has_change ? body["change"].get<std::int64_t>() : 0);
    // Every change made, an undo too, is one step of the queue's version; a refused one none.
    QCOMPARE(client.version(), version_before + (has_change ? 1 : 0));
  }
  // Compared once the steps are done, order within both lists included, so an undo that restores
  // an order to the wrong place fails here.
  QCOMPARE(client.queue(), after);
}

QTEST_GUILESS_MAIN(UndoTest)
#include "undo_test.moc"
