#include "http/descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace queue_service {

std::size_t raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // An unlimited hard limit is more than the kernel grants: the soft one then stays.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > std::numeric_limits<std::size_t>::max()
             ? std::numeric_limits<std::size_t>::max()
             : static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t connection_cap(std::size_t descriptor_limit) {
  // The service itself needs about 16; the rest of the margin absorbs connections that
  // are closing while new ones arrive.
  const std::size_t margin = std::max<std::size_t>(32, descriptor_limit / 8);
  return descriptor_limit > 2 * margin ? descriptor_limit - margin : descriptor_limit / 2;
}

}  // namespace queue_service
