"""The estimate gain G and the two delay-window shapes, as smooth curves through their rows.

G(d) is taken over the distance d = |k - centre| of an 8K carrier; the 2K mode uses the same curve
at the same relative position in the band (d scaled by 4). Both windows rise as n^3 from their ends
up to their first tabulated interior point, then follow a monotone cubic to 1.0 at the centre, where
their slope is 0.
"""

from smooth_curve import SmoothCurve

_GAIN_ROWS = ((3407, 8.465052), (3094, 5.991176), (2783, 4.488232), (2471, 3.514856),
              (2157, 2.858375), (1850, 2.41511), (1539, 2.099454), (1228, 1.877701),
              (916, 1.724386), (604, 1.624649), (291, 1.568945), (1, 1.552554))
_GAIN = SmoothCurve(_GAIN_ROWS, start_slope=0.0)
GAIN_MAX_DISTANCE = 3407


def gain(distance_8k):
    """G at distance d (in 8K carriers) from the centre carrier; flat inside the first row, where
    the curve's slope is 0, so that it stays smooth through the centre."""
    return _GAIN(max(distance_8k, _GAIN_ROWS[-1][0]))


class _Window:
    """Symmetric window of odd length, built on its rising half."""

    def __init__(self, length, cubic_start, cubic_end, rows):
        self.length = length
        self.half = length // 2
        self.cubic_start = cubic_start
        self.cubic_end = cubic_end
        # y = a (n^3 - c^3) on [c, e], with c the last index that is still exactly 0.
        self.a = rows[0][1] / (cubic_end ** 3 - cubic_start ** 3)
        slope = 3 * self.a * cubic_end ** 2
        self.rise = SmoothCurve(((cubic_end, rows[0][1]),) + tuple(rows[1:]) + ((self.half, 1.0),),
                                start_slope=slope, end_slope=0.0)

    def __call__(self, n):
        n = min(n, self.length - 1 - n)
        if n <= self.cubic_start:
            return 0.0
        if n <= self.cubic_end:
            return self.a * (n ** 3 - self.cubic_start ** 3)
        return self.rise(n)

    def sampled(self, step):
        """The same shape at 1/step of the length: entries n * step."""
        return [self(n * step) for n in range((self.length - 1) // step + 1)]


WINDOW_1025 = _Window(1025, 0, 64, ((64, 0.0143043), (128, 0.107145), (256, 0.5875),
                                    (384, 0.980355), (448, 0.993188), (480, 0.995776),
                                    (500, 0.99905)))
WINDOW_1801 = _Window(1801, 1, 100, ((100, 0.00410152), (200, 0.0321215), (300, 0.103299),
                                     (450, 0.3125), (600, 0.622396), (700, 0.810062),
                                     (800, 0.945115), (850, 0.985073)))
