// quendal-archive: keeps every frame received in the station archive, and
// reads it back.

#include "archive/archive.h"
#include "archive/text_feed.h"
#include "csv/csv_output.h"
#include "decoder/telemetry_stream.h"
#include "decoder/time_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Printed to standard output for --help and -h, and to standard error after each wrong-option
// message. wrongOption passes it to "%s" through data(), which works because the view spans a
// whole string literal and so ends at that literal's terminating NUL.
constexpr std::string_view kUsage =
    "Usage: quendal-archive add [--archive FILE] [--station NAME]\n"
    "                           [--source log|recording|typed|soundcard] [--name NAME]\n"
    "                           [LOG ...]\n"
    "       quendal-archive merge [--archive FILE] [--station NAME] OTHER ...\n"
    "       quendal-archive export [--archive FILE] [FILTER ...] [--channels LIST]\n"
    "                              [--merged]\n"
    "       quendal-archive summary [--archive FILE] [FILTER ...]\n"
    "Keeps every frame received in the station archive (an SQLite file) and\n"
    "reads it back.\n"
    "\n"
    "add      decodes each LOG (beacon text, as quendal-decode reads it; '-' or\n"
    "         none: standard input) and adds its frames, each with the time of\n"
    "         the time line before it (\"@ 2026-12-14T10:22:03Z\", as quendal-cw\n"
    "         writes them; none where there is none), its doubtful fields and\n"
    "         why. Each LOG is added whole or not at all. A frame already\n"
    "         there from the same source (the same LOG added again) is not\n"
    "         added twice. For example:\n"
    "           quendal-cw pass.wav | quendal-archive add --source recording --name pass.wav\n"
    "merge    adds the frames of other stations' archives (OTHER, as made by\n"
    "         add) with their stations' names (--station NAME: all under that\n"
    "         name, for an archive whose station is local), each archive whole\n"
    "         or not at all, none twice\n"
    "export   writes the frames as CSV to standard output, in time order:\n"
    "         time (UTC, ISO 8601; empty when not known),station,kind, one\n"
    "         column per channel (\"RSSI [V]\", ...), doubtful (the doubtful\n"
    "         channels' numbers). --merged: the dated frames of all stations,\n"
    "         the copies of one frame (the same kind, no more than 30 s apart,\n"
    "         most fields the same) as one row: stations (the stations that\n"
    "         heard it, by blanks), the values, doubtful (also where copies\n"
    "         disagree) and readings (each station's reading of such a field:\n"
    "         \"8: DL1ABC 7.46 DL2XYZ 11.03\")\n"
    "summary  the frames, the first and last time, and each pass (frames no\n"
    "         more than 10 minutes apart) with its frames of each kind\n"
    "\n"
    "Options:\n"
    "  --archive FILE  the archive (default: archive.sqlite in the user's data\n"
    "                  folder, ~/.local/share/quendal-telemetry-decoder/)\n"
    "  --station NAME  the station that received the frames (default: local)\n"
    "  --source KIND   what the LOGs are: log (the default), recording (quendal-cw's\n"
    "                  output), typed, soundcard\n"
    "  --name NAME     the source's name for standard input (default: standard input)\n"
    "  --channels LIST export these channels only (0-19, by commas: 0,5,8)\n"
    "Filters:\n"
    "  --from TIME     frames at or after TIME (UTC, 2026-12-14T10:22:03Z)\n"
    "  --to TIME       frames at or before TIME\n"
    "  --kind KIND     S1, S2 or H frames only\n"
    "  --station NAME  this station's frames only\n"
    "  --dated         frames with a time only\n"
    "  -h, --help      print this text and exit\n"
    "  --version       print the program's name and version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  the archive cannot be opened or written (it is named, with the reason;\n"
    "     an addition that failed left the archive as it was), a LOG cannot be\n"
    "     read, or the output cannot be written\n"
    "  2  a wrong option\n";

// QUENDAL_VERSION has to expand to a string literal for this concatenation to compile.
constexpr std::string_view kVersion = "quendal-archive " QUENDAL_VERSION "\n";

// Filled by parseOptions and then read by one command function; parseOptions also supplies the
// default archive path and the full channel list.
struct Options {
  std::string command;
  std::string archive;
  // The name is left empty here; addLogs sets it separately for each input, from the file's path
  // or from --name.
  quendal::archive::Source source{quendal::archive::SourceKind::Log, "", "local"};
  std::optional<std::string> name;
  // Tells an explicit --station apart from the default "local": add and merge use it to name the
  // station, and export and summary turn it into a station filter.
  bool stationGiven = false;
  bool merged = false;
  quendal::archive::Filter filter;
  std::vector<int> channels;
  // Pointers into argv, which stay valid until main returns, so nothing is copied.
  std::vector<const char *> inputs;
};

