-- wrk script: each thread adds orders of its own and removes those whose add was already
-- answered, oldest first, about one removal per add. Every request is a real change (201 or
-- 200) and the queue stays small whatever order the connections are served in.
local headers = { ["Content-Type"] = "application/json" }

local threads = 0
function setup(thread)
  threads = threads + 1
  thread:set("id", threads)
end

local added = 0
local answered = {}  -- numbers whose add was answered and not yet removed, by position
local oldest, newest = 1, 0

function request()
  local backlog = newest - oldest + 1
  if backlog > 0 and (added % 2 == 0 or backlog > 16) then
    local number = answered[oldest]
    answered[oldest] = nil
    oldest = oldest + 1
    return wrk.format("DELETE", "/api/v1/orders/" .. number, headers)
  end
  added = added + 1
  return wrk.format("POST", "/api/v1/orders", headers,
                    string.format('{"number": "W%d-%d"}', id, added))
end

function response(status, headers, body)
  if status == 201 then
    newest = newest + 1
    answered[newest] = body:match('"number":"([^"]+)"')
  end
end
