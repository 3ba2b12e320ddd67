/*
 * Exports the input text as CSV through the same CsvWriter and TelemetryStream as quendal-decode,
 * inside writeWholeFile; the dialog's filter texts double as the format choice.
 */
#include "ui/core/csv_export.h"

#include "csv/csv_output.h"

#include <QIODevice>

#include <string_view>

namespace quendal {
namespace {

// csvFormatOfFilter compares against these exact texts; any other string, the all-files filter
// included, gives the long format.
const QString kLongFilter = QStringLiteral("CSV, one row per value (*.csv)");
const QString kWideFilter = QStringLiteral("CSV, one row per frame (*.csv)");

} // namespace

QString csvExportFilters() {
  return kLongFilter + QStringLiteral(";;") + kWideFilter + QStringLiteral(";;All files (*)");
}

CsvFormat csvFormatOfFilter(const QString &filter) {
  return filter == kWideFilter ? CsvFormat::Wide : CsvFormat::Long;
}

CsvExportOutcome exportCsv(const QString &text, const QString &path, CsvFormat format) {
  const QByteArray bytes = text.toUtf8();
  CsvExportOutcome outcome;
  outcome.file = writeWholeFile(path, [&](QIODevice &file) {
    CsvWriter writer(
        [&](std::string_view block) {
          return writeAll(file, QByteArrayView(block.data(), static_cast<qsizetype>(block.size())));
        },
        format);
    TelemetryStream stream(writer);
    // The header comes before the first frame, and endOfInput comes before the totals are read and
    // the writer finishes.
    writer.writeHeader();
    stream.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    stream.endOfInput();
    outcome.totals = stream.totals();
    return writer.finish();
  });
  return outcome;
}

} // namespace quendal
