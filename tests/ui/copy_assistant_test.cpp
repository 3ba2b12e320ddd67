// The copy assistant in the window: the input box's gutter tags every line
// with what it became, hovering tells why, and a likely slip is mended from
// the context menu as one undoable edit.

#include "ui/input/input_box.h"
#include "ui/window/main_window.h"
#include "ui/window/window_look.h"

#include "tests/ui/widget_test_support.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>

#include <algorithm>
#include <memory>

using namespace quendal;
using namespace quendal::testing;

namespace {

const QStringList kCopiedPass = {
    "# pass of 5 March, copied by ear",                     // quiet
    "s1 80 ff 00 7f",                                       // S1 1
    "S1 8O FE 01 7E",                                       // S1 2, O for 0
    "S2 6A 5C 41 B2 7",                                     // near miss: 11 characters
    "8F3A:8E21:0312:0344:H:4N3:P:1002:T:215216217218219:0", // H 1, N for 9
    "8F3A:8E21:0312 0344:H:453:P:1002:T:215216217218219:0", // near miss: ":" missing
    "QRM",                                                  // quiet
    "S1 82 FD 02 7D",                                       // S1 3
};

} // namespace

class CopyAssistantTest : public QObject {
  Q_OBJECT

private slots:
  void init() {
    window_ = std::make_unique<MainWindow>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() { window_.reset(); }

  void gutterTagsEveryLine_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("tag");
    QTest::newRow("comment is quiet") << 0 << QString();
    QTest::newRow("first S1 frame") << 1 << QStringLiteral("S1 1");
    QTest::newRow("doubtful field warns") << 2 << QStringLiteral("\u26A0 S1 2");
    QTest::newRow("near miss warns with its kind") << 3 << QStringLiteral("\u26A0 S2?");
    QTest::newRow("doubtful H field") << 4 << QStringLiteral("\u26A0 H 1");
    QTest::newRow("H near miss") << 5 << QStringLiteral("\u26A0 H?");
    QTest::newRow("noise is quiet") << 6 << QString();
    QTest::newRow("third S1 frame") << 7 << QStringLiteral("S1 3");
  }
  void gutterTagsEveryLine() {
    QFETCH(int, line);
    QFETCH(QString, tag);
    input()->setPlainText(kCopiedPass.join('\n'));
    QCOMPARE(input()->lineTagText(line), tag);
  }

  void gutterMarksFramesThatAreNotKept() {
    input()->setPlainText(QStringList(101, QStringLiteral("S1 01 02 03 04")).join('\n'));
    QCOMPARE(input()->lineTagText(99), QStringLiteral("S1 100"));
    QCOMPARE(input()->lineTagText(100), QStringLiteral("\u25CB S1 101"));
    QVERIFY(input()->lineToolTip(100).contains(QStringLiteral("not kept")));
  }

  // The gutter lives inside Text8, which keeps its place and size: the text
  // area gives up the gutter's width.
  void gutterTakesItsWidthFromTheTextArea() {
    QWidget *gutter = child<QWidget>(*window_, "Text8Gutter");
    QVERIFY(gutter != nullptr);
    QVERIFY(gutter->isVisible());
    QCOMPARE(gutter->parentWidget(), input());
    QVERIFY(gutter->width() > 20);
    QVERIFY(input()->viewport()->geometry().left() >= gutter->geometry().right());
  }

  // A tag is drawn from x = 2 to 3 pixels before the gutter's right edge
  // (its border line and a gap); the gutter widens with the highest frame
  // number, so that a long paste's tags are whole, and narrows again.
  void gutterWidensWithTheFrameNumbers() {
    QWidget *gutter = child<QWidget>(*window_, "Text8Gutter");
    QFont tagFont = input()->font();
    tagFont.setPointSizeF(tagFont.pointSizeF() * 0.85);
    const QFontMetrics metrics(tagFont);
    const auto fits = [&](const QString &tag) {
      return metrics.horizontalAdvance(tag) <= gutter->width() - 5;
    };
    input()->setPlainText(kCopiedPass.join('\n'));
    const int usual = gutter->width();
    QVERIFY(fits(QStringLiteral("\u26A0 S1 100")));

    const int lines = 12345;
    input()->setPlainText(QStringList(lines, QStringLiteral("S1 01 02 03 04")).join('\n'));
    const QString last = input()->lineTagText(lines - 1);
    QCOMPARE(last, QStringLiteral("\u25CB S1 12345"));
    QVERIFY2(fits(last), qPrintable(QStringLiteral("%1 px for %2 px")
                                        .arg(gutter->width())
                                        .arg(metrics.horizontalAdvance(last))));
    QVERIFY(fits(QStringLiteral("\u26A0 S1 12345")));
    // The text area gives the room up; Text8 keeps its size.
    QVERIFY(input()->viewport()->geometry().left() >= gutter->geometry().right());
    QCOMPARE(input()->geometry(), twipsRect(120, 0, 9735, 1335));

    input()->setPlainText(kCopiedPass.join('\n'));
    QCOMPARE(gutter->width(), usual);
  }

