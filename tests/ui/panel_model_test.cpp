// The channel panel's decisions without a window: what the counter says and
// where the scroll bar stands after a decode, which kind a scroll counts,
// which box is highlighted and which channel charted, and what each value box
// holds (text, stale, doubtful, source line, tooltip). The window tests check
// that the widgets show it.

#include "ui/core/panel_model.h"

#include "decoder/frame_decoder.h"

#include <QTest>

#include <memory>

namespace quendal {

// Both sides of a failed comparison of two boxes.
char *toString(const ValueBoxState &box) {
  const QString text = QStringLiteral("{\"%1\" stale=%2 doubtful=%3 highlighted=%4 frame=%5 "
                                      "line=%6 tip=[%7]}")
                           .arg(box.text)
                           .arg(box.stale)
                           .arg(box.doubtful)
                           .arg(box.highlighted)
                           .arg(box.frame)
                           .arg(box.sourceLine)
                           .arg(box.toolTip.join(QStringLiteral(" | ")));
  return qstrdup(text.toUtf8().constData());
}

} // namespace quendal

Q_DECLARE_METATYPE(quendal::ValueBoxState)

using namespace quendal;

namespace {

const QString kH = QStringLiteral("8F3A:8E21:0312:0344:H:453:P:1002:T:215216217218219:0");
const QString kHeaterOn = QStringLiteral("8F3A:8E21:0312:0344:H:453:P:1002:T:215216217218219:1");

QStringList repeated(const QString &line, int count) {
  QStringList lines;
  for (int i = 0; i < count; ++i)
    lines << line;
  return lines;
}

QLocale plainLocale(QLocale::Language language) {
  QLocale locale(language);
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

// The window's part: the state, the decoder's outcomes and the input box's
// lines, decoded as the window decodes on every change of the text.
struct Panel {
  TelemetryState state;
  TextOutcomes outcomes;
  QStringList lines;
  PanelModel model;

  explicit Panel(QLocale locale = plainLocale(QLocale::English))
      : model(
            state, outcomes, [this](int line) { return lines.value(line).toUtf8(); },
            std::move(locale)) {}

  void decode(const QStringList &text, int scrolledFrame) {
    lines = text;
    decodeTelemetryText(state, lines.join(QLatin1Char('\n')).toStdString(), outcomes);
    model.afterDecode(scrolledFrame);
  }

  QList<int> highlighted() const {
    QList<int> channels;
    for (int i = 0; i < kChannelCount; ++i) {
      if (model.box(i).highlighted)
        channels << i;
    }
    return channels;
  }
};

} // namespace

class PanelModelTest : public QObject {
  Q_OBJECT

private slots:
  void startsAsTheWindowDoes() {
    const Panel panel;
    QVERIFY(!panel.model.showsAFrame());
    QVERIFY(panel.model.counterText().isEmpty());
    QCOMPARE(panel.model.box(0), ValueBoxState{});
    QVERIFY(!panel.model.chartedChannel().has_value());
  }

  void refreshesAfterADecode_data() {
    QTest::addColumn<QStringList>("before"); // decoded first, at frame 1
    QTest::addColumn<int>("selectedBefore"); // chosen after that
    QTest::addColumn<QStringList>("text");   // then decoded
    QTest::addColumn<int>("scrolledFrame");  // with the scroll bar here
    QTest::addColumn<QString>("counter");
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("maximum");
    const QStringList none;
    QTest::newRow("a frame within the bound stays")
        << none << 0 << repeated("s2 6a 5c 41 b2", 5) << 3 << "#3 / 5" << 3 << 5;
    // The move down is a scroll: it counts the kind of the channel selected
    // until then (8, an H channel), not the bound.
    QTest::newRow("a frame above the bound moves down to it")
        << repeated("s2 6a 5c 41 b2", 5) << 8 << QStringList{"s1 10 00 00 00", "s1 20 00 00 00", kH}
        << 5 << "#2 / 1" << 2 << 2;
    QTest::newRow("no frames: frame 1 of at least 1")
        << none << 0 << none << 1 << "#1 / 0" << 1 << 1;
    QTest::newRow("the bound stops at the 100 kept frames")
        << none << 0 << repeated("s1 10 00 00 00", 150) << 1 << "#1 / 100" << 1 << 100;
  }

  void refreshesAfterADecode() {
    QFETCH(QStringList, before);
    QFETCH(int, selectedBefore);
    QFETCH(QStringList, text);
    QFETCH(int, scrolledFrame);
    QFETCH(QString, counter);
    QFETCH(int, frame);
    QFETCH(int, maximum);
    Panel panel;
    panel.decode(before, 1);
    panel.model.select(selectedBefore);

    panel.decode(text, scrolledFrame);
    QVERIFY(panel.model.showsAFrame());
    QCOMPARE(panel.model.counterText(), counter);
    QCOMPARE(panel.model.frame(), frame);
    QCOMPARE(panel.model.scrollMaximum(), maximum);
    // Every decode ends with channel 5 chosen, highlighted alone and charted.
    QCOMPARE(panel.model.selectedChannel(), 5);
    QCOMPARE(panel.highlighted(), QList<int>{5});
    QCOMPARE(panel.model.chartedChannel(), std::optional<int>(5));
    QCOMPARE(panel.model.box(5).frame, frame);
  }

