# Writes OUTPUT: a C++ file defining quorvel::bridge::embeddedScript(name) over the files in
# INPUTS (a |-separated list), each under its file name without extension. One trailing newline is dropped.
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(body "")
foreach(input IN LISTS INPUTS)
  get_filename_component(name "${input}" NAME_WE)
  file(READ "${input}" text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(FIND "${text}" ")quorvel_js\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${input} contains the raw string delimiter")
  endif()
  string(APPEND body "    { \"${name}\", R\"quorvel_js(${text})quorvel_js\" },\n")
endforeach()
set(content "// Generated from bridge/ipc/scripts by EmbedScripts.cmake; do not edit.
#include \"bridge/ipc/page_scripts.h\"

#include <string_view>
#include <utility>

namespace quorvel::bridge {

std::string_view embeddedScript(std::string_view name)
{
    static constexpr std::pair<std::string_view, std::string_view> kScripts[] = {
${body}    };
    for (auto const& [scriptName, text] : kScripts) {
        if (scriptName == name)
            return text;
    }
    return {};
}

}
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
