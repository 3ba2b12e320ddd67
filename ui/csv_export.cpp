/*
 * Exports the box's text as CSV. The text is encoded to UTF-8 and, inside writeWholeFile's
 * callback, goes through a TelemetryStream whose CsvWriter sends each block to the file. The
 * header comes first, then the whole text and endOfInput. The totals are kept, and the writer's
 * finish result is the callback's return.
 */
#include "ui/csv_export.h"

#include "csv/csv_output.h"

#include <QIODevice>

#include <string_view>

namespace quendal {

CsvExportOutcome exportCsv(const QString &text, const QString &path) {
  const QByteArray bytes = text.toUtf8();
  CsvExportOutcome outcome;
  outcome.file = writeWholeFile(path, [&](QIODevice &file) {
    CsvWriter writer([&](std::string_view block) {
      return writeAll(file, QByteArrayView(block.data(), static_cast<qsizetype>(block.size())));
    });
    TelemetryStream stream(writer);
    writer.writeHeader();
    stream.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    stream.endOfInput();
    outcome.totals = stream.totals();
    return writer.finish();
  });
  return outcome;
}

} // namespace quendal
