# quorvel_embed_scripts(<target> NAMESPACE <ns> FUNCTION <fn> HEADER <header> SCRIPTS <file.js>...)
# Adds to <target> a generated source defining `std::string_view <ns>::<fn>(std::string_view name)`
# (declared in <header>, relative to desktop/), which returns the text of <name>.js as written.
# Page scripts are real files; nothing assembles script text in C++.
function(quorvel_embed_scripts target)
  cmake_parse_arguments(EMBED "" "NAMESPACE;FUNCTION;HEADER" "SCRIPTS" ${ARGN})
  set(inputs ${EMBED_SCRIPTS})
  list(TRANSFORM inputs PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  string(REPLACE ";" "|" input_list "${inputs}")
  set(output "${CMAKE_CURRENT_BINARY_DIR}/generated/${target}_${EMBED_FUNCTION}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} "-DINPUTS=${input_list}" "-DOUTPUT=${output}" "-DNAMESPACE=${EMBED_NAMESPACE}"
      "-DFUNCTION=${EMBED_FUNCTION}" "-DHEADER=${EMBED_HEADER}" -P "${PROJECT_SOURCE_DIR}/cmake/EmbedScripts.cmake"
    DEPENDS ${inputs} "${PROJECT_SOURCE_DIR}/cmake/EmbedScripts.cmake"
    COMMENT "Embedding the page scripts of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
