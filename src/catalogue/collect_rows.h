// Stepping through every row of a bound statement into a list: the first failing step or row
// fails the whole read, so no caller ever sees a partial list.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "catalogue/sqlite.h"
#include "util/result.h"

namespace catalogue {

template <class T, class Mapping>
util::Result<std::vector<T>> collect_rows(Statement& statement, Mapping map) {
    std::vector<T> items;
    for (;;) {
        auto more = statement.next();
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        util::Result<T> item = map(statement);
        if (!item) return std::move(item).take_error();
        items.push_back(std::move(item).value());
    }
    return items;
}

// The first row mapped, or none when the statement yields no row.
template <class T, class Mapping>
util::Result<std::optional<T>> first_row(Statement& statement, Mapping map) {
    auto found = statement.next();
    if (!found) return std::move(found).take_error();
    if (!*found) return std::optional<T>();
    util::Result<T> item = map(statement);
    if (!item) return std::move(item).take_error();
    return std::optional<T>(std::move(item).value());
}

}  // namespace catalogue
