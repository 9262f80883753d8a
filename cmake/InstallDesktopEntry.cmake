# Run by `cmake --install` (and by CPack): writes the desktop entry with the installed
# application's full path in Exec and installs it into <prefix>/share/applications.
# TARVISH_ENTRY, TARVISH_ENTRY_WORK, TARVISH_BINDIR and TARVISH_DATADIR are set just before.
file(READ "${TARVISH_ENTRY}" entry)
set(app "${CMAKE_INSTALL_PREFIX}/${TARVISH_BINDIR}/tarvish-app")
string(REPLACE "Exec=tarvish-app" "Exec=\"${app}\"" entry "${entry}")
file(WRITE "${TARVISH_ENTRY_WORK}/dev.tarvish.Tarvish.desktop" "${entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${TARVISH_DATADIR}/applications" TYPE FILE
     FILES "${TARVISH_ENTRY_WORK}/dev.tarvish.Tarvish.desktop")
