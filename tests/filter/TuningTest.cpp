// The tuning logic: the channel record, the frequency range, host quirks, Media Center's channel
// table and no-relaunch window, and the answers when no demodulator can take the request.
#include "TuningFixture.h"

#include <bdatypes.h>

#include "BdaGuids.h"

namespace {

BdaHost Neutral() { return BdaHost(); }

BdaHost MediaCenter(bool windows7) {
  BdaHost host;
  host.mediaCenter = true;
  host.windows7 = windows7;
  return host;
}

// Builds the journal line expected for a launch with neither code rate nor modulation set. The
// frequency is passed as text because the journal prints four decimals, as in 474.0000.
std::string Channel(const char* mhz, int bw = 8) {
  return std::string("set_channel freq=") + mhz + " bw=" + std::to_string(bw) + " rate=0 mod=0 reserved=0,0,0";
}

}  // namespace

TEST(ChannelRecord, TranslatesTheBdaValuesIntoTheDemodulatorsNumbering) {
  struct Case {
    int32_t frequency, multiplier, bandwidth, codeRate, modulation;
    float mhz;
    int32_t bw, rate, mod;
  };
  // Frequency times multiplier is in Hz: 474166 x 1000 gives 474.166 MHz, and so does 506000000 x
  // 1 give 506. Bandwidths 5 to 8 pass through, while 0, 4 and 9 become 8. Code rates 1/2, 2/3,
  // 3/4, 5/6 and 7/8 map to 1 to 5; QPSK, 16-QAM and 64-QAM map to 1 to 3. Other values, 3/5 and
  // 32-QAM among them, become 0.
  const Case cases[] = {
      {474000, 1000, 8, BDA_BCC_RATE_1_2, BDA_MOD_QPSK, 474.0f, 8, 1, 1},
      {474166, 1000, 7, BDA_BCC_RATE_2_3, BDA_MOD_16QAM, 474.166f, 7, 2, 2},
      {506000000, 1, 6, BDA_BCC_RATE_3_4, BDA_MOD_64QAM, 506.0f, 6, 3, 3},
      {506000, 1000, 5, BDA_BCC_RATE_5_6, BDA_MOD_32QAM, 506.0f, 5, 4, 0},
      {506000, 1000, 0, BDA_BCC_RATE_7_8, -1, 506.0f, 8, 5, 0},
      {506000, 1000, 9, BDA_BCC_RATE_3_5, BDA_MOD_NOT_SET, 506.0f, 8, 0, 0},
      {506000, -1, 4, -1, BDA_MOD_NOT_DEFINED, 506.0f, 8, 0, 0},  // multiplier not set: kHz
  };
  for (const Case& c : cases) {
    BdaTuningRecord r;
    r.frequency = c.frequency;
    r.multiplier = c.multiplier;
    r.bandwidth = c.bandwidth;
    r.codeRate = c.codeRate;
    r.modulationType = c.modulation;
    DemodChannelParams ch = MakeChannelRecord(r);
    EXPECT_FLOAT_EQ(ch.freq, c.mhz) << c.frequency;
    EXPECT_EQ(ch.bandwidthMHz, c.bw) << c.bandwidth;
    EXPECT_EQ(ch.codeRate, c.rate) << c.codeRate;
    EXPECT_EQ(ch.modulation, c.mod) << c.modulation;
    // The OR is zero only when all three reserved fields are zero.
    EXPECT_EQ(ch.reserved[0] | ch.reserved[1] | ch.reserved[2], 0);
  }
}

