// Set from the interface while the user is busy with it: the background thumbnail workers
// wait before their next item so the interface stays quick.
#pragma once

#include <atomic>

namespace thumbnails {

extern std::atomic<bool> THUMBNAIL_USER_ACTIVE;

}  // namespace thumbnails
