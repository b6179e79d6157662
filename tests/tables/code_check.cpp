/*
 * Tries up to 64 encoder start states, stopping early at a perfect fit. In each step a sent bit
 * yields the input bit, and where both are sent, Y is predicted from X and scored.
 */
#include "code_check.h"

#include <cstddef>

namespace {

int Parity(unsigned v) { return __builtin_parity(v); }

// Register bit 6 is the input, bits 5..0 the six delays.
const unsigned kGenX = 0171, kGenY = 0133;

}  // namespace

int CodewordMismatches(const std::vector<unsigned char>& stream, int* checked)
{
    int best = -1, bestChecked = 0;
    for (unsigned start = 0; start < 64; ++start) {
        unsigned state = start;
        int wrong = 0, predicted = 0;
        for (size_t t = 0; t + 1 < stream.size(); t += 2) {
            const unsigned char x = stream[t], y = stream[t + 1];
            const int px = Parity(state & kGenX), py = Parity(state & kGenY);
            unsigned u;
            if (x != kNotSent) {
                u = x ^ px;
                if (y != kNotSent) {
                    ++predicted;
                    wrong += static_cast<int>(u ^ py) != y;
                }
            } else {
                u = y ^ py;
            }
            // Bit 6 is still clear here, so u drops into it and the shift makes it the newest
            // delay for the next step.
            state = ((u << 6) | state) >> 1;
        }
        if (best < 0 || wrong < best) {
            best = wrong;
            bestChecked = predicted;
        }
        if (best == 0)
            break;
    }
    if (checked)
        *checked = bestChecked;
    return best;
}
