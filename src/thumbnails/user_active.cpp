#include "thumbnails/user_active.h"

namespace thumbnails {

std::atomic<bool> THUMBNAIL_USER_ACTIVE{false};

}  // namespace thumbnails
