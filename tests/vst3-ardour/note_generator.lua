ardour { ["type"] = "dsp", name = "Test Note Generator", category = "Utility", license = "MIT",
         author = "rhombel tests", description = [[A kick, a tom or a snare in turn every half second from the transport position.]] }

function dsp_ioconfig () return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } } end

-- Kick, mid tom and snare: the kick's and the tom's low modes drive the snare's wires.
local KEYS = { 36, 45, 38 }
local period = 24000
function dsp_init (rate) period = math.floor (rate / 2) end

function dsp_run (_, _, n_samples)
  if not Session:transport_rolling () then return end
  local pos, count = Session:transport_sample (), 1
  for i = 1, n_samples do
    local t = pos + i - 1
    if t % period == 0 then
      midiout[count] = { time = i, data = { 0x99, KEYS[(t // period) % 3 + 1], 110 } }
      count = count + 1
    end
  end
end
