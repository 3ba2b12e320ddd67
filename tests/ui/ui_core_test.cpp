// What the windows decide without a widget: the chart's value axis and the
// sound input that listening takes. No window is made.

#include "ui/core/chart_scale.h"
#include "ui/core/input_choice.h"

#include <QTest>

#include <limits>

using namespace quendal;

// Declared as a metatype so that ValueScale can be a QTest data column.
Q_DECLARE_METATYPE(ValueScale)

class UiCoreTest : public QObject {
  Q_OBJECT

private slots:
  void valueAxisHasRoundTicks_data();
  void valueAxisHasRoundTicks();
  void inputIsTheChosenOneWhileItIsThere_data();
  void inputIsTheChosenOneWhileItIsThere();
};

// Each row gives a value range and the scale that valueScale must return for it.
void UiCoreTest::valueAxisHasRoundTicks_data() {
  QTest::addColumn<double>("low");
  QTest::addColumn<double>("high");
  QTest::addColumn<ValueScale>("scale");
  // 3.2 .. 4.8 with room: 3.04 .. 4.96, a quarter is 0.48: steps of 0.5.
  QTest::newRow("battery volts") << 3.2 << 4.8 << ValueScale{0.5, 6, 10, 'f', 1};
  // A range that crosses zero still gives whole steps of 20.
  QTest::newRow("temperatures across zero") << -11.6 << 26.5 << ValueScale{20, -1, 2, 'f', 1};
  // A single value gets a tenth of its size as room.
  QTest::newRow("one value") << 112.4 << 112.4 << ValueScale{10, 10, 13, 'f', 1};
  // Zero alone has no size to take a tenth of, yet it still gets a range with steps of 0.5.
  QTest::newRow("zero alone") << 0.0 << 0.0 << ValueScale{0.5, -2, 2, 'f', 1};
  // A step of 0.005 needs three decimals, so precision rises to 3.
  QTest::newRow("small steps keep their decimals")
      << 0.01 << 0.02 << ValueScale{0.005, 1, 5, 'f', 3};
  // Steps of a million and more are written with an exponent.
  QTest::newRow("huge values") << 0.0 << 9e9 << ValueScale{5e9, -1, 2, 'e', 0};
  // A non-finite high value gives a fixed scale with step 1.
  QTest::newRow("not finite") << 0.0 << std::numeric_limits<double>::infinity()
                              << ValueScale{1, -1, 1, 'f', 1};
}

// The fields are compared one by one, so a failure names the field that differs.
void UiCoreTest::valueAxisHasRoundTicks() {
  QFETCH(double, low);
  QFETCH(double, high);
  QFETCH(ValueScale, scale);
  const ValueScale found = valueScale(low, high);
  QCOMPARE(found.step, scale.step);
  QCOMPARE(found.first, scale.first);
  QCOMPARE(found.last, scale.last);
  QCOMPARE(found.format, scale.format);
  QCOMPARE(found.precision, scale.precision);
}

// chooseInput returns a pointer into devices, or null. The rows show that the third InputDevice
// field marks the server's default, which is mic here.
void UiCoreTest::inputIsTheChosenOneWhileItIsThere_data() {
  QTest::addColumn<std::vector<InputDevice>>("devices");
  QTest::addColumn<QByteArray>("chosen");
  QTest::addColumn<QByteArray>("taken");
  const InputDevice mic{"mic", QStringLiteral("Microphone"), true};
  const InputDevice rig{"rig", QStringLiteral("Receiver"), false};
  const InputDevice line{"line", QStringLiteral("Line in"), false};
  // A chosen device that is present wins over the default.
  QTest::newRow("chosen") << std::vector{mic, rig} << QByteArray("rig") << QByteArray("rig");
  QTest::newRow("none chosen: the default")
      << std::vector{rig, mic} << QByteArray() << QByteArray("mic");
  QTest::newRow("the chosen one is gone: the default")
      << std::vector{mic, line} << QByteArray("rig") << QByteArray("mic");
  // With no default and no choice, the first device in the list is taken.
  QTest::newRow("no default: the first")
      << std::vector{line, rig} << QByteArray() << QByteArray("line");
  // An empty list gives null even when a device was chosen.
  QTest::newRow("no input") << std::vector<InputDevice>{} << QByteArray("rig") << QByteArray();
}

void UiCoreTest::inputIsTheChosenOneWhileItIsThere() {
  QFETCH(std::vector<InputDevice>, devices);
  QFETCH(QByteArray, chosen);
  QFETCH(QByteArray, taken);
  // input points into devices, which lives until the end of this function.
  const InputDevice *input = chooseInput(devices, chosen);
  QCOMPARE(input == nullptr ? QByteArray() : input->id, taken);
}

QTEST_GUILESS_MAIN(UiCoreTest)
#include "ui_core_test.moc"
