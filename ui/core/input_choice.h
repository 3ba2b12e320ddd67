#pragma once

// Which sound input listening takes.

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace quendal {

// One sound input, as the system names it.
struct InputDevice {
  QByteArray id;
  QString description;
  bool isDefault = false;
  bool operator==(const InputDevice &) const = default;
};

// Whether a sound server answered when the inputs were listed.
enum class SoundServer {
  Unknown,    // the inputs come from elsewhere (a test)
  Running,    // the inputs are the server's capture sources, monitors too
  NotRunning, // no server answered: the inputs are what the system's audio offers alone
};

// The inputs there are, and where they came from: an empty list is told as
// "no sound server is running" or "no capture source" by the server's state.
struct InputList {
  InputList(std::vector<InputDevice> inputs = {}, SoundServer state = SoundServer::Unknown)
      : devices(std::move(inputs)), server(state) {}
  std::vector<InputDevice> devices;
  SoundServer server = SoundServer::Unknown;
};

// The input to listen to among `devices`: the one chosen under "Input device"
// (`chosen`, its id; empty for the system's default) while it is there, else
// the system's default, else the first. Null when there is none.
const InputDevice *chooseInput(const std::vector<InputDevice> &devices, const QByteArray &chosen);

} // namespace quendal
