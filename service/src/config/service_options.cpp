/*
 * Turns the command line and an optional INI file into one ServiceOptions, or into an exit code
 * when there is nothing to run. CLI11 first fills plain local variables that already hold the
 * defaults; only after a complete parse are these checked, converted and copied into the result.
 * Paths from the config file are resolved before anything uses them, and the listen address and
 * token file are settled before the rule that ties them together. The helpers report a bad value
 * by throwing UsageError, which ends, like CLI11's own errors and TokenFileError, as one logged
 * line and status 2.
 */
#include "config/service_options.h"

#include "access/bearer_token.h"
#include "config/config_paths.h"
#include "log_line.h"
#include "printer/ticket_number.h"
#include "project_version.h"
#include "store/data_directory.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <string_view>
#include <utility>

namespace queue_service {
namespace {

// Inclusive, 604800 s. The refusal text for --ready-ttl spells the limit out as 7 days, so the two
// change together; the same goes for the two limits below.
constexpr double kMaxReadyTtlSeconds = 7 * 24 * 3600;
// Undo mends a mis-tap; a long window would let an old tap overturn what staff did since.
constexpr double kMaxUndoWindowSeconds = 600;
// Inclusive, 14400 s.
constexpr double kMaxPreparationTargetSeconds = 4 * 3600;

// Not derived from std::exception, so only its own catch clause in parse_service_options takes it;
// a helper that throws it has to be called inside that try block. The message goes without the
// "error: " prefix, which the clause adds.
struct UsageError {
  std::string message;
};

// Adds no check of its own on port 0, which --listen takes as a request for a free port.
ListenAddress listen_address_from(const std::string& text) {
  auto address = parse_listen_address(text);
  if (!address)
    throw UsageError{"--listen expects ADDR:PORT such as 127.0.0.1:8080 or [::1]:8080, not " +
                     text};
  return *address;
}

std::optional<ListenAddress> printer_address_from(const std::string& text, const std::string& option,
                                                 bool to_connect) {
  // An empty text means the option was not given, which leaves that side of the printer tap off
  // rather than being an error.
  if (text.empty()) return std::nullopt;
  auto address = parse_listen_address(text);
  if (!address || (to_connect && (address->port == 0 || address->is_wildcard())))
    throw UsageError{"--" + option + " expects ADDR:PORT such as " +
                     (to_connect ? "192.168.1.50:9100" : "0.0.0.0:9100") + ", not " + text};
  return address;
}

// An address literal or a host name: it goes into a URL as it is.
std::optional<std::string> advertise_from(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // The parser wants a port, so a dummy one is added for the test only, and the text is returned
  // as given. The bracketed form is for a bare IPv6 address: ::1 is tried as [::1]:0.
  if (parse_listen_address(text + ":0") || parse_listen_address("[" + text + "]:0")) return text;
  // 253 characters is the longest a DNS name can be. The lambda takes unsigned char because
  // std::isalnum is undefined for negative values, and front() has a character to read because
  // empty text has already returned. So till-1.local passes, while my_host and -till do not.
  const bool name = text.size() <= 253 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-';
  }) && text.front() != '-' && text.front() != '.';
  if (!name)
    throw UsageError{"--advertise expects this machine's address or host name, such as "
                     "192.168.1.20, not " + text};
  return text;
}

