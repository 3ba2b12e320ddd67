// Every text the main window draws reads on its background, in a light and in
// a dark desktop palette: measured on the window's own pixels, as a user
// sees them.

#include "ui/input/input_box.h"
#include "ui/listening/listen_indicator.h"
#include "ui/listening/listen_menu.h"
#include "ui/window/main_window.h"

#include "tests/ui/widget_test_support.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>

#include <cmath>
#include <memory>

using namespace quendal;
using namespace quendal::testing;

namespace {

// A dark desktop palette as dark themes set it: light text on dark grey.
QPalette darkPalette() {
  QPalette dark;
  const QColor window(0x35, 0x35, 0x35);
  const QColor base(0x2a, 0x2a, 0x2a);
  for (const auto role : {QPalette::Window, QPalette::Button})
    dark.setColor(role, window);
  dark.setColor(QPalette::Base, base);
  dark.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                          QPalette::BrightText, QPalette::ToolTipText})
    dark.setColor(role, Qt::white);
  dark.setColor(QPalette::ToolTipBase, base);
  dark.setColor(QPalette::Light, window.lighter(150));
  dark.setColor(QPalette::Midlight, window.lighter(125));
  dark.setColor(QPalette::Mid, window.darker(120));
  dark.setColor(QPalette::Dark, window.darker(150));
  dark.setColor(QPalette::Shadow, Qt::black);
  dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  dark.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    dark.setColor(QPalette::Disabled, role, QColor(0x7f, 0x7f, 0x7f));
  return dark;
}

// What a piece of text looks like on the screen: the colour most of its
// pixels have, and the one that stands out most from it (a glyph's fully
// covered pixel; anti-aliasing only lies between the two).
struct Reading {
  QColor background;
  QColor text;
};

Reading readingOf(const QImage &image, const QRect &area) {
  QHash<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      ++counts[image.pixel(x, y) & 0xffffff];
  QRgb background = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      background = it.key();
    }
  }
  Reading reading{QColor(background), QColor(background)};
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    const QColor colour(it.key());
    if (contrast(colour, reading.background) > contrast(reading.text, reading.background))
      reading.text = colour;
  }
  return reading;
}

// The pixels of `widget` as the screen shows them, and the part of them to
// read.
struct Sample {
  QImage image;
  QRect area;
};

// Inside a box's frame, whatever draws it (the style or the amber of a
// doubtful value).
Sample insideBox(QWidget *box) {
  const QImage image = box->grab().toImage();
  return {image,
          QRect(QPoint(0, 0), image.size() / image.devicePixelRatio()).adjusted(3, 3, -3, -3)};
}

enum class Palette { Light, Dark, DarkLater };

enum class Element {
  ValueBox,
  ChartedValueBox,
  StaleValueBox,
  DoubtfulValueBox,
  TypedText,
  KeptFrameTag,
  NotKeptFrameTag,
  WarningTag,
  StatusLine,
  FrameCounter,
  ListenStrip,
  UndecidedReading,
};

} // namespace

Q_DECLARE_METATYPE(Palette)
Q_DECLARE_METATYPE(Element)

class WindowPaletteTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { lightPalette_ = QApplication::palette(); }
  void cleanup() { QApplication::setPalette(lightPalette_); }

  // Where the window fixes a background it fixes the text colour too; where
  // it takes one from the palette it takes both.
  void textReadsOnItsBackground_data();
  void textReadsOnItsBackground();

private:
  // The palette the program starts with here: a light one.
  QPalette lightPalette_;
  // The pixels of the tag of input box line `line`, in the gutter.
  static Sample gutterLine(InputBox *input, int line);
};

Sample WindowPaletteTest::gutterLine(InputBox *input, int line) {
  QTextCursor cursor(input->document()->findBlockByNumber(line));
  input->setTextCursor(cursor);
  input->ensureCursorVisible();
  const QRect lineRect = input->cursorRect();
  auto *gutter = input->findChild<QWidget *>(QStringLiteral("Text8Gutter"));
  const QImage image = gutter->grab().toImage();
  // Left of the gutter's dividing line.
  return {image, QRect(0, lineRect.top(), gutter->width() - 3, lineRect.height())};
}

