/*
 * InputBox is a QPlainTextEdit with a LineGutter child that the box paints itself. The window sets
 * the outcomes pointer and calls outcomesChanged. fitGutter then sizes the viewport margin and the
 * gutter, and the gutter repaints. Painting, tooltips and the context menu each work out a line's
 * verdict on demand through verdictOf, from the block's text and its recorded outcome, so text and
 * outcomes must come from the same decode. updateRequest keeps the gutter in step with scrolling.
 * replaceWholeText, appendLine and applyHint each make one edit block, so one undo reverts each.
 * Dropped local files are emitted as fileDropped, and pasted text with an overlong line is
 * refused.
 */
#include "ui/input/input_box.h"

#include "ui/core/line_tags.h"
#include "ui/core/text_file.h"
#include "ui/window/window_look.h"

#include <QAction>
#include <QColor>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

namespace quendal {

// The gutter: a strip at the box's left edge, painted by the box.
class LineGutter : public QWidget {
public:
  // A child of the box: it sits in the strip that setViewportMargins frees at the left of the
  // contents rectangle.
  explicit LineGutter(InputBox *box) : QWidget(box), box_(box) {
    setObjectName(QStringLiteral("Text8Gutter"));
  }
  // Only the width matters; the box sets the gutter's geometry itself.
  QSize sizeHint() const override { return {box_->gutterWidth(), 0}; }

protected:
  void paintEvent(QPaintEvent *event) override { box_->paintGutter(event); }
  // The tooltip is that of the line at the hovered height; an empty tip hides any shown one, and
  // returning true keeps the default handling out.
  bool event(QEvent *event) override {
    if (event->type() == QEvent::ToolTip) {
      const auto *help = static_cast<QHelpEvent *>(event);
      const QString tip = box_->lineToolTip(box_->lineAtGutterPoint(help->pos()));
      if (tip.isEmpty())
        QToolTip::hideText();
      else
        QToolTip::showText(help->globalPos(), tip, this);
      return true;
    }
    return QWidget::event(event);
  }

private:
  InputBox *box_;
};

namespace {

// The colour a tag is drawn in; warnings also carry their "⚠" mark. Each
// reads on the gutter's light grey with a margin: a tag's thin strokes come
// out lighter than the colour on the screen.
QColor tagColour(TagLook look) {
  switch (look) {
  case TagLook::Frame: return {0, 96, 0};
  case TagLook::NotKept: return {88, 88, 88};
  case TagLook::Warning: return {140, 70, 0};
  case TagLook::None: break;
  }
  // Reached only for TagLook::None: an invalid QColor.
  return {};
}

// The first local file among the dropped URLs, or the empty text.
QString droppedFile(const QMimeData *mime) {
  if (mime == nullptr || !mime->hasUrls())
    return {};
  // Non-local URLs are skipped; the first local one wins over any later ones.
  for (const QUrl &url : mime->urls()) {
    if (url.isLocalFile())
      return url.toLocalFile();
  }
  return {};
}

// The index in `text` of the character at 1-based `column`, counting one per
// character as the decoder does (a surrogate pair is one); -1 past the end.
qsizetype indexOfColumn(const QString &text, int column) {
  // Example: in "A😀B", column 3 is index 3. A is column 1, the pair at 1 to 2 is column 2, and B
  // at 3 is column 3. A lone surrogate counts as a column of its own.
  int current = 1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (current == column)
      return i;
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
      ++i;
    ++current;
  }
  return -1;
}

} // namespace

// The gutter is made in the initializer so that fitGutter can place it at once.
InputBox::InputBox(QWidget *parent) : QPlainTextEdit(parent), gutter_(new LineGutter(this)) {
  setAcceptDrops(true);
  fitGutter();
  // A scroll (dy non-zero) moves the gutter's pixels by the same amount; any other update repaints
  // the same horizontal band of the gutter.
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &rect, int dy) {
    if (dy != 0)
      gutter_->scroll(0, dy);
    else
      gutter_->update(0, rect.y(), gutter_->width(), rect.height());
  });
}