// Returns 2, which parseOptions hands back to main as the exit status.
int wrongOption(const std::string &message) {
  std::fprintf(stderr, "quendal-archive: %s\n%s", message.c_str(), kUsage.data());
  return 2;
}

// 0 to go on, -1 to end with success, or the exit status.
int parseOptions(int argc, char **argv, Options &options) {
  // Set by "--". After it, every argument, including "-h" or "--x", is taken as the command or as
  // an input.
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Help and version are acted on where they first appear, so arguments after them are never
    // checked. The -1 makes main exit with 0, while a failed write to standard output gives 1.
    if (!optionsEnded && (arg == "--help" || arg == "-h" || arg == "--version")) {
      const std::string_view text = arg == "--version" ? kVersion : kUsage;
      if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
          std::fflush(stdout) != 0) {
        std::fprintf(stderr, "quendal-archive: cannot write the output: %s\n",
                     std::strerror(errno));
        return 1;
      }
      return -1;
    }
    // The first positional argument is the command and the rest are inputs. For example, "add
    // a.log - b.log" gives command add with inputs a.log, - and b.log; a lone "-" and an empty
    // argument also count as positional.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      if (options.command.empty())
        options.command = arg;
      else
        options.inputs.push_back(argv[i]);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // --dated sets filter.undated to false.
    if (arg == "--dated") {
      options.filter.undated = false;
      continue;
    }
    if (arg == "--merged") {
      options.merged = true;
      continue;
    }
    // Each remaining option takes the next argument as its value, even when that argument begins
    // with '-'.
    if (i + 1 >= argc)
      return wrongOption(std::string(arg) + " needs a value");
    const std::string_view value = argv[++i];
    if (arg == "--archive") {
      options.archive = value;
    } else if (arg == "--station") {
      options.source.station = value;
      options.stationGiven = true;
    } else if (arg == "--name") {
      options.name = std::string(value);
    } else if (arg == "--source") {
      const auto kind = quendal::archive::sourceKindFromName(value);
      if (!kind)
        return wrongOption("--source takes log, recording, typed or soundcard");
      options.source.kind = *kind;
    } else if (arg == "--from" || arg == "--to") {
      const std::optional<quendal::UtcSeconds> time = quendal::parseUtc(value);
      if (!time)
        return wrongOption(std::string(arg) + " " + std::string(value) +
                           " is not a time in UTC (2026-12-14T10:22:03Z)");
      (arg == "--from" ? options.filter.from : options.filter.to) = time;
    } else if (arg == "--kind") {
      // The name must match a FrameKinds entry exactly, since the comparison is plain string
      // equality, so "s1" is refused.
      bool found = false;
      for (const quendal::FrameKindInfo &info : quendal::FrameKinds) {
        if (info.name == value) {
          options.filter.kind = info.kind;
          found = true;
        }
      }
      if (!found)
        return wrongOption("--kind takes S1, S2 or H");
    } else if (arg == "--channels") {
      // Items are appended in the order given, and that order becomes the column order of the
      // export. A repeated --channels adds to the list, and duplicates are kept.
      std::string list(value);
      std::size_t at = 0;
      // Because the loop runs while at <= size, an empty item is still parsed and refused; this
      // covers an empty list, ",," and a trailing comma as in "0,5,".
      while (at <= list.size()) {
        // With no comma left, find returns npos and min clamps it to the end, so the last item
        // runs to the end; at then becomes size + 1, which ends the loop. For "0,5": items "0" and
        // "5".
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, comma - at);
        char *end = nullptr;
        const long channel = std::strtol(item.c_str(), &end, 10);
        // The check on *end refuses items with trailing characters such as "5x". The range check
        // keeps every channel below kChannelCount, because the export functions index frame.values
        // by these numbers.
        if (item.empty() || *end != '\0' || channel < 0 || channel >= quendal::kChannelCount)
          return wrongOption("--channels takes channel numbers 0-19 by commas (0,5,8)");
        options.channels.push_back(static_cast<int>(channel));
        at = comma + 1;
      }
    } else {
      return wrongOption("unknown option " + std::string(arg));
    }
  }
  // The command is checked only after every argument is read, so an unknown option is reported
  // before a missing or wrong command.
  if (options.command != "add" && options.command != "merge" && options.command != "export" &&
      options.command != "summary")
    return wrongOption(options.command.empty() ? "add, merge, export or summary?"
                                               : "unknown command " + options.command);
  const bool takesFiles = options.command == "add" || options.command == "merge";
  if (!takesFiles && !options.inputs.empty())
    return wrongOption(options.command + " takes no files");
  if (options.command == "merge" && options.inputs.empty())
    return wrongOption("merge needs another station's archive");
  // For commands that read the archive, --station becomes a filter instead of a station name for
  // new frames.
  if (options.stationGiven && !takesFiles)
    options.filter.station = options.source.station;
  if (options.archive.empty())
    options.archive = quendal::archive::defaultArchivePath();
  // Without --channels, every channel is exported in ascending order.
  if (options.channels.empty()) {
    for (int c = 0; c < quendal::kChannelCount; ++c)
      options.channels.push_back(c);
  }
  return 0;
}

