"""The six float tables of a mode's table library (pilots, windows, carrier gains)."""

import math

import curves
from dvbt_carriers import Mode
from pilot_prbs import pilot_prbs

# The 8K carrier 3391 carries the tuner's DC in 8K reception and is left out of the TPS set.
DC_TPS_CARRIER_8K = 3391


def tps_carriers(mode):
    if mode.fft_size == 8192:
        return [k for k in mode.tps if k != DC_TPS_CARRIER_8K]
    return list(mode.tps)


def mode_tables(fft_size):
    """[(name, values)] in the order of the export's out-parameters."""
    mode = Mode(fft_size)
    suffix = mode.name
    w = pilot_prbs(mode.carriers)
    sign = [1 - 2 * b for b in w]
    scale = 8192 // fft_size

    def gain(k):
        return curves.gain(abs(k - mode.centre) * scale)

    taper = 1.3 * fft_size
    pilot_ref = [sign[k] * 0.75 * math.cos(math.pi * (k - mode.centre) / taper) ** 2
                 for k in range(0, mode.carriers, 3)]
    narrow = curves.WINDOW_1025.sampled(scale)
    wide = curves.WINDOW_1801.sampled(scale)
    data_gain = [gain(k) for phase in range(4) for k in mode.data(phase)]
    tps_gain = [sign[k] * gain(k) for k in tps_carriers(mode)]
    cp_distance = [float(abs(k - mode.centre)) for k in mode.continual]
    return [
        ("SpPilotRef" + suffix, pilot_ref),
        ("CirWindow%d" % len(narrow), narrow),
        ("CirWindow%d" % len(wide), wide),
        ("DataCarrierGain" + suffix, data_gain),
        ("TpsCarrierGain" + suffix, tps_gain),
        ("CpDistance" + suffix, cp_distance),
    ]
