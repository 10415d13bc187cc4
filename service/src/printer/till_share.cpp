#include "printer/till_share.h"

#include <map>

namespace queue_service {

std::size_t till_to_let_go(const std::vector<std::string>& addresses) {
  std::map<std::string, std::size_t> places;
  for (const auto& address : addresses) ++places[address];
  std::size_t chosen = 0;
  // The first of the most: ties go to the address whose oldest connection is oldest.
  for (std::size_t i = 1; i < addresses.size(); ++i)
    if (places[addresses[i]] > places[addresses[chosen]]) chosen = i;
  return chosen;
}

}  // namespace queue_service
