/*
 * Gives both shared flags their single definition, each starting false.
 */
#include "thumbnails/user_active.h"

namespace thumbnails {

std::atomic<bool> THUMBNAIL_USER_ACTIVE{false};
std::atomic<bool> THUMBNAIL_WORK_STOPPED{false};

}  // namespace thumbnails
