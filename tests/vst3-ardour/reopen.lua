-- Opens the saved session again (the plug-in gets its state back) and exports the same
-- three seconds. DIR, OUT and PRESET are set by the test before this text.
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = load_session (DIR, "sess")
assert (s, "no session")
local e = s:simple_export ()
e:set_name ("reopened")
e:set_folder (OUT)
e:set_range (0, 48000 * 3)
assert (e:set_preset (PRESET), "no export preset")
print ("export", e:run_export ())
close_session ()
print ("done")
