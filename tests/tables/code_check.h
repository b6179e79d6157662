// Whether a depunctured stream of the rate-1/2 mother code (X, Y per step; generators 171 and 133
// octal) is a codeword: some encoder start state explains every bit that was sent.
#pragma once

#include <vector>

// Marks a mother-code position that was punctured away.
const unsigned char kNotSent = 2;

// stream: 0, 1 or kNotSent per position (X_0, Y_0, X_1, Y_1, ...). checked receives the number of
// sent bits the best start state had to predict; returns the mismatches of that state.
int CodewordMismatches(const std::vector<unsigned char>& stream, int* checked);
