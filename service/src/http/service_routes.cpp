#include "http/service_routes.h"

#include "backup/backup_file.h"

#include "access/token_probe.h"

namespace queue_service {

std::vector<Route> service_routes(const ServiceApis& apis) {
  using enum Caller;
  const QueueApi& queue = apis.queue;
  const FiguresApi& figures = apis.figures;
  const DevicesApi& devices = apis.devices;
  const SettingsApi& settings = apis.settings;
  const BackupApi& backup = apis.backup;
  const SystemApi& system = apis.system;
  const auto get = http::verb::get;
  const auto post = http::verb::post;
  const auto put = http::verb::put;
  const auto delete_ = http::verb::delete_;
  return {
      {get, "/", anyone, [](const Call&) { return staff_page(); }},
      {get, "/api/v1/queue", anyone, [&queue](const Call& c) { return queue.queue(c); }},
      {get, kQueueEventsPath, anyone, {}},
      {post, "/api/v1/orders", device, [&queue](const Call& c) { return queue.add(c); }},
      {post, "/api/v1/orders/{}/ready", device, [&queue](const Call& c) { return queue.mark_ready(c); }},
      {delete_, "/api/v1/orders/{}", device, [&queue](const Call& c) { return queue.remove(c); }},
      {post, "/api/v1/undo", device, [&queue](const Call& c) { return queue.undo(c); }},
      {get, "/api/v1/settings", device, [&settings](const Call&) { return settings.read(); }},
      {put, "/api/v1/settings", device, [&settings](const Call& c) { return settings.change(c); }},
      {get, "/api/v1/settings/board-config", device,
       [&settings](const Call&) { return settings.read_board_config(); }},
      // Only how a device gets in, so that the page offers the way that works.
      {get, "/api/v1/access", anyone, [&devices](const Call&) { return devices.access(); }},
      // The pairing code is the proof.
      {post, "/api/v1/devices", anyone, [&devices](const Call& c) { return devices.pair_device(c); }},
      {get, "/api/v1/devices", device, [&devices](const Call& c) { return devices.list(c); }},
      {delete_, "/api/v1/devices/{}", device, [&devices](const Call& c) { return devices.remove(c); }},
      {post, "/api/v1/pairing", device, [&devices](const Call&) { return devices.reopen(); }},
      // A proof is a way to try guesses of a hand-made token offline: `queue-service pair` asks.
      {post, kTokenProofPath, this_machine, [&devices](const Call& c) { return devices.prove_token(c); }},
      // Only whether the board keeps up: nothing of the shop's business.
      {get, "/api/v1/board-state", anyone, [&figures](const Call&) { return figures.board_state(); }},
      {get, "/api/v1/figures", reader, [&figures](const Call&) { return figures.figures(); }},
      {get, "/api/v1/history.csv", reader, [&figures](const Call& c) { return figures.history_csv(c); }},
      {get, "/metrics", reader, [&figures](const Call&) { return figures.metrics(); }},
      // A ticket's text may name a customer.
      {get, "/api/v1/printer", reader, [&queue](const Call&) { return queue.printer(); }},
      // The token inside lets its holder in; open to this machine for the nightly copy.
      {get, "/api/v1/backup", reader, [&backup](const Call&) { return backup.take(); }},
      {post, "/api/v1/backup", device, [&backup](const Call& c) { return backup.restore(c); },
       "application/octet-stream", kMaxBackupBytes},
      // Which version runs tells a stranger which faults it has.
      {get, "/api/v1/system", reader, [&system](const Call&) { return system.status(); }},
      {post, "/api/v1/system/update", device, [&system](const Call& c) { return system.update(c); },
       "application/octet-stream", kMaxUpdateBytes, &system},
      {post, "/api/v1/system/restart", device, [&system](const Call&) { return system.restart(); }},
  };
}

}  // namespace queue_service
