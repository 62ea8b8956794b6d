# The chat service's address is compiled into one small object per executable, so that the
# shipped application and the test builds share every library and differ only in this setting.
function(quorvel_link_chat_url target url)
  string(MAKE_C_IDENTIFIER "${target}" id)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/generated/${id}_chat_service_url.cpp")
  set(QUORVEL_CHAT_URL_VALUE "${url}")
  configure_file("${PROJECT_SOURCE_DIR}/app/chat_service_url.cpp.in" "${out}" @ONLY)
  target_sources(${target} PRIVATE "${out}")
endfunction()