  void hoveringALineTellsWhy() {
    input()->setPlainText(kCopiedPass.join('\n'));
    const QString expected[] = {
        QString(),
        QStringLiteral("S1 frame 1"),
        QStringLiteral("S1 frame 2\ncolumn 5: RSSI (channel 0): read as 8 from \"8O\"; perhaps "
                       "\"80\" (O for 0: typing slip)"),
        QStringLiteral("Ignored: column 16: S2 line with 11 characters; an S2 line has exactly 10"),
    };
    for (int line = 0; line < 4; ++line) {
      const QRect lineRect = input()->cursorRect(cursorAtLine(line));
      QHelpEvent hover(QEvent::ToolTip, lineRect.center(),
                       input()->viewport()->mapToGlobal(lineRect.center()));
      QApplication::sendEvent(input()->viewport(), &hover);
      QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), expected[line]);
      QToolTip::hideText();
      QTRY_VERIFY(!QToolTip::isVisible());
    }
  }

  void contextMenuMendsTheSlipInOneUndoableEdit() {
    input()->setPlainText(kCopiedPass.join('\n'));
    QCOMPARE(valueBox(*window_, 0)->text(), QStringLiteral("2.5"));
    // Frame 2 shows the slip's value: "8O" read as 8.
    child<QScrollBar>(*window_, "HScroll1")->setValue(2);
    QCOMPARE(valueBox(*window_, 0)->text(), QStringLiteral("0.2"));

    QAction *mend = contextMenuAction(2, QStringLiteral("ApplyHint"));
    QVERIFY(mend != nullptr);
    QCOMPARE(mend->text(), QStringLiteral("Rep&lace \"O\" at column 5 by \"0\""));
    mend->trigger();
    QCOMPARE(input()->document()->findBlockByNumber(2).text(), QStringLiteral("S1 80 FE 01 7E"));
    QCOMPARE(input()->lineTagText(2), QStringLiteral("S1 2"));
    child<QScrollBar>(*window_, "HScroll1")->setValue(2);
    QCOMPARE(valueBox(*window_, 0)->text(), QStringLiteral("2.5"));

    // One undo brings the copied slip back, with one decode.
    QTest::keyClick(input(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(input()->toPlainText(), kCopiedPass.join('\n'));
    QCOMPARE(input()->lineTagText(2), QStringLiteral("\u26A0 S1 2"));

    // A line without a likely slip offers no mend.
    QVERIFY(contextMenuAction(1, QStringLiteral("ApplyHint")) == nullptr);
  }

  // Every value box says where its value came from and how it was worked
  // out; a doubtful field also frames the box in amber.
  void valueBoxesTellTheirSourceAndFormula() {
    input()->setPlainText(kCopiedPass.join('\n'));
    child<QScrollBar>(*window_, "HScroll1")->setValue(2);
    QLineEdit *rssi = valueBox(*window_, 0);
    QCOMPARE(rssi->toolTip(),
             QStringLiteral("RSSI (channel 0): S1 frame from line 3\n"
                            "column 5: RSSI (channel 0): read as 8 from \"8O\"; perhaps \"80\" "
                            "(O for 0: typing slip)\n"
                            "r = 8; (r × 5) / 255 = 0.1568627451"));
    QVERIFY(rssi->styleSheet().contains(kDoubtfulFrame.name()));

    QLineEdit *minusY = valueBox(*window_, 1);
    QCOMPARE(minusY->toolTip(),
             QStringLiteral("Panel -Y Temp (channel 1): S1 frame from line 3\n"
                            "field \"FE\" at column 7\n"
                            "r = 254; x = (r / 255) × 5000 = 4980.392157; ((0.000004 × x²) − "
                            "(0.0447 × x)) + 111.82 = −11.58630527"));
    QVERIFY(!minusY->styleSheet().contains(kDoubtfulFrame.name()));

    // The amber frame is drawn, and the box keeps its background.
    const QImage picture = rssi->grab().toImage();
    QCOMPARE(QColor(picture.pixel(0, picture.height() / 2)), kDoubtfulFrame);
    QCOMPARE(QColor(picture.pixel(picture.width() / 2, picture.height() / 2)).lightness(),
             kValueBoxWhite.lightness());

    // Mending the slip takes the frame away.
    QVERIFY(input()->applyHint(doubtAt(2, 0)));
    child<QScrollBar>(*window_, "HScroll1")->setValue(2);
    QVERIFY(!valueBox(*window_, 0)->styleSheet().contains(kDoubtfulFrame.name()));
  }

  // MM Hudimity's only H frame has a slipped field: at frame 2 the box keeps
  // that value, stale, and its text is drawn muted, not black like a live one.
  void staleValueAfterADoubtfulFrameStaysMuted() {
    input()->setPlainText(kCopiedPass.join('\n'));
    QScrollBar *scroll = child<QScrollBar>(*window_, "HScroll1");
    scroll->setValue(1);
    QVERIFY(valueBox(*window_, 12)->styleSheet().contains(kDoubtfulFrame.name()));
    scroll->setValue(2);
    QLineEdit *humidity = valueBox(*window_, 12);
    const QImage picture = humidity->grab().toImage();
    int darkest = 255;
    for (int y = 4; y < picture.height() - 4; ++y)
      for (int x = 4; x < picture.width() - 4; ++x)
        darkest = std::min(darkest, QColor(picture.pixel(x, y)).lightness());
    // Some text is drawn, and none of it darker than the muted colour.
    QVERIFY2(darkest < kValueBoxWhite.lightness() - 60, qPrintable(QString::number(darkest)));
    QVERIFY2(darkest >= kStaleValueText.lightness() - 2, qPrintable(QString::number(darkest)));
  }

  void doubleClickOnAValueShowsItsLine() {
    input()->setPlainText(kCopiedPass.join('\n'));
    child<QScrollBar>(*window_, "HScroll1")->setValue(3);
    // Frame 3: S1 frame 3 is line 8, there is no S2 frame 3 in the text.
    QTest::mouseDClick(valueBox(*window_, 2), Qt::LeftButton);
    QCOMPARE(input()->textCursor().blockNumber(), 7);
    QVERIFY(input()->hasFocus());
    input()->moveCursor(QTextCursor::Start);
    QTest::mouseDClick(valueBox(*window_, 5), Qt::LeftButton);
    QCOMPARE(input()->textCursor().blockNumber(), 0); // a stale value has no line
  }

private:
  // The first doubt of line `line`, for the hint's edit.
  FieldDoubt doubtAt(int line, int index) const {
    std::vector<FieldDoubt> doubts;
    input()->verdictOf(line, doubts);
    return doubts.at(static_cast<std::size_t>(index));
  }

  InputBox *input() const { return child<InputBox>(*window_, "Text8"); }

  QTextCursor cursorAtLine(int line) const {
    QTextCursor cursor(input()->document()->findBlockByNumber(line));
    cursor.movePosition(QTextCursor::EndOfBlock);
    return cursor;
  }

  // Opens the context menu on line `line` and returns its action named
  // `name` (the menu stays open until the test ends it).
  QAction *contextMenuAction(int line, const QString &name) {
    const QPoint at = input()->cursorRect(cursorAtLine(line)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, input()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(input()->viewport(), &event);
    QMenu *menu = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
      if (auto *candidate = qobject_cast<QMenu *>(top); candidate && candidate->isVisible())
        menu = candidate;
    }
    if (menu == nullptr)
      return nullptr;
    QAction *found = menu->findChild<QAction *>(name);
    if (found == nullptr)
      menu->close();
    else
      connect(found, &QAction::triggered, menu, &QMenu::close);
    return found;
  }

  std::unique_ptr<MainWindow> window_;
};

QTEST_MAIN(CopyAssistantTest)
#include "copy_assistant_test.moc"
