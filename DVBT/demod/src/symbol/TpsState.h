// TPS decoding.
#pragma once

struct TpsState {
  int tableLoaded;
};
