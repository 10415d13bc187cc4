#pragma once

#include <string_view>

namespace queue_service {

// The stable code of a refusal, by its English words, so that the staff page can say it in
// its own language while scripts go on reading the English. One table for every route, so a
// handler only writes its words; "refused" for words the table does not know.
std::string_view refusal_code(std::string_view message);

}  // namespace queue_service
