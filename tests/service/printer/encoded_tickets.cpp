/*
 * Runs a node script once and turns the JSON object it prints, job names to hex strings, into a
 * map of raw bytes.
 */
#include "encoded_tickets.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

QMap<QString, QByteArray> encoded_tickets(QString* error) {
  QProcess node;
  // From the repository, so that node finds its node_modules.
  node.setWorkingDirectory(SOURCE_DIR);
  node.start(NODE_EXECUTABLE, {SOURCE_DIR "/tests/service/printer/encode_tickets.mjs"});
  QMap<QString, QByteArray> tickets;
  // The wait also fails when node could not be started or runs past 30 seconds.
  if (!node.waitForFinished(30'000) || node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0) {
    *error = "node could not encode the tickets (run scripts/install-deps.sh tests): " +
             QString::fromUtf8(node.readAllStandardError());
    return tickets;
  }
  // Output that is not a JSON object becomes an empty one here, and so ends in the error below.
  const QJsonObject hex = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
  for (auto it = hex.begin(); it != hex.end(); ++it)
    tickets[it.key()] = QByteArray::fromHex(it.value().toString().toLatin1());
  if (tickets.isEmpty()) *error = "encode_tickets.mjs printed no tickets";
  return tickets;
}
