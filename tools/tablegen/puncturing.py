"""Punctured code rates of EN 300 744 clause 4.3.3 (mother code rate 1/2, X then Y per step)."""

# Transmitted bits of one puncturing period as offsets into the period's 2k mother-code bits
# (X_i at 2(i-1), Y_i at 2(i-1)+1), in transmission order.
_PERIODS = {
    "1over2": (1, (0, 1)),
    "2over3": (2, (0, 1, 3)),
    "3over4": (3, (0, 1, 3, 4)),
    "5over6": (5, (0, 1, 3, 4, 7, 8)),
    "7over8": (7, (0, 1, 3, 5, 7, 8, 11, 12)),
}
RATE_NAMES = tuple(_PERIODS)


def depunctured_position(rate, t):
    """Position in the rate-1/2 stream of the t-th transmitted coded bit."""
    k, kept = _PERIODS[rate]
    period, r = divmod(t, len(kept))
    return 2 * k * period + kept[r]


def depunctured_length(rate, transmitted):
    k, kept = _PERIODS[rate]
    if transmitted % len(kept):
        raise ValueError("%d bits are not whole puncturing periods" % transmitted)
    return transmitted // len(kept) * 2 * k
