// Process-wide flags the thumbnail workers read. THUMBNAIL_USER_ACTIVE is set from the interface
// while the user is busy with it: the background workers wait before their next item so the
// interface stays quick. THUMBNAIL_WORK_STOPPED is set once, by the application's ending: no
// worker takes another item, and a failure met after it (a child killed by the ending) is no
// outcome of the file's and is not recorded.
#pragma once

#include <atomic>

namespace thumbnails {

extern std::atomic<bool> THUMBNAIL_USER_ACTIVE;
extern std::atomic<bool> THUMBNAIL_WORK_STOPPED;

}  // namespace thumbnails