TEST_F(TuningFixture, OnlyFrequenciesFrom174To960MHzReachTheDemodulator) {
  Make(Neutral());
  struct Case {
    LONG khz, multiplier;
    const char* channel;  // null: refused
  };
  // Both limits are inclusive, so the table probes 1 kHz outside each. With multiplier 10, 474000
  // means 4,740,000 Hz, which is below the range. Multipliers 0 and -5 are refused, but -1 stands
  // for "not set" and counts as 1000. Each accepted frequency differs from the one launched before
  // it, since an unchanged request would not launch again.
  const Case cases[] = {
      {173999, 1000, nullptr},   {174000, 1000, "174.0000"},  {960000, 1000, "960.0000"},
      {960001, 1000, nullptr},   {474000, 10, nullptr},       // 4.74 GHz, not 445 MHz after a 32-bit wrap
      {474000, 0, nullptr},      {474000, -5, nullptr},       {474000, -1, "474.0000"},
      {-1, 1000, nullptr},       {506000000, 1, "506.0000"},
  };
  for (const Case& c : cases) {
    ClearJournal();
    log.Clear();
    // A refused frequency also returns S_OK, so the result cannot tell the two outcomes apart; the
    // journal, the log and the signal flags do.
    EXPECT_EQ(Commit(c.khz, 8, c.multiplier), S_OK) << c.khz << " x " << c.multiplier;
    int setChannel = script.CountStartingWith("set_channel");
    if (c.channel) {
      EXPECT_EQ(script.Count(Channel(c.channel)), 1) << c.khz << " x " << c.multiplier;
      EXPECT_TRUE(settings->SignalLocked());
    } else {
      EXPECT_EQ(setChannel, 0) << c.khz << " x " << c.multiplier;
      EXPECT_EQ(log.Count("CommitChanges() - frequency out of range, return"), 1);
      // The case for 960001 follows a locked 960000, so this also shows that a refusal clears the
      // flags left by an earlier success.
      EXPECT_FALSE(settings->SignalLocked());
      EXPECT_FALSE(settings->SignalPresent());
    }
    EXPECT_EQ(settings->ChangeState(), 0u);
  }
}

TEST_F(TuningFixture, ALaunchStopsARunningDemodulatorAndWaitsForItsVerdict) {
  Make(Neutral());
  settings->StartChanges();
  EXPECT_EQ(settings->ChangeState(), 1u);
  settings->SetFreqMultiplier(1000);
  settings->SetFreq(474000);
  settings->SetBandwidth(8);
  settings->SetCodeRate(BDA_BCC_RATE_7_8);
  settings->SetModulationType(BDA_MOD_64QAM);
  EXPECT_EQ(settings->Current().frequency, 0);  // the gets answer from the last launch
  EXPECT_EQ(settings->CommitChanges(), S_OK);
  EXPECT_EQ(settings->ChangeState(), 0u);
  EXPECT_EQ(settings->Current().frequency, 474000);
  EXPECT_EQ(settings->Current().codeRate, BDA_BCC_RATE_7_8);
  // Rate 5 and mod 3 are the demodulator's numbers for 7/8 and 64-QAM. Only the first launch has
  // "init"; the later ones reuse the initialised library.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"init", "set_channel freq=474.0000 bw=8 rate=5 mod=3 reserved=0,0,0",
                                               "control 1"}));
  EXPECT_EQ(log.Count("CommitChanges() - signal is present"), 1);

  // Nothing changed while running: no call.
  EXPECT_EQ(Commit(474000), S_OK);
  EXPECT_EQ(log.Count("CommitChanges() - nothing was changed, return"), 1);
  // Still the three calls of the first launch, because the journal has not been cleared since.
  EXPECT_EQ(Calls().size(), 3u);

  // A retune stops first and pauses before the new channel.
  ClearJournal();
  EXPECT_EQ(Commit(506000, 7), S_OK);
  auto timed = script.TimedJournal();
  std::vector<std::string> calls = Calls();
  // The request starts from the last launch's record, so the code rate and modulation stay.
  ASSERT_EQ(calls, (std::vector<std::string>{"control 0", "set_channel freq=506.0000 bw=7 rate=5 mod=3 reserved=0,0,0",
                                             "control 1"}));
  // Takes the stamps of the stop and of the new channel from the journal; rfind with position 0 is
  // a "starts with" test. The gap must be at least 90, which shows that the commit pauses between
  // the two calls.
  unsigned long stopAt = 0, setAt = 0;
  for (auto& t : timed) {
    if (t.second == "control 0") stopAt = t.first;
    if (t.second.rfind("set_channel", 0) == 0) setAt = t.first;
  }
  EXPECT_GE(setAt - stopAt, 90u);
  EXPECT_EQ(log.Count("CommitChanges() - already running so stop"), 1);

  // The same request with the demodulator stopped launches it again.
  context.StopDemod();
  // Cleared after the direct StopDemod so that its own "control 0" is not counted. The commit then
  // finds nothing running to stop, and an unchanged request is no longer a reason to return early.
  ClearJournal();
  EXPECT_EQ(Commit(506000, 7), S_OK);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"set_channel freq=506.0000 bw=7 rate=5 mod=3 reserved=0,0,0", "control 1"}));
}

