// Runs the built quendal-cw program as an operator would, on audio files the
// test writes and on the sample recording.

#include "tests/cw_support/audio_file_writer.h"
#include "tests/cw_support/cw_signal.h"
#include "tests/cw_support/sample_recording.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quendal::testing::CwSignalSettings;
using quendal::testing::generateCwSignal;
using quendal::testing::writeAudioFile;

const std::string kS1Line = "S1 80 FF 00 7F\n";
const std::string kS2Line = "S2 6A 5C 41 B2\n";

// Where the FLAC recording is cut, in percent of its bytes.
constexpr int kFlacCutPercents[] = {15, 30, 45, 60, 75, 90, 99};
std::string flacCut(int percent) { return "flac-cut-" + std::to_string(percent) + ".flac"; }

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string readFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string shellQuoted(const fs::path &path) { return "'" + path.string() + "'"; }

// `wav` with the length of its "data" chunk replaced by `length`.
std::string withDataLength(std::string wav, std::uint32_t length) {
  const std::size_t data = wav.find("data", 12);
  if (data == std::string::npos)
    return {};
  for (int i = 0; i < 4; ++i)
    wav[data + 4 + static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return wav;
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class QuendalCw : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("quendal-cw-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    CwSignalSettings settings;
    settings.snrDb = 10;
    good_ = generateCwSignal(kS1Line, settings);
    ASSERT_EQ(writeAudioFile(file("good.wav"), good_, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16),
              "");

    // Two lines on two channels of one file.
    const std::vector<float> other = generateCwSignal(kS2Line, settings);
    std::vector<float> stereo(2 * std::max(good_.size(), other.size()), 0.0f);
    for (std::size_t i = 0; i < other.size(); ++i)
      stereo[2 * i] = other[i];
    for (std::size_t i = 0; i < good_.size(); ++i)
      stereo[2 * i + 1] = good_[i];
    ASSERT_EQ(writeAudioFile(file("stereo.wav"), stereo, 8000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16),
              "");

    // As a ground station network publishes it: Ogg Vorbis at 48 kHz.
    CwSignalSettings high = settings;
    high.sampleRate = 48000;
    ASSERT_EQ(writeAudioFile(file("pass.ogg"), generateCwSignal(kS1Line, high), 48000, 1,
                             SF_FORMAT_OGG | SF_FORMAT_VORBIS),
              "");

    CwSignalSettings low = settings;
    low.sampleRate = 4000;
    ASSERT_EQ(writeAudioFile(file("low-rate.wav"), generateCwSignal("E\n", low), 4000, 1,
                             SF_FORMAT_WAV | SF_FORMAT_PCM_16),
              "");

    // The first 60 % of good.wav, header and all.
    const std::string whole = readFile(file("good.wav"));
    std::ofstream(file("truncated.wav"), std::ios::binary)
        << whole.substr(0, whole.size() * 6 / 10);
    std::ofstream(file("empty.wav"), std::ios::binary);
    // As recorders streaming to a pipe write it: the data length unknown,
    // given as 0, as the largest value, or as what arecord (0x80000000) and
    // sox (0x7FFFF000) put there.
    const std::pair<const char *, std::uint32_t> lengths[] = {
        {"length-zero.wav", 0x00000000},
        {"length-unknown.wav", 0xFFFFFFFF},
        {"length-arecord.wav", 0x80000000},
        {"length-sox.wav", 0x7FFFF000},
        {"length-largest.wav", 0x7FFFFFFF},
        // A length of 1 GiB is no placeholder: the file is cut short.
        {"length-1gib.wav", 0x40000000},
    };
    for (const auto &[name, length] : lengths)
      std::ofstream(file(name), std::ios::binary) << withDataLength(whole, length);
    fs::create_directories(file("folder.wav"));
    std::ofstream(file("copied.log"), std::ios::binary) << kS1Line;

    ASSERT_EQ(
        writeAudioFile(file("good.mp3"), good_, 8000, 1, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III),
        "");
    // FLAC, whole and cut at points through its frames, the last one close
    // to the end.
    ASSERT_EQ(writeAudioFile(file("good.flac"), good_, 8000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16),
              "");
    const std::string flac = readFile(file("good.flac"));
    for (const int percent : kFlacCutPercents)
      std::ofstream(file(flacCut(percent)), std::ios::binary)
          << flac.substr(0, flac.size() * static_cast<std::size_t>(percent) / 100);

    // Raw 16-bit little-endian samples for standard input.
    std::string raw;
    for (const float sample : good_) {
      const auto value =
          static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767));
      raw += static_cast<char>(value & 0xFF);
      raw += static_cast<char>((value >> 8) & 0xFF);
    }
    std::ofstream(file("good.raw"), std::ios::binary) << raw;
  }

  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string file(const std::string &name) { return (dir_ / name).string(); }

  // Runs `command` (already quoted for the shell) with standard input from
  // `input` (a file name) or empty.
  static ProgramRun runShell(const std::string &command, const std::string &input = "") {
    const fs::path out = dir_ / "out";
    const fs::path err = dir_ / "err";
    const std::string in = input.empty() ? "/dev/null" : input;
    const std::string line = "(" + command + ") <" + shellQuoted(in) + " >" + shellQuoted(out) +
                             " 2>" + shellQuoted(err);
    ProgramRun run;
    const int raw = std::system(line.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
  }

  static ProgramRun runCw(const std::string &arguments, const std::string &input = "") {
    return runShell(std::string("'") + QUENDAL_CW_PATH + "' " + arguments, input);
  }

  static inline fs::path dir_;
  static inline std::vector<float> good_;
};

