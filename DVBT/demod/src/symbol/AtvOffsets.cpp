// The analogue-TV standard assumed for co-channel interference: the offsets of the colour
// subcarrier, the sound carrier and the second sound carrier from the vision carrier.
#include "DemodProcess.h"

namespace {

struct AtvStandard {
  float colourMHz, soundMHz, secondSoundMHz;  // second sound -1: none
  int secondSoundUsesSoundWidth;
};

const AtvStandard kStandards[7] = {
    {4.4336f, 5.5f, 5.85f, 0},  {4.4336f, 5.5f, 5.85f, 0}, {4.4336f, 5.5f, 5.74f, 1},
    {4.4336f, 6.0f, 6.552f, 0}, {4.4336f, 6.5f, 6.258f, 0}, {4.325f, 6.5f, 5.85f, 0},
    {3.57956f, 4.5f, -1.0f, 1},
};
const int kSixMHzStandard = 6;

}  // namespace

void atvStandardSet(DemodHandle* h, int standard) {
  if (h->channel.bandwidthMHz == 6) standard = kSixMHzStandard;
  if (standard < 0 || standard > kSixMHzStandard) return;
  const AtvStandard& s = kStandards[standard];
  h->atvColourOffsetHz = s.colourMHz * 1e6f;
  h->atvSoundOffsetHz = s.soundMHz * 1e6f;
  h->atvSecondSoundOffsetHz = s.secondSoundMHz > 0.0f ? s.secondSoundMHz * 1e6f : -1.0f;
  h->atvSystemFlag = s.secondSoundUsesSoundWidth;
}