namespace {
// Tags are drawn a little smaller than the text they stand beside.
QFont tagFont(const QFont &textFont) {
  QFont font = textFont;
  font.setPointSizeF(textFont.pointSizeF() * 0.85);
  return font;
}
} // namespace

void InputBox::fitGutter() {
  // Frames counted past the 100 kept are tagged too: 50,000 pasted lines
  // have five-digit numbers.
  std::int32_t highest = 100;
  // Only counted frames widen the gutter, and the floor of 100 keeps room for three digits.
  if (outcomes_ != nullptr) {
    for (const LineOutcome &line : outcomes_->lines) {
      if (line.found == LineOutcome::Found::Frame && line.counted)
        highest = std::max(highest, line.frame);
    }
  }
  // One '0' per digit stands in for the widest number: highest 12345 gives " S1 00000". It is
  // measured after both the "⚠" and "○" marks, and the wider one plus an 8-pixel gap is taken.
  const QString widest = QStringLiteral(" S1 ") + QString(QString::number(highest).size(), u'0');
  const QFontMetrics metrics(tagFont(font()));
  const int width = std::max(metrics.horizontalAdvance(QStringLiteral("\u26A0") + widest),
                             metrics.horizontalAdvance(QStringLiteral("\u25CB") + widest)) +
                    8;
  // An unchanged width skips the margin change and the re-layout it brings.
  if (width == gutterWidth_)
    return;
  gutterWidth_ = width;
  setViewportMargins(width, 0, 0, 0);
  const QRect area = contentsRect();
  gutter_->setGeometry(area.left(), area.top(), width, area.height());
}

void InputBox::changeEvent(QEvent *event) {
  QPlainTextEdit::changeEvent(event);
  // The tag font is derived from the box's font, so its metrics, and the gutter width, change with
  // it.
  if (event->type() == QEvent::FontChange)
    fitGutter();
}

void InputBox::outcomesChanged() {
  fitGutter();
  gutter_->update();
}

LineVerdict InputBox::verdictOf(int line, std::vector<FieldDoubt> &doubts) const {
  // Out of range, or before any outcomes, gives a default LineVerdict.
  if (outcomes_ == nullptr || line < 0 || static_cast<std::size_t>(line) >= outcomes_->lines.size())
    return {};
  // The block number is the index into the outcomes, and judgeLine takes bytes, so the block's
  // text is encoded to UTF-8 again.
  const QByteArray text = document()->findBlockByNumber(line).text().toUtf8();
  return judgeLine(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), line,
                   outcomes_->lines[static_cast<std::size_t>(line)], doubts);
}

void InputBox::resizeEvent(QResizeEvent *event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect area = contentsRect();
  // Keeps the gutter as tall as the contents rectangle after each resize.
  gutter_->setGeometry(area.left(), area.top(), gutterWidth(), area.height());
}

void InputBox::paintGutter(QPaintEvent *event) {
  QPainter painter(gutter_);
  // Base made about 4% darker, and the same colour is used below to make each tag readable.
  const QColor background = palette().color(QPalette::Base).darker(104);
  painter.fillRect(event->rect(), background);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(gutter_->width() - 1, event->rect().top(), gutter_->width() - 1,
                   event->rect().bottom());
  if (outcomes_ == nullptr)
    return;
  painter.setFont(tagFont(font()));
  std::vector<FieldDoubt> doubts;
  // Only the visible lines are painted: the text may have 100,000 of them.
  QTextBlock block = firstVisibleBlock();
  // The viewport has no top margin, so its y coordinates and the gutter's coincide, and block tops
  // map straight onto gutter rows.
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  // A tag gets one text line's height at its block's top, so a wrapped line has its tag beside its
  // first row.
  const int lineHeight = fontMetrics().height();
  while (block.isValid() && top <= event->rect().bottom()) {
    const int bottom = top + qRound(blockBoundingRect(block).height());
    if (block.isVisible() && bottom >= event->rect().top()) {
      // verdictOf appends to doubts, so they are cleared for each block.
      doubts.clear();
      const LineTag tag = lineTag(verdictOf(block.blockNumber(), doubts));
      if (!tag.text.isEmpty()) {
        painter.setPen(readableOn(tagColour(tag.look), background));
        painter.drawText(2, top, gutter_->width() - 5, lineHeight, Qt::AlignLeft | Qt::AlignVCenter,
                         tag.text);
      }
    }
    block = block.next();
    top = bottom;
  }
}

