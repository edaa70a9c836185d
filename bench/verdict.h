// How every benchmark prints a goal beside its figure.
#pragma once

namespace bench {

inline const char* verdict(bool met) {
    return met ? "met" : "not met";
}

}  // namespace bench
