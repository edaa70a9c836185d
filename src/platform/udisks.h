// Eject through udisks: unmount the block device, then power its drive off only when udisks says
// the drive can be (Removable or Ejectable, and CanPowerOff). Never asks for a password.
#pragma once

#include <optional>
#include <string>

#include "platform/process.h"
#include "util/result.h"

namespace platform {

// Fails with the start error of `udisksctl`; answers nothing on success, or the outcome of the
// step that failed.
util::Result<std::optional<ProgramOutcome>> eject_block_device(const std::string& block_device);

}  // namespace platform
