# Puts a program straight into the application folder so build/app runs as shipped.
function(stage_in_app_folder target)
    set_target_properties(${target} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY "${APP_DIR}"
        RUNTIME_OUTPUT_DIRECTORY_DEBUG "${APP_DIR}"
        RUNTIME_OUTPUT_DIRECTORY_RELEASE "${APP_DIR}")
endfunction()

# Windows-only program bits: subsystem and an "asInvoker" manifest.
function(add_windows_manifest target)
    if(MINGW)
        target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/asinvoker.rc")
    elseif(WIN32)
        target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/asinvoker.manifest")
    endif()
endfunction()
