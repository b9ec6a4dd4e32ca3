# `cmake --install build [--prefix DIR]` installs the program like any Linux
# desktop program: the two executables into bin, the desktop entry into
# share/applications (its presence beside bin tells the program that it is
# installed, so it keeps its data in $XDG_DATA_HOME/quillora), and the icon
# into the hicolor theme.
include(GNUInstallDirs)

if(QUILLORA_BUILD_GUI)
  install(TARGETS quillora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/resources/quillora.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()
install(TARGETS quillora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Tab completion of commands, options and their values in bash, and the
# manual page (`man quillora-cli`).
install(FILES ${PROJECT_SOURCE_DIR}/resources/quillora-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quillora-cli)
if(QUILLORA_MAN_PAGE)
  install(FILES ${QUILLORA_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
