// The rules of pairing that need a clock or a machine's network: which code is taken, how
// many attempts an address and all of them together get, what the setup card says of the
// network, and which names a device may be listed under. Called directly, with clock values
// and fixture texts; tests/service/paired_devices_test.cpp drives the same through the real
// service.

#include "access/attempt_limit.h"
#include "access/device_name.h"
#include "access/network_state.h"
#include "access/pairing_codes.h"

#include <QTest>

using namespace queue_service;

// Table cells travel through Qt's metatype system, so addColumn and QFETCH compile for these types
// only once they are declared here, outside any namespace.
Q_DECLARE_METATYPE(queue_service::CodeVerdict)
Q_DECLARE_METATYPE(queue_service::AttemptVerdict)
Q_DECLARE_METATYPE(std::vector<queue_service::InterfaceFacts>)

class PairingRulesTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test fills a table by calling the slot that ends in _data, then calls its partner once per
  // row, so both names of a pair must change together.
  void codes_data();
  void codes();
  void attempts_data();
  void attempts();
  void addressTableIsBounded();
  void networkState_data();
  void networkState();
  void deviceNames_data();
  void deviceNames();
};

namespace {

constexpr qint64 kMinute = 60'000;
// Time zero in milliseconds; no test reads a clock. It lies 20,000 ms past a whole minute, so a
// limiter that counted by clock minutes would start afresh at kStart + 40,000, and the rows tried
// at kMinute - 1 would fail.
constexpr qint64 kStart = 1'700'000'000'000;

}  // namespace

// The steps of a row all happen at kStart; tried_after_ms moves only the last try of code A.
void PairingRulesTest::codes_data() {
  QTest::addColumn<QString>("steps");  // what happens before the code "A" is tried
  QTest::addColumn<qint64>("tried_after_ms");
  QTest::addColumn<CodeVerdict>("verdict");

  // "show X": X goes on the board; "use X": X is redeemed; "hide": pairing closes;
  // "terminal X": `queue-service pair` made X for 10 minutes; "terminal-used X": and used it.
  QTest::newRow("the code on show") << "show A" << 0ll << CodeVerdict::accepted;
  // With the next row this fixes the edge of a code's life: 599,999 ms is still inside it, 600,000
  // ms is already outside.
  QTest::newRow("just before its 10 minutes") << "show A" << 10 * kMinute - 1 << CodeVerdict::accepted;
  QTest::newRow("after its 10 minutes") << "show A" << 10 * kMinute << CodeVerdict::expired;
  // One minute is well within A's own life, so it is the replacement that ends it. A must still be
  // remembered, or the verdict would be wrong instead of expired.
  QTest::newRow("replaced by the next code") << "show A,show B" << kMinute << CodeVerdict::expired;
  QTest::newRow("shown no more: pairing closed") << "show A,hide" << kMinute << CodeVerdict::expired;
  QTest::newRow("used already") << "show A,use A" << kMinute << CodeVerdict::used;
  // Both reasons hold at 11 minutes, and used has to win over expired.
  QTest::newRow("used, then past its time") << "show A,use A" << 11 * kMinute << CodeVerdict::used;
  QTest::newRow("a code never made") << "show B" << 0ll << CodeVerdict::wrong;
  QTest::newRow("none on show") << "" << 0ll << CodeVerdict::wrong;
  QTest::newRow("the terminal's, pairing closed") << "terminal A" << kMinute << CodeVerdict::accepted;
  QTest::newRow("the terminal's, past its time") << "terminal A" << 10 * kMinute << CodeVerdict::expired;
  // The same code is added twice, the second time marked as used; that mark must reach the entry
  // already held.
  QTest::newRow("the terminal's, used in its file") << "terminal A,terminal-used A" << kMinute
                                                    << CodeVerdict::used;
  QTest::newRow("the terminal's beside the board's") << "show B,terminal A" << kMinute
                                                     << CodeVerdict::accepted;
  // The last step adds the code once more as unused, which must not make a redeemed code good
  // again.
  QTest::newRow("the terminal's, read again unused after its use")
      << "terminal A,use A,terminal A" << kMinute << CodeVerdict::used;
}

