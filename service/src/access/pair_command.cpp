/*
 * Carries out `queue-service pair`: makes or reads the bearer token, points the config file at it
 * and at a listen address that devices can reach, and prints what a device must open. pair runs
 * the steps in order, and run_pair parses the arguments and turns exceptions into exit statuses.
 * The address, the config file's folder, the queue's folder and the edited config text are all
 * checked before the first write, so a mistake there leaves the files as they were. The token is
 * written next, then the config that names it, and the one-time code last.
 */
#include "access/pair_command.h"

#include "access/bearer_token.h"
#include "access/pairing_codes.h"
#include "access/terminal_codes.h"
#include "access/terminal_qr_code.h"
#include "access/token_probe.h"
#include "config/config_paths.h"
#include "config/config_settings.h"
#include "http/listen_address.h"
#include "log_line.h"
#include "store/data_directory.h"
#include "store/file_replacement.h"

#include <CLI/CLI.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

namespace queue_service {
namespace {

constexpr const char* kDefaultListen = "127.0.0.1:8080";

// Carries its own exit status, by the list in run_pair's footer. It does not derive from
// std::exception, so it needs the handler of its own there.
struct PairError {
  std::string message;
  int exit_code;
};

ListenAddress configured_listen(const std::map<std::string, std::string>& settings) {
  const auto it = settings.find("listen");
  const std::string text = it == settings.end() ? kDefaultListen : it->second;
  const auto address = parse_listen_address(text);
  if (!address) throw PairError{"listen in the config file is not ADDR:PORT: " + text, 2};
  return *address;
}

// ADDR or ADDR:PORT; without a port, the one configured now.
ListenAddress pairing_address(const std::string& given, const ListenAddress& configured) {
  auto address = parse_listen_address(given);
  if (!address) address = parse_listen_address(given + ":" + std::to_string(configured.port));
  // Port 0 asks the system to pick any free port, so it cannot stand in an address that a device
  // is to open.
  if (!address || address->port == 0)
    throw PairError{"ADDRESS must be an IP address such as 192.168.1.20 or 192.168.1.20:8080, not " +
                        given,
                    2};
  // A wildcard is something to listen on, not somewhere a phone can connect to.
  if (address->is_wildcard())
    throw PairError{"give the one address that phones and tablets will use, not " + given, 2};
  return *address;
}

// The listen setting that serves `address`: the configured one if it does already, else every
// address of its family on its port, so that the board on this machine goes on reading the
// queue on 127.0.0.1 while phones and tablets use the shop's network.
ListenAddress listen_serving(const ListenAddress& address, const ListenAddress& configured) {
  // The host is held without brackets, so a colon in it marks IPv6.
  const bool v6 = address.host.find(':') != std::string::npos;
  const std::string wildcard = v6 ? "::" : "0.0.0.0";
  if (configured.port == address.port &&
      (configured.host == address.host || configured.host == wildcard || configured.host == "::"))
    return configured;
  return ListenAddress{wildcard, address.port};
}

// Binding to the address tells whether this machine has it, without sending anything.
bool is_own_address(const ListenAddress& address) {
  // The port stays 0, so the kernel picks a free one. With the real port, a service already
  // running there would make the bind fail and the address look foreign.
  sockaddr_storage storage{};
  socklen_t length = 0;
  const bool v6 = address.host.find(':') != std::string::npos;
  if (v6) {
    auto& v6_address = reinterpret_cast<sockaddr_in6&>(storage);
    v6_address.sin6_family = AF_INET6;
    inet_pton(AF_INET6, address.host.c_str(), &v6_address.sin6_addr);
    length = sizeof v6_address;
  } else {
    auto& v4_address = reinterpret_cast<sockaddr_in&>(storage);
    v4_address.sin_family = AF_INET;
    inet_pton(AF_INET, address.host == "localhost" ? "127.0.0.1" : address.host.c_str(),
              &v4_address.sin_addr);
    length = sizeof v4_address;
  }
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) == 0;
  ::close(fd);
  return bound;
}

// The path comes back as the setting writes it, perhaps relative; pair resolves it against the
// config file before it is opened.
std::filesystem::path database_of(const std::map<std::string, std::string>& settings) {
  const auto it = settings.find("db");
  if (it != settings.end()) return it->second;
  try {
    return order_board_data_directory() / "queue.sqlite3";
  } catch (const DataDirectoryError& e) {
    throw PairError{e.what(), 2};
  }
}

// The token belongs to whoever owns the queue's folder: the user that the service runs as.
FileOwner service_user(const std::filesystem::path& database) {
  // A bare file name has no parent, so the current folder stands in for it.
  const auto folder = database.has_parent_path() ? database.parent_path() : ".";
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    throw PairError{"the queue's folder " + folder.string() +
                        " is missing: start the service once, then pair",
                    2};
  return {status.st_uid, status.st_gid};
}

std::string token_for(const std::string& path, bool revoke, const FileOwner& owner) {
  // symlink_status does not follow links, so a dangling link counts as present and goes to
  // read_token_file instead of being taken for a missing file. With --revoke the old file is not
  // read at all, so even an unusable one can be replaced.
  if (!revoke && std::filesystem::symlink_status(path).type() != std::filesystem::file_type::not_found) {
    try {
      return read_token_file(path, owner.user);
    } catch (const TokenFileError& e) {
      throw PairError{std::string(e.what()) + "; queue-service pair --revoke writes a new one", 2};
    }
  }
  std::string token = new_token();
  // Pair often runs as root, so the new file is handed to the service's user; with mode 0600 the
  // service could not read it otherwise.
  replace_file(path, token + "\n", 0600, owner);
  return token;
}

std::string text_of(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  // This catches a file that could not be opened. An empty one passes, as inserting nothing marks
  // `text` as failed and not `file`.
  if (!file) throw PairError{"cannot read config file " + path, 2};
  return text.str();
}

// The config file's text with these settings, comments and all; none when it has them
// already. Made before anything is written, as a value it cannot hold stops pair.
std::optional<std::string> edited_config(const std::string& path, const ListenAddress& listen,
                                         const std::string& token_file) {
  const std::string before = text_of(path);
  // The second edit works on the result of the first, so both settings land in one text and the
  // file is replaced once. Equal texts mean nothing to write, which pair also reads as no restart
  // needed.
  std::string after =
      with_setting(with_setting(before, "listen", listen.to_string()), "token-file", token_file);
  if (after == before) return std::nullopt;
  return after;
}

// Keeps the file's owner and mode.
void rewrite_config(const std::string& path, const std::string& text) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw PairError{"cannot read config file " + path, 2};
  // st_mode holds the file type too; the mask keeps just the permission bits.
  replace_file(path, text, status.st_mode & 07777, FileOwner{status.st_uid, status.st_gid});
}

