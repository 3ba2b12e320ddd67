/*
 * Maps each tunable of CwSettings to a dotted name, a one-line description and an accessor, and
 * reads, writes and checks settings through that one table. settingNames lists the table,
 * settingValue formats a field as text, and applySetting parses "name=value" into the matching
 * field. checkSettings tests range and cross-field rules over a whole CwSettings. Each entry sets
 * exactly one of three accessors, for double, std::size_t or int fields. The formatting and
 * parsing functions choose their path by which accessor is set, testing count, then whole, and
 * otherwise taking number.
 */
#include "cw/settings_registry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace quendal::cw {
namespace {

// Entries for double fields: the lambda captures nothing and, given a settings object, returns the
// address of FIELD inside it. FIELD must be a double, or &s.FIELD does not convert to the declared
// return type and the entry fails to compile. The count and whole accessors stay null.
#define QUENDAL_NUMBER(NAME, FIELD, DESCRIPTION)                                                   \
  SettingName {                                                                                    \
    NAME, DESCRIPTION, [](CwSettings &s) -> double * { return &s.FIELD; }, nullptr, nullptr        \
  }
// Entries for std::size_t fields, which applySetting reads as whole numbers of 0 or more with no
// sign. The accessor sits in the second of the three slots.
#define QUENDAL_COUNT(NAME, FIELD, DESCRIPTION)                                                    \
  SettingName {                                                                                    \
    NAME, DESCRIPTION, nullptr, [](CwSettings &s) -> std::size_t * { return &s.FIELD; }, nullptr   \
  }

// Entries for int fields, which may take a leading minus. The accessor sits in the third slot. All
// three macros are undefined right after the table.
#define QUENDAL_WHOLE(NAME, FIELD, DESCRIPTION)                                                    \
  SettingName {                                                                                    \
    NAME, DESCRIPTION, nullptr, nullptr, [](CwSettings &s) -> int * { return &s.FIELD; }           \
  }

const std::array kSettingNames{
    QUENDAL_NUMBER("tone.long_average_seconds", toneFinder.longAverageSeconds,
                   "the long statistics of each bin follow this long"),
    QUENDAL_NUMBER("tone.find_ratio", toneFinder.findRatio,
                   "a tone is found standing this far above the noise floor"),
    QUENDAL_NUMBER("tone.keyed_share", toneFinder.keyedShare,
                   "with at least this share of keyed excess"),
    QUENDAL_WHOLE("tone.min_find_hops", toneFinder.minFindHops, "after at least this many spectra"),
    QUENDAL_NUMBER("tone.outlier_ratio", toneFinder.outlierRatio,
                   "a hop counts in the long statistics with at most this times the mean"),
    QUENDAL_NUMBER("tone.carrier_ratio", toneFinder.carrierRatio,
                   "a steady bin this far above the floor holds a carrier"),
    QUENDAL_NUMBER("tone.carrier_keyed_share", toneFinder.carrierKeyedShare,
                   "with under this share of keyed excess"),
    QUENDAL_NUMBER("tone.carrier_hold_seconds", toneFinder.carrierHoldSeconds,
                   "a carrier is passed over this long after it was seen"),
    QUENDAL_NUMBER("tone.follow_ratio", toneFinder.followRatio,
                   "a peak this far above the noise counts for following"),
    QUENDAL_NUMBER("tone.quiet_ratio", toneFinder.quietRatio,
                   "without noise, the floor is this share of the strongest bin"),
    QUENDAL_NUMBER("tone.alpha", toneFinder.alpha, "the tracker gain for frequency, clear peak"),
    QUENDAL_NUMBER("tone.beta", toneFinder.beta, "the tracker gain for drift, clear peak"),
    QUENDAL_NUMBER("tone.full_gain_alpha", toneFinder.fullGainAlpha,
                   "the tracker gain for frequency, full"),
    QUENDAL_NUMBER("tone.full_gain_beta", toneFinder.fullGainBeta,
                   "the tracker gain for drift, full"),
    QUENDAL_NUMBER("tone.clear_peak_ratio", toneFinder.clearPeakRatio,
                   "a peak this far above the noise is clear"),
    QUENDAL_NUMBER("tone.full_gain_peak_ratio", toneFinder.fullGainPeakRatio,
                   "a peak this far above the noise gets the full gains"),
    QUENDAL_NUMBER("tone.max_drift_hz_per_second", toneFinder.maxDriftHzPerSecond,
                   "the largest drift followed"),
    QUENDAL_NUMBER("tone.peak_memory", toneFinder.peakMemory,
                   "the strongest recent peak is forgotten by this a hop"),
    QUENDAL_NUMBER("tone.coast_decay", toneFinder.coastDecay,
                   "without a peak the drift is kept by this a hop"),
    QUENDAL_NUMBER("tone.strong_coast_decay", toneFinder.strongCoastDecay,
                   "the same for a strong tone"),
    QUENDAL_NUMBER("tone.strong_coast_seconds", toneFinder.strongCoastSeconds, "for this long"),
    QUENDAL_NUMBER("tone.strong_peak_ratio", toneFinder.strongPeakRatio,
                   "a tone whose peak stands this far above the noise is strong"),
    QUENDAL_NUMBER("tone.left_band_seconds", toneFinder.leftBandSeconds,
                   "a tone drifting out of the band this soon after a peak left it"),
    QUENDAL_NUMBER("tone.jump_ratio", toneFinder.jumpRatio,
                   "a retune's peaks stand this far above the noise"),
    QUENDAL_WHOLE("tone.jump_hits", toneFinder.jumpHits, "a retune needs this many peaks"),
    QUENDAL_WHOLE("tone.jump_hops", toneFinder.jumpHops, "within this many hops"),
    QUENDAL_WHOLE("tone.jump_bins", toneFinder.jumpBins,
                  "each within this many bins of the one before"),
    QUENDAL_NUMBER("tone.jump_dominance", toneFinder.jumpDominance,
                   "and nothing this strong near the followed tone"),
    QUENDAL_WHOLE("tone.near_bins", toneFinder.nearBins,
                  "near the followed tone: within this many bins"),
    QUENDAL_NUMBER("tone.jump_other_share", toneFinder.jumpOtherShare,
                   "no jump where another signal was heard this strong"),
    QUENDAL_NUMBER("tone.stronger_ratio", toneFinder.strongerRatio,
                   "a keyed signal this much stronger is the beacon"),
    QUENDAL_NUMBER("tone.jump_weakest", toneFinder.jumpWeakest,
                   "a peak this far below the followed tone's is no retune"),
    QUENDAL_WHOLE("tone.silent_hops", toneFinder.silentHops,
                  "after this many hops without a peak a retune is taken at once"),
    QUENDAL_NUMBER("tone.jump_rate_trust", toneFinder.jumpRateTrust,
                   "a retune's own drift replaces the followed one beyond this (Hz/s)"),
    QUENDAL_WHOLE("tone.jump_rate_hops", toneFinder.jumpRateHops,
                  "when its peaks span this many hops"),
    QUENDAL_NUMBER("tone.jump_rate_sigmas", toneFinder.jumpRateSigmas,
                   "and it differs by this many times its uncertainty"),
    QUENDAL_NUMBER("tone.jump_peak_hz_error", toneFinder.jumpPeakHzError,
                   "a jump's peak is uncertain by this many Hz"),
    QUENDAL_NUMBER("tone.fit_hits", toneFinder.fitHits,
                   "a past hop's frequency is fitted with at least this weight of peaks"),
    QUENDAL_NUMBER("tone.fit_trust", toneFinder.fitTrust,
                   "and taken within this many Hz of the tracker"),
    QUENDAL_WHOLE("tone.fill_hops", toneFinder.fillHops,
                  "a strong peak is weighed against the strongest within this many hops"),
    QUENDAL_WHOLE("tone.fit_hops", toneFinder.fitHops,
                  "a past hop's frequency is fitted to the peaks within this many hops"),
    QUENDAL_WHOLE("tone.jump_reach_hops", toneFinder.jumpReachHops,
                  "the hops that may hold a retune reach back at most this far (under 64)"),
    QUENDAL_NUMBER("tone.lost_seconds", toneFinder.lostSeconds,
                   "a tone without a peak for this long is lost"),
    QUENDAL_COUNT("mixer.delay_hops", mixer.delayHops, "hops waiting to be mixed (32 ms each)"),
    QUENDAL_NUMBER("mixer.quick_mix_wpm", mixer.quickMixWpm,
                   "faster than this, a clear signal waits as many dits as at this speed"),
    QUENDAL_NUMBER("mixer.quick_mix_snr_db", mixer.quickMixSnrDb,
                   "the least SNR for waiting in dits"),
    QUENDAL_COUNT("mixer.shortest_delay_hops", mixer.shortestDelayHops,
                  "the shortest wait to be mixed, in hops"),
    QUENDAL_NUMBER("mixer.tone_jump_hz", mixer.toneJumpHz,
                   "a larger change of the mixing frequency is a jump"),
    QUENDAL_NUMBER("mixer.jump_phase_clear", mixer.jumpPhaseClear,
                   "a jump keeps a mark's phase where both sides stand this clear of the noise"),
    QUENDAL_NUMBER("mixer.remix_hz", mixer.remixHz,
                   "a hop mixed already is mixed again when its frequency moved this far"),
    QUENDAL_COUNT("mixer.remix_hops", mixer.remixHops,
                  "hops mixed already are mixed again this far back"),
    QUENDAL_COUNT("mixer.jump_parts", mixer.jumpParts,
                  "a hop around a retune is split at one of the boundaries of this many parts"),
    QUENDAL_NUMBER("mixer.noise_offset_hz", mixer.noiseOffsetHz,
                   "the noise references listen this far below and above the tone"),
    QUENDAL_NUMBER("mixer.baseband_reach_hz", mixer.basebandReachHz,
                   "a channel hears up to this far from where it listens"),
    QUENDAL_NUMBER("speed.slowest_wpm", speed.slowestWpm, "the slowest speed searched"),
    QUENDAL_NUMBER("speed.fastest_wpm", speed.fastestWpm, "the fastest speed searched"),
    QUENDAL_NUMBER("speed.mark_start_share", speed.markStartShare,
                   "a mark starts this share of the mark level above the noise"),
    QUENDAL_NUMBER("speed.mark_end_share", speed.markEndShare,
                   "a mark ends below this share of the mark level above the noise"),
    QUENDAL_NUMBER("speed.noise_seconds", speed.noiseSeconds, "the noise level follows this long"),
    QUENDAL_WHOLE("speed.marks_to_know", speed.marksToKnow, "marks before the first estimate"),
    QUENDAL_NUMBER("speed.outlier", speed.outlier,
                   "a run this far (log) from a multiple of the dit counts only this much"),
    QUENDAL_NUMBER("speed.inlier", speed.inlier,
                   "runs this near (log) a multiple of the dit refine the estimate"),
    QUENDAL_NUMBER("speed.smoothing_dits", speed.smoothingDits, "the tone's power averaged over"),
    QUENDAL_WHOLE("speed.first_smoothing", speed.firstSmoothing,
                  "the same in samples while the speed is not known"),
    QUENDAL_NUMBER("speed.debounce_share", speed.debounceShare,
                   "the share of a dit that ends a run"),
    QUENDAL_NUMBER("speed.weak_debounce_share", speed.weakDebounceShare,
                   "the same for a weak signal"),
    QUENDAL_WHOLE("speed.jump_runs", speed.jumpRuns, "runs a sudden change of speed is judged on"),
    QUENDAL_NUMBER("speed.jump_cost_ratio", speed.jumpCostRatio,
                   "a new speed must cost under this share of the known one"),
    QUENDAL_WHOLE("speed.jump_votes", speed.jumpVotes, "estimates in a row for a sudden change"),
    QUENDAL_NUMBER("speed.first_fit_share", speed.firstFitShare,
                   "the share of runs a first estimate must fit"),
    QUENDAL_WHOLE("speed.steady_runs", speed.steadyRuns, "runs before a steady first estimate"),
    QUENDAL_NUMBER("speed.steady_spread", speed.steadySpread, "how steady (log) it must stay"),
    QUENDAL_WHOLE("speed.steady_votes", speed.steadyVotes, "for this many runs"),
    QUENDAL_NUMBER("speed.fastest_steady_wpm", speed.fastestSteadyWpm,
                   "above this, a steady first estimate must fit fast_fit_share of the runs"),
    QUENDAL_NUMBER("speed.fast_fit_share", speed.fastFitShare, "see fastest_steady_wpm"),
    QUENDAL_WHOLE("speed.runs_per_estimate", speed.runsPerEstimate,
                  "a known speed is estimated again after this many runs"),
    QUENDAL_NUMBER("speed.follow_weight", speed.followWeight,
                   "how far each estimate moves the dit length"),
    QUENDAL_NUMBER("speed.follow_range", speed.followRange,
                   "how far (log) from the known speed it is followed"),
    QUENDAL_NUMBER("speed.clear_mark_ratio", speed.clearMarkRatio,
                   "runs are timed while the mark level stands this far above the noise"),
    QUENDAL_NUMBER("speed.shortest_spacing_gap", speed.shortestSpacingGap,
                   "the shortest gap (dits) the spacing is measured on"),
    QUENDAL_NUMBER("speed.longest_spacing_gap", speed.longestSpacingGap,
                   "the longest gap (dits) the spacing is measured on"),
    QUENDAL_WHOLE("speed.spacing_gaps", speed.spacingGaps, "gaps before the spacing is measured"),
    QUENDAL_NUMBER("speed.even_spacing_up_to", speed.evenSpacingUpTo,
                   "a spacing up to this is even timing"),
    QUENDAL_NUMBER("speed.shortest_dah_mark", speed.shortestDahMark,
                   "the shortest mark (dits) a dah's length is measured on"),
    QUENDAL_NUMBER("speed.longest_dah_mark", speed.longestDahMark,
                   "the longest mark (dits) a dah's length is measured on"),
    QUENDAL_WHOLE("speed.dah_marks", speed.dahMarks, "dahs before their length is measured"),
    QUENDAL_NUMBER("speed.even_dah_within", speed.evenDahWithin,
                   "a dah within this (log) of 3 dits is 3 dits"),
    QUENDAL_NUMBER("speed.dah_quartile_spread", speed.dahQuartileSpread,
                   "dahs whose quartiles lie further apart (log) are taken for 3 dits"),
    QUENDAL_WHOLE("speed.unsure_after_runs", speed.unsureAfterRuns,
                  "a line's runs before its speed may be unsure"),
    QUENDAL_WHOLE("speed.line_jump_runs", speed.lineJumpRuns,
                  "a line's runs before its speed is decided"),
    QUENDAL_NUMBER("speed.unsure_cost", speed.unsureCost,
                   "a line's runs fitting worse than this (mean cost) make the speed unsure"),
    QUENDAL_NUMBER("speed.line_fit_cost", speed.lineFitCost,
                   "a line's runs must fit a new speed this well (mean cost)"),
    QUENDAL_NUMBER("mixer.notch_width_hz", mixer.notchWidthHz,
                   "a carrier in the tone's channel is notched out this wide"),
    QUENDAL_NUMBER("resampler.pass_hz", resampler.passHz,
                   "the decimator's filter is flat to this frequency"),
    QUENDAL_NUMBER("resampler.stop_band_db", resampler.stopBandDb,
                   "and this far down where anything would fold back below it"),
    QUENDAL_COUNT("baseband.filter_taps", mixer.baseband.filterTaps,
                  "the length of the channels' low-pass filter"),
    QUENDAL_NUMBER("baseband.cutoff_hz", mixer.baseband.cutoffHz, "its -6 dB frequency"),
    QUENDAL_NUMBER("baseband.stop_band_db", mixer.baseband.stopBandDb, "its stop band's depth"),
    QUENDAL_NUMBER("click.ratio", click.ratio,
                   "a sample this many times the recent RMS is a click"),
    QUENDAL_NUMBER("click.rise_seconds", click.riseSeconds, "the RMS rises within this long"),
    QUENDAL_NUMBER("click.fall_seconds", click.fallSeconds, "the RMS falls over this long"),
    QUENDAL_COUNT("noise.block_samples", noise.blockSamples,
                  "baseband samples in a block compared"),
    QUENDAL_COUNT("noise.window_blocks", noise.windowBlocks,
                  "blocks compared between the tone's channel and the references"),
    QUENDAL_COUNT("noise.blocks_per_update", noise.blocksPerUpdate,
                  "the ratio is measured again after this many blocks"),
    QUENDAL_COUNT("noise.block_hop", noise.blockHop, "a block begins every this many samples"),
    QUENDAL_NUMBER("noise.lowest_share", noise.lowestShare,
                   "the mean of this share of the lowest blocks is compared"),
    QUENDAL_NUMBER("noise.rise_allowance", noise.riseAllowance,
                   "a ratio up to this is a flat noise floor raised by marks; above, the "
                   "references are scaled"),
    QUENDAL_NUMBER("noise.scale_from_ratio", noise.scaleFromRatio,
                   "a reference is scaled only where the ratio reaches this"),
    QUENDAL_COUNT("noise.least_blocks", noise.leastBlocks,
                  "the references are scaled once this many blocks are compared"),
    QUENDAL_COUNT("gate.least_characters", gate.leastCharacters,
                  "a line is written once it holds this many characters"),
    QUENDAL_COUNT("gate.off_layout_characters", gate.offLayoutCharacters,
                  "a line off the beacon's layout is judged on this many first characters..."),
    QUENDAL_COUNT("gate.off_layout_certain_dahs", gate.offLayoutCertainDahs,
                  "...and passes once this many of them hold a dah and are not doubtful"),
    QUENDAL_NUMBER("coherence.strong_block_energy", coherence.strongBlockEnergy,
                   "a dit block this strong (its frames' energy over the noise's) is judged"),
    QUENDAL_NUMBER("coherence.least_alignment", coherence.leastAlignment,
                   "a line's strong blocks hold a tone with this mean alignment (of 1)"),
    QUENDAL_COUNT("coherence.blocks", coherence.blocks,
                  "a line is judged after this many strong blocks"),
    QUENDAL_NUMBER("snr.frames", snr.frames, "the SNR is the mean over about this many frames"),
    QUENDAL_NUMBER("snr.noise_seconds", snr.noiseSeconds, "its noise level follows this long"),
    QUENDAL_NUMBER("line_end.margin_dits", lineEnd.marginDits,
                   "a weak line's end: dits beyond a line's end in the window, and left out"),
    QUENDAL_NUMBER("line_end.quiet_share", lineEnd.quietShare,
                   "a weak line's end: the mean power's largest share of the mark level"),
    QUENDAL_NUMBER("scorer.burst_ratio", scorer.burstRatio,
                   "a frame whose references hear this many times the noise holds a burst"),
    QUENDAL_COUNT("scorer.near_noise_frames", scorer.nearNoiseFrames,
                  "the references' mean over the frames this near a frame..."),
    QUENDAL_NUMBER("scorer.near_noise_ratio", scorer.nearNoiseRatio,
                   "...this many times the noise weighs the frame against it"),
    QUENDAL_NUMBER("scorer.edge_cut_level", scorer.edgeCutLevel,
                   "above this level (times the noise) weak edge frames leave the level fit"),
    QUENDAL_NUMBER("scorer.edge_share", scorer.edgeShare,
                   "frames under this share of the level are edges"),
    QUENDAL_NUMBER("scorer.agreement", scorer.agreement,
                   "a longer fit is used within this many of a shorter fit's spreads"),
    QUENDAL_WHOLE("scorer.steady_window", scorer.steadyWindow,
                  "windows shorter than this (frames) count only where precise"),
    QUENDAL_NUMBER("scorer.fast_window_spread", scorer.fastWindowSpread,
                   "precise: a relative scatter below this"),
    QUENDAL_NUMBER("scorer.moving_ratio", scorer.movingRatio,
                   "a level this far (log) from the longest window's moves"),
    QUENDAL_NUMBER("scorer.phase_hint_level", scorer.phaseHintLevel,
                   "frames weaker than this (times the noise) get a phase reference"),
    QUENDAL_NUMBER("scorer.dip_level", scorer.dipLevel,
                   "only a signal this strong (times the noise) can have dipped"),
    QUENDAL_NUMBER("scorer.key_down_log_odds", scorer.keyDownLogOdds,
                   "the prior log odds of key down in a frame"),
    QUENDAL_COUNT("scorer.run_frames", scorer.runFrames,
                  "the run of frames a fallen level is measured on"),
    QUENDAL_COUNT("scorer.wide_frames", scorer.wideFrames,
                  "the level fell where no such run within this many frames holds it"),
    QUENDAL_COUNT("scorer.sides_frames", scorer.sidesFrames,
                  "while runs within this many frames on both sides stand clear"),
    QUENDAL_COUNT("scorer.near_frames", scorer.nearFrames,
                  "the fallen level: the strongest run within this many frames"),
    QUENDAL_NUMBER("scorer.fallen_share", scorer.fallenShare,
                   "a run under this share of the level is fallen"),
    QUENDAL_NUMBER("scorer.run_clear_ratio", scorer.runClearRatio,
                   "runs on both sides stand this far above the noise"),
    QUENDAL_NUMBER("scorer.deepest_share", scorer.deepestShare, "and at this share of the level"),
    QUENDAL_WHOLE("scorer.frames_per_fit", scorer.framesPerFit,
                  "a window is fitted again after its length over this"),
    QUENDAL_WHOLE("scorer.window_0", scorer.windows[0],
                  "the shortest level fit reaches this many frames back and forward"),
    QUENDAL_WHOLE("scorer.window_1", scorer.windows[1], "the next one this many"),
    QUENDAL_WHOLE("scorer.window_2", scorer.windows[2], "the next one this many"),
    QUENDAL_WHOLE("scorer.window_3", scorer.windows[3], "the next one this many"),
    QUENDAL_WHOLE("scorer.window_4", scorer.windows[4], "the next one this many"),
    QUENDAL_WHOLE("scorer.window_5", scorer.windows[5], "the next one this many"),
    QUENDAL_WHOLE("scorer.window_6", scorer.windows[6],
                  "the longest this many (also the noise level's window)"),
    QUENDAL_COUNT("scorer.lookahead", scorer.lookahead,
                  "a frame is scored once this many later frames are in"),
    QUENDAL_NUMBER("phase.trust", scorer.phase.trust,
                   "the share of the phase reference's concentration the lattice is given"),
    QUENDAL_NUMBER("lattice.doubt_margin", lattice.doubtMargin,
                   "a character is doubtful where other text came this near (nats)"),
    QUENDAL_COUNT("phase.frequency_lag", scorer.phase.frequencyLag,
                  "frames this far apart give the residual frequency"),
    QUENDAL_WHOLE("phase.reach", scorer.phase.reach,
                  "a frame's phase reference sums the frames this far on either side"),
    QUENDAL_WHOLE("phase.own_frames", scorer.phase.ownFrames,
                  "leaving out those this close (its own dit)"),
    QUENDAL_COUNT("phase.frequency_reach", scorer.phase.frequencyReach,
                  "the residual frequency is measured over this many frames back"),
    QUENDAL_NUMBER("lattice.beam", lattice.beam, "hypotheses this far (nats) below the best go"),
    QUENDAL_NUMBER("lattice.decision_beam", lattice.decisionBeam,
                   "a character is decided once those within this of the best agree"),
    QUENDAL_NUMBER("lattice.too_long_element_cost", lattice.tooLongElementCost,
                   "the cost of each element beyond the longest character"),
    QUENDAL_NUMBER("lattice.word_gap_cost", lattice.wordGapCost,
                   "a word gap costs this more than its length says"),
    QUENDAL_NUMBER("lattice.short_line_cost", lattice.shortLineCost,
                   "a line ending short of the beacon's layout costs this"),
    QUENDAL_NUMBER("lattice.misfit_word_gap_cost", lattice.misfitWordGapCost,
                   "a word gap where the layout has none costs this more"),
    QUENDAL_NUMBER("lattice.unheard_s_cost", lattice.unheardSCost,
                   "taking a line as an S line whose S was not heard costs this"),
    QUENDAL_NUMBER("lattice.slope_share", lattice.slopeShare,
                   "where the level moves, the share of a mark stepping in amplitude"),
    QUENDAL_NUMBER("lattice.slope_step", lattice.slopeStep,
                   "the weight of a step of amplitude at each block"),
    QUENDAL_WHOLE("lattice.shortest_dit", lattice.shortestDit, "the shortest dit (frames)"),
    QUENDAL_WHOLE("lattice.longest_dit", lattice.longestDit, "the longest dit (frames)"),
    QUENDAL_WHOLE("lattice.shortest_dah", lattice.shortestDah, "the shortest dah (frames)"),
    QUENDAL_WHOLE("lattice.longest_dah", lattice.longestDah, "the longest dah (frames, under 32)"),
    QUENDAL_WHOLE("lattice.shortest_gap_in_character", lattice.shortestGapInCharacter,
                  "the shortest gap inside a character (frames)"),
    QUENDAL_WHOLE("lattice.longest_gap_in_character", lattice.longestGapInCharacter,
                  "the longest gap inside a character (frames, under 16)"),
    QUENDAL_WHOLE("lattice.shortest_character_gap", lattice.shortestCharacterGap,
                  "the shortest gap between characters (frames)"),
    QUENDAL_WHOLE("lattice.longest_character_gap", lattice.longestCharacterGap,
                  "the longest gap between characters (frames)"),
    QUENDAL_WHOLE("lattice.shortest_word_gap", lattice.shortestWordGap,
                  "the shortest gap between words (frames)"),
    QUENDAL_NUMBER("lattice.mark_spread", lattice.markSpread,
                   "the spread (log) of a mark's length around its nominal one"),
    QUENDAL_NUMBER("lattice.gap_spread", lattice.gapSpread,
                   "the spread (log) of a gap's length around its nominal one"),
    QUENDAL_NUMBER("lattice.amplitude_scale_1", lattice.weakerScales[0],
                   "a mark's amplitude where the level moves may be this share of the one given"),
    QUENDAL_NUMBER("lattice.amplitude_scale_2", lattice.weakerScales[1], "or this share"),
    QUENDAL_NUMBER("lattice.amplitude_scale_3", lattice.weakerScales[2],
                   "where the level dipped, also this share"),
    QUENDAL_NUMBER("lattice.amplitude_scale_4", lattice.weakerScales[3], "or this share"),
    QUENDAL_NUMBER("lattice.moving_weight_0", lattice.movingWeights[0],
                   "where the level moves, the prior weight of the amplitude given"),
    QUENDAL_NUMBER("lattice.moving_weight_1", lattice.movingWeights[1], "and of amplitude_scale_1"),
    QUENDAL_NUMBER("lattice.moving_weight_2", lattice.movingWeights[2], "and of amplitude_scale_2"),
    QUENDAL_NUMBER("lattice.moving_weight_3", lattice.movingWeights[3], "and of amplitude_scale_3"),
    QUENDAL_NUMBER("lattice.moving_weight_4", lattice.movingWeights[4], "and of amplitude_scale_4"),
    QUENDAL_NUMBER("lattice.dipped_weight_0", lattice.dippedWeights[0],
                   "where the level dipped, the prior weight of the amplitude given"),
    QUENDAL_NUMBER("lattice.dipped_weight_1", lattice.dippedWeights[1], "and of amplitude_scale_1"),
    QUENDAL_NUMBER("lattice.dipped_weight_2", lattice.dippedWeights[2], "and of amplitude_scale_2"),
    QUENDAL_NUMBER("lattice.dipped_weight_3", lattice.dippedWeights[3], "and of amplitude_scale_3"),
    QUENDAL_NUMBER("lattice.dipped_weight_4", lattice.dippedWeights[4], "and of amplitude_scale_4"),
    QUENDAL_NUMBER("lattice.max_mark_power", lattice.maxMarkPower,
                   "a frame's mark power (times the noise) is capped here"),
    QUENDAL_NUMBER("framing.delay_seconds", framing.delaySeconds,
                   "how long baseband waits to be framed"),
    QUENDAL_NUMBER("framing.quick_snr_db", framing.quickSnrDb, "the least SNR for framing sooner"),
    QUENDAL_NUMBER("framing.quick_dits", framing.quickDits, "framing sooner: the wait in dits"),
    QUENDAL_NUMBER("framing.longest_quick_seconds", framing.longestQuickSeconds,
                   "framing sooner: the longest wait"),
    QUENDAL_NUMBER("framing.shortest_quick_seconds", framing.shortestQuickSeconds,
                   "framing sooner: the shortest wait"),
    QUENDAL_NUMBER("framing.line_start_seconds", framing.lineStartSeconds,
                   "framing sooner only this far into a line"),
    QUENDAL_NUMBER("framing.weak_snr_db", framing.weakSnrDb,
                   "below this SNR the speed estimator takes the signal as weak"),
};

#undef QUENDAL_NUMBER
#undef QUENDAL_COUNT
#undef QUENDAL_WHOLE

} // namespace

