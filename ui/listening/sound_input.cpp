/*
 * Gives the Listen menu its LiveInputs. Listing asks the shared PulseServer first and falls back
 * to Qt Multimedia only when no sound server answers. Opening sends ids with the pulse prefix to
 * the server and all others to a SoundCardSource over QAudioSource. A SoundCardSource picks a
 * format the decoder takes, starts capture, and turns two events into failed: its device leaving
 * Qt's input list, and the audio source stopping with an error.
 */
#include "ui/listening/sound_input.h"

#include "cw/cw_decoder.h"
#include "ui/listening/pulse_sources.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>

namespace quendal {
namespace {

QAudioDevice findAudioInput(const QByteArray &id) {
  for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
    if (device.id() == id)
      return device;
  }
  return {};
}

// A format of `device` that the decoder takes; invalid when there is none.
QAudioFormat decodableFormat(const QAudioDevice &device) {
  // The preferred format is kept only when the decoder takes its rate and the device accepts it;
  // otherwise the same format is retried at fixed rates in order, so a device that fails on its
  // preferred rate but accepts 48000 Hz opens at 48000.
  QAudioFormat format = device.preferredFormat();
  if (cw::isSupportedSampleRate(format.sampleRate()) && device.isFormatSupported(format))
    return format;
  for (const int rate : {48000, 44100, 8000}) {
    format.setSampleRate(rate);
    if (device.isFormatSupported(format))
      return format;
  }
  return {};
}

// NoError gives an empty string, which start() replaces and which the stateChanged handler never
// reaches because it checks for an error first.
QString describe(QAudio::Error error) {
  switch (error) {
  case QAudio::OpenError: return QStringLiteral("the sound input could not be opened");
  case QAudio::IOError: return QStringLiteral("the sound input could not be read");
  case QAudio::UnderrunError: return QStringLiteral("the sound input delivered no samples");
  case QAudio::FatalError: return QStringLiteral("the sound input failed");
  case QAudio::NoError: break;
  }
  return {};
}

class SoundCardSource : public LiveSource {
public:
  SoundCardSource(const QAudioDevice &device, const QAudioFormat &format)
      : device_(device), source_(device, format) {
    source_.setObjectName(QStringLiteral("ListenAudioSource"));
    // The source's own QMediaDevices reports every change of the list; it counts as gone only when
    // its id is missing from the new list.
    connect(&devices_, &QMediaDevices::audioInputsChanged, this, [this] {
      if (findAudioInput(device_.id()).isNull())
        emit failed(inputGoneReason(device_.description()));
    });
    // A stop without an error emits nothing; only an error-carrying stop becomes failed.
    connect(&source_, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
      if (state == QAudio::StoppedState && source_.error() != QAudio::NoError)
        emit failed(describe(source_.error()));
    });
  }
  ~SoundCardSource() override { source_.stop(); }

  bool start(QString &error) {
    io_ = source_.start();
    // A null device and an error set by start() both count as failure, and the caller never gets
    // an empty error text.
    if (io_ == nullptr || source_.error() != QAudio::NoError) {
      error = describe(source_.error());
      if (error.isEmpty())
        error = QStringLiteral("the sound input could not be opened");
      return false;
    }
    return true;
  }
  QIODevice *device() const override { return io_; }
  QAudioFormat format() const override { return source_.format(); }

private:
  QAudioDevice device_;
  QMediaDevices devices_;
  QAudioSource source_;
  QIODevice *io_ = nullptr;
};

} // namespace

QString inputGoneReason(const QString &input) {
  return QStringLiteral("the sound input \"%1\" is gone").arg(input);
}

LiveInputs soundCardInputs() {
  LiveInputs inputs;
  auto server = std::make_shared<PulseServer>();
  inputs.watch = std::make_shared<InputWatch>();
  QObject::connect(server.get(), &PulseServer::sourcesChanged, inputs.watch.get(),
                   &InputWatch::changed);
  // Qt Multimedia is asked only where no server answers.
  auto qtDevices = std::make_shared<std::unique_ptr<QMediaDevices>>();
  // The watch is held weakly, so this function does not keep it alive; the Qt watcher is made
  // once, on the first look that finds no server, and is forwarded only if the watch still exists.
  inputs.devices = [server, qtDevices, watch = std::weak_ptr<InputWatch>(inputs.watch)] {
    if (std::optional<std::vector<InputDevice>> sources = server->sources())
      return InputList(std::move(*sources), SoundServer::Running);
    if (*qtDevices == nullptr) {
      *qtDevices = std::make_unique<QMediaDevices>();
      if (const std::shared_ptr<InputWatch> told = watch.lock())
        QObject::connect(qtDevices->get(), &QMediaDevices::audioInputsChanged, told.get(),
                         &InputWatch::changed);
    }
    std::vector<InputDevice> devices;
    const QAudioDevice standard = QMediaDevices::defaultAudioInput();
    for (const QAudioDevice &device : QMediaDevices::audioInputs())
      devices.push_back({device.id(), device.description(), device.id() == standard.id()});
    return InputList(std::move(devices), SoundServer::NotRunning);
  };
  inputs.open = [server](const InputDevice &input, QString &error) -> std::unique_ptr<LiveSource> {
    // Pulse ids never reach Qt Multimedia, even when a Qt device has the same name.
    if (input.id.startsWith(kPulseIdPrefix))
      return server->open(input, error);
    const QAudioDevice device = findAudioInput(input.id);
    if (device.isNull()) {
      error = inputGoneReason(input.description);
      return nullptr;
    }
    const QAudioFormat format = decodableFormat(device);
    if (!format.isValid()) {
      error = QStringLiteral("the sound input \"%1\" offers no sample rate from 8000 to 192000 Hz")
                  .arg(input.description);
      return nullptr;
    }
    auto source = std::make_unique<SoundCardSource>(device, format);
    if (!source->start(error))
      return nullptr;
    return source;
  };
  return inputs;
}

} // namespace quendal