// Each input goes in its own begin/commit, so a failed input leaves the inputs before it added. A
// read failure rolls back only that input and moves on to the next, while a failed begin or commit
// stops at once with status 1.
int addLogs(Options &options, quendal::archive::Archive &archive) {
  if (options.inputs.empty())
    options.inputs.push_back("-");
  bool allWell = true;
  for (const char *input : options.inputs) {
    const bool isStdin = std::strcmp(input, "-") == 0;
    const std::string shown = isStdin ? "standard input" : input;
    // The file is opened in binary mode, so the bytes reach the feed unchanged.
    std::FILE *in = isStdin ? stdin : std::fopen(input, "rb");
    if (in == nullptr) {
      std::fprintf(stderr, "quendal-archive: cannot read %s: %s\n", shown.c_str(),
                   std::strerror(errno));
      allWell = false;
      continue;
    }
    quendal::archive::Source source = options.source;
    // A file is named by its absolute, lexically normalised path, so "logs/a.log" and
    // "./logs/a.log" get the same source name. Symbolic links are not resolved.
    source.name = isStdin ? options.name.value_or("standard input")
                          : std::filesystem::absolute(input).lexically_normal().string();
    // begin() has to come before any feeding, because feed() and rollback() act on the transaction
    // it opens.
    const quendal::archive::Outcome begun = archive.begin(source);
    if (!begun.ok) {
      std::fprintf(stderr, "quendal-archive: %s\n", begun.message.c_str());
      if (!isStdin)
        std::fclose(in);
      return 1;
    }
    // The callback only reports the refused time line on standard error; the feed goes on with the
    // lines after it.
    quendal::archive::TextFeed feed(
        archive, [&](std::int64_t lineNumber, const quendal::TimeLine &timeLine) {
          std::fprintf(stderr,
                       "quendal-archive: %s line %lld: the time line is refused: %s; the frames "
                       "after it are stored without a time\n",
                       shown.c_str(), static_cast<long long>(lineNumber),
                       quendal::describeTimeRefusal(timeLine.reason).c_str());
        });
    // One 64 KiB buffer, static so it stays off the stack, is reused for every input.
    static char chunk[1 << 16];
    bool readWell = true;
    for (;;) {
      const std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
      const std::string_view bytes(chunk, got);
      // Each chunk is checked before it is fed. Chunks fed earlier from the same input are undone
      // by the rollback below.
      if (bytes.find('\0') != std::string_view::npos) {
        std::fprintf(stderr,
                     "quendal-archive: cannot read %s: it is not a text file: it holds NUL "
                     "bytes; nothing of it was added\n",
                     shown.c_str());
        readWell = false;
        break;
      }
      feed.feed(bytes);
      // A short read means end of file or an error, and ferror tells the two apart. When the size
      // is an exact multiple of the chunk, one more read returns 0 bytes and an empty view is fed.
      if (got < sizeof chunk) {
        if (std::ferror(in)) {
          std::fprintf(stderr, "quendal-archive: cannot read %s: %s; nothing of it was added\n",
                       shown.c_str(), std::strerror(errno));
          readWell = false;
        }
        break;
      }
    }
    // Only files opened here are closed; stdin is left open.
    if (!isStdin)
      std::fclose(in);
    if (!readWell) {
      archive.rollback();
      allWell = false;
      continue;
    }
    // finish() comes before commit(), so whatever the feed still holds becomes part of this
    // input's transaction.
    feed.finish();
    const quendal::archive::AddOutcome outcome = archive.commit();
    if (!outcome.ok) {
      std::fprintf(stderr, "quendal-archive: %s (adding %s)\n", outcome.message.c_str(),
                   shown.c_str());
      return 1;
    }
    // Progress and results go to standard error; add writes nothing to standard output.
    std::fprintf(stderr, "quendal-archive: %s: %lld frames added, %lld already there\n",
                 shown.c_str(), static_cast<long long>(outcome.added),
                 static_cast<long long>(outcome.alreadyThere));
  }
  return allWell ? 0 : 1;
}

