/*
 * Picks the sound input: the chosen id while a device has it, else the system default, else the
 * first device.
 */
#include "ui/core/input_choice.h"

#include <algorithm>

namespace quendal {

const InputDevice *chooseInput(const std::vector<InputDevice> &devices, const QByteArray &chosen) {
  if (devices.empty())
    return nullptr;
  auto device = std::find_if(devices.begin(), devices.end(),
                             [&](const InputDevice &d) { return d.id == chosen; });
  if (device == devices.end())
    device = std::find_if(devices.begin(), devices.end(),
                          [](const InputDevice &d) { return d.isDefault; });
  return device == devices.end() ? &devices.front() : &*device;
}

} // namespace quendal
