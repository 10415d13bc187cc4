#pragma once

#include "http/backup_api.h"
#include "http/devices_api.h"
#include "http/figures_api.h"
#include "http/queue_api.h"
#include "http/route_table.h"
#include "http/settings_api.h"
#include "http/system_api.h"

#include <string_view>
#include <vector>

namespace queue_service {

// Served by the event stream, which takes the connection over.
inline constexpr std::string_view kQueueEventsPath = "/api/v1/queue/events";

struct ServiceApis {
  const QueueApi& queue;
  const FiguresApi& figures;
  const DevicesApi& devices;
  const SettingsApi& settings;
  const BackupApi& backup;
  const SystemApi& system;
};

// Every route of the service and who may call it; the only place that says so. The apis
// must outlive the routes.
std::vector<Route> service_routes(const ServiceApis& apis);

}  // namespace queue_service
