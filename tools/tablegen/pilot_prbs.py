"""Reference sequence w_k of the pilots and TPS carriers (EN 300 744 clause 4.5.2)."""


def pilot_prbs(count):
    """w_0 .. w_(count-1) of the generator x^11 + x^2 + 1, register initialised to all ones."""
    w = [1] * 11
    while len(w) < count:
        w.append(w[-9] ^ w[-11])
    return w[:count]
