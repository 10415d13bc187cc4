// queue-service: keeps the order queue that the board polls; see --help.

#include "change_guard.h"
#include "demo_kitchen.h"
#include "log_line.h"
#include "queue_api.h"
#include "queue_store.h"
#include "service_options.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>

using namespace queue_service;

namespace {

// Replaces httplib's defaults, which set SO_REUSEPORT: that lets a second service share the
// port and answer half the requests from another database; a busy port must be an error.
void set_listening_socket_options(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // Headers and body go out in separate writes; Nagle would hold the body for a delayed ACK.
  // Accepted connections inherit this.
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

// Returns the bound port, or 0.
int bind_server(httplib::Server& server, const ListenAddress& address) {
  server.set_socket_options(set_listening_socket_options);
  if (address.port == 0) return std::max(server.bind_to_any_port(address.host), 0);
  return server.bind_to_port(address.host, address.port) ? address.port : 0;
}

int serve(const ServiceOptions& options) {
  // Stop signals are taken by one thread with sigwait; every other thread must block them,
  // so this comes before any thread starts.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);  // a board that hangs up mid-answer is not fatal

  std::unique_ptr<QueueStore> store;
  try {
    store = std::make_unique<QueueStore>(options.db_path, options.ready_ttl);
  } catch (const StoreOpenError& e) {
    log_line(std::string("error: ") + e.what());
    return 2;
  }

  httplib::Server server;
  ListenAddress bound = options.listen;
  bound.port = bind_server(server, options.listen);
  if (bound.port == 0) {
    log_line("error: cannot listen on " + options.listen.to_string() +
             ": the address is in use or not available here");
    return 1;
  }
  const ChangeGuard guard(bound, options.token);
  serve_queue_api(server, *store, guard);

  log_line("listening on http://" + bound.to_string() + ", database " + options.db_path +
           (options.demo ? ", demo kitchen" : ""));
  std::optional<DemoKitchen> demo;
  if (options.demo) demo.emplace(*store);

  std::atomic<bool> serving_ended{false};
  std::thread stopper([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    // A signal that comes before the accept loop runs must still stop it.
    while (!serving_ended && !server.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.stop();
  });
  const bool served = server.listen_after_bind();
  serving_ended = true;
  kill(getpid(), SIGTERM);  // releases the stopper if no signal came
  stopper.join();
  if (!served) log_line("error: the server stopped accepting connections");
  return served ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    auto parsed = parse_service_options(argc, argv);
    if (const int* exit_code = std::get_if<int>(&parsed)) return *exit_code;
    return serve(std::get<ServiceOptions>(parsed));
  } catch (const std::exception& e) {
    log_line(std::string("error: ") + e.what());
  } catch (...) {
    log_line("error: unknown failure");
  }
  return 1;
}
