-- Prints what Ardour makes of VT Clipper's LV2 parameters (patch properties): for each, the
-- descriptor Ardour builds, one line each:
--   NAME LABEL LOWER UPPER DEFAULT enumeration=BOOL toggled=BOOL
-- Read from the environment: VT_DIR (a folder for the session Ardour needs to load a plug-in).
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = create_session (os.getenv ("VT_DIR"), "parameters", 48000)
assert (s)
local tl = Session:new_audio_track (2, 2, nil, 1, "t", -1, ARDOUR.TrackMode.Normal, true)
local uri = "https://vantrel.audio/plugins/vt-clipper"
local clip = ARDOUR.LuaAPI.new_plugin (Session, uri, ARDOUR.PluginType.LV2, "")
assert (not clip:isnil ())
tl:front ():add_processor_by_index (clip, 0, nil, true)
local a = clip:to_automatable ()
local prefix = "property-" .. uri .. ":" -- how Ardour names a patch property's control
for param in a:all_automatable_params ():iter () do
	local c = a:automation_control (param, false)
	if c:name ():sub (1, #prefix) == prefix then
		local name = c:name ():sub (#prefix + 1)
		local d = c:desc ()
		print (string.format ("%s %s %g %g %g enumeration=%s toggled=%s", name, d.label, d.lower, d.upper, d.normal,
		                      tostring (d.enumeration), tostring (d.toggled)))
	end
end
close_session ()
quit ()
