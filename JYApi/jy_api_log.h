#pragma once
// The JY messaging log: each line goes to the event log (category "jyapi") and is appended to Documents "JYApi.log",
// stamped with the local time of the platform clock. When the process first writes, a log file over 1,048,576 bytes
// is cut to its last 524,288 bytes (through Documents "JYApiTemp.log") and a banner opens the process's lines.

#include <cstdarg>

// printf-style; `file` is the source file path (its base name, cut to 63 characters, and the line lead the text).
void JYApiLog(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Makes the next JYApiLog call behave as the first of a process (closes the file; tests use it).
void JYApiLogResetForTesting();
