// What the main window shows, checked as a user sees it: whole values in the
// value boxes, stale boxes marked, the chart's tooltips, axes, notes and
// repaints, and where the window opens.

#include "ui/listening/listen_menu.h"
#include "ui/panel/channel_chart.h"
#include "ui/panel/channel_panel.h"
#include "ui/window/client_scroller.h"
#include "ui/window/main_window.h"
#include "ui/window/window_look.h"

#include "tests/ui/widget_test_support.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QGraphicsTextItem>
#include <QGroupBox>
#include <QHelpEvent>
#include <QImage>
#include <QLayout>
#include <QLineSeries>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QToolTip>
#include <QXYSeries>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace quendal;
using namespace quendal::testing;

namespace {

// The smallest font a value box may shrink to and still be read.
constexpr double kLegiblePoints = 6.0;

const QString kExtremeHLine =
    QStringLiteral("7fff:7fff:7fff:7fff:H:453:P:1002:T:215216217218219:0");

QString sampleLog() {
  QFile file(QStringLiteral(QUENDAL_SAMPLE_LOG));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Where the box's text starts when it is not scrolled, and where it starts
// after the box has painted itself as it stands. Read through the cursor,
// which the line edit places by the scroll of its last paint.
struct TextStart {
  QRect unscrolled;
  QRect shown;
};
QRect cursorRect(const QLineEdit *box) {
  return box->inputMethodQuery(Qt::ImCursorRectangle).toRect();
}
TextStart textStart(QLineEdit *box) {
  box->grab();
  box->home(false);
  const QRect shown = cursorRect(box);
  box->grab();
  return {cursorRect(box), shown};
}

// Whether the box shows all of its text: painted with the cursor at the end,
// its start has not scrolled away.
bool showsWholeText(QLineEdit *box) {
  box->end(false);
  const TextStart start = textStart(box);
  return start.shown == start.unscrolled;
}

// Whether the box, as it stands, shows the start of its text.
bool showsStartOfText(QLineEdit *box) {
  const TextStart start = textStart(box);
  return start.shown == start.unscrolled;
}

QColor textColour(const QLineEdit *box) { return box->palette().color(QPalette::Text); }

// Hands out every event that the last change posted on its way to the screen
// (the scene's change notes, layout requests, the view's update request) and
// those that these post in turn, round after round, until a round brings none:
// then the window on the screen is what it is going to be. Each round ends
// with a marker event of the lowest priority, which comes after everything
// posted before it; waiting for it waits for no clock.
void deliverPostedRepaints() {
  static const auto kMarker = static_cast<QEvent::Type>(QEvent::registerEventType());
  struct Watch : QObject {
    int repaintEvents = 0;
    bool marked = false;
    bool eventFilter(QObject *, QEvent *event) override {
      switch (event->type()) {
      case QEvent::MetaCall:
      case QEvent::LayoutRequest:
      case QEvent::UpdateRequest:
      case QEvent::UpdateLater:
      case QEvent::Paint: ++repaintEvents; break;
      default: break;
      }
      return false;
    }
    bool event(QEvent *event) override {
      if (event->type() != kMarker)
        return QObject::event(event);
      marked = true;
      return true;
    }
  } watch;
  QCoreApplication::instance()->installEventFilter(&watch);
  do {
    watch.repaintEvents = 0;
    watch.marked = false;
    QCoreApplication::postEvent(&watch, new QEvent(kMarker), std::numeric_limits<int>::min());
    QVERIFY(QTest::qWaitFor([&] { return watch.marked; }, 60'000));
  } while (watch.repaintEvents > 0);
  QCoreApplication::instance()->removeEventFilter(&watch);
}

} // namespace

class MainWindowLookTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();

  void valueBoxesShowSignAndDigits_data();
  void valueBoxesShowSignAndDigits();
  void staleBoxesAreMutedWithAReason();
  void chartPointsTellFrameAndValue();
  void chartLeavesNothingOfEarlierPlots_data();
  void chartLeavesNothingOfEarlierPlots();
  void chartMarksTheShownFrame();
  void chartDrawsDoubtfulPointsApart();
  void clickOnAChartPointShowsItsFrame_data();
  void clickOnAChartPointShowsItsFrame();
  void valueTicksShareTheirDecimals_data();
  void valueTicksShareTheirDecimals();
  void rowLabelsIncludeFirstAndLastRow_data();
  void rowLabelsIncludeFirstAndLastRow();
  void framesPastTheStoresAreNamedNotDrawn_data();
  void framesPastTheStoresAreNamedNotDrawn();
  void opensWithTitleAndMenusOnTheScreen();
  void placesTheTopLeftCornerOnTheScreen_data();
  void placesTheTopLeftCornerOnTheScreen();
  void fitsTheScreenWhole();
  void scrollsOnlyWhatDoesNotFit_data();
  void scrollsOnlyWhatDoesNotFit();
  void everyControlWithinReach_data();
  void everyControlWithinReach();
  void statusLineShowsTheStartOfItsMessage_data();
  void statusLineShowsTheStartOfItsMessage();

private:
  QPlainTextEdit *inputBox() const { return child<QPlainTextEdit>(*window_, "Text8"); }
  void paste(const QString &text) { inputBox()->setPlainText(text); }
  QString counter() const { return child<QLineEdit>(*window_, "Text2")->text(); }
  QRadioButton *option(int channel) const {
    return child<QRadioButton>(*window_, QStringLiteral("Option1_%1").arg(channel));
  }
  QChartView *chartView() const { return child<QChartView>(*window_, "MSChart1"); }
  QLineSeries *series() const {
    return qobject_cast<QLineSeries *>(chartView()->chart()->series().value(0));
  }
  // The labels drawn left of the plot (y) and under it (x), in the order
  // of their values.
  QStringList axisLabels(Qt::Orientation orientation) const;
  // The tooltip that resting the mouse at `pos` of the chart's viewport shows.
  QString toolTipAt(QPoint pos) const;
  // The chart's series named `name`, other than the line of values.
  QXYSeries *seriesNamed(const char *name) const {
    for (QAbstractSeries *drawn : chartView()->chart()->series()) {
      if (drawn->objectName() == QLatin1String(name))
        return qobject_cast<QXYSeries *>(drawn);
    }
    return nullptr;
  }
  QScrollBar *frameScrollBar() const { return child<QScrollBar>(*window_, "HScroll1"); }
  // Where the point of row r (x = r) with value y is drawn in the viewport.
  QPoint pointInView(double x, double y) const {
    QChart *chart = chartView()->chart();
    return chartView()->mapFromScene(chart->mapToScene(chart->mapToPosition({x, y}, series())));
  }

  std::unique_ptr<MainWindow> window_;
};

void MainWindowLookTest::init() {
  window_ = std::make_unique<MainWindow>();
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void MainWindowLookTest::cleanup() {
  QToolTip::hideText();
  window_.reset();
}

QStringList MainWindowLookTest::axisLabels(Qt::Orientation orientation) const {
  // The chart lays itself out again when the event loop runs.
  QCoreApplication::processEvents();
  QChart *chart = chartView()->chart();
  const QRectF plot = chart->mapRectToScene(chart->plotArea());
  QList<std::pair<double, QString>> found;
  for (QGraphicsItem *item : chartView()->scene()->items()) {
    const auto *text = dynamic_cast<QGraphicsTextItem *>(item);
    if (text == nullptr || !text->isVisible() || text->toPlainText().trimmed().isEmpty())
      continue;
    const QPointF centre = text->mapToScene(text->boundingRect().center());
    if (orientation == Qt::Vertical && centre.x() < plot.left())
      found.append({-centre.y(), text->toPlainText()});
    else if (orientation == Qt::Horizontal && centre.x() >= plot.left() &&
             centre.y() > plot.bottom())
      found.append({centre.x(), text->toPlainText()});
  }
  std::sort(found.begin(), found.end());
  QStringList labels;
  for (const auto &[place, label] : found)
    labels << label;
  return labels;
}

QString MainWindowLookTest::toolTipAt(QPoint pos) const {
  QWidget *viewport = chartView()->viewport();
  QHelpEvent event(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
  QApplication::sendEvent(viewport, &event);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

void MainWindowLookTest::valueBoxesShowSignAndDigits_data() {
  QTest::addColumn<QString>("line");
  QTest::addColumn<int>("channel");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<bool>("fits");
  // The widest values the formulas give: the current channels at both ends
  // of their 16-bit field, and a decimal field with an exponent.
  QTest::newRow("Panel +Y Curr at 7FFF") << kExtremeHLine << 10 << "-16702.5" << true;
  QTest::newRow("Panel -Y Curr at 7FFF") << kExtremeHLine << 11 << "-16098.6" << true;
  QTest::newRow("Panel +Y Curr at 8000")
      << "8000:8000:8000:8000:H:453:P:1002:T:215216217218219:0" << 10 << "17762.3" << true;
  QTest::newRow("humidity 9E9 fits no font")
      << "8f3a:8e21:0312:0344:H:9E9:P:1002:T:215216217218219:0" << 12 << "900000000.0" << false;
  QTest::newRow("short value") << kExtremeHLine << 12 << "45.3" << true;
}

void MainWindowLookTest::valueBoxesShowSignAndDigits() {
  QFETCH(QString, line);
  QFETCH(int, channel);
  QFETCH(QString, shown);
  QFETCH(bool, fits);
  paste(line);
  QLineEdit *box = valueBox(*window_, channel);
  QCOMPARE(box->text(), shown);
  // Channels 10 to 12 lie in the panel's second column.
  QCOMPARE(box->geometry(), twipsRect(5280, 360 + 240 * (channel - 6), 615, 285));
  QVERIFY(box->font().pointSizeF() >= kLegiblePoints);
  if (fits) {
    QVERIFY2(showsWholeText(box), qPrintable(box->text()));
    // The tooltip tells where the value came from; it need not repeat it.
    QVERIFY2(box->toolTip().section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral("(channel ")),
             qPrintable(box->toolTip()));
  } else {
    // The sign and the first digits stay in view, the rest is in the tooltip.
    QVERIFY(showsStartOfText(box));
    QCOMPARE(box->toolTip().section(QLatin1Char('\n'), 0, 0), shown);
  }
  if (shown == QStringLiteral("45.3"))
    QCOMPARE(box->font().pointSizeF(), 8.25);
}

void MainWindowLookTest::staleBoxesAreMutedWithAReason() {
  const auto isStale = [](const QLineEdit *box) {
    return textColour(box) != kValueBoxText &&
           box->toolTip().contains(QStringLiteral("not in the current text"));
  };
  const auto isCurrent = [](const QLineEdit *box) {
    return textColour(box) == kValueBoxText &&
           !box->toolTip().contains(QStringLiteral("not in the current text"));
  };

  // One S1 frame, three S2 frames and one H frame.
  paste(QStringList{"s1 80 ff 00 7f", s2Lines(3).join('\n'), hLine()}.join('\n'));
  for (int i = 0; i < kChannelCount; ++i)
    QVERIFY2(isCurrent(valueBox(*window_, i)), qPrintable(QString::number(i)));

  // Frame 2 has no S1 or H frame in the text: record 2 was never written.
  child<QScrollBar>(*window_, "HScroll1")->setValue(2);
  for (int i = 0; i < kChannelCount; ++i) {
    const bool s2 = i >= 4 && i <= 7;
    QVERIFY2(s2 ? isCurrent(valueBox(*window_, i)) : isStale(valueBox(*window_, i)),
             qPrintable(QString::number(i)));
  }
  QVERIFY(valueBox(*window_, 0)->toolTip().contains(QStringLiteral("Frame 2")));
  child<QScrollBar>(*window_, "HScroll1")->setValue(1);

  // Everything deleted: the boxes and the counter keep their texts, as
  // before, and every box says that its value is not in the text.
  QStringList before;
  for (int i = 0; i < kChannelCount; ++i)
    before << valueBox(*window_, i)->text();
  inputBox()->selectAll();
  QTest::keyClick(inputBox(), Qt::Key_Delete);
  QCOMPARE(counter(), QStringLiteral("#1 / 0"));
  for (int i = 0; i < kChannelCount; ++i) {
    const QLineEdit *box = valueBox(*window_, i);
    QCOMPARE(box->text(), before.at(i));
    QVERIFY2(isStale(box), qPrintable(QString::number(i)));
    // Muted, yet readable on its background (the chosen box's is yellow) and
    // still told apart from the usual text.
    QVERIFY(contrast(textColour(box), boxBackground(box)) >= 4.5);
    QVERIFY(contrast(textColour(box), kValueBoxText) >= 2.0);
  }

  // The text back: nothing is stale any more.
  paste(QStringList{"s1 80 ff 00 7f", s2Lines(3).join('\n'), hLine()}.join('\n'));
  for (int i = 0; i < kChannelCount; ++i)
    QVERIFY2(isCurrent(valueBox(*window_, i)), qPrintable(QString::number(i)));
}

void MainWindowLookTest::chartPointsTellFrameAndValue() {
  paste(sampleLog());
  QCOMPARE(toolTipAt(pointInView(7, 42.33)), QStringLiteral("Frame 7: 42.33 C"));
  QCOMPARE(toolTipAt(pointInView(14, 39.39)), QStringLiteral("Frame 14: 39.39 C"));
  // Between the points, and outside the plot: the view's own tooltip.
  QCOMPARE(toolTipAt(pointInView(7.5, 38.5)), QStringLiteral("graphical value"));
  QCOMPARE(toolTipAt(QPoint(2, 2)), QStringLiteral("graphical value"));

  // A channel without a unit, charted as a number.
  QTest::mouseClick(option(19), Qt::LeftButton);
  QCOMPARE(toolTipAt(pointInView(3, 1)), QStringLiteral("Frame 3: 1.00"));
}

void MainWindowLookTest::chartLeavesNothingOfEarlierPlots_data() {
  QTest::addColumn<QString>("first");
  QTest::addColumn<QString>("then");
  QTest::addColumn<int>("clicked");
  const QString sample = sampleLog();
  QTest::newRow("channel switch") << sample << sample << 8;
  QTest::newRow("empty text after a full one") << sample << QString() << -1;
  QTest::newRow("fewer frames") << s2Lines(40).join('\n') << s2Lines(3).join('\n') << -1;
}

void MainWindowLookTest::chartLeavesNothingOfEarlierPlots() {
  QFETCH(QString, first);
  QFETCH(QString, then);
  QFETCH(int, clicked);
  // The first plot is on the screen before the second change, so that what
  // the second leaves of it can be seen.
  paste(first);
  deliverPostedRepaints();
  if (then != first)
    paste(then);
  if (clicked >= 0)
    QTest::mouseClick(option(clicked), Qt::LeftButton);
  deliverPostedRepaints();

  // What the window shows, against the chart drawn afresh.
  const auto strayPixels = [&] {
    QWidget *viewport = chartView()->viewport();
    const QPoint at = viewport->mapTo(window_.get(), QPoint(0, 0));
    const QImage shown =
        window_->screen()
            ->grabWindow(window_->winId(), at.x(), at.y(), viewport->width(), viewport->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    const QImage fresh = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown.size() != fresh.size())
      return -1;
    int stray = 0;
    for (int y = 0; y < fresh.height(); ++y) {
      for (int x = 0; x < fresh.width(); ++x)
        stray += shown.pixel(x, y) != fresh.pixel(x, y) ? 1 : 0;
    }
    return stray;
  };
  QCOMPARE(strayPixels(), 0);
}

void MainWindowLookTest::chartMarksTheShownFrame() {
  paste(s2Lines(6).join('\n'));
  QXYSeries *marker = seriesNamed("FrameMarker");
  QVERIFY(marker != nullptr);
  const ChannelChart &grid = window_->channelPanel().chart();
  // The frame after the decode, then wherever the scroll bar goes.
  for (const int frame : {1, 4, 6, 2}) {
    frameScrollBar()->setValue(frame);
    const QList<QPointF> line = marker->points();
    QCOMPARE(line.size(), 2);
    QCOMPARE(line.at(0).x(), frame);
    QCOMPARE(line.at(1).x(), frame);
    // A vertical line across every value.
    QVERIFY(line.at(0).y() < grid.data(1).value() && line.at(1).y() > grid.data(6).value());

    // On the screen: a line in the frame's column, none half a frame away.
    QCoreApplication::processEvents();
    const QImage picture = chartView()->viewport()->grab().toImage();
    const QRectF plot = chartView()->chart()->plotArea();
    const auto markedRows = [&](double x) {
      const int column = pointInView(x, 0).x();
      int marked = 0;
      for (int y = qCeil(plot.top()) + 2; y < plot.bottom() - 2; ++y) {
        for (int c = column - 1; c <= column + 1; ++c) {
          if (QColor(picture.pixel(c, y)).lightness() < 180) {
            ++marked;
            break;
          }
        }
      }
      return marked;
    };
    QVERIFY2(markedRows(frame) > plot.height() / 3, qPrintable(QString::number(markedRows(frame))));
    QVERIFY2(markedRows(frame + 0.5) < plot.height() / 10,
             qPrintable(QString::number(markedRows(frame + 0.5))));
  }
}

void MainWindowLookTest::chartDrawsDoubtfulPointsApart() {
  // S1 frame 2 was copied with the letter O for a zero in its RSSI field.
  paste(QStringList{"s1 80 ff 00 7f", "S1 8O FE 01 7E", "s1 82 fd 02 7d"}.join('\n'));
  // (RSSI's caption is short: a click in the middle of its button misses it.)
  option(0)->click();
  const ChannelChart &grid = window_->channelPanel().chart();
  QXYSeries *doubtful = seriesNamed("DoubtfulPoints");
  QVERIFY(doubtful != nullptr);
  QCOMPARE(doubtful->points(), QList<QPointF>{QPointF(2, grid.data(2).value())});

  // Drawn in the amber of a doubtful value box; the other points are not.
  QCoreApplication::processEvents();
  const QImage picture = chartView()->viewport()->grab().toImage();
  const auto colourAt = [&](int row) {
    return QColor(picture.pixel(pointInView(row, grid.data(row).value())));
  };
  const auto nearAmber = [](const QColor &colour) {
    return std::abs(colour.red() - kDoubtfulFrame.red()) <= 24 &&
           std::abs(colour.green() - kDoubtfulFrame.green()) <= 24 &&
           std::abs(colour.blue() - kDoubtfulFrame.blue()) <= 24;
  };
  QVERIFY2(nearAmber(colourAt(2)), qPrintable(colourAt(2).name()));
  QVERIFY2(!nearAmber(colourAt(1)), qPrintable(colourAt(1).name()));
  QVERIFY2(!nearAmber(colourAt(3)), qPrintable(colourAt(3).name()));

  // Its tooltip says why, in the words of the value box's.
  frameScrollBar()->setValue(2);
  const QStringList boxTip = valueBox(*window_, 0)->toolTip().split('\n');
  QVERIFY(boxTip.size() >= 2);
  const QStringList pointTip = toolTipAt(pointInView(2, grid.data(2).value())).split('\n');
  QCOMPARE(pointTip.size(), 2);
  QVERIFY2(pointTip.at(0).startsWith(QStringLiteral("Frame 2: ")), qPrintable(pointTip.at(0)));
  QCOMPARE(pointTip.at(1), boxTip.at(1));
  QVERIFY(!toolTipAt(pointInView(1, grid.data(1).value())).contains('\n'));

  // Mended, the point is drawn as the others.
  paste(QStringList{"s1 80 ff 00 7f", "S1 80 FE 01 7E", "s1 82 fd 02 7d"}.join('\n'));
  option(0)->click();
  QCOMPARE(doubtful->points(), QList<QPointF>{});
}

void MainWindowLookTest::clickOnAChartPointShowsItsFrame_data() {
  QTest::addColumn<int>("from");
  QTest::addColumn<double>("clickedX"); // where the click lands, in rows
  QTest::addColumn<int>("shown");
  QTest::newRow("a later point") << 1 << 4.0 << 4;
  QTest::newRow("the last point") << 2 << 6.0 << 6;
  QTest::newRow("the first point") << 5 << 1.0 << 1;
  QTest::newRow("between two points: nothing") << 3 << 4.5 << 3;
}

void MainWindowLookTest::clickOnAChartPointShowsItsFrame() {
  QFETCH(int, from);
  QFETCH(double, clickedX);
  QFETCH(int, shown);
  paste(s2Lines(6).join('\n'));
  frameScrollBar()->setValue(from);
  const ChannelChart &grid = window_->channelPanel().chart();
  const int row = qFloor(clickedX);
  const double y = grid.data(row).value() +
                   (clickedX - row) * (grid.data(row + 1).value_or(0) - grid.data(row).value());
  QTest::mouseClick(chartView()->viewport(), Qt::LeftButton, {}, pointInView(clickedX, y));
  QCOMPARE(frameScrollBar()->value(), shown);
  QCOMPARE(counter(), QStringLiteral("#%1 / 6").arg(shown));
  // The chart stays with its channel.
  QVERIFY(option(5)->isChecked());
}

void MainWindowLookTest::valueTicksShareTheirDecimals_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("channel");
  const QString sample = sampleLog();
  QTest::newRow("empty chart") << QString() << 5;
  QTest::newRow("Upper Panel Temp, step 2") << sample << 5;
  QTest::newRow("RSSI, step 0.1") << sample << 0;
  QTest::newRow("MM Pressure, thousands") << sample << 7;
  QTest::newRow("Batt 1 Volt, step 0.05") << sample << 9;
  QTest::newRow("ticks across zero") << "s1 80 00 00 00\ns1 80 ff 00 00" << 1;
  QTest::newRow("tenths across zero") << hLine("02DC") + '\n' + hLine("02D0") << 8;
  QTest::newRow("one value") << s2Lines(1).join('\n') << 5;
}

void MainWindowLookTest::valueTicksShareTheirDecimals() {
  QFETCH(QString, text);
  QFETCH(int, channel);
  paste(text);
  option(channel)->click();
  const QStringList labels = axisLabels(Qt::Vertical);
  QVERIFY2(labels.size() >= 3, qPrintable(labels.join(' ')));

  // Evenly spaced, in the value boxes' style: no grouping, no "-0.0", and
  // every label with the same decimals, as few as the step needs but one at
  // least ("44.0", "0.5", "440.05").
  QList<double> ticks;
  for (const QString &label : labels) {
    bool ok = false;
    ticks << label.toDouble(&ok);
    QVERIFY2(ok, qPrintable(label));
    QVERIFY2(!label.startsWith(QStringLiteral("-0.0")) || ticks.last() != 0, qPrintable(label));
  }
  const double step = ticks.at(1) - ticks.at(0);
  int decimals = 1;
  while (std::abs(std::round(step * std::pow(10, decimals)) - step * std::pow(10, decimals)) > 1e-6)
    ++decimals;
  for (qsizetype i = 0; i < labels.size(); ++i) {
    const QString &label = labels.at(i);
    QCOMPARE(label.size() - label.indexOf(QLatin1Char('.')) - 1, decimals);
    QVERIFY(std::abs(ticks.at(i) - (ticks.at(0) + static_cast<double>(i) * step)) < step * 1e-6);
  }
}

void MainWindowLookTest::rowLabelsIncludeFirstAndLastRow_data() {
  QTest::addColumn<int>("frames");
  QTest::addColumn<QString>("last");
  QTest::newRow("5 frames") << 5 << "5";
  QTest::newRow("13 frames") << 13 << "13";
  QTest::newRow("91 frames") << 91 << "91";
  QTest::newRow("250 frames, 100 kept") << 250 << "100";
}

void MainWindowLookTest::rowLabelsIncludeFirstAndLastRow() {
  QFETCH(int, frames);
  QFETCH(QString, last);
  paste(s2Lines(frames).join('\n'));
  const QStringList labels = axisLabels(Qt::Horizontal);
  QVERIFY2(labels.size() >= 2 && labels.size() <= 12, qPrintable(labels.join(' ')));
  QCOMPARE(labels.first(), QStringLiteral("1"));
  QCOMPARE(labels.last(), last);
  // Thinned labels keep apart: no two closer than half their usual distance.
  int previous = 0;
  for (const QString &label : labels) {
    QVERIFY2(label.toInt() > previous, qPrintable(labels.join(' ')));
    previous = label.toInt();
  }
  if (frames > 12) {
    const int gap = labels.at(2).toInt() - labels.at(1).toInt();
    QVERIFY2(2 * (labels.last().toInt() - labels.at(labels.size() - 2).toInt()) >= gap,
             qPrintable(labels.join(' ')));
  }
}

void MainWindowLookTest::framesPastTheStoresAreNamedNotDrawn_data() {
  QTest::addColumn<int>("frames");
  QTest::addColumn<QString>("note");
  QTest::newRow("100 frames, all kept") << 100 << QString();
  QTest::newRow("101 frames") << 101 << "frame 101 counted, not kept";
  QTest::newRow("6512 frames") << 6512 << "frames 101-6512 counted, not kept";
}

void MainWindowLookTest::framesPastTheStoresAreNamedNotDrawn() {
  QFETCH(int, frames);
  QFETCH(QString, note);
  paste(s2Lines(frames).join('\n'));
  QCOMPARE(window_->channelPanel().chart().rowCount(), frames);
  QCOMPARE(chartView()->chart()->title(), note);
  // The kept frames fill the plot's width.
  const QRectF plot = chartView()->chart()->plotArea();
  const QPointF first = chartView()->chart()->mapToPosition(series()->at(0), series());
  const QPointF last = chartView()->chart()->mapToPosition(series()->at(99), series());
  QVERIFY(first.x() - plot.left() < plot.width() * 0.05);
  QVERIFY(plot.right() - last.x() < plot.width() * 0.05);
}

void MainWindowLookTest::opensWithTitleAndMenusOnTheScreen() {
  // CTest runs this once more at a scale factor that makes the window larger
  // than the screen.
  MainWindow window;
  window.adjustSize();
  centreOnScreen(window);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const QRect available = window.screen()->availableGeometry();
  const QRect frame = window.frameGeometry();
  QVERIFY2(available.contains(frame.topLeft()), qPrintable(QStringLiteral("frame at %1,%2 on %3x%4")
                                                               .arg(frame.x())
                                                               .arg(frame.y())
                                                               .arg(available.width())
                                                               .arg(available.height())));
  QVERIFY(available.contains(window.menuBar()->mapToGlobal(QPoint(0, 0))));
  // Where it fits, it is centred (the frame that the platform adds on showing
  // may move it by a few pixels).
  if (frame.width() <= available.width() && frame.height() <= available.height())
    QVERIFY((frame.center() - available.center()).manhattanLength() <= 4);
}

void MainWindowLookTest::placesTheTopLeftCornerOnTheScreen_data() {
  QTest::addColumn<QRect>("available");
  QTest::addColumn<QPoint>("topLeft");
  // For a window of 663 x 593.
  QTest::newRow("fits: centred") << QRect(0, 0, 1280, 1024) << QPoint(308, 215);
  QTest::newRow("too small: top-left corner") << QRect(0, 0, 640, 512) << QPoint(0, 0);
  // A panel on the left and at the top, and a screen left of the primary one.
  QTest::newRow("too small, panels") << QRect(48, 30, 592, 482) << QPoint(48, 30);
  QTest::newRow("too low only") << QRect(-1280, 0, 1280, 500) << QPoint(-1280 + 308, 0);
}

void MainWindowLookTest::placesTheTopLeftCornerOnTheScreen() {
  QFETCH(QRect, available);
  QFETCH(QPoint, topLeft);
  QCOMPARE(centredTopLeft(QSize(663, 593), available), topLeft);
}

void MainWindowLookTest::fitsTheScreenWhole() {
  // CTest runs this once more at a scale factor that makes the laid-out
  // window larger than the screen: the window then fits, its client area
  // scrolling inside.
  MainWindow window;
  window.adjustSize();
  centreOnScreen(window);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const QRect available = window.screen()->availableGeometry();
  QVERIFY2(available.contains(window.frameGeometry()),
           qPrintable(QStringLiteral("%1x%2 window on %3x%4")
                          .arg(window.frameGeometry().width())
                          .arg(window.frameGeometry().height())
                          .arg(available.width())
                          .arg(available.height())));
  QCOMPARE(child<QWidget>(window, "client")->size(), QSize(663, 574));
}

void MainWindowLookTest::scrollsOnlyWhatDoesNotFit_data() {
  QTest::addColumn<QSize>("room");
  QTest::addColumn<QSize>("size");
  // For the client area of 663 x 574 and scroll bars 16 pixels thick.
  QTest::newRow("room to spare") << QSize(1280, 990) << QSize(663, 574);
  QTest::newRow("just enough") << QSize(663, 574) << QSize(663, 574);
  QTest::newRow("too low: a bar down the side") << QSize(1280, 400) << QSize(679, 400);
  QTest::newRow("too narrow: a bar across") << QSize(600, 990) << QSize(600, 590);
  QTest::newRow("too low, and the side bar makes it too narrow")
      << QSize(670, 400) << QSize(670, 400);
  QTest::newRow("too narrow, and the bar across makes it too low")
      << QSize(600, 580) << QSize(600, 580);
  QTest::newRow("a scale factor of 2 on 1280 x 1024") << QSize(640, 488) << QSize(640, 488);
  QTest::newRow("next to no room: the bars stay usable") << QSize(10, 0) << QSize(64, 64);
}

void MainWindowLookTest::scrollsOnlyWhatDoesNotFit() {
  QFETCH(QSize, room);
  QFETCH(QSize, size);
  QCOMPARE(scrolledClientSize(QSize(663, 574), room, 16), size);
}

void MainWindowLookTest::everyControlWithinReach_data() {
  QTest::addColumn<QRect>("available");
  QTest::addColumn<bool>("scrolls");
  QTest::newRow("a large screen: as laid out") << QRect(0, 0, 1280, 1024) << false;
  QTest::newRow("a scale factor of 2 on 1280 x 1024, a panel at the top")
      << QRect(0, 24, 640, 488) << true;
  QTest::newRow("too low only") << QRect(0, 0, 1280, 400) << true;
  QTest::newRow("too narrow only") << QRect(-600, 0, 600, 1000) << true;
}

void MainWindowLookTest::everyControlWithinReach() {
  QFETCH(QRect, available);
  QFETCH(bool, scrolls);
  auto *scroller = qobject_cast<ClientScroller *>(window_->centralWidget());
  QVERIFY(scroller != nullptr);
  const QSize laidOut = window_->size();
  scroller->setAvailableArea([available] { return available; });
  QTRY_VERIFY(window_->frameGeometry().width() <= available.width() &&
              window_->frameGeometry().height() <= available.height());
  auto *client = child<QWidget>(*window_, "client");
  QCOMPARE(client->size(), QSize(663, 574));
  const bool barShown =
      scroller->horizontalScrollBar()->isVisible() || scroller->verticalScrollBar()->isVisible();
  QCOMPARE(barShown, scrolls);
  if (!scrolls) {
    QCOMPARE(window_->size(), laidOut);
    QCOMPARE(scroller->size(), client->size());
    return;
  }

  const auto inView = [&](const QWidget *control) {
    const QRect place(control->mapTo(scroller->viewport(), QPoint(0, 0)), control->size());
    return scroller->viewport()->rect().contains(place);
  };
  // The scroll bars reach every pixel of the client area.
  QCOMPARE(scroller->viewport()->width() + scroller->horizontalScrollBar()->maximum(),
           client->width());
  QCOMPARE(scroller->viewport()->height() + scroller->verticalScrollBar()->maximum(),
           client->height());
  for (QWidget *control : {static_cast<QWidget *>(window_->screenshotButton()),
                           child<QWidget>(*window_, "HScroll1")}) {
    scroller->ensureWidgetVisible(control, 0, 0);
    QVERIFY2(inView(control), qPrintable(control->objectName()));
  }
  // Tabbing to a control out of view scrolls it into view: "S", at the
  // bottom left, while the view shows the top right.
  scroller->verticalScrollBar()->setValue(0);
  scroller->horizontalScrollBar()->setValue(scroller->horizontalScrollBar()->maximum());
  QVERIFY(!inView(window_->screenshotButton()));
  QWidget *chart = child<QWidget>(*window_, "MSChart1");
  chart->setFocus(Qt::TabFocusReason);
  QTest::keyClick(chart, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), window_->screenshotButton());
  QVERIFY(inView(window_->screenshotButton()));

  // The listening strip comes below the client area: the window still fits,
  // the scroll bars still reach every pixel.
  window_->listenMenu().strip()->show();
  QTRY_VERIFY(window_->frameGeometry().width() <= available.width() &&
              window_->frameGeometry().height() <= available.height());
  QTRY_COMPARE(scroller->viewport()->height() + scroller->verticalScrollBar()->maximum(),
               client->height());
}

void MainWindowLookTest::statusLineShowsTheStartOfItsMessage_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("ownToolTip");
  QTest::addColumn<QString>("toolTip");
  const QString saved = QStringLiteral("/home/operator/Documents/Quendal telemetry/screenshots of "
                                       "the passes of March 2014/qdl_05032014.bmp saved");
  const QString failed = QStringLiteral("/home/operator/Documents/Quendal telemetry/screenshots "
                                        "of March 2014/qdl_05032014.bmp could not be written: "
                                        "Permission denied");
  QTest::newRow("a long message") << saved << QString() << saved;
  QTest::newRow("a long message whose tooltip it holds")
      << failed << QStringLiteral("Permission denied") << failed;
  QTest::newRow("a long message whose tooltip adds to it")
      << saved << QStringLiteral("A second window keeps no recovery file")
      << saved + QStringLiteral("\nA second window keeps no recovery file");
  QTest::newRow("a message that fits")
      << QStringLiteral("Listened to pass.wav: 12 lines decoded") << QString() << QString();
}

void MainWindowLookTest::statusLineShowsTheStartOfItsMessage() {
  QFETCH(QString, message);
  QFETCH(QString, ownToolTip);
  QFETCH(QString, toolTip);
  QLineEdit *status = window_->statusLine();
  // Its first 20 characters, as a message that fits shows them.
  const QString start = message.left(20);
  status->setText(start);
  const QImage startShown = status->grab().toImage();
  status->setText(message);
  status->setToolTip(ownToolTip);
  const QImage shown = status->grab().toImage();
  const int startWidth = status->fontMetrics().horizontalAdvance(start);
  const QRect startArea(0, 0, startWidth, shown.height());
  QVERIFY(startShown.copy(startArea) == shown.copy(startArea));

  QHelpEvent event(QEvent::ToolTip, QPoint(10, 5), status->mapToGlobal(QPoint(10, 5)));
  QApplication::sendEvent(status, &event);
  QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), toolTip);
}

QTEST_MAIN(MainWindowLookTest)
#include "main_window_look_test.moc"