// A code for one more device, which the service takes whether or not its board shows one.
std::string new_code(const std::string& codes_file, const FileOwner& owner) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  std::string code = random_url_text(16);
  // The codes already in the file are read and written back with the new one, so pairing a second
  // device does not by itself cancel the first one's code. The file gets the digest; the code
  // itself is only returned, to be printed once.
  auto codes = read_terminal_codes(codes_file, owner.user);
  codes.push_back({sha256(code), now + PairingCodes::kLifeMs, false});
  write_terminal_codes(codes_file, std::move(codes), now, owner);
  return code;
}

void print_code(const ListenAddress& address, const std::string& code) {
  // The 10 minutes are plain text here, while the expiry comes from PairingCodes::kLifeMs: change
  // both together.
  std::cout << "\nOr pair one device with its own token, within 10 minutes, at this one-time\n"
               "address; the staff page lists the devices and can remove them:\n\n"
            << "http://" << address.host_for_url() << ":" << address.port << "/#code=" << code
            << '\n';
}

void print_pairing(const ListenAddress& address, const std::string& token) {
  // The token follows '#', and browsers do not send that part of an address to the server, so it
  // stays out of the request line. The page has to read it there itself.
  const std::string url =
      "http://" + address.host_for_url() + ":" + std::to_string(address.port) + "/#token=" + token;
  // Tells the QR code whether it goes to a terminal or into a file or pipe.
  std::cout << "Scan this code with the phone or tablet, or open the address below on it:\n\n"
            << terminal_qr_code(url, ::isatty(STDOUT_FILENO) == 1) << '\n'
            << url << "\n\n"
            << "The device keeps the token. Anyone with this address can change the queue:\n"
               "show it to staff devices only. queue-service pair --revoke makes a new token\n"
               "and shuts out every device paired before, with this token or a code.\n";
}

