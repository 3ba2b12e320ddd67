#include "ui/listening/listen_indicator.h"

#include "ui/window/window_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace quendal {
namespace {

constexpr int kWaterfallColumns = 240;
// Room above and below the picture for the scale's top and bottom labels,
// and on its right for the mark of the tone followed.
constexpr int kScalePad = 6;
constexpr int kMarkWidth = 7;
constexpr double kScaleHz[] = {200, 1000, 2000, 3000};

QFont scaleFont() { return sansSerifFont(6.75); }
QString scaleLabel(double hz) { return QStringLiteral("%1 Hz").arg(hz, 0, 'f', 0); }
// The waterfall's scale: quieter is black, louder is white.
constexpr float kQuietDb = -75;
constexpr float kLoudDb = -10;

QRgb colourOf(float db) {
  const float x = std::clamp((db - kQuietDb) / (kLoudDb - kQuietDb), 0.0f, 1.0f);
  // Black, blue, yellow, white: the tone stands out of the noise.
  const auto channel = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255); };
  return qRgb(channel(3 * x - 1), channel(3 * x - 1.2f), channel(x < 0.5f ? 2 * x : 3 - 4 * x));
}

// `text` three fifths of the way from `background`: fainter, and still
// readable (about 5.7 : 1 for black on white, 5.9 : 1 for white on dark grey).
QColor fainter(const QColor &text, const QColor &background) {
  const auto mix = [](int t, int b) { return (3 * t + 2 * b) / 5; };
  return QColor(mix(text.red(), background.red()), mix(text.green(), background.green()),
                mix(text.blue(), background.blue()));
}

// A label that takes any width and shows as much of its text as fits, the
// rest cut with "…" where `elide` says. One that asks for no width gets only
// what its neighbours leave. The last dimmedTail characters of its text are
// drawn fainter (not settled yet), still readable on the background in a
// light and a dark palette.
class ElidingLabel : public QLabel {
public:
  ElidingLabel(QWidget *parent, bool asksForWidth, Qt::TextElideMode elide = Qt::ElideRight)
      : QLabel(parent), asksForWidth_(asksForWidth), elide_(elide) {}
  QSize sizeHint() const override {
    const QSize whole = QLabel::sizeHint();
    return {asksForWidth_ ? whole.width() : 0, whole.height()};
  }
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  using QLabel::setText;
  void setText(const QString &text, qsizetype dimmedTail) {
    dimmedTail_ = std::clamp<qsizetype>(dimmedTail, 0, text.size());
    QLabel::setText(text);
    update(); // the same text may have another tail
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), elide_, room.width());
    const qsizetype dimmed = std::min(dimmedTail_, text().size()); // the text may be set alone
    // Cut on the left, the tail is still whole at the end; cut on the right,
    // what is left of it.
    const qsizetype tail = elide_ == Qt::ElideLeft
                               ? std::min(dimmed, shown.size())
                               : std::max<qsizetype>(0, shown.size() - (text().size() - dimmed));
    const QString settled = shown.left(shown.size() - tail);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, settled);
    if (tail > 0) {
      painter.setPen(fainter(palette().color(foregroundRole()), palette().color(backgroundRole())));
      painter.drawText(room.adjusted(fontMetrics().horizontalAdvance(settled), 0, 0, 0),
                       Qt::AlignLeft | Qt::AlignVCenter, shown.right(tail));
    }
  }

private:
  bool asksForWidth_;
  Qt::TextElideMode elide_;
  qsizetype dimmedTail_ = 0;
};

} // namespace

ListenWaterfall::ListenWaterfall(QWidget *parent)
    : QWidget(parent), picture_(kWaterfallColumns, kSpectrumBins, QImage::Format_RGB32) {
  setObjectName(QStringLiteral("ListenWaterfall"));
  const QFontMetrics metrics(scaleFont());
  scaleWidth_ = metrics.horizontalAdvance(scaleLabel(kScaleHz[std::size(kScaleHz) - 1])) + 5;
  // One pixel row per tone: a tone that moves by 100 Hz moves two rows.
  setFixedSize(scaleWidth_ + kWaterfallColumns + kMarkWidth, kSpectrumBins + 2 * kScalePad);
  setToolTip(QStringLiteral("Waterfall of 200-3000 Hz, the newest at the right; the mark on "
                            "the right is the tone followed"));
  clear();
}

void ListenWaterfall::clear() {
  picture_.fill(colourOf(kQuietDb));
  toneHz_.reset();
  update();
}

void ListenWaterfall::addColumn(const std::array<float, kSpectrumBins> &spectrumDb) {
  const int last = picture_.width() - 1;
  for (int row = 0; row < picture_.height(); ++row) {
    auto *line = reinterpret_cast<QRgb *>(picture_.scanLine(row));
    std::move(line + 1, line + last + 1, line);
    // Row 0 is the top: the highest tone.
    line[last] = colourOf(spectrumDb[static_cast<std::size_t>(kSpectrumBins - 1 - row)]);
  }
  update();
}

void ListenWaterfall::markTone(std::optional<double> hz) {
  if (hz && (*hz < kSpectrumLowHz || *hz > kSpectrumHighHz))
    hz.reset();
  if (hz == toneHz_)
    return;
  toneHz_ = hz;
  update();
}

