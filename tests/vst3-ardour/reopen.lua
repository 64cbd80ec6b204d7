-- Opens the saved session again (the plug-in gets its state back) and exports the same
-- three seconds. DIR, OUT, PRESET and BUFFER (the engine's buffer size) are set by the test
-- before this text.
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend:set_buffer_size (BUFFER) == 0, "no buffer size " .. BUFFER)
local s = load_session (DIR, "sess")
assert (s, "no session")
print ("buffer", s:get_block_size ())
local e = s:simple_export ()
e:set_name ("reopened")
e:set_folder (OUT)
e:set_range (0, 48000 * 3)
assert (e:set_preset (PRESET), "no export preset")
print ("export", e:run_export ())
close_session ()
print ("done")