void PairingRulesTest::codes() {
  QFETCH(QString, steps);
  QFETCH(qint64, tried_after_ms);
  QFETCH(CodeVerdict, verdict);
  PairingCodes codes;
  for (const QString& step : steps.split(',', Qt::SkipEmptyParts)) {
    const QString what = step.section(' ', 0, 0);
    // "show A" gives "code-A". A step without a space, such as "hide", gives just "code-", which
    // its branch does not use.
    const std::string code = "code-" + step.section(' ', 1).toStdString();
    // show() takes the code itself and the moment its life starts, while add() takes a SHA-256
    // digest and the moment it ends. Both lives end at kStart + kLifeMs, so the rows for board and
    // terminal can share the same edges.
    if (what == "show") codes.show(code, kStart);
    else if (what == "hide") codes.hide(kStart);
    else if (what == "use") QCOMPARE(codes.redeem(code, kStart), CodeVerdict::accepted);
    else if (what == "terminal") codes.add(sha256(code), kStart + PairingCodes::kLifeMs, false);
    else if (what == "terminal-used") codes.add(sha256(code), kStart + PairingCodes::kLifeMs, true);
  }
  // A "use" step that is not accepted has already ended the row, so this verdict is judged only
  // after the steps went as planned.
  QCOMPARE(codes.redeem("code-A", kStart + tried_after_ms), verdict);
}

void PairingRulesTest::attempts_data() {
  QTest::addColumn<bool>("spent_first");  // 192.168.1.50 has had its share at the start
  QTest::addColumn<int>("others");         // then as many other addresses try once each,
  QTest::addColumn<qint64>("others_every_ms");
  QTest::addColumn<QString>("from");       // before one more attempt from here
  QTest::addColumn<qint64>("at_ms");
  QTest::addColumn<AttemptVerdict>("verdict");

  // attempts() spells this address out again when it spends the share, so the two must change
  // together.
  const QString spent = "192.168.1.50";
  const QString fresh = "192.168.1.99";
  const auto allowed = AttemptVerdict::allowed;
  QTest::newRow("an address's share spent") << true << 0 << 0ll << spent << kMinute - 1
                                            << AttemptVerdict::address_spent;
  QTest::newRow("another address has its own") << true << 0 << 0ll << fresh << kMinute - 1 << allowed;
  QTest::newRow("a new minute, a new share") << true << 0 << 0ll << spent << kMinute << allowed;
  // The address asking last has made no attempt of its own, so only the common count can refuse
  // it.
  QTest::newRow("all addresses' share spent") << false << int(AttemptLimit::kAllPerWindow) << 1ll
                                              << fresh << 100ll << AttemptVerdict::all_spent;
  QTest::newRow("all addresses' next minute")
      << false << int(AttemptLimit::kAllPerWindow) << 1ll << fresh << kMinute << allowed;
  // A full table once pushed the oldest address out, and its count with it.
  QTest::newRow("a spent address outlasts 1,100 others")
      << true << 1100 << 50ll << spent << kMinute - 1 << AttemptVerdict::address_spent;
}

