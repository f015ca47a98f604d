# Where `cmake --install` puts Kestrelix (any prefix, DESTDIR honoured):
#   bin/Kestrelix                          the program
#   libexec/kestrelix/Tessary              the raw decoder the program starts
#   share/kestrelix/                       translations (lng/), help (help/), the udev rule and
#                                          tools/install-device-access that installs it
#   share/applications/kestrelix.desktop   the menu entry, with an action that starts the
#                                          program as administrator through pkexec
#   share/icons/hicolor/*/apps/kestrelix.* the program's icon: scalable SVG, 48, 128 and 256 PNG
#
# The program finds its data and Tessary from its own folder through the paths below, relative
# to bin/ and fixed here, so a moved prefix (or a DESTDIR image) still works. Run from its build
# tree, where no such folder lies beside it, it finds both beside its executable.
include(GNUInstallDirs)

set(KX_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/kestrelix")
set(KX_INSTALL_HELPERDIR "${CMAKE_INSTALL_LIBEXECDIR}/kestrelix")

file(RELATIVE_PATH KX_DATA_FROM_PROGRAM "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_DATADIR}/kestrelix")
file(RELATIVE_PATH KX_HELPERS_FROM_PROGRAM "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBEXECDIR}/kestrelix")