TEST_F(TuningFixture, AStatusOfAnyKindEndsTheWaitAndSetsTheFlags) {
  // status, flags after it, its log line
  struct Case {
    const char* script;
    bool locked;
    const char* line;
  };
  const Case cases[] = {
      {"status = acquired", true, "CDemodContext::StatusCallback() = SIGNAL_ACQUIRED"},
      {"status = not_found", false, "CDemodContext::StatusCallback() = SIGNAL_NOT_FOUND"},
      {"status = lost", false, "CDemodContext::StatusCallback() = SIGNAL_LOST"},
      {"status = error", false, "CDemodContext::StatusCallback() = default"},
  };
  for (const Case& c : cases) {
    // Each case needs a newly loaded library and new settings. Otherwise the second commit of
    // 474000 could be dropped as unchanged, and flags from the previous case could remain.
    Unload();
    Make(Neutral());
    SetScript(c.script);
    log.Clear();
    DWORD t0 = GetTickCount();
    EXPECT_EQ(Commit(474000), S_OK);
    // The limit shows that the status itself ended the wait, for failures as well as for success.
    EXPECT_LT(GetTickCount() - t0, 2000u) << c.script;
    EXPECT_EQ(settings->SignalLocked(), c.locked) << c.script;
    EXPECT_EQ(settings->SignalPresent(), c.locked) << c.script;
    EXPECT_EQ(log.Count(c.line), 1) << c.script;
  }
  // A status before any commit (the table index is not set yet) is taken safely.
  Make(MediaCenter(true));
  float mhz = 474.0f;
  settings->OnDemodStatus(SIGNAL_ACQUIRED, &mhz);
  EXPECT_TRUE(settings->SignalLocked());
  // An acquired status that carries no frequency does not count as a lock, and it takes away the
  // one set just before.
  settings->OnDemodStatus(SIGNAL_ACQUIRED, nullptr);
  EXPECT_FALSE(settings->SignalLocked());
}

TEST_F(TuningFixture, KmPlayerAndDigiBestTvPutsAreCorrected) {
  BdaHost km;
  km.kmPlayer = true;
  Make(km);
  settings->StartChanges();
  settings->SetFreqMultiplier(1000);
  settings->SetFreq(8);         // KMPlayer puts the bandwidth here ...
  settings->SetBandwidth(474000);  // ... and the frequency here
  EXPECT_EQ(settings->CommitChanges(), S_OK);
  // The swapped puts, 8 as frequency and 474000 as bandwidth, must come out as 474 MHz with 8 MHz
  // bandwidth.
  EXPECT_EQ(script.Count(Channel("474.0000")), 1);
  Unload();

  // DigiBestTV with an ISDB-T library: 143 kHz up.
  BdaHost digi;
  digi.digiBestTV = true;
  for (int type : {DEMOD_LIB_ISDBT, DEMOD_LIB_ISDBT_1SEG, DEMOD_LIB_DVBT}) {
    // The loader reports the type only when it loads the library, so the old library has to go
    // before s_reportedType can take effect.
    Unload();
    s_reportedType = type;
    Make(digi);
    ClearJournal();
    EXPECT_EQ(Commit(473000, 6), S_OK);
    // Both ISDB-T types give 473000 + 143 = 473143 kHz, journalled as 473.1430. DVB-T stays at
    // 473.0000, so the shift depends on the library type and not on the host alone.
    EXPECT_EQ(script.Count(Channel(type == DEMOD_LIB_DVBT ? "473.0000" : "473.1430", 6)), 1) << type;
  }
}

