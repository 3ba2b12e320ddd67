#pragma once

// Which sound input listening takes.

#include <QByteArray>
#include <QString>

#include <vector>

namespace quendal {

// One sound input, as the system names it.
struct InputDevice {
  QByteArray id;
  QString description;
  bool isDefault = false;
  bool operator==(const InputDevice &) const = default;
};

// The input to listen to among `devices`: the one chosen under "Input device"
// (`chosen`, its id; empty for the system's default) while it is there, else
// the system's default, else the first. Null when there is none.
const InputDevice *chooseInput(const std::vector<InputDevice> &devices, const QByteArray &chosen);

} // namespace quendal