// Takes seconds and rounds to the nearest millisecond: 1.5 becomes 1500 ms, 0.0004 becomes 0. Both
// 0 and `max_seconds` themselves are accepted.
std::chrono::milliseconds duration_from(double seconds, double max_seconds,
                                        const std::string& refusal) {
  // The finiteness test is needed for NaN, which compares false with both bounds and would
  // otherwise reach llround, whose result for it is unspecified.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > max_seconds) throw UsageError{refusal};
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// A given path wins even with --demo. The separate default file keeps simulated orders out of the
// real queue.
std::string db_path_from(const std::string& given, bool demo) {
  if (!given.empty()) return given;
  try {
    return (order_board_data_directory() / (demo ? "demo.sqlite3" : "queue.sqlite3")).string();
  } catch (const DataDirectoryError& e) {
    // Rethrown as a UsageError because parse_service_options has no clause for DataDirectoryError.
    throw UsageError{e.what()};
  }
}

// CLI11 says "INI was not able to parse NAME" of a name that is no option.
std::string config_error_text(const CLI::ConfigError& error) {
  // Tied to CLI11's wording: "INI was not able to parse colour" becomes "unknown setting colour".
  // A message that starts differently is passed on unchanged, so a new wording there costs only
  // the friendlier text.
  constexpr std::string_view unknown = "INI was not able to parse ";
  const std::string text = error.what();
  return text.starts_with(unknown) ? "unknown setting " + text.substr(unknown.size()) : text;
}

// Whether `name` came on the command line, rather than from the config file.
bool on_command_line(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // What follows a bare -- is positional, so an option name there sets nothing.
    if (argument == "--") break;
    // The index stays in range: an argument that starts with `name` and is not equal to it is at
    // least one character longer. The '=' keeps longer names apart, so --db=x counts as --db but
    // --dbx does not.
    if (argument == name || (argument.starts_with(name) && argument[name.size()] == '='))
      return true;
  }
  return false;
}

}  // namespace