TEST_F(TuningFixture, MediaCenterOnWindows7AnswersRescansOfAChannelFromItsTable) {
  AddProvider(CLSID_DVBTNetworkProvider);
  Make(MediaCenter(true));
  // The first launch finds no signal and later ones acquire, so the same channel can be followed
  // through both outcomes.
  SetScript("status.1 = not_found\nstatus = acquired");

  // request, the demodulator calls it makes, its log line
  struct Step {
    LONG khz, bw;
    std::vector<std::string> calls;
    const char* line;
    bool locked;
  };
  // The steps share one history and must stay in order. 474167 and 473833 lie 167 kHz above and
  // below 474000, so all three count as one channel. After the first launch fails, 473833 only
  // stops the demodulator and 474000 makes no call at all. Asking for 474167 again launches it,
  // now with success, after which 473833 is launched too. The last step changes the bandwidth to
  // 7, which launches regardless of the table.
  const Step steps[] = {
      {474167, 8, {"init", Channel("474.1670"), "control 1"},
       "Channel not scanned (or is being rescanned): freq = 474.166992MHz", false},
      {473833, 8, {"control 0"}, "Signal not found on previous attempt at one of possible offsets: freq = 473.833008MHz",
       false},
      {474000, 8, {}, "Signal not found on previous attempt at one of possible offsets: freq = 474.000000MHz", false},
      {474167, 8, {Channel("474.1670"), "control 1"}, "Already requested +ve offset freq = 474.166992MHz", true},
      {473833, 8, {"control 0", Channel("473.8330"), "control 1"},
       "Signal already found at one of possible offsets: freq = 473.833008MHz", true},
      {474000, 7, {"control 0", Channel("474.0000", 7), "control 1"}, "Bandwidth changed: freq = 474.000000MHz", true},
  };
  for (const Step& s : steps) {
    ClearJournal();
    log.Clear();
    EXPECT_EQ(Commit(s.khz, s.bw), S_OK);
    EXPECT_EQ(Calls(), s.calls) << s.khz;
    EXPECT_EQ(log.Count(s.line), 1) << s.line;
    EXPECT_EQ(settings->SignalLocked(), s.locked) << s.khz;
  }
  // The log was cleared before the last step, so this message comes from that commit: the
  // broadcast type is looked up again, not just at the first load.
  EXPECT_GE(log.Count("Demod is DVB-T"), 1);
}

TEST_F(TuningFixture, MediaCenterBeforeWindows7MatchesTheAcquiredFrequencyInsteadOfRelaunching) {
  AddProvider(CLSID_DVBTNetworkProvider);

  // Acquired where asked: the next request 0.3 MHz away is not relaunched and not reported again.
  Make(MediaCenter(false));
  EXPECT_EQ(Commit(474000), S_OK);
  EXPECT_EQ(log.CountStartingWith("SetAcquisitionFreq: correct frequency (delta = 0.000000MHz"), 1);
  EXPECT_TRUE(settings->SignalLocked());
  ClearJournal();
  // 474.3 is 0.3 MHz from the acquired 474.0 and so inside the window. The log shows 474.299988
  // because the frequency is held as a float, which is why the expected offset begins with 0.29
  // and not 0.30.
  EXPECT_EQ(Commit(474300), S_OK);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(log.CountStartingWith("Don't launch demod: freq = 474.299988MHz offset = 0.29"), 1);
  EXPECT_EQ(log.Count("Signal found in last request"), 1);
  EXPECT_FALSE(settings->SignalLocked());
  EXPECT_EQ(Commit(474300), S_OK);  // reported once: now nothing is to be reported
  // Beyond the 0.4 MHz window, or with another bandwidth: relaunched.
  EXPECT_EQ(Commit(474800), S_OK);
  // The frequency is the one just launched, so only the bandwidth can cause this second launch.
  EXPECT_EQ(Commit(474800, 7), S_OK);
  // The journal was last cleared before the two requests for 474300, so the exact list also proves
  // that the second of them made no call.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"control 0", Channel("474.8000"), "control 1", "control 0",
                                               Channel("474.8000", 7), "control 1"}));
  Unload();

  // Acquired 0.3 MHz off: not locked; asked there next, it is reported locked without a relaunch.
  SetScript("acquired_offset_khz = 300");
  Make(MediaCenter(false));
  EXPECT_EQ(Commit(474000), S_OK);
  // The scripted signal turns up at 474.3 when 474.0 was asked for. The demodulator has acquired,
  // yet the settings do not report a lock because the frequency is not the requested one.
  EXPECT_EQ(log.CountStartingWith("SetAcquisitionFreq: incorrect frequency  (delta = 0.29"), 1);
  EXPECT_FALSE(settings->SignalLocked());
  ClearJournal();
  EXPECT_EQ(Commit(474300), S_OK);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(log.Count("Signal found previously and being signalled now"), 1);
  // The request now matches the frequency recorded from the earlier acquisition, so the lock is
  // reported from that record without touching the demodulator.
  EXPECT_TRUE(settings->SignalLocked());
  EXPECT_TRUE(settings->SignalPresent());
  Unload();

  // TotalMedia keeps the window too, without recording acquisitions.
  BdaHost total;
  total.totalMedia = true;
  SetScript("");
  // Removes the messages of the Media Center parts, so the count at the end belongs to TotalMedia
  // alone.
  log.Clear();
  Make(total);
  EXPECT_EQ(Commit(474000), S_OK);
  ClearJournal();
  EXPECT_EQ(Commit(474300), S_OK);
  EXPECT_TRUE(Calls().empty());
  // The same 0.3 MHz step is held back here too, but with no acquisition on record there is no
  // signal to report.
  EXPECT_EQ(log.Count("No signal found or it's been signalled previously"), 1);
}