int InputBox::lineAtGutterPoint(const QPoint &point) const {
  // x is 0 in the viewport; only the gutter point's y picks the block.
  return cursorForPosition(QPoint(0, point.y())).blockNumber();
}

QString InputBox::lineTagText(int line) const {
  std::vector<FieldDoubt> doubts;
  return lineTag(verdictOf(line, doubts)).text;
}

QString InputBox::lineToolTip(int line) const {
  std::vector<FieldDoubt> doubts;
  const LineVerdict verdict = verdictOf(line, doubts);
  return quendal::lineToolTip(verdict, doubts);
}

QString InputBox::toolTipAt(const QPoint &viewportPoint) const {
  return lineToolTip(cursorForPosition(viewportPoint).blockNumber());
}

bool InputBox::viewportEvent(QEvent *event) {
  if (event->type() == QEvent::ToolTip) {
    const auto *help = static_cast<QHelpEvent *>(event);
    const QString tip = toolTipAt(help->pos());
    if (tip.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), tip, viewport());
    return true;
  }
  return QPlainTextEdit::viewportEvent(event);
}

void InputBox::contextMenuEvent(QContextMenuEvent *event) {
  QMenu *menu = createStandardContextMenu(event->pos());
  // popup does not wait, so the menu deletes itself when closed, together with the actions it
  // owns.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const int line = cursorForPosition(event->pos()).blockNumber();
  // Mends for the line's likely slips go first, above the editing actions.
  std::vector<FieldDoubt> doubts;
  // Only the doubts are used; the verdict itself is dropped.
  verdictOf(line, doubts);
  // With an empty menu this is null, and insertAction then appends.
  QAction *top = menu->actions().value(0);
  bool mends = false;
  for (const FieldDoubt &doubt : doubts) {
    const QString text = hintActionText(doubt);
    if (text.isEmpty())
      continue;
    // Its mnemonic is the "l" of "Replace": the standard entries take R and P.
    QString caption = QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
    if (caption.startsWith(QStringLiteral("Replace")))
      caption.replace(0, 7, QStringLiteral("Rep&lace"));
    auto *mend = new QAction(caption, menu);
    mend->setObjectName(QStringLiteral("ApplyHint"));
    // The doubt is copied into the slot, and applyHint checks the text again when the action
    // fires.
    connect(mend, &QAction::triggered, this, [this, doubt] { applyHint(doubt); });
    menu->insertAction(top, mend);
    mends = true;
  }
  if (mends)
    menu->insertSeparator(top);
  menu->popup(event->globalPos());
}

