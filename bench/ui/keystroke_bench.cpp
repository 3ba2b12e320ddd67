// One keystroke at the end of the input box, from the key event to the end of
// the refresh (decode, value boxes, counter, chart data), for beacon texts of
// 50, 10,000 and 100,000 lines; next to toPlainText() of the same document,
// the least any whole-text decode has to pay. Runs offscreen by default.
//
//   keystroke_bench                        the keystroke and toPlainText()
//   keystroke_bench --benchmark_filter=Repaint   also with the repaint after it
//
// BM_KeystrokeWhileListening is the keystroke while a thread decodes Morse
// audio without pause (the sample recording, over and over), as the Listen
// menu's thread does with a long recording: the two threads share the CPU.

#include "cw/audio_reader.h"
#include "cw/cw_decoder.h"
#include "ui/listening/listening.h"
#include "ui/window/main_window.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTest>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The sample log's lines over and over, cut to `lines` lines, with a last
// empty line for the keystrokes to go to.
QString beaconText(int lines) {
  QFile file(QStringLiteral(QUENDAL_SAMPLE_LOG));
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QStringList sample = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  QStringList text;
  text.reserve(lines + 1);
  for (int i = 0; i < lines; ++i)
    text << sample.at(i % sample.size());
  text << QString();
  return text.join('\n');
}

// One window per text size, kept over the repeated runs of a benchmark. They
// belong to main(), which closes them before the QApplication goes.
std::map<int, std::unique_ptr<quendal::MainWindow>> *windows = nullptr;

QPlainTextEdit *inputBoxWith(int lines) {
  std::unique_ptr<quendal::MainWindow> &window = (*windows)[lines];
  if (!window) {
    window = std::make_unique<quendal::MainWindow>();
    window->show();
    auto *input = window->findChild<QPlainTextEdit *>(QStringLiteral("Text8"));
    input->setPlainText(beaconText(lines));
    QCoreApplication::processEvents();
  }
  auto *input = window->findChild<QPlainTextEdit *>(QStringLiteral("Text8"));
  input->moveCursor(QTextCursor::End);
  return input;
}

// Types "x" and deletes it again, in turn: the text stays the same size.
void typeOneKey(QPlainTextEdit *input, bool &typed) {
  QTest::keyClick(input, typed ? Qt::Key_Backspace : Qt::Key_X);
  typed = !typed;
}

void BM_Keystroke(benchmark::State &state) {
  QPlainTextEdit *input = inputBoxWith(static_cast<int>(state.range(0)));
  bool typed = false;
  for (auto _ : state)
    typeOneKey(input, typed);
  if (typed)
    typeOneKey(input, typed);
}

void BM_KeystrokeAndRepaint(benchmark::State &state) {
  QPlainTextEdit *input = inputBoxWith(static_cast<int>(state.range(0)));
  bool typed = false;
  for (auto _ : state) {
    typeOneKey(input, typed);
    QCoreApplication::processEvents();
  }
  if (typed)
    typeOneKey(input, typed);
}

// Decodes the sample recording over and over on a thread of its own until it
// is destroyed.
class BackgroundDecoding {
public:
  BackgroundDecoding() {
    quendal::cw::AudioReader reader;
    if (!reader.openFile(QUENDAL_CW_SAMPLE))
      return;
    sampleRate_ = reader.sampleRate();
    std::vector<float> block(4096);
    while (const std::size_t got = reader.read(block, 0))
      samples_.insert(samples_.end(), block.begin(), block.begin() + static_cast<long>(got));
    thread_ = std::thread([this] {
      // As the window's listening thread does.
      quendal::yieldToTheWindow();
      while (!stop_) {
        quendal::cw::CwDecoder decoder(sampleRate_);
        for (std::size_t at = 0; at < samples_.size() && !stop_; at += 4096) {
          decoder.feed(std::span<const float>(samples_).subspan(
              at, std::min<std::size_t>(4096, samples_.size() - at)));
          lines_ += static_cast<long>(decoder.take().lineEnds.size());
        }
      }
    });
  }
  ~BackgroundDecoding() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
  }
  bool running() const { return thread_.joinable(); }
  long lines() const { return lines_; }

private:
  int sampleRate_ = 0;
  std::vector<float> samples_;
  std::atomic<bool> stop_{false};
  std::atomic<long> lines_{0};
  std::thread thread_;
};

void BM_KeystrokeWhileListening(benchmark::State &state) {
  QPlainTextEdit *input = inputBoxWith(static_cast<int>(state.range(0)));
  const BackgroundDecoding decoding;
  if (!decoding.running()) {
    state.SkipWithError("cannot read the sample recording");
    return;
  }
  bool typed = false;
  for (auto _ : state)
    typeOneKey(input, typed);
  if (typed)
    typeOneKey(input, typed);
  state.counters["decoded_lines"] = static_cast<double>(decoding.lines());
}

void BM_ToPlainText(benchmark::State &state) {
  QPlainTextEdit *input = inputBoxWith(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    QString text = input->toPlainText();
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_Keystroke)->Arg(50)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeWhileListening)
    ->Arg(50)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToPlainText)->Arg(50)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeAndRepaint)
    ->Arg(50)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::map<int, std::unique_ptr<quendal::MainWindow>> openWindows;
  windows = &openWindows;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  openWindows.clear();
  return 0;
}
