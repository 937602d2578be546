-- Makes a session: a track with the test sine before VT Clipper (LV2 or VST3).
-- Read from the environment: VT_DIR, VT_RATE, VT_FREQ, VT_ADVANCE, VT_TYPE (LV2 or VST3),
-- VT_PRESET (an LV2 preset to load; a VST3 state is put into the saved session afterwards).
local dir = os.getenv ("VT_DIR")
local rate = tonumber (os.getenv ("VT_RATE"))
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = create_session (dir, "bounce", rate)
assert (s)
local tl = Session:new_audio_track (2, 2, nil, 1, "gen", -1, ARDOUR.TrackMode.Normal, true)
local t = tl:front ()
local gen = ARDOUR.LuaAPI.new_plugin (Session, "VT Test Sine", ARDOUR.PluginType.Lua, "")
assert (not gen:isnil ())
t:add_processor_by_index (gen, 0, nil, true)
gen:activate ()
ARDOUR.LuaAPI.set_processor_param (gen, 0, tonumber (os.getenv ("VT_FREQ")))
ARDOUR.LuaAPI.set_processor_param (gen, 1, -6)
ARDOUR.LuaAPI.set_processor_param (gen, 2, tonumber (os.getenv ("VT_ADVANCE") or "0"))
local ptype = os.getenv ("VT_TYPE") == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
local name = os.getenv ("VT_TYPE") == "VST3" and "VT Clipper" or "https://vantrel.audio/plugins/vt-clipper"
local clip = ARDOUR.LuaAPI.new_plugin (Session, name, ptype, os.getenv ("VT_PRESET") or "")
assert (not clip:isnil ())
t:add_processor_by_index (clip, 1, nil, true)
clip:activate ()
Session:save_state ("", false, false, false, false, false)
close_session ()
quit ()
