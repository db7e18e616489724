-- Checks in Ardour 7 that what a host writes into a fresh Sorvane instance right after inserting it
-- survives the instance's start-up when the transport starts at once: live, in the saved session
-- (Ardour's own value and the plug-in's state chunk) and after the session is opened again.
-- Run through tools/ardour-early-write.sh, which prepares HOME, the VST3 folder and the scan.
--
-- Environment: SORVANE_SESSION_DIR (a folder that does not exist yet), SORVANE_MODULE_INDEX (the
-- stable index of Simple Delay on this machine, from the gear registry).

local sessionDir = assert(os.getenv("SORVANE_SESSION_DIR"), "SORVANE_SESSION_DIR is not set")
local delayIndex = assert(tonumber(os.getenv("SORVANE_MODULE_INDEX")), "SORVANE_MODULE_INDEX is not set")
local sessionName = "early-write"
local runSeconds = 2.5

-- The slot gear choice covers module indices 0..127; input gain runs from -100 to +30 dB.
local moduleSteps = 127
local gainLow, gainHigh = -100, 30

-- What each case writes: a parameter found by its name (plus an offset: a slot's knobs follow its
-- Module, Enable, In Gain and Out Gain and carry the gear's changing names), the normalised value
-- Ardour writes, and the plain value the plug-in's own state then holds under its id.
local cases = {
    { track = "Gain",
      writes = { { name = "Input Gain", offset = 0, id = "inputGain", norm = (6 - gainLow) / (gainHigh - gainLow), plain = 6 } } },
    { track = "Knob",
      writes = { { name = "S1: Module", offset = 4, id = "slot1_k0", norm = 0.8, plain = 0.8 } } },
    { track = "Module",
      writes = { { name = "S2: Module", offset = 0, id = "slot2Module", norm = delayIndex / moduleSteps, plain = delayIndex },
                 { name = "S2: Module", offset = 4, id = "slot2_k0", norm = 0.8, plain = 0.8 } } },
}

local failures = 0
local function check(ok, what)
    print((ok and "ok   " or "FAIL ") .. what)
    if not ok then
        failures = failures + 1
    end
end

local function close(a, b)
    return a ~= nil and b ~= nil and math.abs(a - b) < 1.0e-4
end

local function parameterIndex(proc, name)
    local plugin = proc:to_insert():plugin(0)
    for i = 0, plugin:parameter_count() - 1 do
        local _, t = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
        if t[2].label == name then
            return i
        end
    end
    error("no parameter named " .. name)
end

local function sorvaneOn(track)
    local proc = track:nth_plugin(0)
    assert(not proc:isnil(), "no plug-in on " .. track:name())
    return proc
end

local function waitUntil(pred)
    for _ = 1, 100 do
        if pred() then
            return true
        end
        ARDOUR.LuaAPI.usleep(50000)
    end
    return false
end

local function stopTransport(s)
    s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    assert(waitUntil(function() return not s:transport_rolling() end), "the transport does not stop")
end

local function rollFor(s, seconds)
    s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
    check(s:transport_rolling(), "the transport rolled")
end

local function addTrack(s, name)
    local track = s:new_audio_track(1, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
                                    ARDOUR.TrackMode.Normal, false):front()
    -- Every track hears the dummy backend's first capture port (a sine) and nothing else: Ardour's
    -- automatic connection would give each track another port, and does so later, from its own thread.
    track:input():connect(track:input():nth(0), "system:capture_1", nil)
    track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
    track:set_meter_point(ARDOUR.MeterPoint.MeterPostFader)
    return track
end

local function insertSorvane(s, track)
    local proc = ARDOUR.LuaAPI.new_plugin(s, "Sorvane", ARDOUR.PluginType.VST3, "")
    assert(not proc:isnil(), "Ardour does not know Sorvane (was the VST3 folder scanned?)")
    assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "cannot insert Sorvane")
    return proc
end

local function peakDb(track)
    return track:peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak)
end

