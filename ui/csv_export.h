#pragma once

// File > Export CSV: the text of the input box as the CSV that quendal-decode
// writes for the same text, from the same code (CsvWriter over a
// TelemetryStream), so the two files are the same byte for byte.

#include "decoder/telemetry_stream.h"
#include "files/file_writing.h"

#include <QString>

namespace quendal {

struct CsvExportOutcome {
  FileOutcome file;
  // The frames and ignored lines of the text; every frame is written, also
  // past the 100 of each kind that the window keeps.
  StreamTotals totals;
};

// Decodes `text` (as UTF-8, as the window decodes it) and writes its CSV in
// the long format (quendal-decode's default: one row per channel value, CR LF
// line ends) to `path`, all or nothing (writeWholeFile). An empty text gives
// the header alone. A file that cannot be written leaves any earlier file at
// `path` as it was and says why.
CsvExportOutcome exportCsv(const QString &text, const QString &path);

} // namespace quendal