TEST_F(QuendalCw, DecodesAWavFile) {
  const ProgramRun run = runCw(shellQuoted(file("good.wav")));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kS1Line);
  EXPECT_EQ(run.err, "");
}

TEST_F(QuendalCw, DecodesOggVorbisAt48Kilohertz) {
  const ProgramRun run = runCw(shellQuoted(file("pass.ogg")));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kS1Line);
}

TEST_F(QuendalCw, VerboseGivesEachLinesEstimates) {
  const ProgramRun run = runCw("--verbose " + shellQuoted(file("good.wav")));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kS1Line);
  const std::string expected =
      "quendal-cw: " + file("good.wav") + " line 1: tone 700 Hz, 20.0 WPM, SNR ";
  EXPECT_EQ(run.err.rfind(expected, 0), 0u) << run.err;
  EXPECT_EQ(run.err.find(" line 2"), std::string::npos) << run.err;
}

TEST_F(QuendalCw, WritesStarsWhereUnsureOrItsBestGuess) {
  CwSignalSettings weak;
  weak.snrDb = -13;
  weak.seed = 5;
  const std::string path = file("weak.wav");
  ASSERT_EQ(writeAudioFile(path,
                           generateCwSignal(kS1Line + kS2Line + kS1Line + kS2Line + kS1Line, weak),
                           8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16),
            "");
  const ProgramRun starred = runCw(shellQuoted(path));
  const ProgramRun guessed = runCw("--best-guess " + shellQuoted(path));
  EXPECT_EQ(starred.status, 0);
  EXPECT_EQ(guessed.status, 0);
  // The same lines, but for stars where the decoder was unsure.
  ASSERT_EQ(starred.out.size(), guessed.out.size()) << starred.out << guessed.out;
  int stars = 0;
  for (std::size_t i = 0; i < starred.out.size(); ++i) {
    if (starred.out[i] != guessed.out[i]) {
      EXPECT_EQ(starred.out[i], '*') << starred.out << guessed.out;
      ++stars;
    }
  }
  EXPECT_GT(stars, 0) << starred.out;
}

