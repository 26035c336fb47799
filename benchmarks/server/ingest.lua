-- POSTs the record in $RECORD with a fresh historyId each time, so every
-- submission is new content rather than a duplicate.
local f = assert(io.open(os.getenv("RECORD"), "r"))
local text = f:read("*a")
f:close()
local head, tail = text:match('^(.-"historyId":%s*)%d+(.*)$')
assert(head, "the record needs a historyId")

local threads = 0
function setup(thread)
  threads = threads + 1
  thread:set("id", threads)
end

function init(args)
  -- Offset by the clock, so a database measured again gets new content too.
  counter = id * 1000000000 + os.time() % 100000 * 1000
end

request = function()
  counter = counter + 1
  return wrk.format("POST", "/api/v1/results", {["Content-Type"] = "application/json"}, head .. counter .. tail)
end
