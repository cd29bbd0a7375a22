# The BOINC build from a BOINC release's source (BOINC_SOURCE: a release
# tarball or an unpacked tree): the release's own build makes the two
# archives of the application API, in the build folder, and the program
# links them, the C++ runtime and libgcc statically with the headers of the
# same release, so that it needs no BOINC library on the machines it runs
# on. The release's build needs autoconf, automake, libtool and pkg-config.
include(ExternalProject)
find_package(Threads REQUIRED)
foreach(tool autoreconf automake libtoolize pkg-config make)
  find_program(BOINC_TOOL_${tool} ${tool})
  if(NOT BOINC_TOOL_${tool})
    message(FATAL_ERROR "BOINC_SOURCE needs ${tool} to build the BOINC API "
                        "(apt-get install autoconf automake libtool pkg-config make).")
  endif()
endforeach()
if(NOT EXISTS ${BOINC_SOURCE})
  message(FATAL_ERROR "BOINC_SOURCE names no file or folder: ${BOINC_SOURCE}")
endif()

set(BOINC_BUILD_DIR ${CMAKE_BINARY_DIR}/boinc)
set(BOINC_TREE ${BOINC_BUILD_DIR}/source)
# The headers as the release installs them, under boinc/.
set(BOINC_INCLUDE_DIR ${BOINC_BUILD_DIR}/include)
set(BOINC_API_ARCHIVE ${BOINC_TREE}/api/.libs/libboinc_api.a)
set(BOINC_ARCHIVE ${BOINC_TREE}/lib/.libs/libboinc.a)
file(MAKE_DIRECTORY ${BOINC_INCLUDE_DIR}/boinc)

# A tarball is unpacked, a folder copied: the release's build writes into
# its tree, which is never the one given.
ExternalProject_Add(boinc_release
  URL ${BOINC_SOURCE}
  PREFIX ${BOINC_BUILD_DIR}
  SOURCE_DIR ${BOINC_TREE}
  BUILD_IN_SOURCE 1
  DOWNLOAD_EXTRACT_TIMESTAMP 1
  CONFIGURE_COMMAND ./_autosetup
    COMMAND ./configure --disable-client --disable-server --disable-manager
            --enable-libraries --disable-shared --enable-static
  BUILD_COMMAND make -j4 -C lib libboinc.la
    COMMAND make -j4 -C api libboinc_api.la
  INSTALL_COMMAND sh -c "cp api/*.h lib/*.h *.h '${BOINC_INCLUDE_DIR}/boinc/'"
  BUILD_BYPRODUCTS ${BOINC_API_ARCHIVE} ${BOINC_ARCHIVE}
  LOG_CONFIGURE 1 LOG_BUILD 1 LOG_OUTPUT_ON_FAILURE 1)

add_dependencies(quorvex_core boinc_release)
target_include_directories(quorvex_core PUBLIC ${BOINC_INCLUDE_DIR})
target_link_libraries(quorvex_core PUBLIC ${BOINC_API_ARCHIVE} ${BOINC_ARCHIVE} Threads::Threads)
target_link_options(quorvex PRIVATE -static-libstdc++ -static-libgcc)
