-- Makes a session with a MIDI track that plays the plug-in, exports three seconds, exports
-- them again (Ardour resets its plug-ins after each export, deactivating and activating
-- them on its process thread) and saves. With LIVE above 0 the transport first rolls the
-- notes live for that many seconds, stops, and the exports begin 0.3 s later, as a
-- producer plays a song, stops and exports. DIR, OUT, AGAIN (the second export's folder),
-- PRESET, BUFFER (the engine's buffer size), RATE and LIVE are set by the test before this
-- text.
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend:set_buffer_size (BUFFER) == 0, "no buffer size " .. BUFFER)
assert (backend:set_sample_rate (RATE) == 0, "no rate " .. RATE)
local s = create_session (DIR, "sess", RATE)
assert (s, "no session")
print ("buffer", s:get_block_size ())
print ("rate", s:nominal_sample_rate ())
local pi = ARDOUR.LuaAPI.new_plugin_info ("Rhombel", ARDOUR.PluginType.VST3)
assert (not pi:isnil (), "the plug-in is not known")
local tl = s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
  true, pi, nil, nil, 1, "drums", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local t = tl:front ()
local inst = t:the_instrument ()
assert (not inst:isnil (), "no instrument")
print ("latency", inst:signal_latency ())
print ("parameters", inst:to_insert ():plugin (0):parameter_count ())
t:add_processor_by_index (ARDOUR.LuaAPI.new_luaproc (s, "Test Note Generator"), 0, nil, true)
-- The first three seconds exported as NAME into FOLDER; run_export's answer.
local function export (name, folder)
  local e = s:simple_export ()
  e:set_name (name)
  e:set_folder (folder)
  e:set_range (0, RATE * 3)
  assert (e:set_preset (PRESET), "no export preset")
  return e:run_export ()
end
if LIVE > 0 then
  s:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep (math.floor (LIVE * 1000000))
  s:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep (300000)
  print ("rolled to", s:transport_sample (), "rolling", s:transport_rolling ())
end
print ("export", export ("render", OUT))
print ("export again", export ("again", AGAIN))
s:save_state ("", false, false, false, false, false)
print ("saved")
close_session ()
print ("done")
