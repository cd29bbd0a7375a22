# The BOINC build: the client's application API from the distribution
# (Debian: libboinc-app-dev). The application runs on volunteers' machines,
# which need not have the library: libboinc_api.a, libboinc.a and the C++
# runtime are linked statically where the archives hold the API. Debian 12
# ships a libboinc_api.a without code; there the shared libraries are
# linked instead, and the machine running the application needs
# libboinc-app7 and libboinc7. With BOINC_SOURCE the API is built from a
# BOINC release instead (boinc_source.cmake).
if(BOINC_SOURCE)
  include(${CMAKE_CURRENT_LIST_DIR}/boinc_source.cmake)
  return()
endif()
find_path(BOINC_INCLUDE_DIR boinc/boinc_api.h)
if(NOT BOINC_INCLUDE_DIR)
  message(FATAL_ERROR "WITH_BOINC needs boinc/boinc_api.h (apt-get install libboinc-app-dev).")
endif()
find_package(Threads REQUIRED)
find_library(BOINC_API_ARCHIVE libboinc_api.a)
find_library(BOINC_ARCHIVE libboinc.a)

include(CheckCXXSourceCompiles)
set(BOINC_PROBE "#include <boinc/boinc_api.h>\nint main() { return boinc_init(); }\n")
set(CMAKE_REQUIRED_INCLUDES ${BOINC_INCLUDE_DIR})
set(CMAKE_REQUIRED_LIBRARIES ${BOINC_API_ARCHIVE} ${BOINC_ARCHIVE} Threads::Threads)
check_cxx_source_compiles("${BOINC_PROBE}" BOINC_ARCHIVES_HOLD_API)
unset(CMAKE_REQUIRED_LIBRARIES)
unset(CMAKE_REQUIRED_INCLUDES)

if(BOINC_ARCHIVES_HOLD_API)
  target_link_libraries(quorvex_core PUBLIC ${BOINC_API_ARCHIVE} ${BOINC_ARCHIVE}
                        Threads::Threads)
  target_link_options(quorvex PRIVATE -static-libstdc++ -static-libgcc)
else()
  find_library(BOINC_API_LIBRARY boinc_api)
  find_library(BOINC_LIBRARY boinc)
  if(NOT BOINC_API_LIBRARY OR NOT BOINC_LIBRARY)
    message(FATAL_ERROR "WITH_BOINC needs the libraries boinc_api and boinc.")
  endif()
  message(WARNING "${BOINC_API_ARCHIVE} holds no BOINC API: linking ${BOINC_API_LIBRARY} "
                  "and ${BOINC_LIBRARY}, which the machines running the application need.")
  target_link_libraries(quorvex_core PUBLIC ${BOINC_API_LIBRARY} ${BOINC_LIBRARY}
                        Threads::Threads)
endif()