  // Three S1, two S2 and five H frames: a scroll counts the frames of the
  // selected channel's kind, and a box whose frame its kind does not have is
  // stale.
  void scrollingCountsTheSelectedKind() {
    Panel panel;
    QStringList text{"s1 10 00 00 00", "s1 20 00 00 00", "s1 30 00 00 00", "s2 6a 5c 41 b2",
                     "s2 6a 5c 41 b2"};
    text << repeated(kH, 5);
    panel.decode(text, 1);
    panel.model.select(8);
    QCOMPARE(panel.highlighted(), QList<int>{8});

    panel.model.scrollTo(4);
    QCOMPARE(panel.model.counterText(), QStringLiteral("#4 / 5"));
    const QString noFourthS1 =
        QStringLiteral("Frame 4 is not in the current text (it has 3 S1 frames).\n"
                       "The value is kept from an earlier text, or was never written.");
    QCOMPARE(panel.model.box(0), (ValueBoxState{"0.0", true, false, false, 4, -1, {noFourthS1}}));
    // H frame 4 is line 9 (0-based 8) of the text.
    QCOMPARE(panel.model.box(12).text, QStringLiteral("45.3"));
    QVERIFY(!panel.model.box(12).stale);
    QCOMPARE(panel.model.box(12).sourceLine, 8);

    // A channel outside the table is selected, highlights nothing and
    // charts nothing; scrolling then changes neither counter nor boxes.
    const ValueBoxState h = panel.model.box(12);
    panel.model.select(65541);
    QCOMPARE(panel.model.selectedChannel(), 65541);
    QVERIFY(panel.highlighted().isEmpty());
    QCOMPARE(panel.model.chartedChannel(), std::optional<int>(8));
    panel.model.scrollTo(2);
    QCOMPARE(panel.model.counterText(), QStringLiteral("#4 / 5"));
    QCOMPARE(panel.model.box(12), h);

    panel.model.select(5);
    panel.model.scrollTo(2);
    QCOMPARE(panel.model.counterText(), QStringLiteral("#2 / 2"));
  }

  // Frame numbers without a record (0, or past the 100 kept): boxes 0..18
  // keep their text and the frame it came from; the heater reads "OFF".
  void aFrameWithoutARecordKeepsTheBoxes() {
    Panel panel;
    panel.decode({"s1 80 ff 00 7f", kHeaterOn}, 1);
    const ValueBoxState rssi = panel.model.box(0);
    QCOMPARE(rssi.text, QStringLiteral("2.5"));
    QCOMPARE(panel.model.box(19).text, QStringLiteral("ON"));

    panel.model.showFrame(101);
    QCOMPARE(panel.model.box(0).text, rssi.text);
    QCOMPARE(panel.model.box(0).frame, 1);
    QVERIFY(!panel.model.box(0).stale);
    QCOMPARE(panel.model.box(19).text, QStringLiteral("OFF"));
    QCOMPARE(panel.model.box(19).frame, 101);
    QVERIFY(panel.model.box(19).stale);
  }

  // A value from the text names its line, how its field was read and the
  // formula with the numbers put in, in the user's decimal separator.
  void valueBoxesNameTheirSource_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("line");
    QTest::addColumn<ValueBoxState>("rssi");
    QTest::newRow("a field of digits")
        << plainLocale(QLocale::English) << "S1 80 FF 00 7F"
        << ValueBoxState{"2.5",
                         false,
                         false,
                         true,
                         1,
                         1,
                         {"RSSI (channel 0): S1 frame from line 2", "field \"80\" at column 4",
                          "r = 128; (r × 5) / 255 = 2.509803922"}};
    QTest::newRow("a decimal comma")
        << plainLocale(QLocale::German) << "S1 80 FF 00 7F"
        << ValueBoxState{"2,5",
                         false,
                         false,
                         true,
                         1,
                         1,
                         {"RSSI (channel 0): S1 frame from line 2", "field \"80\" at column 4",
                          "r = 128; (r × 5) / 255 = 2,509803922"}};
    // Read as 8 (the O is no digit): (8 × 5) / 255 = 0.157.
    QTest::newRow("a doubtful field")
        << plainLocale(QLocale::English) << "S1 8O FF 00 7F"
        << ValueBoxState{"0.2",
                         false,
                         true,
                         true,
                         1,
                         1,
                         {"RSSI (channel 0): S1 frame from line 2",
                          "column 5: RSSI (channel 0): read as 8 from \"8O\"; perhaps \"80\" (O "
                          "for 0: typing slip)",
                          "r = 8; (r × 5) / 255 = 0.1568627451"}};
  }

  void valueBoxesNameTheirSource() {
    QFETCH(QLocale, locale);
    QFETCH(QString, line);
    QFETCH(ValueBoxState, rssi);
    Panel panel(locale);
    panel.decode({QStringLiteral("pass of 5 March"), line}, 1);
    panel.model.select(0);
    QCOMPARE(panel.model.box(0), rssi);
  }
};

QTEST_GUILESS_MAIN(PanelModelTest)
#include "panel_model_test.moc"
