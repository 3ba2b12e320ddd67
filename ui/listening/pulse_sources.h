#pragma once

// The sound server's capture sources through its own client library, libpulse
// (PipeWire answers it too, through pipewire-pulse). Qt Multimedia's
// PulseAudio backend leaves the monitor sources out, and an operator who
// listens to a satellite through an SDR program hears it on one: the monitor
// of the program's output, or of a null sink the program plays into.
//
// PulseServer connects when asked for the sources, so that a server started
// after the program is found the next time; it follows the server's source
// events and tells them (sourcesChanged, on the thread it lives in). Capture
// runs on libpulse's own thread, which hands the samples over through a
// buffer that says readyRead, as a QAudioSource's device does.

#include "ui/core/input_choice.h"
#include "ui/listening/sound_input.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct pa_context;
struct pa_threaded_mainloop;

namespace quendal {

// The prefix of the ids of the inputs that PulseServer lists.
inline constexpr char kPulseIdPrefix[] = "pulse:";

class PulseServer : public QObject, public std::enable_shared_from_this<PulseServer> {
  Q_OBJECT

public:
  PulseServer();
  ~PulseServer() override;
  PulseServer(const PulseServer &) = delete;
  PulseServer &operator=(const PulseServer &) = delete;

  // Every capture source of the server, monitors too, the server's default
  // source marked; ids are kPulseIdPrefix and the source's name. Connects
  // first when not connected; nothing when no server answers.
  std::optional<std::vector<InputDevice>> sources();

  // Starts capturing from `input` (one of sources()); null, with `error` set
  // in words that follow "Cannot listen to …: ", when it cannot be started.
  std::unique_ptr<LiveSource> open(const InputDevice &input, QString &error);

signals:
  // A source came or went, the default source changed, or the server ended.
  void sourcesChanged();

private:
  friend class PulseCapture;
  // With the main loop locked: a ready context, connecting when there is
  // none; false when no server answers.
  bool connectLocked();
  void dropContextLocked();
  void tellSourcesChanged();

  pa_threaded_mainloop *loop_ = nullptr;
  pa_context *context_ = nullptr;
};

} // namespace quendal
