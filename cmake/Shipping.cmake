# The application folder as it ships: `cmake --install <build> --prefix <folder> --strip` gives
# the programs, plugins/ with PluginStarter and the payload, and on Windows the version resources,
# the Qt platform and style plug-ins, qt.conf, the Qt and MinGW DLLs the binaries import, and the
# licence notices of what is not ours (licenses/).
set(SKIFF_COMPANY "Tolvan")
set(SKIFF_PRODUCT "Skiff")

# A VERSIONINFO resource for one program, with the client version.
function(add_version_resource target description)
    if(NOT MINGW)
        return()
    endif()
    set(SKIFF_FILE_DESCRIPTION "${description}")
    set(SKIFF_INTERNAL_NAME "${target}")
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
        set(output_name ${target})
    endif()
    set(SKIFF_ORIGINAL_FILENAME "${output_name}.exe")
    set(rc "${CMAKE_BINARY_DIR}/versioninfo/${target}.rc")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/versioninfo.rc.in" "${rc}" @ONLY)
    target_sources(${target} PRIVATE "${rc}")
endfunction()

add_version_resource(pluginsetup "Skiff plug-in installer")
add_version_resource(Skiff "Skiff launcher")
add_version_resource(cputype "Skiff CPU-type program")

if(MINGW)
    # The same sources give the same binaries: no link time in the PE header, so that two
    # packages of one commit are byte for byte the same.
    target_link_options(project_options INTERFACE -Wl,--no-insert-timestamp)
endif()

# strip stamps the time of its run into a PE header unless SOURCE_DATE_EPOCH gives one; the
# linker leaves it 0 (above), and so does the strip.
if(MINGW)
    install(CODE "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n    set(ENV{SOURCE_DATE_EPOCH} 0)\nendif()")
endif()
install(TARGETS pluginsetup Skiff cputype RUNTIME DESTINATION .)
install(TARGETS PluginStarter LIBRARY DESTINATION plugins RUNTIME DESTINATION plugins)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/payload/plugins/" DESTINATION plugins)

if(NOT WIN32)
    return()
endif()

# Qt's plug-ins come from the folder itself (qt.conf), never from the machine.
install(FILES "${PROJECT_SOURCE_DIR}/cmake/qt.conf" DESTINATION .)
install(IMPORTED_RUNTIME_ARTIFACTS Qt5::QWindowsIntegrationPlugin LIBRARY DESTINATION platforms)
install(IMPORTED_RUNTIME_ARTIFACTS Qt5::QWindowsVistaStylePlugin LIBRARY DESTINATION styles)

# Where the imported DLLs are looked for: Qt's own folder and the cross compiler's run-time
# folders; whatever is found nowhere is Windows' own.
get_target_property(_qt_core_location Qt5::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(_qt_bin_dir "${_qt_core_location}" DIRECTORY)
set(SKIFF_RUNTIME_DIRS "${_qt_bin_dir}")
foreach(runtime_library libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${runtime_library}
        OUTPUT_VARIABLE _found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${_found}")
        get_filename_component(_found_dir "${_found}" DIRECTORY)
        list(APPEND SKIFF_RUNTIME_DIRS "${_found_dir}")
    endif()
endforeach()
foreach(root IN LISTS CMAKE_FIND_ROOT_PATH)
    list(APPEND SKIFF_RUNTIME_DIRS "${root}/bin" "${root}/lib")
endforeach()
list(REMOVE_DUPLICATES SKIFF_RUNTIME_DIRS)
get_filename_component(_qt_prefix "${_qt_bin_dir}" DIRECTORY)

install(CODE "
set(SKIFF_BINARIES
    \"$<TARGET_FILE:pluginsetup>\" \"$<TARGET_FILE:Skiff>\" \"$<TARGET_FILE:cputype>\"
    \"$<TARGET_FILE:PluginStarter>\"
    \"$<TARGET_FILE:Qt5::QWindowsIntegrationPlugin>\" \"$<TARGET_FILE:Qt5::QWindowsVistaStylePlugin>\")
set(SKIFF_INSTALLED_QT_PLUGINS
    \"platforms/$<TARGET_FILE_NAME:Qt5::QWindowsIntegrationPlugin>\"
    \"styles/$<TARGET_FILE_NAME:Qt5::QWindowsVistaStylePlugin>\")
set(SKIFF_RUNTIME_DIRS \"${SKIFF_RUNTIME_DIRS}\")
set(SKIFF_QT_PREFIX \"${_qt_prefix}\")
set(SKIFF_OBJDUMP \"${CMAKE_OBJDUMP}\")
set(SKIFF_STRIP \"${CMAKE_STRIP}\")
")
install(SCRIPT "${PROJECT_SOURCE_DIR}/cmake/InstallRuntime.cmake")
