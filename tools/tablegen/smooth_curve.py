"""Shape-preserving piecewise cubic through tabulated points (Fritsch-Carlson monotone Hermite)."""


class SmoothCurve:
    """C1 cubic Hermite curve through (x_i, y_i) that adds no overshoot between the points.

    start_slope and end_slope fix the derivative at the first and last point; left as None, the
    usual one-sided estimate is used.
    """

    def __init__(self, points, start_slope=None, end_slope=None):
        pts = sorted(points)
        self.x = [float(p[0]) for p in pts]
        self.y = [float(p[1]) for p in pts]
        n = len(self.x)
        h = [self.x[i + 1] - self.x[i] for i in range(n - 1)]
        delta = [(self.y[i + 1] - self.y[i]) / h[i] for i in range(n - 1)]
        d = [0.0] * n
        for i in range(1, n - 1):
            if delta[i - 1] * delta[i] > 0:
                w1 = 2 * h[i] + h[i - 1]
                w2 = h[i] + 2 * h[i - 1]
                d[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i])
        d[0] = self._end_slope(h[0], h[1], delta[0], delta[1]) if start_slope is None else start_slope
        d[-1] = (self._end_slope(h[-1], h[-2], delta[-1], delta[-2]) if end_slope is None
                 else end_slope)
        self.d = d

    @staticmethod
    def _end_slope(h0, h1, del0, del1):
        slope = ((2 * h0 + h1) * del0 - h0 * del1) / (h0 + h1)
        if slope * del0 <= 0:
            return 0.0
        if del0 * del1 <= 0 and abs(slope) > 3 * abs(del0):
            return 3 * del0
        return slope

    def __call__(self, x):
        if x < self.x[0] or x > self.x[-1]:
            raise ValueError("%g lies outside the tabulated range" % x)
        i = 0
        while i < len(self.x) - 2 and x > self.x[i + 1]:
            i += 1
        h = self.x[i + 1] - self.x[i]
        t = (x - self.x[i]) / h
        h00 = (1 + 2 * t) * (1 - t) ** 2
        h10 = t * (1 - t) ** 2
        h01 = t * t * (3 - 2 * t)
        h11 = t * t * (t - 1)
        return (h00 * self.y[i] + h10 * h * self.d[i] + h01 * self.y[i + 1]
                + h11 * h * self.d[i + 1])