TEST_F(TuningFixture, WithoutADemodulatorToAskACommitAnswersAtOnce) {
  // No graph known: nothing is loaded, and the commit says so.
  Make(MediaCenter(true), false);
  EXPECT_EQ(settings->StartChanges(), S_OK);
  EXPECT_EQ(library, nullptr);
  // StartChanges returned S_OK but did not open a change: the state stays 0, where a loaded
  // demodulator gives 1. CommitChanges then answers S_FALSE.
  EXPECT_EQ(settings->ChangeState(), 0u);
  EXPECT_EQ(settings->CommitChanges(), S_FALSE);
  EXPECT_EQ(log.Count("CommitChanges() - demodulator dll not loaded, return"), 1);

  // Loaded, but OvnDemodInit refused: S_FALSE at once instead of a 15-second wait.
  SetScript("init = null");
  Make(Neutral());
  DWORD t0 = GetTickCount();
  EXPECT_EQ(Commit(474000), S_FALSE);
  EXPECT_LT(GetTickCount() - t0, 1000u);
  // The DLL is loaded this time, which separates this S_FALSE from the one above: the refusal
  // comes from its initialisation.
  EXPECT_NE(library, nullptr);
  EXPECT_EQ(log.Count("CommitChanges() - demodulator not initialised, return"), 1);
  EXPECT_EQ(script.Count("init refused"), 1);
  EXPECT_FALSE(settings->SignalLocked());
}

TEST_F(TuningFixture, AChangeOfBroadcastTypeUnloadsTheLibraryFirst) {
  AddProvider(CLSID_DVBTNetworkProvider);
  Make(MediaCenter(true));
  EXPECT_EQ(Commit(474000), S_OK);
  // Restarts the count so that the 1 expected below is the unload caused by the change of type.
  unloads = 0;
  ITuner* tuner = nullptr;
  ITuningSpace* space = nullptr;
  ASSERT_EQ(provider->QueryInterface(IID_ITuner, reinterpret_cast<void**>(&tuner)), S_OK);
  ASSERT_EQ(tuner->get_TuningSpace(&space), S_OK);
  // Changes the network type while the DVB-T demodulator is still running, so the next commit
  // meets a library of the wrong type.
  space->put__NetworkType(ISDB_TERRESTRIAL_TV_NETWORK_TYPE);
  ClearJournal();
  EXPECT_EQ(Commit(473000, 6), S_OK);
  EXPECT_EQ(unloads, 1);
  EXPECT_EQ(log.Count("Demod is ISDB-T"), 1);
  // The stop and "uninit" come from the fixture's Unload, and "init" from the library loaded in
  // its place. A plain retune would show only the stop before the channel. The frequency stays at
  // 473.0000 because the 143 kHz shift is for DigiBestTV.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"control 0", "uninit", "init", Channel("473.0000", 6),
                                               "control 1"}));
  space->Release();
  tuner->Release();
}