// The running service reads its token file anew at each change, but only the one it was started
// with: ask it, rather than assume that this config file is that one.
void say_whether_in_force(const ListenAddress& listen, const std::string& token,
                          const std::string& config) {
  // Used by the two outcomes that end in status 3, where a restart with this config file is the
  // way to bring the new token into force.
  const std::string restart = "; restart it with --config " + config +
                              " (for the system unit: sudo systemctl restart queue-service)";
  // The token file is written by now, whatever the answer. No service answering is no failure,
  // since one that starts later reads the new token; a service that answers without holding the
  // token is, as the devices paired before would not be shut out there.
  switch (probe_token(listen, token)) {
  case TokenProbe::takes_token:
    std::cout << "\nThe running service has the new token already: every device paired before,\n"
                 "with this token or a code, is refused from now on.\n";
    return;
  case TokenProbe::unreachable:
    std::cout << "\nNo service answers on " << listen.to_string()
              << " now: it takes the new token, and refuses every device paired before, when it\n"
                 "starts.\n";
    return;
  case TokenProbe::refuses_token:
    throw PairError{"the service on " + listen.to_string() +
                        " does not take the new token: it was started without the token file that " +
                        config + " names" + restart,
                    3};
  case TokenProbe::not_the_service:
    throw PairError{"what answers on " + listen.to_string() +
                        " does not show that it holds the new token: another program, or a "
                        "queue-service older than this one" + restart,
                    3};
  }
}

struct PairRequest {
  std::string address;  // empty only with --revoke
  std::string config = kSystemConfigFile;
  bool revoke = false;
};

// The config file is rewritten through a new file beside it: tell a missing right (sudo, as
// a rule) before anything is made, not half way through.
void expect_to_write(const std::string& config) {
  // The folder's permission is what counts, even where the file itself may be written, because the
  // replacement is created in the folder.
  const std::filesystem::path path(config);
  const auto folder = path.has_parent_path() ? path.parent_path() : ".";
  if (::access(folder.c_str(), W_OK) != 0)
    throw PairError{"cannot change " + config + ": " + std::strerror(errno) +
                        (::geteuid() != 0 ? "; run pair with sudo" : ""),
                    1};
}

