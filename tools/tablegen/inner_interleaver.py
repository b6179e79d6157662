"""Inner interleaving of EN 300 744 clause 4.3.4 and the tables that undo it.

Bit interleaver blocks hold 126 bits per sub-stream; the symbol interleaver maps the 126-bit words
of one OFDM symbol onto its data cells.
"""

BLOCK = 126
# Shift s_e of bit interleaver I_e: H_e(w) = (w + s_e) mod 126.
BIT_INTERLEAVER_SHIFT = (0, 63, 105, 42, 21, 84)
# Non-hierarchical demultiplexer: DEMUX_INPUT[v][e] is the input position x_i feeding sub-stream b_e.
DEMUX_INPUT = {
    2: (0, 1),
    4: (0, 2, 1, 3),
    6: (0, 3, 1, 4, 2, 5),
}
# Symbol interleaver: feedback taps of R'_i and the wire permutation R'_i bit -> R_i bit, listed for
# R'_i bits from the most significant down.
_SYMBOL_PRBS = {
    2048: ((0, 3), (0, 7, 5, 1, 8, 2, 6, 9, 3, 4)),
    8192: ((0, 1, 4, 6), (5, 11, 3, 0, 10, 8, 6, 9, 2, 4, 1, 7)),
}


def symbol_permutation(fft_size, cells):
    """H(q) for q = 0 .. cells-1."""
    taps, wires = _SYMBOL_PRBS[fft_size]
    nr = fft_size.bit_length() - 1
    width = nr - 1
    perm = []
    reg = 0
    for i in range(fft_size):
        if i == 2:
            reg = 1
        elif i > 2:
            feedback = 0
            for t in taps:
                feedback ^= (reg >> t) & 1
            reg = (reg >> 1) | (feedback << (width - 1))
        r = 0
        for pos, bit in enumerate(range(width - 1, -1, -1)):
            r |= ((reg >> bit) & 1) << wires[pos]
        h = (i % 2) * (1 << width) + r
        if h < cells:
            perm.append(h)
    if len(perm) != cells:
        raise AssertionError("symbol interleaver yields %d cells" % len(perm))
    return perm


def coded_bit_of_cell(fft_size, cells, bits_per_cell, odd_symbol):
    """For each data cell c and bit j, the index of its coded bit in the symbol (flat c*v + j)."""
    perm = symbol_permutation(fft_size, cells)
    word_of_cell = [0] * cells
    for q, h in enumerate(perm):
        if odd_symbol:
            word_of_cell[q] = h
        else:
            word_of_cell[h] = q
    demux = DEMUX_INPUT[bits_per_cell]
    out = []
    for c in range(cells):
        w = word_of_cell[c]
        block, b = divmod(w, BLOCK)
        for j in range(bits_per_cell):
            m = BLOCK * block + (b + BIT_INTERLEAVER_SHIFT[j]) % BLOCK
            out.append(bits_per_cell * m + demux[j])
    return out
