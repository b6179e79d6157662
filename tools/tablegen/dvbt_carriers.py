"""Carrier classes of one DVB-T OFDM symbol (EN 300 744 clause 4.5)."""

# 2K continual pilots and TPS carriers (EN 300 744 tables 7 and 8); the 8K sets repeat them
# every 1704 carriers.
_CP_2K = (0, 48, 54, 87, 141, 156, 192, 201, 255, 279, 282, 333, 432, 450, 483, 525, 531, 618,
          636, 714, 759, 765, 780, 804, 873, 888, 918, 939, 942, 969, 984, 1050, 1101, 1107, 1110,
          1137, 1140, 1146, 1206, 1269, 1323, 1377, 1491, 1683, 1704)
_TPS_2K = (34, 50, 209, 346, 413, 569, 595, 688, 790, 901, 1073, 1219, 1262, 1286, 1469, 1594,
           1687)
_BLOCK = 1704


class Mode:
    """Carrier layout of the 2K (fft 2048) or 8K (fft 8192) mode."""

    def __init__(self, fft_size):
        if fft_size not in (2048, 8192):
            raise ValueError("unsupported FFT size %d" % fft_size)
        self.fft_size = fft_size
        repeats = fft_size // 2048
        self.carriers = _BLOCK * repeats + 1
        self.centre = self.carriers // 2
        self.continual = sorted({k + _BLOCK * r for r in range(repeats) for k in _CP_2K})
        self.tps = sorted({k + _BLOCK * r for r in range(repeats) for k in _TPS_2K})
        self.name = "8k" if fft_size == 8192 else "2k"

    def scattered(self, phase):
        """Scattered pilots of a symbol with scattered-pilot phase 0..3."""
        return [k for k in range(self.carriers) if k % 12 == 3 * phase]

    def data(self, phase):
        """Data carriers of a symbol of the given scattered-pilot phase, in increasing k."""
        taken = set(self.continual) | set(self.tps) | set(self.scattered(phase))
        return [k for k in range(self.carriers) if k not in taken]

    @property
    def data_count(self):
        return 1512 * (self.fft_size // 2048)
