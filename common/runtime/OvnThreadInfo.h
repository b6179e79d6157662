// The identity line every long-lived thread logs at its start, after pinning itself to the
// process's processors.
#pragma once

// Logs "PID .., TID .., Priority(..), Affinity (..) ideal cpu: ..: <threadName>(): <note>".
void OvnLogThreadIdentity(const char* threadName, const char* note);