// Exceptions other than the types caught at the end leave this function.
std::variant<ServiceOptions, int> parse_service_options(int argc, char** argv) {
  CLI::App app{
      "Keeps the queue of orders that the order board shows, and serves it over HTTP.\n"
      "Staff add and clear orders on the page at /, or any program through the JSON API."};
  app.name("queue-service");
  // Plain text that nothing here ties to the routes themselves, so a change to an endpoint has to
  // be made here by hand.
  app.footer(
      "Endpoints:\n"
      "  GET    /                          staff page\n"
      "  GET    /api/v1/queue              {\"wait\": [...], \"done\": [...], \"version\": N}\n"
      "  GET    /api/v1/queue/events       the same as server-sent events, again after each change\n"
      "  POST   /api/v1/orders             {\"number\": \"A17\"} adds an order\n"
      "  POST   /api/v1/orders/NUMBER/ready  marks it ready\n"
      "  DELETE /api/v1/orders/NUMBER      removes it (picked up)\n"
      "  POST   /api/v1/undo               {\"change\": ID} takes back the change that\n"
      "                                    answered {..., \"change\": ID}\n"
      "  GET    /api/v1/printer            the printer tap: {\"tap\": true, \"printer\": \"reachable\"\n"
      "                                    | \"unreachable\" | \"none\", \"waiting\": N, \"unnumbered\":\n"
      "                                    {\"text\": \"...\", \"age_s\": S} | null}\n"
      "  GET    /api/v1/figures            today's and the last 7 days' speed of service\n"
      "  GET    /api/v1/history.csv?from=YYYY-MM-DD&to=YYYY-MM-DD  one line per order\n"
      "  GET    /api/v1/board-state        whether the board here still reads the queue\n"
      "  GET    /metrics                   Prometheus metrics\n"
      "  GET    /api/v1/access             how a device gets in: {\"way_in\": \"open\" | \"pairing\"\n"
      "                                    | \"token\"}\n"
      "  POST   /api/v1/devices            {\"code\": \"...\", \"name\": \"...\"} pairs a device with a\n"
      "                                    one-time code: {\"token\": \"...\", \"id\": \"...\"}\n"
      "  GET    /api/v1/devices            the paired devices\n"
      "  DELETE /api/v1/devices/ID         shuts one out\n"
      "  POST   /api/v1/pairing            shows a pairing code on the board for 2 minutes\n"
      "  POST   /api/v1/token-proof        {\"challenge\": \"...\"} proves to pair, on this\n"
      "                                    machine, which token the service holds\n"
      "  GET    /api/v1/backup             the queue, history, settings, devices and token\n"
      "  POST   /api/v1/backup             restores one (application/octet-stream), then\n"
      "                                    starts again with it\n"
      "  GET    /api/v1/system             the running version and slot, and the update's state\n"
      "  POST   /api/v1/system/update      installs an update file (application/octet-stream,\n"
      "                                    ?allow-older=true for an older one) into the other slot\n"
      "  POST   /api/v1/system/restart     restarts the machine\n"
      "Figures, history, metrics, backups and the system's state are open to this machine\n"
      "and need the token from others.\n"
      "N grows with every change, never goes back, and is never reused for another queue:\n"
      "a reader keeps the queue with the highest N it has seen.\n"
      "Changes need Content-Type: application/json, and the bearer token when one is set.\n"
      "queue-service pair ADDRESS lets phones and tablets on the shop's network in; see\n"
      "queue-service pair --help. queue-service restore FILE puts a backup in place while\n"
      "the service is stopped.\n"
      "Exit status: 0 stopped by SIGINT/SIGTERM, 1 cannot serve, 2 bad option, config file, "
      "database or token file.");

  // CLI11 holds references to these variables and writes to one only when the command line or the
  // config file gives its option; otherwise the default here stands. The help texts repeat the
  // defaults by hand, such as 10m for the 600 of ready_ttl_seconds, so both have to change
  // together. The durations are in seconds.
  std::string listen_text = "127.0.0.1:8080";
  std::string db_path;
  double ready_ttl_seconds = 600;
  double undo_window_seconds = 10;
  double preparation_target_seconds = 600;
  std::string token_file;
  std::string advertise;
  std::string board_config;
  bool demo = false;
  double request_deadline_seconds = 10;
  double keep_alive_seconds = 15;
  std::string printer_listen;
  std::string printer_forward;
  std::string printer_number = TicketNumber::kDefaultPattern;
  double printer_idle_seconds = 30;
  double printer_job_seconds = 20;
  double printer_retry_seconds = 2;
  double printer_stuck_seconds = 30;
  std::string update_command;
  double restart_quiet_seconds = 300;

  // INI, like the board's config file: name = value lines, the same names as the options.
  app.config_formatter(std::make_shared<CLI::ConfigINI>());
  // A misspelt name in the config file stops the start, through the ConfigError clause below,
  // instead of being passed over in silence.
  app.allow_config_extras(CLI::config_extras_mode::error);
  // The pointer is kept because the path is needed after the parse, both to resolve relative paths
  // and to name the file in error lines.
  const CLI::Option* config = app.set_config("--config", "",
                 "Read settings from this file: name = value lines, the names of these "
                 "options without dashes (listen = 192.168.1.20:8080, token-file = PATH); "
                 "a relative path in it is taken from its folder; the command line wins")
      ->type_name("PATH");
  app.set_version_flag("--version", std::string("queue-service ") + order_board::kProjectVersion);

  app.add_option("--listen", listen_text,
                 "ADDR:PORT to serve on; port 0 picks a free one. Any address but loopback "
                 "needs --token-file [default: 127.0.0.1:8080]")
      ->type_name("ADDR:PORT");
  app.add_option("--db", db_path,
                 "SQLite file holding the queue [default: $XDG_DATA_HOME/order-board/"
                 "queue.sqlite3, else ~/.local/share/order-board/queue.sqlite3; demo.sqlite3 "
                 "there with --demo]")
      ->type_name("PATH");
  // Multiplies the number by its unit's factor, so the variable receives seconds: 500ms gives 0.5
  // and 10m gives 600. A number without a unit is taken as seconds. The limits are left to
  // duration_from, after the parse.
  const auto duration_units = CLI::AsNumberWithUnit(
      std::map<std::string, double>{{"ms", 0.001}, {"s", 1}, {"m", 60}, {"h", 3600}});
  app.add_option("--ready-ttl", ready_ttl_seconds,
                 "How long a ready order stays before it leaves by itself, e.g. 90s, 10m, "
                 "500ms; 0 keeps it until picked up [default: 10m]")
      ->transform(duration_units)
      ->type_name("DURATION");
  app.add_option("--undo-window", undo_window_seconds,
                 "How long after a change POST /api/v1/undo can take it back, e.g. 10s; "
                 "0 allows no undo [default: 10s]")
      ->transform(duration_units)
      ->type_name("DURATION");
  app.add_option("--prep-target", preparation_target_seconds,
                 "The goal for an order's time from adding to ready; the staff page's Today "
                 "tab shows the share of orders over it [default: 10m]")
      ->transform(duration_units)
      ->type_name("DURATION");
  app.add_option("--token-file", token_file,
                 "File holding the bearer token that changes must carry (one line, at least "
                 "16 characters; a regular file of the service's user, mode 600); the token is "
                 "never logged")
      ->type_name("PATH");
  app.add_option("--advertise", advertise,
                 "The address or host name of this machine that the board's setup card shows "
                 "for pairing phones and tablets [default: the address of the interface that "
                 "holds the default route]")
      ->type_name("ADDR");
  app.add_option("--board-config", board_config,
                 "The board's own config file, such as the one the image writes from "
                 "order-board.txt: the staff page's Board tab shows its labels, colours and "
                 "the like where the page sets none")
      ->type_name("PATH");
  // Hidden: tests shorten them to see slow clients cut off and stalled subscribers dropped
  // without waiting the full time.
  const auto short_units =
      CLI::AsNumberWithUnit(std::map<std::string, double>{{"ms", 0.001}, {"s", 1}});
  // The range applies to what the transform leaves, in seconds: 100ms becomes 0.1 and just passes,
  // 50ms is refused. The empty group is what hides an option from --help.
  app.add_option("--request-deadline", request_deadline_seconds)
      ->transform(short_units)
      ->check(CLI::Range(0.1, 3600.0))
      ->group("");
  app.add_option("--keep-alive", keep_alive_seconds)
      ->transform(short_units)
      ->check(CLI::Range(0.1, 3600.0))
      ->group("");
  app.add_option("--printer-listen", printer_listen,
                 "ADDR:PORT where tills print kitchen tickets over raw TCP, as to a network "
                 "printer, e.g. 0.0.0.0:9100; each ticket's order number is added as being "
                 "prepared")
      ->type_name("ADDR:PORT");
  app.add_option("--printer-forward", printer_forward,
                 "ADDR:PORT of the real kitchen printer, which gets every job byte for byte; "
                 "jobs wait in a spool beside the database while it cannot be reached or takes nothing")
      ->type_name("ADDR:PORT");
  app.add_option("--printer-number", printer_number,
                 "Pattern (ECMAScript regex, one capture group, matched line by line, ASCII "
                 "letters in any case) that finds the order number in a ticket [default: "
                 "Order #417, Order No. 417, Buyurtma № 417, Buyurtma #417, Заказ № 417, "
                 "Chek № 417]")
      ->type_name("REGEX");
  app.add_option("--printer-idle", printer_idle_seconds)
      ->transform(short_units)
      ->check(CLI::Range(0.1, 3600.0))
      ->group("");
  app.add_option("--printer-job", printer_job_seconds)
      ->transform(short_units)
      ->check(CLI::Range(0.1, 3600.0))
      ->group("");
  app.add_option("--printer-retry", printer_retry_seconds)
      ->transform(short_units)
      ->check(CLI::Range(0.1, 3600.0))
      ->group("");
  app.add_option("--printer-stuck", printer_stuck_seconds)
      ->transform(short_units)
      ->check(CLI::Range(0.1, 3600.0))
      ->group("");
  app.add_option("--update-command", update_command,
                 "The update engine that the disk image provides: a program run without a "
                 "shell as status, check FILE, install FILE and restart; without it this "
                 "machine takes no updates")
      ->type_name("PATH");
  app.add_option("--restart-quiet", restart_quiet_seconds)
      ->transform(short_units)
      ->check(CLI::Range(0.1, 3600.0))
      ->group("");
  app.add_flag("--demo", demo,
               "Simulate a kitchen: add, ready and clear orders every few seconds");

  try {
    app.parse(argc, argv);
    // A path on the command line is the caller's, from where they stand; one in the config
    // file is the file's, from its folder.
    const auto config_file = config->as<std::string>();
    // Runs before any of these paths is used. The names carry their dashes because they are
    // compared with the raw arguments. A new option that holds a path belongs in this list, or its
    // relative value in a config file would be taken from the working directory.
    for (auto [name, path] : {std::pair{"--db", &db_path}, std::pair{"--token-file", &token_file},
                              std::pair{"--board-config", &board_config},
                              std::pair{"--update-command", &update_command}}) {
      // An option that neither source gave comes through here too, as an empty string, and the
      // emptiness tests below rely on its staying empty.
      if (!config_file.empty() && !on_command_line(argc, argv, name))
        *path = path_from_config(*path, config_file);
    }
    ServiceOptions options;
    options.listen = listen_address_from(listen_text);
    options.ready_ttl =
        duration_from(ready_ttl_seconds, kMaxReadyTtlSeconds, "--ready-ttl must be between 0 and 7 days");
    options.undo_window = duration_from(undo_window_seconds, kMaxUndoWindowSeconds,
                                        "--undo-window must be between 0 and 10 minutes");
    options.preparation_target =
        duration_from(preparation_target_seconds, kMaxPreparationTargetSeconds,
                      "--prep-target must be between 0 and 4 hours");
    options.advertise = advertise_from(advertise);
    options.demo = demo;
    // Stored without a look at the file, unlike the token file and the update command, so a
    // missing one does not stop the start here.
    if (!board_config.empty()) options.board_config = board_config;
    // The option's own check has already limited the value to 0.1 to 3600 s, so duration_from is
    // not needed; the other hidden durations below are converted the same way.
    options.request_deadline =
        std::chrono::milliseconds(std::llround(request_deadline_seconds * 1000));
    options.keep_alive = std::chrono::milliseconds(std::llround(keep_alive_seconds * 1000));
    if (!token_file.empty()) {
      // Called only for its checks: the token it reads is dropped and the options carry just the
      // path. A TokenFileError ends the start with status 2.
      read_token_file(token_file);
      options.token_file = token_file;
    }
    if (!options.listen.is_loopback() && !options.token_file)
      throw UsageError{"--listen " + listen_text +
                       " is reachable from other machines and needs --token-file"};
    options.printer_listen = printer_address_from(printer_listen, "printer-listen", false);
    options.printer_forward = printer_address_from(printer_forward, "printer-forward", true);
    std::string why;
    // Only a trial, whose result is dropped: the options carry the pattern as text. It runs even
    // when no printer option is given, so a bad pattern is reported at once, with the reason in
    // `why`.
    if (!TicketNumber::compile(printer_number, &why))
      throw UsageError{"--printer-number " + printer_number + " cannot serve: " + why};
    options.printer_number = printer_number;
    // The rule goes one way: listening without forwarding is allowed, and then tickets add orders
    // without going on to a printer.
    if (!options.printer_listen && options.printer_forward)
      throw UsageError{"--printer-forward needs --printer-listen, where the tills print"};
    options.printer_idle = std::chrono::milliseconds(std::llround(printer_idle_seconds * 1000));
    options.printer_job = std::chrono::milliseconds(std::llround(printer_job_seconds * 1000));
    options.printer_retry = std::chrono::milliseconds(std::llround(printer_retry_seconds * 1000));
    options.printer_stuck = std::chrono::milliseconds(std::llround(printer_stuck_seconds * 1000));
    options.db_path = db_path_from(db_path, demo);
    if (!update_command.empty()) {
      std::error_code ec;
      // The error_code overload makes a missing or unreachable path count as no regular file,
      // where the throwing one would raise a filesystem_error that no clause below catches. The
      // file type is tested as well because access() with X_OK also succeeds on a directory that
      // may be searched.
      if (!std::filesystem::is_regular_file(update_command, ec) ||
          ::access(update_command.c_str(), X_OK) != 0)
        throw UsageError{"--update-command " + update_command + " is no program that can be run"};
      options.update_command = update_command;
    }
    options.restart_quiet = std::chrono::milliseconds(std::llround(restart_quiet_seconds * 1000));
    return options;
  } catch (const CLI::FileError&) {
    // FileError and ConfigError both derive from CLI11's ParseError, so their clauses have to
    // stand before the one for it; after it they would never be reached.
    log_line("error: cannot read config file " + config->as<std::string>());
  } catch (const CLI::ConfigError& e) {
    log_line("error: config file " + config->as<std::string>() + ": " + config_error_text(e));
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version as parse errors with exit code 0. app.exit() prints their
    // text and returns that 0; real errors skip it, so that they stay one log line.
    if (e.get_exit_code() == 0) return app.exit(e);
    log_line(std::string("error: ") + e.what());
  } catch (const UsageError& e) {
    log_line("error: " + e.message);
  } catch (const TokenFileError& e) {
    log_line(std::string("error: ") + e.what());
  }
  // Reached after each logged error above; it is the status that the help text gives for a bad
  // option, config file, database or token file.
  return 2;
}

}  // namespace queue_service
