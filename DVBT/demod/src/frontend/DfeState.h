// Digital front end: DC, IQ imbalance and the spur hand-off.
#pragma once

struct DfeState {
  int reloadToggle;  // low byte: the last register-1 reload toggle bit seen in the stream
};
