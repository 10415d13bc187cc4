// queue-service: keeps the order queue that the board polls; see --help.

#include "access/gate.h"
#include "access/host_rule.h"
#include "access/device_registry.h"
#include "access/pair_command.h"
#include "access/pairing.h"
#include "access/terminal_codes.h"
#include "backup/backup_file.h"
#include "backup/pending_restore.h"
#include "backup/restore_command.h"
#include "config/service_options.h"
#include "events/event_hub.h"
#include "figures/board_reads.h"
#include "http/backup_api.h"
#include "http/descriptor_limit.h"
#include "http/devices_api.h"
#include "http/figures_api.h"
#include "http/http_server.h"
#include "http/queue_api.h"
#include "http/refusal_log.h"
#include "http/route_table.h"
#include "http/service_routes.h"
#include "http/settings_api.h"
#include "http/system_api.h"
#include "log_line.h"
#include "printer/printer_tap.h"
#include "printer/tap_status.h"
#include "printer/ticket_orders.h"
#include "settings/board_settings_store.h"
#include "store/demo_kitchen.h"
#include "store/queue_store.h"
#include "system/quiet_restart.h"
#include "system/update_engine.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <linux/close_range.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

using namespace queue_service;

namespace {

// The network side only moves bytes; a second thread keeps it going while one waits.
constexpr int kIoThreads = 2;
// Answers wait for the database, whose commits sync to disk; a slow disk stalls only these.
constexpr int kAnswerThreads = 4;
// Long enough for the answer to a restore to reach the page that sent it.
constexpr auto kRestartGrace = std::chrono::seconds(1);
// Not an exit status: serve() asks main to start the service again.
constexpr int kStartAgain = -1;

// The spool is kept beside the database, so that it lives where the service's state does:
// /var/lib/queue-service/queue.printer-spool for /var/lib/queue-service/queue.sqlite3.
std::filesystem::path spool_beside(const std::string& db_path) {
  return std::filesystem::path(db_path).replace_extension(".printer-spool");
}

// An update on its way in, likewise: queue.update-upload.
std::filesystem::path upload_beside(const std::string& db_path) {
  return std::filesystem::path(db_path).replace_extension(".update-upload");
}

int serve(const ServiceOptions& options) {
  std::signal(SIGPIPE, SIG_IGN);  // a board that hangs up mid-answer is not fatal
  const std::size_t descriptors = raise_descriptor_limit();

  const RestoreTargets restore_targets{options.db_path, options.token_file, std::nullopt};
  try {
    if (install_pending_restore(restore_targets))
      log_line("restored from a backup: the queue, its history, the board settings and the "
               "paired devices");
  } catch (const BackupError& e) {
    log_line(std::string("error: ") + e.what());
  } catch (const FileReplacementError& e) {
    log_line(std::string("error: a restore from a backup is not finished: ") + e.what());
    return 1;
  }

  std::unique_ptr<QueueStore> store;
  std::unique_ptr<DeviceRegistry> devices;
  try {
    store = std::make_unique<QueueStore>(options.db_path, options.ready_ttl, options.undo_window);
    devices = std::make_unique<DeviceRegistry>(*store, options.token_file);
  } catch (const StoreOpenError& e) {
    log_line(std::string("error: ") + e.what());
    return 2;
  } catch (const StoreUnavailable& e) {
    log_line(std::string("error: cannot use database ") + options.db_path + ": " + e.what());
    return 2;
  }

  boost::asio::io_context io(kIoThreads);
  boost::asio::thread_pool answers(kAnswerThreads);
  RefusalLog refusals(io.get_executor());
  EventHub hub(io.get_executor(), answers.get_executor(), *store, refusals, options.keep_alive);
  BoardSettingsStore board_settings(board_settings_path(options.db_path));
  hub.set_settings(board_settings.document());
  board_settings.on_change([&hub](const std::string& document) { hub.set_settings(document); });
  const ServerLimits limits{.request_deadline = options.request_deadline,
                            .connections = BudgetLimits::for_total(connection_cap(descriptors))};
  HttpServer server(io, answers.get_executor(), hub, refusals, limits);

  ListenAddress bound = options.listen;
  bound.port = server.listen(options.listen);
  if (bound.port == 0) {
    log_line("error: cannot listen on " + options.listen.to_string() +
             ": the address is in use or not available here");
    return 1;
  }
  const Gate gate(bound, HostRule(bound.is_loopback(), own_host_names(options.advertise)), *devices);
  BoardReads board_reads;
  const FiguresApi figures(*store, board_reads, hub, server, refusals, options.preparation_target);
  TapStatus tap_status;
  Pairing pairing(io.get_executor(), answers.get_executor(), *store, hub, *devices,
                  PairingSettings{.beyond_loopback = !bound.is_loopback(),
                                  .port = bound.port,
                                  .advertise = options.advertise,
                                  .terminal_codes = terminal_codes_path(options.db_path)});
  const DevicesApi devices_api(*devices, pairing);
  const QueueApi queue_api(*store, board_reads, tap_status, pairing);
  const SettingsApi settings_api(board_settings, options.board_config);
  std::atomic<bool> start_again{false};
  boost::asio::steady_timer restart_timer(io);
  const auto restart = [&] {
    boost::asio::post(io, [&] {
      start_again = true;
      restart_timer.expires_after(kRestartGrace);
      // A second restore within the grace moves it on; the first wait then ends cancelled.
      restart_timer.async_wait([&io](boost::system::error_code ec) {
        if (!ec) io.stop();
      });
    });
  };
  const BackupApi backup_api(*store, board_settings, restore_targets, restart);
  UpdateEngine update_engine(io.get_executor(), options.update_command, upload_beside(options.db_path));
  const SystemApi system_api(update_engine);
  QuietRestart quiet_restart(io.get_executor(), answers.get_executor(), *store, update_engine,
                             options.restart_quiet);
  const RouteTable routes(service_routes({.queue = queue_api,
                                          .figures = figures,
                                          .devices = devices_api,
                                          .settings = settings_api,
                                          .backup = backup_api,
                                          .system = system_api}),
                          gate);

  // Tickets become orders off the tap's thread, as adding one waits for the disk.
  boost::asio::io_context printer_io(1);
  std::optional<TicketOrders> ticket_orders;
  std::unique_ptr<PrinterTap> tap;
  if (options.printer_listen) {
    ticket_orders.emplace(*store, *TicketNumber::compile(options.printer_number, nullptr), tap_status,
                          answers.get_executor());
    const TapSettings settings{.listen = *options.printer_listen,
                               .forward = options.printer_forward,
                               .spool_directory = spool_beside(options.db_path),
                               .till = {.idle = options.printer_idle, .job = options.printer_job},
                               .line = {.retry = options.printer_retry, .stuck = options.printer_stuck}};
    const auto take_ticket = [&ticket_orders](std::string text, const std::string& till) {
      ticket_orders->post(std::move(text), till);
    };
    try {
      tap = std::make_unique<PrinterTap>(printer_io, settings, take_ticket, tap_status);
    } catch (const SpoolError& e) {
      log_line(std::string("error: ") + e.what());
      return 2;
    }
    const int port = tap->listen();
    if (port == 0) {
      log_line("error: cannot listen for tills on " + options.printer_listen->to_string() +
               ": the address is in use or not available here");
      return 1;
    }
    tap->start();
    log_line("printer tap: tills print to " + options.printer_listen->host + ":" + std::to_string(port) +
             (options.printer_forward ? ", jobs go on to " + options.printer_forward->to_string()
                                      : ", no printer to pass jobs on to") +
             ", spool " + settings.spool_directory.string());
  }
  server.start(routes);
  pairing.start();
  update_engine.start();
  if (options.update_command) quiet_restart.start();

  boost::asio::signal_set stop_signals(io, SIGINT, SIGTERM);
  // A stop is a stop, even within a restore's grace; the next start puts the backup in place.
  stop_signals.async_wait([&io, &start_again](boost::system::error_code, int) {
    start_again = false;
    io.stop();
  });

  log_line("listening on http://" + bound.to_string() + ", database " + options.db_path +
           (options.demo ? ", demo kitchen" : ""));
  log_line("up to " + std::to_string(limits.connections.total) + " connections at once, " +
           std::to_string(limits.connections.per_address) + " from any address but 127.0.0.1 and ::1");
  std::optional<DemoKitchen> demo;
  if (options.demo) demo.emplace(*store);

  std::thread printer_thread;
  if (tap) printer_thread = std::thread([&printer_io] { printer_io.run(); });
  std::vector<std::thread> io_threads;
  for (int i = 1; i < kIoThreads; ++i) io_threads.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& thread : io_threads) thread.join();
  update_engine.stop();
  printer_io.stop();
  if (printer_thread.joinable()) printer_thread.join();
  demo.reset();
  answers.join();  // answers in progress finish before the store goes
  refusals.summarize_now();
  return start_again ? kStartAgain : 0;
}

// The same program with the same arguments and the same process id, so that systemd, or
// whoever started it, sees one service go on.
int run_again(char** argv) {
  // What this run opened must not outlive it; the new run opens its own.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv("/proc/self/exe", argv);
  log_line(std::string("error: cannot start again: ") + std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc > 1 && std::string_view(argv[1]) == "pair") return run_pair(argc - 1, argv + 1);
    if (argc > 1 && std::string_view(argv[1]) == "restore") return run_restore(argc - 1, argv + 1);
    auto parsed = parse_service_options(argc, argv);
    if (const int* exit_code = std::get_if<int>(&parsed)) return *exit_code;
    const int status = serve(std::get<ServiceOptions>(parsed));
    return status == kStartAgain ? run_again(argv) : status;
  } catch (const std::exception& e) {
    log_line(std::string("error: ") + e.what());
  } catch (...) {
    log_line("error: unknown failure");
  }
  return 1;
}