local function checkLive(s, c, when)
    local proc = sorvaneOn(s:route_by_name(c.track):to_track())
    for _, w in ipairs(c.writes) do
        local index = parameterIndex(proc, w.name) + w.offset
        local got = ARDOUR.LuaAPI.get_processor_param(proc, index, true)
        check(close(got, w.norm), string.format("%s %s: %s = %.6f (wrote %.6f)", c.track, when, w.id, got, w.norm))
    end
end

---------------------------------------------------------------------------------------------------
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend (is hide-dummy-backend off in Ardour's config?)")
backend:set_device_name("Sine Wave")
local s = create_session(sessionDir, sessionName, 48000)
assert(s, "cannot create the session")

-- An untouched instance gives the level at unity input gain.
local reference = addTrack(s, "Reference")
insertSorvane(s, reference)
rollFor(s, runSeconds)
stopTransport(s)

for _, c in ipairs(cases) do
    local track = addTrack(s, c.track)
    local proc = insertSorvane(s, track)
    for _, w in ipairs(c.writes) do
        local index = parameterIndex(proc, w.name) + w.offset
        ARDOUR.LuaAPI.set_processor_param(proc, index, w.norm)
    end
    rollFor(s, runSeconds)
    checkLive(s, c, "after " .. runSeconds .. " s rolling")
    if c.track == "Gain" then
        local rise = peakDb(track) - peakDb(reference)
        check(math.abs(rise - 6) < 0.5, string.format("Gain plays %.2f dB above Reference (wrote +6 dB)", rise))
    end
    stopTransport(s)
end

assert(s:save_state("", false, false, false, false, false) == 0, "cannot save the session")
print("saved " .. sessionDir .. "/" .. sessionName .. ".ardour")

-- The saved session: Ardour's own value of each parameter and the plug-in's state chunk.
local function readFile(path)
    local f = assert(io.open(path, "rb"))
    local text = f:read("a")
    f:close()
    return text
end

local function base64Decode(data)
    local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    data = data:gsub("[^" .. alphabet .. "=]", "")
    return (data:gsub(".", function(ch)
        if ch == "=" then
            return ""
        end
        local v = alphabet:find(ch, 1, true) - 1
        local bits = ""
        for i = 6, 1, -1 do
            bits = bits .. ((v >> (i - 1)) & 1)
        end
        return bits
    end):gsub("%d%d?%d?%d?%d?%d?%d?%d?", function(byte)
        if #byte ~= 8 then
            return ""
        end
        return string.char(tonumber(byte, 2))
    end))
end

local saved = readFile(sessionDir .. "/" .. sessionName .. ".ardour")
local function sorvaneBlock(trackName)
    local routeAt = saved:find('<Route [^>]-name="' .. trackName .. '"')
    assert(routeAt, "no route " .. trackName .. " in the saved session")
    local from = saved:find('<Processor [^>]-name="Sorvane"', routeAt)
    local to = saved:find("</Processor>", from, true)
    return saved:sub(from, to)
end

for _, c in ipairs(cases) do
    local block = sorvaneBlock(c.track)
    local state = base64Decode(block:match("<chunk>(.-)</chunk>") or "")
    for _, w in ipairs(c.writes) do
        local index = parameterIndex(sorvaneOn(s:route_by_name(c.track):to_track()), w.name) + w.offset
        local control = tonumber(block:match('<Controllable [^>]-value="([^"]*)" parameter="' .. index .. '"'))
        check(close(control, w.norm), string.format("%s saved control: %s = %s (wrote %.6f)", c.track, w.id, control, w.norm))
        local plain = tonumber(state:match('<PARAM id="' .. w.id .. '" value="([^"]*)"'))
        check(close(plain, w.plain), string.format("%s saved plug-in state: %s = %s (wrote %s)", c.track, w.id, plain, w.plain))
    end
end

-- Opened again, every instance starts from what was saved.
close_session()
s = load_session(sessionDir, sessionName)
assert(s, "cannot open the saved session")
rollFor(s, runSeconds)
for _, c in ipairs(cases) do
    checkLive(s, c, "reopened, after " .. runSeconds .. " s rolling")
end
stopTransport(s)
close_session()

if failures > 0 then
    error(failures .. " check(s) failed")
end
print("all checks passed")
