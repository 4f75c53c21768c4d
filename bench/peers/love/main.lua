-- The bunnymark on LÖVE 11, written the way a LÖVE user writes it: a table of bunnies,
-- moved in love.update by their velocity times dt, each drawn with love.graphics.draw,
-- scaled 2x (a stage unit is 2 x 2 pixels). The start, the motion and the result line are
-- those of bunnies.h, number for number. Run:
--
--   love bench/peers/love image=/path/bunny32.png [n=1000] [size=32|8] [seconds=3]
--        [warmup=1] [still=0] [shot=FILE.png]
--
-- love.run is LÖVE 11.4's own loop less its 1 ms sleep a frame, so that, like the other
-- programs, it draws with no frame limit.

local options = { n = 1000, size = 32, seconds = 3, warmup = 1, still = 0, image = "", shot = "" }
local bunnies = {}
local image
local half_w, half_h
local measure = { first = nil, begin = nil, cpu_begin = 0, frames = 0, done = false }

local function parse(args)
  for _, a in ipairs(args) do
    local key, value = a:match("^([%w_]+)=(.*)$")
    if key == nil or options[key] == nil then
      io.stderr:write("bunnymark: unknown option " .. a .. "\n")
      os.exit(2)
    end
    if type(options[key]) == "number" then value = tonumber(value) end
    options[key] = value
  end
end

-- The Park-Miller generator: products stay below 2^53, so doubles hold them exactly.
local seed = 20240611
local function next_random()
  seed = seed * 16807 % 2147483647
  return seed
end

-- CPU seconds (user + system, every thread) of this process, from /proc/self/stat.
local ticks_per_second = 100
do
  local ok, ffi = pcall(require, "ffi")
  if ok then
    ffi.cdef("long sysconf(int name);")
    ticks_per_second = tonumber(ffi.C.sysconf(2)) -- _SC_CLK_TCK
  end
end
local function cpu_seconds()
  local f = io.open("/proc/self/stat", "r")
  if not f then return 0 end
  local line = f:read("*l")
  f:close()
  local rest = line:match(".*%) (.*)$") -- the command name may hold spaces
  local fields = {}
  for field in rest:gmatch("%S+") do fields[#fields + 1] = field end
  -- fields[1] is field 3 (state): utime is field 14, stime 15.
  return (tonumber(fields[12]) + tonumber(fields[13])) / ticks_per_second
end

function love.load(args)
  parse(args)
  local f = assert(io.open(options.image, "rb"))
  local bytes = f:read("*a")
  f:close()
  love.graphics.setDefaultFilter("nearest", "nearest")
  image = love.graphics.newImage(love.image.newImageData(love.filesystem.newFileData(bytes, "bunny.png")))
  half_w, half_h = image:getWidth() / 2, image:getHeight() / 2
  local size = options.size
  for i = 1, options.n do
    local b = {}
    b.x = size / 2 + next_random() % (320 - size)
    b.y = size / 2 + next_random() % (240 - size)
    b.vx = (next_random() % 161 - 80) / 20
    b.vy = (next_random() % 161 - 80) / 20
    if options.still ~= 0 then b.vx, b.vy = 0, 0 end
    bunnies[i] = b
  end
end

function love.update(dt)
  local step = dt / 0.0625 -- time units of 1/16 s
  for i = 1, #bunnies do
    local b = bunnies[i]
    if (b.x < half_w and b.vx < 0) or (b.x > 320 - half_w and b.vx > 0) then b.vx = -b.vx end
    if (b.y < half_h and b.vy < 0) or (b.y > 240 - half_h and b.vy > 0) then b.vy = -b.vy end
    b.x = b.x + b.vx * step
    b.y = b.y + b.vy * step
  end
end

local function finish(now)
  local seconds = now - measure.begin
  local cpu = cpu_seconds() - measure.cpu_begin
  io.write(string.format("bunnymark program=love n=%d size=%d sprites=%d frames=%d seconds=%.3f fps=%.2f cpu=%.3f\n",
    options.n, options.size, #bunnies, measure.frames, seconds, measure.frames / seconds, cpu / seconds))
  io.flush()
  if options.shot ~= "" then
    -- Taken when this frame is presented, from what was drawn.
    love.graphics.captureScreenshot(function(shot)
      local out = assert(io.open(options.shot, "wb"))
      out:write(shot:encode("png"):getString())
      out:close()
    end)
  end
  love.event.quit()
end

function love.draw()
  for i = 1, #bunnies do
    local b = bunnies[i]
    love.graphics.draw(image, (b.x - half_w) * 2, (b.y - half_h) * 2, 0, 2, 2)
  end
  if measure.done then return end
  local now = love.timer.getTime()
  if measure.first == nil then measure.first = now end
  if measure.begin == nil then
    if now - measure.first >= options.warmup then
      measure.begin = now
      measure.cpu_begin = cpu_seconds()
    end
    return
  end
  measure.frames = measure.frames + 1
  if now - measure.begin >= options.seconds then
    measure.done = true
    finish(now)
  end
end

function love.run()
  if love.load then love.load(love.arg.parseGameArguments(arg), arg) end
  if love.timer then love.timer.step() end
  local dt = 0
  return function()
    if love.event then
      love.event.pump()
      for name, a, b, c, d, e, f in love.event.poll() do
        if name == "quit" then
          if not love.quit or not love.quit() then return a or 0 end
        end
        love.handlers[name](a, b, c, d, e, f)
      end
    end
    if love.timer then dt = love.timer.step() end
    if love.update then love.update(dt) end
    if love.graphics and love.graphics.isActive() then
      love.graphics.origin()
      love.graphics.clear(love.graphics.getBackgroundColor())
      if love.draw then love.draw() end
      love.graphics.present()
    end
  end
end
