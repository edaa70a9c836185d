// One running instance per user data folder. The first launch owns a well-known name on the
// session bus, as GApplication does, and answers org.freedesktop.Application.Activate under it;
// a later launch finds the name taken, asks the owner to activate and ends. The name carries a
// hash of the data folder, so launches that keep their data apart (another HOME) never meet.
// Without a session bus every launch runs on its own.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace framework {

// The identifier, then an element "d" + 16 hex digits of the folder's FNV-1a hash.
std::string instance_bus_name(std::string_view identifier, const std::filesystem::path& data_dir);

// Called on the GTK thread when a later launch asks this one to come forward.
using ActivateRequest = std::function<util::Status()>;

enum class InstanceClaim {
    Owned,       // this process is the instance
    Unguarded,   // no session bus, or the bus refused: run without the guard
    HandedOver,  // the running instance was activated: this process ends
};

struct ClaimOutcome {
    InstanceClaim claim = InstanceClaim::Unguarded;
    std::string message;  // why the guard is off, or why a hand-over failed
};

// Claims `bus_name` for this process (call on the GTK thread, before the loop runs); while the
// name is held, Activate calls reach `activate` in the loop. A hand-over whose owner has gone
// meanwhile claims the name again, a few times. Fails when the running instance refused or did
// not answer: the launch then ends with the message.
util::Result<ClaimOutcome> claim_instance(const std::string& bus_name, ActivateRequest activate);

// Gives the name up (from any thread), so that a launch during the ending becomes the instance.
void release_instance();

}  // namespace framework