void WindowPaletteTest::textReadsOnItsBackground_data() {
  QTest::addColumn<Palette>("palette");
  QTest::addColumn<Element>("element");
  const std::pair<const char *, Element> elements[] = {
      {"value box", Element::ValueBox},
      {"charted value box", Element::ChartedValueBox},
      {"stale value box", Element::StaleValueBox},
      {"doubtful value box", Element::DoubtfulValueBox},
      {"typed text", Element::TypedText},
      {"gutter tag of a kept frame", Element::KeptFrameTag},
      {"gutter tag of a frame not kept", Element::NotKeptFrameTag},
      {"gutter tag of a doubtful frame", Element::WarningTag},
      {"status line", Element::StatusLine},
      {"frame counter", Element::FrameCounter},
      {"listening strip", Element::ListenStrip},
      {"reading not decided yet, in the strip", Element::UndecidedReading},
  };
  const std::pair<const char *, Palette> palettes[] = {
      {"light palette", Palette::Light},
      {"dark palette", Palette::Dark},
      {"dark palette chosen while open", Palette::DarkLater},
  };
  for (const auto &[paletteName, palette] : palettes) {
    for (const auto &[name, element] : elements)
      QTest::addRow("%s, %s", paletteName, name) << palette << element;
  }
}

void WindowPaletteTest::textReadsOnItsBackground() {
  QFETCH(Palette, palette);
  QFETCH(Element, element);
  QApplication::setPalette(palette == Palette::Dark ? darkPalette() : lightPalette_);
  MainWindow window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  if (palette == Palette::DarkLater)
    QApplication::setPalette(darkPalette());
  auto *input = child<InputBox>(window, "Text8");
  // Line 1 holds a doubtful field (O for 0), line 2 a frame that is kept;
  // 101 S1 lines make the last a frame that is counted but not kept.
  QStringList lines{QStringLiteral("S1 8O FE 01 7E"), s2Lines(1).first()};
  for (int i = 0; i < 100; ++i)
    lines << QStringLiteral("s1 80 ff 00 7f");
  input->setPlainText(lines.join(QLatin1Char('\n')));

  Sample sample;
  switch (element) {
  case Element::ValueBox: sample = insideBox(valueBox(window, 4)); break;
  case Element::ChartedValueBox: sample = insideBox(valueBox(window, 5)); break;
  case Element::StaleValueBox:
    // Frame 2 has no S2 frame.
    child<QScrollBar>(window, "HScroll1")->setValue(2);
    QVERIFY(valueBox(window, 4)->toolTip().contains(QStringLiteral("not in the current text")));
    sample = insideBox(valueBox(window, 4));
    break;
  case Element::DoubtfulValueBox: sample = insideBox(valueBox(window, 0)); break;
  case Element::TypedText: {
    QWidget *view = input->viewport();
    input->setTextCursor(QTextCursor(input->document()));
    // The text alone: the cursor has a colour of its own.
    input->setCursorWidth(0);
    const QRect line = input->cursorRect();
    sample = {view->grab().toImage(), QRect(0, line.top(), view->width(), line.height())};
    break;
  }
  case Element::KeptFrameTag:
    QCOMPARE(input->lineTagText(1), QStringLiteral("S2 1"));
    sample = gutterLine(input, 1);
    break;
  case Element::NotKeptFrameTag:
    QCOMPARE(input->lineTagText(101), QStringLiteral("\u25CB S1 101"));
    sample = gutterLine(input, 101);
    break;
  case Element::WarningTag:
    QCOMPARE(input->lineTagText(0), QStringLiteral("\u26A0 S1 1"));
    sample = gutterLine(input, 0);
    break;
  case Element::StatusLine:
    window.statusLine()->setText(QStringLiteral("Listened to pass.wav: 12 lines decoded"));
    sample = insideBox(window.statusLine());
    break;
  case Element::FrameCounter: sample = insideBox(child<QLineEdit>(window, "Text2")); break;
  case Element::ListenStrip:
  case Element::UndecidedReading: {
    ListenMenu &listen = window.listenMenu();
    listen.indicator()->startShowing(QStringLiteral("pass.wav"));
    listen.strip()->show();
    QLabel *label = element == Element::ListenStrip ? listen.indicator()->readout()
                                                    : listen.indicator()->lineInProgress();
    QTRY_VERIFY(label->isVisible() && label->width() > 0);
    QRect area(label->mapTo(&window, QPoint(0, 0)), label->size());
    if (element == Element::UndecidedReading) {
      // Nothing decided yet: the whole line is the fainter reading.
      listen.indicator()->showLineInProgress(QString(), QStringLiteral("S1 80 FF 00 7F"));
      area.setWidth(label->fontMetrics().horizontalAdvance(label->text()));
    }
    // The labels draw on the strip: the window's picture shows both.
    sample = {window.grab().toImage(), area};
    break;
  }
  }

  const Reading reading = readingOf(sample.image, sample.area);
  QVERIFY2(contrast(reading.text, reading.background) >= 4.5,
           qPrintable(QStringLiteral("%1 on %2: %3 : 1")
                          .arg(reading.text.name(), reading.background.name())
                          .arg(contrast(reading.text, reading.background), 0, 'f', 2)));
}

QTEST_MAIN(WindowPaletteTest)
#include "window_palette_test.moc"
