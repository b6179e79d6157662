// The RF and the sample rate that the last synthesiser words of a register-write trace program
// ("W 09=150FA2" lines of the driver tap), in Hz; 0 when the trace holds none.
#pragma once

#include <string>
#include <vector>

double ProgrammedRf(const std::vector<std::string>& writes, int loMultiplier);
double ProgrammedFs(const std::vector<std::string>& writes, int divider);
