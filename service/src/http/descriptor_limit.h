#pragma once

#include <cstddef>

namespace queue_service {

// Raises the soft limit on open descriptors to the hard one, since every connection takes
// one and the usual soft limit of 1,024 is easily used up; returns the soft limit after.
std::size_t raise_descriptor_limit();

// How many connections may be open at once under `descriptor_limit`. The rest is kept for
// the database, the listener and the log, and for a connection that is being refused.
std::size_t connection_cap(std::size_t descriptor_limit);

}  // namespace queue_service
