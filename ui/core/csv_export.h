#pragma once

// File > Export CSV: the text of the input box as the CSV that quendal-decode
// writes for the same text, from the same code (CsvWriter over a
// TelemetryStream), so the two files are the same byte for byte.

#include "csv/csv_output.h"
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
// `format` to `path`, all or nothing (writeWholeFile): the long format
// (quendal-decode's default: one row per channel value) or the wide one
// (quendal-decode --format wide: one row per frame), CR LF line ends. An
// empty text gives the header alone. A file that cannot be written leaves any
// earlier file at `path` as it was and says why.
CsvExportOutcome exportCsv(const QString &text, const QString &path,
                           CsvFormat format = CsvFormat::Long);

// The export dialog's name filters, one per format, the long one first, then
// "All files (*)"; the filter chosen there decides the format.
QString csvExportFilters();
// The format of name filter `filter`: wide for the wide format's filter, long
// for any other.
CsvFormat csvFormatOfFilter(const QString &filter);

} // namespace quendal