void PairingRulesTest::attempts() {
  QFETCH(bool, spent_first);
  QFETCH(int, others);
  QFETCH(qint64, others_every_ms);
  QFETCH(QString, from);
  QFETCH(qint64, at_ms);
  QFETCH(AttemptVerdict, verdict);
  AttemptLimit limit;
  // With spent_first false the loop does not run. Otherwise the whole share goes at kStart, each
  // attempt allowed, which makes the next one from there the first over the limit.
  for (std::size_t i = 0; spent_first && i < AttemptLimit::kPerWindow; ++i)
    QCOMPARE(limit.allow("192.168.1.50", kStart), AttemptVerdict::allowed);
  // Each number becomes its own address: 300 gives 10.0.1.44. In the row with 1,100 others at 50
  // ms the last comes at 54,950 ms, still before the final try at 59,999 ms. Their own verdicts
  // are not compared.
  for (int i = 0; i < others; ++i)
    limit.allow("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                kStart + i * others_every_ms);
  QCOMPARE(limit.allow(from.toStdString(), kStart + at_ms), verdict);
}

// Addresses come and go at the pace that the overall share allows, for several minutes.
void PairingRulesTest::addressTableIsBounded() {
  AttemptLimit limit;
  // The milliseconds between attempts that spread kAllPerWindow of them over one minute, so that
  // the common share does not refuse an address before the table's size is put to the test.
  const std::int64_t pace = kMinute / std::int64_t{AttemptLimit::kAllPerWindow};
  // Three times as many different addresses as the table may hold, so old ones have to leave while
  // new ones are still allowed. The size is checked after each attempt, not just at the end.
  for (std::size_t i = 0; i < 3 * AttemptLimit::kMaxAddresses; ++i) {
    QCOMPARE(limit.allow("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                         kStart + static_cast<std::int64_t>(i) * pace),
             AttemptVerdict::allowed);
    QVERIFY(limit.addresses() <= AttemptLimit::kMaxAddresses);
  }
}

void PairingRulesTest::networkState_data() {
  QTest::addColumn<QByteArray>("route");
  QTest::addColumn<std::vector<InterfaceFacts>>("interfaces");
  QTest::addColumn<QString>("advertise");
  QTest::addColumn<QString>("state");
  QTest::addColumn<QString>("address");

  const QByteArray header =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  // Linux writes these addresses in hex with the lowest byte first on little-endian machines:
  // 0101A8C0 is 192.168.1.1. Destination and mask of zero make the first line the default route;
  // its flags 0003 mean up (1) and through a gateway (2).
  const QByteArray lan_route =
      header +
      "enp1s0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "enp1s0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
  const InterfaceFacts lo{"lo", true, "unknown", "1", {"127.0.0.1"}};
  const InterfaceFacts cabled{"enp1s0", false, "up", "1", {"192.168.1.20"}};
  // Differs from unplugged in its link values and from cabled only in having no address, which is
  // what parts "no-address" from "no-cable" and from "ready".
  const InterfaceFacts waiting{"enp1s0", false, "up", "1", {}};
  const InterfaceFacts unplugged{"enp1s0", false, "down", "0", {}};
  const InterfaceFacts wifi{"wlp2s0", false, "up", "1", {"10.0.0.7"}};

  QTest::newRow("no cable") << header << std::vector{lo, unplugged} << "" << "no-cable" << "";
  // Loopback has an address and still does not count as a network.
  QTest::newRow("only loopback") << header << std::vector{lo} << "" << "no-cable" << "";
  QTest::newRow("a link, no address yet") << header << std::vector{lo, waiting} << ""
                                          << "no-address" << "";
  QTest::newRow("ready") << lan_route << std::vector{lo, cabled} << "" << "ready" << "192.168.1.20";
  // wifi stands before cabled here, so taking the first interface with an address would give
  // 10.0.0.7.
  QTest::newRow("the default route's interface wins")
      << lan_route << std::vector{lo, wifi, cabled} << "" << "ready" << "192.168.1.20";
  QTest::newRow("no default route: any interface with an address")
      << header << std::vector{lo, unplugged, wifi} << "" << "ready" << "10.0.0.7";
  // Flags 0002 lack the bit for up, so the route is passed over and the choice falls to wlp2s0, as
  // if there were no default route.
  QTest::newRow("a down default route is none")
      << QByteArray(header + "enp1s0\t00000000\t0101A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n")
      << std::vector{lo, unplugged, wifi} << "" << "ready" << "10.0.0.7";
  // A set address is taken as it is and makes the state ready even with the cable out.
  QTest::newRow("advertise set") << header << std::vector{lo, unplugged} << "127.0.0.2" << "ready"
                                 << "127.0.0.2";
  QTest::newRow("garbled route text") << QByteArray("\x01\x02 junk\n\n\t\t00000000")
                                      << std::vector{lo, waiting} << "" << "no-address" << "";
}

void PairingRulesTest::networkState() {
  QFETCH(QByteArray, route);
  QFETCH(std::vector<InterfaceFacts>, interfaces);
  QFETCH(QString, advertise);
  QFETCH(QString, state);
  QFETCH(QString, address);
  // An empty cell stands for a setting that is absent, so it is passed as nullopt and not as an
  // empty address.
  const auto view = network_view(route.toStdString(), interfaces,
                                 advertise.isEmpty() ? std::nullopt : std::optional(advertise.toStdString()));
  QCOMPARE(QString(network_state_name(view.state)), state);
  QCOMPARE(QString::fromStdString(view.address), address);
}

// Trimmed, then held to the rule of the board's labels.
void PairingRulesTest::deviceNames_data() {
  QTest::addColumn<QString>("given");
  QTest::addColumn<QString>("listed");  // empty: refused

  QTest::newRow("a name") << "Kitchen tablet" << "Kitchen tablet";
  QTest::newRow("blanks around it") << " \tTill 2\r\n" << "Till 2";
  // This letter takes two bytes in UTF-8, so the 40 make 80 bytes. The next row is refused at 41
  // bytes: the limit counts letters, not bytes.
  QTest::newRow("40 letters") << QString(40, QChar(0x0416)) << QString(40, QChar(0x0416));
  QTest::newRow("41 letters") << QString(41, 'W') << "";
  QTest::newRow("only blanks") << "   " << "";
  QTest::newRow("only a zero-width space") << "\u200B" << "";
  // The escape takes exactly four hex digits, so the final 2 is text that follows U+202E. The next
  // row is built alike, with U+0085, a control character that lies above ASCII.
  QTest::newRow("right-to-left override") << "Till \u202E2" << "";
  QTest::newRow("a control character") << "Till\u00852" << "";
}

void PairingRulesTest::deviceNames() {
  QFETCH(QString, given);
  QFETCH(QString, listed);
  const auto name = device_name(given.toStdString());
  // A refused name comes back as nullopt and is compared as a null QString, which Qt holds equal
  // to the table's "".
  QCOMPARE(name ? QString::fromStdString(*name) : QString(), listed);
}

QTEST_GUILESS_MAIN(PairingRulesTest)
#include "pairing_rules_test.moc"
