// A value box drawn from what the panel decided for it: the grabbed pixels of
// the frame, the background and the text follow the box's state alone, not
// the states it went through before.

#include "ui/panel/value_box.h"
#include "ui/window/window_look.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <vector>

using namespace quendal;

Q_DECLARE_METATYPE(std::vector<quendal::ValueBoxState>)

namespace {

ValueBoxState boxState(bool stale, bool doubtful, bool highlighted) {
  ValueBoxState state;
  state.text = QStringLiteral("88");
  state.stale = stale;
  state.doubtful = doubtful;
  state.highlighted = highlighted;
  state.frame = 2;
  return state;
}

// A box as the panel has one: read-only, in the panel's font and size, and
// on the screen (a shown box is styled as each state arrives).
std::unique_ptr<QLineEdit> panelBox() {
  auto box = std::make_unique<QLineEdit>();
  box->setReadOnly(true);
  box->setFont(sansSerifFont(kPanelPoints));
  box->resize(41, 19);
  box->show();
  return box;
}

// The darkest pixel inside the box's frame and margins: the text's colour
// where a glyph covers the pixel wholly.
QColor darkestInside(const QImage &picture) {
  QColor darkest = Qt::white;
  for (int y = 4; y < picture.height() - 4; ++y)
    for (int x = 4; x < picture.width() - 4; ++x) {
      const QColor colour(picture.pixel(x, y));
      if (colour.lightness() < darkest.lightness())
        darkest = colour;
    }
  return darkest;
}

// The box looks as `state` says: the amber frame when doubtful (and not
// otherwise), the yellow or white background and, inside, the text in the
// muted colour when stale and in the live text's colour when not.
void checkLook(QLineEdit &box, const ValueBoxState &state) {
  const QImage picture = box.grab().toImage();
  const int middle = picture.height() / 2;
  const QColor frame(picture.pixel(0, middle));
  if (state.doubtful)
    QCOMPARE(frame, kDoubtfulFrame);
  else
    QVERIFY2(frame != kDoubtfulFrame, qPrintable(frame.name()));

  // The right end of the box holds no text.
  QCOMPARE(QColor(picture.pixel(picture.width() - 6, middle)),
           state.highlighted ? kValueBoxHighlight : kValueBoxWhite);

  const QColor text = darkestInside(picture);
  const QColor live = kValueBoxText;
  if (state.stale) {
    // Anti-aliasing only blends the text with the lighter background.
    QVERIFY2(text.lightness() >= kStaleValueText.lightness() - 2, qPrintable(text.name()));
    QVERIFY2(text.lightness() <= kStaleValueText.lightness() + 30, qPrintable(text.name()));
  } else {
    QVERIFY2(text.lightness() <= live.lightness() + 30, qPrintable(text.name()));
  }
}

} // namespace

class ValueBoxTest : public QObject {
  Q_OBJECT

private slots:
  // The channel being charted keeps its yellow when its field is doubtful,
  // and the amber frame is drawn around it.
  void doubtfulChartedBoxShowsFrameAndHighlight() {
    auto box = panelBox();
    const ValueBoxState state = boxState(false, true, true);
    presentValueBox(*box, state);
    checkLook(*box, state);
  }

  // Each row is the states a box was brought to in turn; the last decides how
  // it looks.
  void lookFollowsTheLastStateOnly_data() {
    QTest::addColumn<std::vector<ValueBoxState>>("states");
    const auto s = boxState;
    QTest::newRow("doubtful, then stale")
        << std::vector{s(false, true, false), s(true, false, false)};
    QTest::newRow("stale and doubtful, then stale")
        << std::vector{s(true, true, false), s(true, false, false)};
    QTest::newRow("stale, then stale and doubtful")
        << std::vector{s(true, false, false), s(true, true, false)};
    QTest::newRow("charted, then stale, doubtful and charted")
        << std::vector{s(false, false, true), s(true, true, true)};
    QTest::newRow("stale, doubtful, then stale and charted")
        << std::vector{s(true, false, false), s(false, true, false), s(true, false, true)};
    QTest::newRow("doubtful, then stale and doubtful, then stale")
        << std::vector{s(false, true, false), s(true, true, false), s(true, false, false)};
    QTest::newRow("charted doubtful, then stale doubtful, then stale")
        << std::vector{s(false, true, true), s(true, true, false), s(true, false, false)};
    QTest::newRow("stale and doubtful, then live")
        << std::vector{s(true, true, false), s(false, false, false)};
    QTest::newRow("stale charted, then doubtful, then doubtful charted")
        << std::vector{s(true, false, true), s(false, true, false), s(false, true, true)};
  }
  void lookFollowsTheLastStateOnly() {
    QFETCH(std::vector<ValueBoxState>, states);
    auto box = panelBox();
    for (const ValueBoxState &state : states)
      presentValueBox(*box, state);
    checkLook(*box, states.back());
  }
};

QTEST_MAIN(ValueBoxTest)
#include "value_box_test.moc"
