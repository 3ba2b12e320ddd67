#pragma once

// The sound inputs the Listen menu offers, and a started input's bytes.
//
// LiveInputs is where the menu gets them: soundCardInputs() asks the sound
// server (libpulse) and, where none runs, Qt Multimedia (QMediaDevices,
// QAudioSource); tests put generated samples in their place, delivered as QAudioSource delivers
// them: bytes in a QAudioFormat from a QIODevice that says readyRead.

#include "ui/core/input_choice.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace quendal {

// A started input. It goes on until it is destroyed; when it stops on its own
// (the device is gone, or reports an error) it emits failed with the reason,
// in words that follow "Listening stopped: ".
class LiveSource : public QObject {
  Q_OBJECT

public:
  virtual QIODevice *device() const = 0;
  virtual QAudioFormat format() const = 0;

signals:
  void failed(const QString &reason);
};

// Says when the inputs may have changed: one came or went, or the sound
// server started or ended.
class InputWatch : public QObject {
  Q_OBJECT

signals:
  void changed();
};

struct LiveInputs {
  // The inputs there are now, and whether a sound server answered.
  std::function<InputList()> devices;
  // Starts `input`; null, with `error` set, when it cannot be started.
  std::function<std::unique_ptr<LiveSource>(const InputDevice &input, QString &error)> open;
  // Tells changes of the inputs where they are known; may be null.
  std::shared_ptr<InputWatch> watch = nullptr;
};

// Why listening to `input` stopped once it disappeared, in words that follow
// "Listening stopped: ".
QString inputGoneReason(const QString &input);

// The computer's sound inputs: every capture source of the sound server,
// monitors too, through libpulse (pulse_sources.h), followed as they come and
// go; where no server answers, Qt Multimedia's inputs, the server asked again
// at each look. A Qt Multimedia input is read at its preferred format when
// the decoder takes that rate, else at 48000 or 8000 Hz; its first channel is
// decoded.
LiveInputs soundCardInputs();

} // namespace quendal
