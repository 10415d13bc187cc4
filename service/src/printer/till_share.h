#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace queue_service {

// When every place is taken, the till that makes room for a new one: the one connected
// longest from the address that holds the most places. A flood from one machine then only
// pushes out its own connections, never the other tills'. `addresses` are the connected
// tills', in the order they connected; it must not be empty.
std::size_t till_to_let_go(const std::vector<std::string>& addresses);

}  // namespace queue_service