// An address is needed except with --revoke. Without one the listen setting keeps its value, and
// neither the token nor a one-time code is printed.
void pair(const PairRequest& request) {
  const auto settings = read_config_settings(request.config);
  expect_to_write(request.config);
  const ListenAddress configured = configured_listen(settings);
  std::optional<ListenAddress> address;
  if (!request.address.empty()) {
    address = pairing_address(request.address, configured);
    // Checked before anything is written, as a mistyped address would otherwise end up on the
    // devices.
    if (!is_own_address(*address))
      throw PairError{"this machine has no address " + address->host + " to serve on", 2};
  } else if (!request.revoke) {
    throw PairError{"give this machine's address on the shop's network, such as "
                    "queue-service pair 192.168.1.20 (hostname -I lists them)",
                    2};
  }

  // Paths as the config file writes them, and where they lead from here.
  const std::filesystem::path database = database_of(settings);
  const auto configured_token_file = settings.find("token-file");
  // Without a setting the token lies beside the database: "data/queue.sqlite3" gives "data/token".
  // The config file gets this unresolved form, while path_from_config gives the one to open.
  const std::string token_file = configured_token_file != settings.end()
                                     ? configured_token_file->second
                                     : (database.parent_path() / "token").string();
  const std::string database_path = path_from_config(database.string(), request.config);
  const FileOwner owner = service_user(database_path);
  const ListenAddress listen = address ? listen_serving(*address, configured) : configured;
  // This must stay ahead of token_for: if the new settings do not fit into the file, the old token
  // is still in place, even with --revoke.
  const auto config_text = edited_config(request.config, listen, token_file);
  // Written before the config file, so that the config does not name a token file that is not
  // there yet. If the config rewrite then fails, the next run without --revoke reads this same
  // token again.
  const std::string token =
      token_for(path_from_config(token_file, request.config), request.revoke, owner);
  // Settings are taken up when the service starts, so a changed config file needs a restart. A new
  // token alone does not, as the service looks at its token file again by itself.
  const bool restart = config_text.has_value();
  if (config_text) rewrite_config(request.config, *config_text);

  if (address) {
    print_pairing(*address, token);
    print_code(*address, new_code(terminal_codes_path(database_path), owner));
  } else {
    std::cout << "New token made. queue-service pair ADDRESS shows it to phones and tablets.\n";
  }
  // The running service is asked only when the config file stayed the same; after a change it
  // still runs on the old settings, and its answer would say nothing about the new ones. With
  // neither a change nor --revoke, nothing more is printed.
  if (restart)
    std::cout << "\nThe service serves on " << listen.to_string()
              << " with this token once it starts again.\n"
                 "For the system unit: sudo systemctl restart queue-service\n";
  else if (request.revoke)
    say_whether_in_force(listen, token, request.config);
}

}  // namespace

int run_pair(int argc, char** argv) {
  CLI::App app{
      "Lets phones and tablets on the shop's network use the staff page: has the service\n"
      "serve ADDRESS too, with a bearer token made on first use and readable by the service's\n"
      "user only, and prints the page's address with the token, as a QR code and as text."};
  app.footer("Exit status: 0 paired, 1 a file cannot be written, 2 bad address, config file or "
             "token file, 3 the new token is written but the running service does not take it.");
  app.name("queue-service pair");
  PairRequest request;
  app.add_option("ADDRESS", request.address,
                 "This machine's address on the shop's network, such as 192.168.1.20 or "
                 "192.168.1.20:8080 (without a port, the configured one); only --revoke "
                 "goes without it")
      ->type_name("ADDR[:PORT]");
  // The default must be in request.config before this call, since capture_default_str copies it
  // into the help text.
  app.add_option("--config", request.config, "The service's config file, which pair updates")
      ->type_name("PATH")
      ->capture_default_str();
  app.add_flag("--revoke", request.revoke,
               "Make a new token: every device paired before, with the token or with a "
               "one-time code, is refused from then on");
  try {
    app.parse(argc, argv);
    pair(request);
    return 0;
  } catch (const CLI::ParseError& e) {
    // --help arrives as a ParseError too, with exit code 0; app.exit prints the help and returns
    // 0. CLI::ParseError derives from std::runtime_error, so its handler must stay above that one,
    // or bad arguments would end with status 1 instead of 2.
    if (e.get_exit_code() == 0) return app.exit(e);
    log_line(std::string("error: ") + e.what());
    return 2;
  } catch (const PairError& e) {
    log_line("error: " + e.message);
    return e.exit_code;
  } catch (const ConfigFileError& e) {
    log_line(std::string("error: ") + e.what());
    return 2;
  } catch (const std::runtime_error& e) {  // a new token, a file or the QR code could not be made
    log_line(std::string("error: ") + e.what());
    return 1;
  }
}

}  // namespace queue_service
