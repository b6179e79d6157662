// Channel estimation and equalisation.
#pragma once

struct CeState {
  int constructed;
};