// A view of the static table, valid for the whole program, in table order.
std::span<const SettingName> settingNames() { return kSettingNames; }

// Count and whole fields print through std::to_string and doubles through std::to_chars. Each form
// is text that applySetting reads back to the same value.
std::string settingValue(const CwSettings &settings, const SettingName &setting) {
  // The field of a copy: the accessors take a settings object to change.
  CwSettings copy = settings;
  // A count of 500 prints as "500"; an int of -3 prints as "-3".
  if (setting.count != nullptr)
    return std::to_string(*setting.count(copy));
  if (setting.whole != nullptr)
    return std::to_string(*setting.whole(copy));
  // The shortest text that reads back as the same number.
  char text[32];
  // With no format given: 0.1 gives "0.1", 1700 gives "1700", and a value that needs an exponent
  // gives a form such as "1e+20".
  const auto written = std::to_chars(text, text + sizeof text, *setting.number(copy));
  // written.ptr marks the end of what to_chars wrote; the buffer has no terminating null, so the
  // string is built from the range.
  return std::string(text, written.ptr);
}

// Sets one field from text of the form "name=value". Returns an empty string on success or a
// message naming the problem; settings is changed only on success. For "noise.lowest_share=0.2",
// the matching entry has the number accessor, 0.2 parses, and settings.noise.lowestShare becomes
// 0.2.
std::string applySetting(CwSettings &settings, std::string_view assignment) {
  // Splits at the first '=': in "a=b=c" the value is "b=c", which no parser below reads to its
  // end, so it is refused.
  const std::size_t equals = assignment.find('=');
  if (equals == std::string_view::npos)
    return "\"" + std::string(assignment) + "\" is not of the form stage.name=value";
  // The name must match exactly, case and all. Nothing is trimmed, so " noise.block_hop" or a
  // value with a trailing space is refused.
  const std::string_view name = assignment.substr(0, equals);
  const std::string_view value = assignment.substr(equals + 1);
  // A linear search; the entry found decides which kind of number the value must be.
  for (const SettingName &setting : kSettingNames) {
    if (setting.name != name)
      continue;
    // Each parse must end exactly here. from_chars stops at the first character it cannot use, so
    // "8x" reads 8 and stops at "x", and the check at != end refuses it.
    const char *end = value.data() + value.size();
    if (setting.count != nullptr) {
      std::size_t count = 0;
      // from_chars into std::size_t takes no sign and no leading space, so "-1" and "+1" fail. A
      // value beyond the type's range reports result_out_of_range and fails too.
      const auto [at, error] = std::from_chars(value.data(), end, count);
      // An empty value, as in "noise.block_hop=", is refused here as well.
      if (value.empty() || error != std::errc() || at != end)
        return std::string(name) + ": \"" + std::string(value) +
               "\" is not a whole number of 0 or more";
      *setting.count(settings) = count;
      return {};
    }
    if (setting.whole != nullptr) {
      int whole = 0;
      // An int takes a leading minus: "tone.min_find_hops=-2" stores -2. "3.5" stops at the '.'
      // and fails the end check.
      const auto [at, error] = std::from_chars(value.data(), end, whole);
      if (value.empty() || error != std::errc() || at != end)
        return std::string(name) + ": \"" + std::string(value) + "\" is not a whole number";
      *setting.whole(settings) = whole;
      return {};
    }
    double number = 0;
    // Fixed or scientific text such as "0.25" or "1e3" parses. "inf" and "nan" parse too, and the
    // finiteness test turns them away. Text out of the double's range, such as "1e400", reports an
    // error.
    const auto [at, error] = std::from_chars(value.data(), end, number);
    if (value.empty() || error != std::errc() || at != end || !std::isfinite(number))
      return std::string(name) + ": \"" + std::string(value) + "\" is not a finite number";
    *setting.number(settings) = number;
    return {};
  }
  // Reached only when no entry carries this name.
  return "unknown setting \"" + std::string(name) + "\"";
}