QColor ListenWaterfall::colourAt(int column, int bin) const {
  return picture_.pixelColor(column, kSpectrumBins - 1 - bin);
}

QRect ListenWaterfall::pictureRect() const {
  return {scaleWidth_, kScalePad, kWaterfallColumns, kSpectrumBins};
}

int ListenWaterfall::yOf(double hz) const {
  const QRect picture = pictureRect();
  const double share = (hz - kSpectrumLowHz) / (kSpectrumHighHz - kSpectrumLowHz);
  return picture.top() + qRound((1 - share) * (picture.height() - 1));
}

void ListenWaterfall::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRect picture = pictureRect();
  painter.drawImage(picture, picture_);

  // The scale: a tick and its frequency at each label's height.
  const QColor ink = palette().color(QPalette::WindowText);
  painter.setPen(ink);
  painter.setFont(scaleFont());
  const int textHeight = QFontMetrics(scaleFont()).height();
  for (const double hz : kScaleHz) {
    const int y = yOf(hz);
    painter.drawLine(picture.left() - 3, y, picture.left() - 1, y);
    painter.drawText(QRect(0, y - textHeight / 2, picture.left() - 4, textHeight),
                     Qt::AlignRight | Qt::AlignVCenter, scaleLabel(hz));
  }

  // The tone followed: a triangle that points at its row.
  if (toneHz_) {
    const int y = yOf(*toneHz_);
    const int x = picture.right() + 1;
    const QPointF mark[] = {
        {x + 1.0, y + 0.5}, {x + kMarkWidth + 0.0, y - 3.5}, {x + kMarkWidth + 0.0, y + 4.5}};
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawPolygon(mark, 3);
  }
}

ListenIndicator::ListenIndicator(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ListenIndicator"));
  auto *rows = new QVBoxLayout(this);
  rows->setContentsMargins(8, 1, 8, 1);
  rows->setSpacing(1);
  auto *layout = new QHBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  rows->addLayout(layout);
  // What is listened to above the readout, beside the waterfall.
  auto *labels = new QVBoxLayout;
  labels->setContentsMargins(0, 0, 0, 0);
  labels->setSpacing(2);
  // The source's name gets only the width left beside the readout.
  source_ = new ElidingLabel(this, false);
  source_->setObjectName(QStringLiteral("ListenSource"));
  readout_ = new ElidingLabel(this, true);
  readout_->setObjectName(QStringLiteral("ListenReadout"));
  waterfall_ = new ListenWaterfall(this);
  for (QLabel *label : {source_, readout_})
    label->setFont(sansSerifFont(8.25));
  labels->addStretch(1);
  labels->addWidget(source_);
  labels->addWidget(readout_);
  labels->addStretch(1);
  layout->addLayout(labels, 1);
  layout->addWidget(waterfall_);
  // The line being decoded takes the strip's width and never widens it.
  lineInProgress_ = new ElidingLabel(this, false, Qt::ElideLeft);
  lineInProgress_->setObjectName(QStringLiteral("LineInProgress"));
  lineInProgress_->setFont(monospaceFont(9));
  lineInProgress_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  rows->addWidget(lineInProgress_);
}

QSize ListenIndicator::sizeHint() const {
  return {minimumSizeHint().width(), QWidget::sizeHint().height()};
}

void ListenIndicator::startShowing(const QString &source) {
  source_->setText(source);
  source_->setToolTip(source);
  readout_->setText(readoutText({}));
  waterfall_->clear();
  lineInProgress_->clear();
}

void ListenIndicator::showLineInProgress(const QString &line, const QString &tentative) {
  static_cast<ElidingLabel *>(lineInProgress_)->setText(line + tentative, tentative.size());
}

void ListenIndicator::showSignal(const SignalSnapshot &snapshot) {
  readout_->setText(readoutText(snapshot));
  waterfall_->addColumn(snapshot.spectrumDb);
  waterfall_->markTone(snapshot.estimates.toneFound ? std::optional(snapshot.estimates.toneHz)
                                                    : std::nullopt);
}

QString ListenIndicator::readoutText(const SignalSnapshot &snapshot) {
  const cw::CwEstimates &e = snapshot.estimates;
  const QString unknown = QStringLiteral("-");
  // A tone that was followed and has gone (silent, or out of 200-3000 Hz)
  // is told as lost, not left showing where it was.
  const QString tone = e.toneFound  ? QStringLiteral("Tone %1 Hz").arg(e.toneHz, 0, 'f', 0)
                       : e.toneLost ? QStringLiteral("Tone lost")
                                    : QStringLiteral("Tone - Hz");
  const QString speed = e.wordsPerMinute > 0 ? QString::number(e.wordsPerMinute, 'f', 1) : unknown;
  const QString snr = e.wordsPerMinute > 0 ? QString::number(e.snrDb, 'f', 1) : unknown;
  return QStringLiteral("Level %1 dB   %2   %3 WPM   SNR %4 dB")
      .arg(QString::number(std::max(snapshot.levelDb, -99.0), 'f', 0), tone, speed, snr);
}

} // namespace quendal
