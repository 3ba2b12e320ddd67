/*
 * Puts core descriptions into the window's wording; a doubt's hint is appended only when the core
 * gives one.
 */
#include "ui/core/core_text.h"

namespace quendal {

QString kindName(FrameKind kind) { return fromCore(kindInfo(kind).name); }

QString doubtNote(const FieldDoubt &doubt) {
  QString note =
      QStringLiteral("column %1: %2").arg(doubt.column).arg(fromCore(describeDoubt(doubt)));
  if (const std::string hint = describeHint(doubt); !hint.empty())
    note += QStringLiteral("; ") + fromCore(hint);
  return note;
}

} // namespace quendal
