# Installs the build into a fresh prefix and checks what a desktop needs:
# both programs, a desktop entry that desktop-file-validate accepts, and the
# icon in the hicolor theme at the sizes menus use.
#   cmake -DBUILD_DIR=... -DPREFIX=... [-DVALIDATE=desktop-file-validate] -P CheckInstall.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected bin/quillora bin/quillora-cli share/applications/quillora.desktop
    share/bash-completion/completions/quillora-cli share/man/man1/quillora-cli.1)
foreach(size 16 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/quillora.png)
endforeach()
foreach(path IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
foreach(program quillora quillora-cli)
  if(NOT IS_DIRECTORY "${PREFIX}/bin" OR NOT EXISTS "${PREFIX}/bin/${program}")
    message(FATAL_ERROR "${program} missing")
  endif()
endforeach()

if(VALIDATE)
  execute_process(COMMAND "${VALIDATE}" "${PREFIX}/share/applications/quillora.desktop"
                  RESULT_VARIABLE valid OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT valid EQUAL 0 OR out MATCHES "error")
    message(FATAL_ERROR "desktop entry refused: ${out}")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