bool InputBox::applyHint(const FieldDoubt &doubt) {
  const QTextBlock block = document()->findBlockByNumber(doubt.line);
  if (!block.isValid() || !doubt.hasHint())
    return false;
  const QString text = block.text();
  // Check every replacement first: the edit is all or nothing.
  std::array<qsizetype, 4> indexes{};
  for (std::size_t i = 0; i < doubt.slipDigit.size(); ++i) {
    if (doubt.slipDigit[i] == '\0')
      continue;
    indexes[i] = indexOfColumn(text, doubt.columns[i]);
    // The character is compared in upper case, so a lower-case slip such as 'o' matches a doubt
    // naming 'O'.
    if (indexes[i] < 0 || text.at(indexes[i]).toUpper() != QChar::fromLatin1(doubt.characters[i]))
      return false;
  }
  QTextCursor cursor(document());
  // Each replacement swaps one character for one digit, so the indexes found above stay valid
  // through the edit block, which undoes as one step.
  cursor.beginEditBlock();
  for (std::size_t i = 0; i < doubt.slipDigit.size(); ++i) {
    if (doubt.slipDigit[i] == '\0')
      continue;
    cursor.setPosition(block.position() + static_cast<int>(indexes[i]));
    cursor.setPosition(block.position() + static_cast<int>(indexes[i]) + 1,
                       QTextCursor::KeepAnchor);
    cursor.insertText(QString(QChar::fromLatin1(doubt.slipDigit[i])));
  }
  cursor.endEditBlock();
  return true;
}

void InputBox::replaceWholeText(const QString &text) {
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.insertText(text);
  cursor.endEditBlock();
  moveCursor(QTextCursor::Start);
}

void InputBox::appendLine(const QString &line) {
  QScrollBar *scroll = verticalScrollBar();
  // Whether the view showed the end, taken before the insert changes the maximum.
  const bool showedEnd = scroll->value() == scroll->maximum();
  const QTextCursor user = textCursor();
  const int userAnchor = user.anchor();
  const int userPosition = user.position();

  // A cursor of its own, so the user's stays where it is.
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  end.beginEditBlock();
  // "abc" becomes "abc\nline\n", while "abc\n" becomes the same without a second break, because
  // its last character is already a paragraph separator.
  if (end.position() > 0 &&
      document()->characterAt(end.position() - 1) != QChar::ParagraphSeparator)
    end.insertBlock();
  end.insertText(line);
  end.insertBlock();
  end.endEditBlock();

  // The document moves cursors that stand where text goes in along with it:
  // one at the end would jump past the new line.
  const QTextCursor moved = textCursor();
  // The cursor is put back only when the insert moved it; setTextCursor may scroll to it, so the
  // scroll position is restored after it.
  if (moved.anchor() != userAnchor || moved.position() != userPosition) {
    const int scrolled = scroll->value();
    QTextCursor kept(document());
    kept.setPosition(userAnchor);
    kept.setPosition(userPosition, QTextCursor::KeepAnchor);
    setTextCursor(kept);
    scroll->setValue(scrolled);
  }
  // Runs after the restore, so a view that showed the end follows the new last line.
  if (showedEnd)
    scroll->setValue(scroll->maximum());
}

void InputBox::dragEnterEvent(QDragEnterEvent *event) {
  // Drags without a local file go to the base class, so plain text drags still work.
  if (droppedFile(event->mimeData()).isEmpty()) {
    QPlainTextEdit::dragEnterEvent(event);
    return;
  }
  event->acceptProposedAction();
}

void InputBox::dragMoveEvent(QDragMoveEvent *event) {
  if (droppedFile(event->mimeData()).isEmpty()) {
    QPlainTextEdit::dragMoveEvent(event);
    return;
  }
  event->acceptProposedAction();
}

void InputBox::insertFromMimeData(const QMimeData *source) {
  if (source != nullptr && source->hasText()) {
    // The whole paste or drop of text is refused when any line is too long; nothing of it goes in.
    if (const QString reason = tooLongLine(source->text()); !reason.isEmpty()) {
      emit textRefused(reason);
      return;
    }
  }
  QPlainTextEdit::insertFromMimeData(source);
}

void InputBox::dropEvent(QDropEvent *event) {
  const QString path = droppedFile(event->mimeData());
  if (path.isEmpty()) {
    QPlainTextEdit::dropEvent(event);
    return;
  }
  // The file is not inserted: the window loads it from the emitted path.
  event->acceptProposedAction();
  emit fileDropped(path);
}

} // namespace quendal