// True only when every byte was taken. Flushing is left to the caller.
bool writeOut(const std::string &text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// Stops at the first archive that fails, with status 1; the archives merged before it stay in.
int mergeArchives(const Options &options, quendal::archive::Archive &archive) {
  for (const char *other : options.inputs) {
    const quendal::archive::AddOutcome outcome = archive.addArchive(
        other, options.stationGiven ? std::optional(options.source.station) : std::nullopt);
    if (!outcome.ok) {
      std::fprintf(stderr, "quendal-archive: %s\n", outcome.message.c_str());
      return 1;
    }
    std::fprintf(stderr, "quendal-archive: %s: %lld frames added, %lld already there\n", other,
                 static_cast<long long>(outcome.added),
                 static_cast<long long>(outcome.alreadyThere));
  }
  return 0;
}

// The end of an export: what is left of `out` written, and the outcome
// said (status 1 for a failed read or write).
int endExport(const quendal::archive::Outcome &read, bool written, const std::string &out) {
  // The rest of the buffer is written only when no earlier write failed. When both reading and
  // writing fail, only the read error is reported; either way the status is 1.
  if (written)
    written = writeOut(out) && std::fflush(stdout) == 0;
  if (!read.ok) {
    std::fprintf(stderr, "quendal-archive: %s\n", read.message.c_str());
    return 1;
  }
  if (!written) {
    std::fprintf(stderr, "quendal-archive: cannot write the output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// Only the time bounds and the kind are passed to forEachMerged. A missing --from or --to becomes
// 0 or the largest UtcSeconds, which leaves that end open.
int exportMerged(const Options &options, quendal::archive::Archive &archive) {
  std::string out = "time,stations,kind";
  for (const int c : options.channels) {
    out += ',';
    quendal::appendCsvField(out, quendal::wideColumnName(c));
  }
  out += ",doubtful,readings\r\n";
  bool written = true;
  const quendal::UtcSeconds from = options.filter.from.value_or(0);
  const quendal::UtcSeconds to =
      options.filter.to.value_or(std::numeric_limits<quendal::UtcSeconds>::max());
  std::string cell;
  const quendal::archive::Outcome read = archive.forEachMerged(
      from, to, options.filter.kind, [&](const quendal::archive::MergedFrame &frame) {
        // Once a write has failed, the callback returns at once, and later frames are no longer
        // formatted.
        if (!written)
          return;
        out += quendal::formatUtc(frame.time);
        out += ',';
        cell.clear();
        // Station names are joined by single spaces, and the cell is quoted only if a name needs
        // it.
        for (const std::string &station : frame.stations)
          cell += (cell.empty() ? "" : " ") + station;
        quendal::appendCsvField(out, cell);
        out += ',';
        const quendal::FrameKindInfo &kind = quendal::kindInfo(frame.kind);
        out += kind.name;
        for (const int c : options.channels) {
          out += ',';
          // A channel that the frame's kind does not carry gets an empty cell, so every row has as
          // many columns as the header.
          if (c >= kind.firstChannel && c < kind.firstChannel + kind.channelCount)
            quendal::appendShortestDouble(out, frame.values[static_cast<std::size_t>(c)]);
        }
        out += ',';
        cell.clear();
        std::string readings;
        // The doubtful and readings cells cover all channels, not only those chosen with
        // --channels. For example, disagreeing bit 3 with readings 1.5 from local and 2 from north
        // gives "3: local 1.5 north 2".
        for (int c = 0; c < quendal::kChannelCount; ++c) {
          if ((frame.doubtful >> c & 1u) != 0)
            cell += (cell.empty() ? "" : " ") + std::to_string(c);
          if ((frame.disagreeing >> c & 1u) == 0)
            continue;
          readings += (readings.empty() ? "" : "; ") + std::to_string(c) + ':';
          for (const quendal::archive::StationReading &reading :
               frame.readings[static_cast<std::size_t>(c)]) {
            readings += ' ' + reading.station + ' ';
            quendal::appendShortestDouble(readings, reading.value);
          }
        }
        // This cell holds only digits and spaces, so it is written without CSV quoting.
        out += cell;
        out += ',';
        quendal::appendCsvField(out, readings);
        out += "\r\n";
        // Output is written in blocks of a little over 64 KiB, which keeps memory bounded however
        // many frames there are.
        if (out.size() > (1u << 16)) {
          written = writeOut(out);
          out.clear();
        }
      });
  return endExport(read, written, out);
}

int exportCsv(const Options &options, quendal::archive::Archive &archive) {
  if (options.merged)
    return exportMerged(options, archive);
  std::string out = "time,station,kind";
  for (const int c : options.channels) {
    out += ',';
    quendal::appendCsvField(out, quendal::wideColumnName(c));
  }
  out += ",doubtful\r\n";
  bool written = true;
  const quendal::archive::Outcome read =
      archive.forEach(options.filter, [&](const quendal::archive::StoredFrame &frame) {
        // An undated frame leaves the time cell empty.
        if (frame.time)
          out += quendal::formatUtc(*frame.time);
        out += ',';
        quendal::appendCsvField(out, frame.station);
        out += ',';
        out += quendal::kindInfo(frame.kind).name;
        const quendal::FrameKindInfo &kind = quendal::kindInfo(frame.kind);
        for (const int c : options.channels) {
          out += ',';
          if (c >= kind.firstChannel && c < kind.firstChannel + kind.channelCount)
            quendal::appendShortestDouble(out, frame.values[static_cast<std::size_t>(c)]);
        }
        out += ',';
        bool first = true;
        // Doubtful bits become channel numbers in ascending order separated by blanks; for
        // example, bits 0 and 7 give "0 7".
        for (int c = 0; c < quendal::kChannelCount; ++c) {
          if ((frame.doubtful >> c & 1u) == 0)
            continue;
          if (!first)
            out += ' ';
          out += std::to_string(c);
          first = false;
        }
        out += "\r\n";
        if (out.size() > (1u << 16)) {
          written = writeOut(out);
          out.clear();
        }
        return written;
      });
  return endExport(read, written, out);
}

// Everything is built into one string and written once at the end. A failed read prints nothing on
// standard output.
int summarise(const Options &options, quendal::archive::Archive &archive) {
  quendal::archive::Summary summary;
  const quendal::archive::Outcome read = archive.summarise(options.filter, summary);
  if (!read.ok) {
    std::fprintf(stderr, "quendal-archive: %s\n", read.message.c_str());
    return 1;
  }
  std::string out = options.archive + ": " + std::to_string(summary.frames) + " frames";
  if (summary.undated > 0)
    out += ", " + std::to_string(summary.undated) + " without a time";
  out += '\n';
  // The line with the first and last times is printed only when summary.first holds a time.
  if (summary.first)
    out += "first " + quendal::formatUtc(*summary.first) + ", last " +
           quendal::formatUtc(*summary.last) + ", " + std::to_string(summary.passes.size()) +
           " passes\n";
  for (const quendal::archive::Pass &pass : summary.passes) {
    out += quendal::formatUtc(pass.first) + " - " + quendal::formatUtc(pass.last) + ":";
    std::int64_t total = 0;
    for (const std::int64_t n : pass.frames)
      total += n;
    out += ' ' + std::to_string(total) + " frames (";
    // pass.frames is read in the order of FrameKinds, and each count is printed with the kind name
    // at the same index. For example, counts 5, 4 and 3 give a total of 12 frames.
    for (std::size_t k = 0; k < pass.frames.size(); ++k) {
      if (k > 0)
        out += ", ";
      out += std::to_string(pass.frames[k]) + ' ' + std::string(quendal::FrameKinds[k].name);
    }
    out += ")\n";
  }
  if (!writeOut(out) || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "quendal-archive: cannot write the output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  Options options;
  // A negative status means help or version was printed, so the exit is 0; a positive one is the
  // exit status.
  if (const int status = parseOptions(argc, argv, options); status != 0)
    return status < 0 ? 0 : status;
  const bool adding = options.command == "add" || options.command == "merge";
  if (adding) {
    // A failure to create the folder is ignored here; it shows up as the failure of open() below,
    // which reports it.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(options.archive).parent_path(),
                                        ignored);
  }
  quendal::archive::Archive archive;
  // Export and summary open the archive read-only; add and merge open it read-write.
  const quendal::archive::Outcome opened =
      archive.open(options.archive, adding ? quendal::archive::Archive::Mode::ReadWrite
                                           : quendal::archive::Archive::Mode::ReadOnly);
  if (!opened.ok) {
    std::fprintf(stderr, "quendal-archive: %s\n", opened.message.c_str());
    return 1;
  }
  // merge must be handled before the adding branch, since adding is also true for merge.
  if (options.command == "merge")
    return mergeArchives(options, archive);
  if (adding)
    return addLogs(options, archive);
  return options.command == "export" ? exportCsv(options, archive) : summarise(options, archive);
}
