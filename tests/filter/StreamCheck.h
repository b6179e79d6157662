// Checks a received transport stream against the packets the scripted demodulator's journal says
// it delivered.
#pragma once

#include <string>
#include <vector>

// Empty when the stream holds exactly the journal's packets, in order and intact; else what differs.
std::string CompareWithJournal(const std::string& stream, const std::vector<std::string>& journal);
// How many packets the journal's data calls delivered.
size_t JournalPackets(const std::vector<std::string>& journal);
