-- Loads the saved session (the plug-in gets its state back) and saves it again.
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = load_session (DIR, "sess")
assert (s, "no session")
for r in s:get_routes ():iter () do
  local t = r:to_track ()
  if not t:isnil () then
    local inst = r:the_instrument ()
    if not inst:isnil () then print ("latency", inst:signal_latency ()) end
  end
end
s:save_state ("", false, false, false, false, false)
print ("saved")
close_session ()
print ("done")