TEST_F(QuendalCw, StereoUsesTheFirstChannelOrTheOneChosen) {
  EXPECT_EQ(runCw(shellQuoted(file("stereo.wav"))).out, kS2Line);
  EXPECT_EQ(runCw("--channel 1 " + shellQuoted(file("stereo.wav"))).out, kS2Line);
  EXPECT_EQ(runCw("--channel 2 " + shellQuoted(file("stereo.wav"))).out, kS1Line);
  const ProgramRun third = runCw("--channel 3 " + shellQuoted(file("stereo.wav")));
  EXPECT_EQ(third.status, 1);
  EXPECT_EQ(third.out, "");
  EXPECT_EQ(third.err,
            "quendal-cw: cannot read " + file("stereo.wav") + ": it has no channel 3 (it has 2)\n");
}

TEST_F(QuendalCw, RawSamplesFromStandardInput) {
  EXPECT_EQ(runCw("--rate 8000", file("good.raw")).out, kS1Line);
  const ProgramRun dash = runCw("--rate 8000 -", file("good.raw"));
  EXPECT_EQ(dash.status, 0) << dash.err;
  EXPECT_EQ(dash.out, kS1Line);
  const ProgramRun piped =
      runShell("cat " + shellQuoted(file("good.raw")) + " | '" + QUENDAL_CW_PATH + "' --rate 8000");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, kS1Line);
}

// Standard input is an audio file when it starts with the header of one,
// whatever --rate says (the header's rate counts); headerless samples need
// --rate, through a pipe as from a file.
TEST_F(QuendalCw, StandardInputIsAnAudioFileOrNeedsItsRate) {
  const std::string program = std::string("'") + QUENDAL_CW_PATH + "'";
  const ProgramRun oggAt48k =
      runShell("cat " + shellQuoted(file("pass.ogg")) + " | " + program + " --rate 8000 -");
  EXPECT_EQ(oggAt48k.status, 0) << oggAt48k.err;
  EXPECT_EQ(oggAt48k.out, kS1Line);
  const ProgramRun wavAsDefault = runShell(program, file("good.wav"));
  EXPECT_EQ(wavAsDefault.status, 0) << wavAsDefault.err;
  EXPECT_EQ(wavAsDefault.out, kS1Line);

  const std::string commands[] = {
      "cat " + shellQuoted(file("good.raw")) + " | " + program + " -",
      program + " - <" + shellQuoted(file("good.raw")),
      // A pipe that holds too little for any header.
      "printf 'R' | " + program,
  };
  for (const std::string &command : commands) {
    const ProgramRun run = runShell(command);
    EXPECT_EQ(run.status, 2) << command;
    EXPECT_EQ(run.err.rfind("quendal-cw: standard input needs --rate HZ\n", 0), 0u)
        << command << ": " << run.err;
    EXPECT_EQ(run.out, "") << command;
  }
}

struct UnreadableCase {
  const char *name;
  const char *file;
  const char *reason;
};

const UnreadableCase kUnreadableCases[] = {
    {"TextFile", "copied.log", "Format not recognised"},
    {"EmptyFile", "empty.wav", "Format not recognised"},
    {"MissingFile", "no-such.wav", "No such file or directory"},
    {"Directory", "folder.wav", "it is a directory"},
    {"RateBelow8000", "low-rate.wav", "its sample rate 4000 Hz is outside 8000-192000 Hz"},
};