namespace {

// Whether first..last is a range of lengths within 1..longest.
bool lengthsFit(int first, int last, int longest) {
  // lengthsFit(2, 6, 31) holds; (0, 6, 31), (7, 6, 31) and (2, 40, 31) do not.
  return first >= 1 && first <= last && last <= longest;
}

// Holds for an empty array. A NaN fails, since NaN >= 0 is false.
template <std::size_t N> bool allAtLeastZero(const std::array<double, N> &values) {
  return std::all_of(values.begin(), values.end(), [](double value) { return value >= 0; });
}

} // namespace

// Tests range and cross-field rules over a whole CwSettings. Returns the message of the first
// broken rule in the order written, or an empty string when all hold. Only one message comes back,
// so a later broken rule shows only once the earlier ones hold.
std::string checkSettings(const CwSettings &settings) {
  // Every condition is evaluated as the array below is built, before any is looked at. A test that
  // would misbehave on a bad value therefore guards itself with &&: the jump_parts rule checks
  // jumpParts > 0 before it takes kToneHop modulo a product that would otherwise be zero.
  struct Rule {
    bool holds;
    // A string literal, so it outlives the function and converts to the returned std::string.
    const char *otherwise;
  };
  // is_sorted lets equal neighbours pass, and with windows in order, a first window above 0 makes
  // all seven above 0. The word-gap rule passes the line gap less one as both upper bounds, so it
  // only asks shortest_word_gap to lie from 1 up to that. The jump_parts rule asks a hop to split
  // into jumpParts pieces of whole baseband samples: with, say, a hop of 256 and a decimation of
  // 8, 4 parts pass (256 % 32 = 0) and 3 fail. The noise.* settings have no rule here;
  // NoiseCalibrator raises a block size, hop or window of 0 to 1 itself.
  const Rule rules[] = {
      {settings.mixer.shortestDelayHops <= settings.mixer.delayHops,
       "mixer.shortest_delay_hops is above mixer.delay_hops"},
      {settings.mixer.quickMixWpm > 0, "mixer.quick_mix_wpm is not above 0"},
      {settings.framing.shortestQuickSeconds <= settings.framing.longestQuickSeconds,
       "framing.shortest_quick_seconds is above framing.longest_quick_seconds"},
      {settings.framing.delaySeconds >= 0, "framing.delay_seconds is below 0"},
      {settings.speed.slowestWpm > 0 && settings.speed.slowestWpm < settings.speed.fastestWpm,
       "speed.slowest_wpm is not between 0 and speed.fastest_wpm"},
      {settings.speed.noiseSeconds > 0, "speed.noise_seconds is not above 0"},
      {settings.speed.firstSmoothing > 0, "speed.first_smoothing is not above 0"},
      {settings.speed.runsPerEstimate > 0, "speed.runs_per_estimate is not above 0"},
      {settings.toneFinder.longAverageSeconds > 0, "tone.long_average_seconds is not above 0"},
      {settings.scorer.framesPerFit > 0, "scorer.frames_per_fit is not above 0"},
      {settings.scorer.runFrames > 0, "scorer.run_frames is not above 0"},
      {settings.mixer.baseband.filterTaps > 0, "baseband.filter_taps is not above 0"},
      {settings.scorer.phase.frequencyLag > 0, "phase.frequency_lag is not above 0"},
      {settings.toneFinder.fitHops >= 0 && settings.toneFinder.jumpReachHops >= 0 &&
           settings.toneFinder.jumpReachHops < kToneHistoryHops,
       "tone.fit_hops is below 0, or tone.jump_reach_hops not within 0..63"},
      {settings.mixer.remixHops > 0 &&
           settings.mixer.delayHops + settings.mixer.remixHops < kToneHistoryHops,
       "mixer.remix_hops is not above 0, or with mixer.delay_hops not under 64"},
      {settings.mixer.jumpParts > 0 &&
           kToneHop % (settings.mixer.jumpParts * kBasebandDecimation) == 0,
       "mixer.jump_parts does not split a hop into whole baseband samples"},
      {std::is_sorted(settings.scorer.windows.begin(), settings.scorer.windows.end()) &&
           settings.scorer.windows.front() > 0,
       "scorer.window_0 to scorer.window_6 are not above 0 and shortest first"},
      {settings.scorer.phase.reach > 0 && settings.scorer.phase.ownFrames >= 0,
       "phase.reach is not above 0 or phase.own_frames is below 0"},
      {lengthsFit(settings.lattice.shortestDit, settings.lattice.longestDit,
                  MorseLattice::kLongestMark),
       "lattice.shortest_dit and lattice.longest_dit are not a range within 1..31 frames"},
      {lengthsFit(settings.lattice.shortestDah, settings.lattice.longestDah,
                  MorseLattice::kLongestMark),
       "lattice.shortest_dah and lattice.longest_dah are not a range within 1..31 frames"},
      {lengthsFit(settings.lattice.shortestGapInCharacter, settings.lattice.longestGapInCharacter,
                  MorseLattice::kLongestGapInCharacter),
       "lattice.shortest_gap_in_character and lattice.longest_gap_in_character are not a range "
       "within 1..15 frames"},
      {lengthsFit(settings.lattice.shortestCharacterGap, settings.lattice.longestCharacterGap,
                  kLineGapDits * kFramesPerDit - 1),
       "lattice.shortest_character_gap and lattice.longest_character_gap are not a range within "
       "a line's gap"},
      {lengthsFit(settings.lattice.shortestWordGap, kLineGapDits * kFramesPerDit - 1,
                  kLineGapDits * kFramesPerDit - 1),
       "lattice.shortest_word_gap is not within a line's gap"},
      {settings.lattice.markSpread > 0 && settings.lattice.gapSpread > 0,
       "lattice.mark_spread or lattice.gap_spread is not above 0"},
      {settings.lattice.maxMarkPower > 0, "lattice.max_mark_power is not above 0"},
      {allAtLeastZero(settings.lattice.weakerScales) &&
           allAtLeastZero(settings.lattice.movingWeights) &&
           allAtLeastZero(settings.lattice.dippedWeights),
       "a lattice amplitude scale or weight is below 0"},
  };
  // Looked at in the order written, which sets which message comes back when several rules break.
  for (const Rule &rule : rules) {
    if (!rule.holds)
      return rule.otherwise;
  }
  return {};
}

} // namespace quendal::cw
