// The co-installer's log: debugger output, every line starting "bwxQ5CoInst: ".
#pragma once

// One line: the prefix and the text, which ends with a newline.
void CoInstLog(const char* text);
// A line formatted into at most 512 bytes.
void CoInstLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));
