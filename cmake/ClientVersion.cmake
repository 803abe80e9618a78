# The client version is written once, in client/clientfolder.h, where both programs take it from;
# the project version, the version resources and the package names are read from there.
#
# Included by the top CMakeLists.txt before project(); `cmake -P cmake/ClientVersion.cmake`
# prints the version (scripts/package names its files by it).
set(SKIFF_CLIENT_VERSION_HEADER "${CMAKE_CURRENT_LIST_DIR}/../client/clientfolder.h")
file(STRINGS "${SKIFF_CLIENT_VERSION_HEADER}" _skiff_version_line
    REGEX "^inline constexpr char Version\\[\\] = \"[0-9]+\\.[0-9]+\\.[0-9]+\";")
if(NOT _skiff_version_line MATCHES "\"([0-9]+)\\.([0-9]+)\\.([0-9]+)\"")
    message(FATAL_ERROR "No client version of the form \"1.2.3\" in ${SKIFF_CLIENT_VERSION_HEADER}")
endif()
set(SKIFF_CLIENT_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
unset(_skiff_version_line)

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${SKIFF_CLIENT_VERSION}")
else()
    # A changed version configures the build again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${SKIFF_CLIENT_VERSION_HEADER}")
endif()