class UnreadableInput : public QuendalCw, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableInput, IsNamedAndTheOtherFilesAreStillDecoded) {
  const UnreadableCase &c = GetParam();
  const ProgramRun run = runCw(shellQuoted(file(c.file)) + " " + shellQuoted(file("good.wav")));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kS1Line);
  EXPECT_EQ(run.err, "quendal-cw: cannot read " + file(c.file) + ": " + c.reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(QuendalCw, UnreadableInput, ::testing::ValuesIn(kUnreadableCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(QuendalCw, TruncatedWavGivesWhatItHoldsAndFails) {
  const ProgramRun run = runCw(shellQuoted(file("truncated.wav")));
  EXPECT_EQ(run.status, 1);
  // The line's beginning, ended by the end of the file; the last character
  // may be cut off too ("0" is "-----": its first dahs read as "M" or "O").
  ASSERT_GT(run.out.size(), 4u) << run.err;
  EXPECT_EQ(run.out.back(), '\n');
  EXPECT_EQ(kS1Line.rfind(run.out.substr(0, run.out.size() - 2), 0), 0u) << run.out;
  EXPECT_EQ(
      run.err.rfind("quendal-cw: cannot read " + file("truncated.wav") + ": the file ends ", 0), 0u)
      << run.err;
}

// The bytes decide, whether they come from a file, through a pipe or on
// standard input: a data length that the header gives as unknown means "to
// the end"; a real length that the data does not reach is a truncated file.
struct VerdictCase {
  std::string name;
  std::string file;
  int status;
  bool wholeLine;      // the whole line decoded, else what came before the end
  const char *message; // how standard error starts, after "cannot read NAME: "
  // Also as '-': an MP3 without a tag starts with a frame's sync, which
  // headerless samples may start with too, so '-' takes it for samples.
  bool asDash = true;
};

std::vector<VerdictCase> verdictCases() {
  std::vector<VerdictCase> cases = {
      {"Whole", "good.wav", 0, true, nullptr},
      {"LengthZero", "length-zero.wav", 0, true, nullptr},
      {"LengthUnknown", "length-unknown.wav", 0, true, nullptr},
      {"LengthOfArecord", "length-arecord.wav", 0, true, nullptr},
      {"LengthOfSox", "length-sox.wav", 0, true, nullptr},
      {"LengthLargestSigned", "length-largest.wav", 0, true, nullptr},
      {"LengthOneGibibyte", "length-1gib.wav", 1, true, "the file ends "},
      {"Truncated", "truncated.wav", 1, false, "the file ends "},
      {"OggVorbis", "pass.ogg", 0, true, nullptr},
      {"Flac", "good.flac", 0, true, nullptr},
      // Through a pipe, libsndfile's MPEG decoder reads past its buffer: the
      // stream is taken into memory as FLAC is.
      {"Mp3", "good.mp3", 0, true, nullptr, false},
  };
  for (const int percent : kFlacCutPercents)
    cases.push_back({"FlacCutAt" + std::to_string(percent) + "Percent", flacCut(percent), 1, false,
                     "the file ends "});
  return cases;
}

// The ways an operator gives a recording: the shell command for `path`
// (quoted), and the name the program gives it then.
struct Way {
  const char *how;
  std::string command;
  std::string shownName;
};

std::vector<Way> waysToGive(const std::string &path, const std::string &fifo) {
  const std::string program = std::string("'") + QUENDAL_CW_PATH + "'";
  return {
      {"named", program + " " + shellQuoted(path), path},
      {"piped to /dev/stdin", "cat " + shellQuoted(path) + " | " + program + " /dev/stdin",
       "/dev/stdin"},
      {"piped to -", "cat " + shellQuoted(path) + " | " + program + " -", "standard input"},
      {"redirected to -", program + " - <" + shellQuoted(path), "standard input"},
      {"through a FIFO",
       "rm -f " + shellQuoted(fifo) + " && mkfifo " + shellQuoted(fifo) + " && { cat " +
           shellQuoted(path) + " >" + shellQuoted(fifo) + " & } && " + program + " " +
           shellQuoted(fifo),
       fifo},
  };
}

class SameVerdict : public QuendalCw, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(SameVerdict, HoweverItIsGiven) {
  const VerdictCase &c = GetParam();
  std::optional<ProgramRun> first;
  for (const Way &way : waysToGive(file(c.file), file("recorder.fifo"))) {
    SCOPED_TRACE(way.how);
    if (!c.asDash && way.shownName == "standard input")
      continue;
    const ProgramRun run = runShell(way.command);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.wholeLine) {
      EXPECT_EQ(run.out, kS1Line);
    } else if (!run.out.empty()) {
      // The line's beginning, ended by the end of the file; its last
      // character may be cut off too.
      EXPECT_EQ(run.out.back(), '\n');
      EXPECT_EQ(kS1Line.rfind(run.out.substr(0, std::max<std::size_t>(run.out.size(), 2) - 2), 0),
                0u)
          << run.out;
    }
    if (c.message == nullptr)
      EXPECT_EQ(run.err, "");
    else
      EXPECT_EQ(run.err.rfind("quendal-cw: cannot read " + way.shownName + ": " + c.message, 0), 0u)
          << run.err;
    // The very same words, but for the name.
    const ProgramRun named = {run.status, run.out, replaced(run.err, way.shownName, file(c.file))};
    if (!first)
      first = named;
    EXPECT_EQ(named.out, first->out);
    EXPECT_EQ(named.err, first->err);
  }
}

INSTANTIATE_TEST_SUITE_P(QuendalCw, SameVerdict, ::testing::ValuesIn(verdictCases()),
                         [](const auto &info) { return info.param.name; });

// A failed write ends the program at once with the reason, also for the usage
// text, as quendal-decode does.
TEST_F(QuendalCw, StopsAtTheFirstFailedWrite) {
  const std::string full = "No space left on device";
  const ProgramRun help = runShell(std::string("'") + QUENDAL_CW_PATH + "' --help >/dev/full");
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.err, "quendal-cw: cannot write the output: " + full + "\n");

  // Two inputs, with their estimates: nothing is decoded after the failure.
  const ProgramRun decoded =
      runShell(std::string("'") + QUENDAL_CW_PATH + "' --verbose " + shellQuoted(file("good.wav")) +
               " " + shellQuoted(file("good.wav")) + " >/dev/full");
  EXPECT_EQ(decoded.status, 1);
  EXPECT_EQ(decoded.err, "quendal-cw: cannot write the output: " + full + "\n");
}

// A broadcast WAV of `samples` whose bext chunk gives `date` and `time`.
void writeBroadcastWav(const std::string &path, const std::vector<float> &samples, const char *date,
                       const char *time) {
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *out = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(out, nullptr);
  SF_BROADCAST_INFO bext{};
  std::memcpy(bext.origination_date, date, std::min<std::size_t>(std::strlen(date), 10));
  std::memcpy(bext.origination_time, time, std::min<std::size_t>(std::strlen(time), 8));
  ASSERT_EQ(sf_command(out, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
  sf_write_float(out, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(out);
}

TEST_F(QuendalCw, DatesEachLineFromTheRecordingsStart) {
  // good.wav's line starts 1 s into the recording.
  const std::string dated = "@ 2026-12-14T10:22:04Z\n" + kS1Line;
  const std::string named[] = {"gqrx_20261214_102203_145825000.wav",
                               "SDRSharp_20261214_102203Z_145825000Hz_AF.wav",
                               "satnogs_1234567_2026-12-14T10-22-03.wav"};
  for (const std::string &name : named) {
    SCOPED_TRACE(name);
    fs::copy_file(file("good.wav"), file(name), fs::copy_options::overwrite_existing);
    const ProgramRun run = runCw(shellQuoted(file(name)));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, dated);
  }
  writeBroadcastWav(file("bext.wav"), good_, "2026-12-14", "10:22:03");
  EXPECT_EQ(runCw(shellQuoted(file("bext.wav"))).out, dated);
  // --start counts over what the file says.
  EXPECT_EQ(runCw("--start 2026-12-14T11:00:00Z " + shellQuoted(file(named[0]))).out,
            "@ 2026-12-14T11:00:01Z\n" + kS1Line);
  EXPECT_EQ(runCw("--start '2026-12-14 11:00:00' -", file("good.wav")).out,
            "@ 2026-12-14T11:00:01Z\n" + kS1Line);
  // Without a start the output is as it always was.
  EXPECT_EQ(runCw(shellQuoted(file("good.wav"))).out, kS1Line);
}

TEST_F(QuendalCw, AnImpossibleStartIsNamedAndNothingIsDated) {
  fs::copy_file(file("good.wav"), file("pass_2026-13-45T10-22-03.wav"),
                fs::copy_options::overwrite_existing);
  writeBroadcastWav(file("bext-1970.wav"), good_, "1970-01-01", "00:00:05");
  fs::copy_file(file("good.wav"), file("gqrx_20261214_102203_1.wav"),
                fs::copy_options::overwrite_existing);
  const ProgramRun name = runCw(shellQuoted(file("pass_2026-13-45T10-22-03.wav")));
  EXPECT_EQ(name.status, 0);
  EXPECT_EQ(name.out, kS1Line);
  EXPECT_NE(name.err.find("pass_2026-13-45T10-22-03.wav: its name's date and time, "
                          "2026-13-45T10-22-03, cannot be a time of 2000-2099; its lines are not "
                          "dated"),
            std::string::npos)
      << name.err;
  const ProgramRun bext = runCw(shellQuoted(file("bext-1970.wav")));
  EXPECT_EQ(bext.out, kS1Line);
  EXPECT_NE(bext.err.find("origination date and time, 1970-01-01 00:00:05, cannot be"),
            std::string::npos)
      << bext.err;
  // An undated recording after a dated one says that its time is not known.
  const ProgramRun both = runCw(shellQuoted(file("gqrx_20261214_102203_1.wav")) + " " +
                                shellQuoted(file("pass_2026-13-45T10-22-03.wav")));
  EXPECT_EQ(both.out, "@ 2026-12-14T10:22:04Z\n" + kS1Line + "@ -\n" + kS1Line);

  for (const char *wrong : {"--start 1970-01-01T00:00:05Z", "--start 2026-02-30T10:00:00Z",
                            "--start yesterday", "--start"}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(runCw(std::string(wrong) + " " + shellQuoted(file("good.wav"))).status, 2);
  }
  EXPECT_EQ(runCw("--start 2026-12-14T10:22:03Z " + shellQuoted(file("good.wav")) + " " +
                  shellQuoted(file("good.wav")))
                .status,
            2);
}

TEST_F(QuendalCw, WrongOptions) {
  const ProgramRun help = runCw("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(
      help.out.rfind("Usage: quendal-cw [--verbose] [--best-guess] [--channel N] [--rate HZ]\n"
                     "                  [--start TIME|now] [FILE ...]",
                     0),
      0u);
  const ProgramRun version = runCw("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quendal-cw " QUENDAL_VERSION "\n");
  struct Wrong {
    std::string arguments;
    std::string message;
  };
  const Wrong wrong[] = {
      {"--frobnicate", "quendal-cw: unknown option --frobnicate\n"},
      {"", "quendal-cw: standard input needs --rate HZ\n"},
      {"--rate 4000 -", "quendal-cw: --rate must be 8000 to 192000 Hz\n"},
      {"--rate fast -", "quendal-cw: --rate needs a number\n"},
      {"--channel 0 x.wav", "quendal-cw: channels are numbered from 1\n"},
  };
  for (const Wrong &w : wrong) {
    const ProgramRun run = runCw(w.arguments);
    EXPECT_EQ(run.status, 2) << w.arguments;
    EXPECT_EQ(run.err.rfind(w.message, 0), 0u) << w.arguments << ": " << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(QuendalCw, SampleRecordingPipedIntoTheDecoderGivesTheValuesOfItsLines) {
  const ProgramRun decoded =
      runShell(std::string("'") + QUENDAL_CW_PATH + "' " + shellQuoted(QUENDAL_CW_SAMPLE) + " | '" +
               QUENDAL_DECODE_PATH + "'");
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  std::ofstream(file("sent.log"), std::ios::binary) << quendal::testing::kSampleRecordingText;
  const ProgramRun typed = runShell(std::string("'") + QUENDAL_DECODE_PATH + "'", file("sent.log"));
  EXPECT_EQ(decoded.out, typed.out);
  EXPECT_EQ(decoded.err, "quendal-decode: 1 S1, 1 S2 and 1 H frames; 0 lines ignored\n");
}

} // namespace
