ardour {
	["type"]    = "dsp",
	name        = "VT Test Sine",
	category    = "Instrument",
	license     = "MIT",
	author      = "VT Clipper tests",
	description = [[A sine from the transport position: the same samples in every export]]
}

function dsp_params ()
	return
	{
		{ ["type"] = "input", name = "Frequency", min = 20, max = 20000, default = 1000, unit="Hz" },
		{ ["type"] = "input", name = "Gain", min = -90, max = 0, default = -6, unit="dB" },
		{ ["type"] = "input", name = "Advance", min = 0, max = 100000, default = 0, unit="samples", integer = true },
	}
end

function dsp_ioconfig ()
	return { [1] = { audio_in = -1, audio_out = -1}, }
end

local n = 0
local rate = 48000

function dsp_init (r)
	rate = r
end

function dsp_run (ins, outs, n_samples)
	local ctrl = CtrlPorts:array ()
	local f = ctrl[1]
	local g = 10 ^ (ctrl[2] / 20)
	-- The transport's position, not a count of runs: every export of the session plays the
	-- same samples from its start. A generator has no region that Ardour could read ahead by
	-- the track's latency, so it reads ahead by itself, as far as it is told.
	local pos = Session:transport_sample () + math.floor (ctrl[3] + 0.5)
	local a = {}
	for s = 1, n_samples do
		a[s] = g * math.sin (2 * math.pi * f * ((pos + s - 1) % rate) / rate)
	end
	for c = 1, #outs do
		outs[c]:set_table (a, n_samples)
	end
	n = n + n_samples
end
