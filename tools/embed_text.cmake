# Writes the text of SOURCE into the header OUTPUT as `inline constexpr std::string_view NAME`
# in namespace NAMESPACE, as a raw string literal: byte for byte the file, readable in the
# header. Run as `cmake -DSOURCE=... -DOUTPUT=... -DNAME=... -DNAMESPACE=... -P embed_text.cmake`.
foreach(setting SOURCE OUTPUT NAME NAMESPACE)
    if(NOT DEFINED ${setting})
        message(FATAL_ERROR "embed_text.cmake: ${setting} is not set")
    endif()
endforeach()
file(READ "${SOURCE}" text)
set(delimiter "EMBED")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${SOURCE} holds )${delimiter}\", which would end the raw string early")
endif()
cmake_path(GET SOURCE FILENAME source_name)
file(CONFIGURE OUTPUT "${OUTPUT}" @ONLY CONTENT [==[
// Generated at build time from @source_name@; edit that file instead.
#pragma once

#include <string_view>

namespace @NAMESPACE@ {

inline constexpr std::string_view @NAME@ = R"@delimiter@(@text@)@delimiter@";

}  // namespace @NAMESPACE@
]==])
