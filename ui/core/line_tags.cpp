/*
 * Words a line verdict for the input box's gutter: a short tag with its look, a tooltip, and the
 * text of the action that replaces slipped characters. Quiet lines get nothing and near misses a
 * warning; for frames, doubts outrank not being kept.
 */
#include "ui/core/line_tags.h"

#include "ui/core/core_text.h"

#include <QStringList>

namespace quendal {
namespace {

const QString kWarningMark = QStringLiteral("\u26A0 ");
const QString kNotKeptMark = QStringLiteral("\u25CB ");

} // namespace

LineTag lineTag(const LineVerdict &verdict) {
  switch (verdict.status) {
  case LineStatus::Quiet: return {};
  // A near miss shows the warning mark and the kind with a question mark, e.g. "S1?".
  case LineStatus::NearMiss: return {kWarningMark + kindName(verdict.kind) + '?', TagLook::Warning};
  case LineStatus::Frame: break;
  }
  const QString name = kindName(verdict.kind);
  // Only a counted frame gets its number, e.g. "S2 7"; a line past the count limit shows the bare
  // kind.
  const QString numbered = verdict.counted ? name + ' ' + QString::number(verdict.frame) : name;
  if (verdict.doubtCount > 0)
    return {kWarningMark + numbered, TagLook::Warning};
  if (!verdict.stored)
    return {kNotKeptMark + numbered, TagLook::NotKept};
  return {numbered, TagLook::Frame};
}

QString lineToolTip(const LineVerdict &verdict, std::span<const FieldDoubt> doubts) {
  switch (verdict.status) {
  case LineStatus::Quiet: return {};
  case LineStatus::NearMiss:
    return QStringLiteral("Ignored: column %1: %2")
        .arg(verdict.column)
        .arg(fromCore(describeNearMiss(verdict)));
  case LineStatus::Frame: break;
  }
  const QString name = kindName(verdict.kind);
  QString tip;
  if (!verdict.counted) {
    tip = QStringLiteral("%1 line %2: past the count limit, neither counted nor kept")
              .arg(name)
              .arg(verdict.frame);
  } else if (!verdict.stored) {
    tip =
        QStringLiteral("%1 frame %2: counted, but its values are not kept (only frames 1-100 are)")
            .arg(name)
            .arg(verdict.frame);
  } else {
    tip = QStringLiteral("%1 frame %2").arg(name).arg(verdict.frame);
  }
  for (const FieldDoubt &doubt : doubts)
    tip += QLatin1Char('\n') + doubtNote(doubt);
  return tip;
}

QString hintActionText(const FieldDoubt &doubt) {
  QStringList parts;
  // Only positions with a slip digit take part; each names the character, its column and the digit
  // to put in, e.g. Replace "O" at column 6 by "0".
  for (std::size_t i = 0; i < doubt.slipDigit.size(); ++i) {
    const char digit = doubt.slipDigit[i];
    if (digit == '\0')
      continue;
    parts << QStringLiteral("\"%1\" at column %2 by \"%3\"")
                 .arg(QChar::fromLatin1(doubt.characters[i]))
                 .arg(doubt.columns[i])
                 .arg(QChar::fromLatin1(digit));
  }
  // No slip digit at all gives an empty text.
  if (parts.isEmpty())
    return {};
  return QStringLiteral("Replace ") + parts.join(QStringLiteral(", "));
}

} // namespace quendal
