# The Debian packages, made by CPack after every subdirectory has declared
# what it installs:
#   mossgate          everything that runs: the component "mossgate", which
#                     is also the default of any install() that names none
#   mossgate-dbgsym   the component "debuginfo": the debug info split off the
#                     executables (a component named "*-dbgsym" would clash
#                     with the directories CPack keeps for its own split)
#
# The executables are installed exactly as the build split and signed them
# (cmake/MossgateSigning.cmake): CPACK_STRIP_FILES stays off and CPack's own
# debug-info split is not used, since either would change signed bytes.

set(MOSSGATE_PACKAGE_MAINTAINER "Mossgate developers <packages@mossgate.app>"
    CACHE STRING "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mossgate)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Mossgate")
set(CPACK_PACKAGE_CONTACT ${MOSSGATE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL mossgate debuginfo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MOSSGATE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://mossgate.app")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS OFF)
# Depends from the libraries the executables really link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The widget draws scripts that its own fonts lack with Noto's.
set(CPACK_DEBIAN_MOSSGATE_PACKAGE_RECOMMENDS "fonts-noto-core")

set(_summary "developer-disk cleaner: privileged helper, client and widget")
# CPack indents the lines after the summary and marks empty ones with ".".
set(_description "Mossgate finds caches, build products and tool data that developers
can reclaim, and deletes them through MossgateHelper, a root helper that
deletes only what a strict allowlist admits and serves only the signed
companion client, mossgatectl. The helper is started by its systemd socket
and runs in a hardened service. The package also holds the Reclaimable
Space desktop widget (mossgate-widget, and its host for scripts) and the
mossgate: link handler.")
if(MOSSGATE_DEVELOPMENT_SIGNING)
  # A developer build must never pass for a release, wherever it ends up.
  string(APPEND _summary " (development build)")
  string(APPEND _description "

This is a development build: its executables are signed with the
throw-away development certificates of the build tree, not the team's
release key. Do not distribute it.")
endif()

set(CPACK_DEBIAN_MOSSGATE_PACKAGE_NAME mossgate)
set(CPACK_DEBIAN_MOSSGATE_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_MOSSGATE_DESCRIPTION "${_summary}\n${_description}")
set(CPACK_DEBIAN_MOSSGATE_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_MOSSGATE_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Files installed under /etc (the widget's autostart entry, say) are the
# admin's to change: a subdirectory names each one with
#   set_property(GLOBAL APPEND PROPERTY MOSSGATE_CONFFILES /etc/xdg/autostart/NAME.desktop)
# and dpkg keeps local changes to them across upgrades.
get_property(_conffiles GLOBAL PROPERTY MOSSGATE_CONFFILES)
if(_conffiles)
  list(JOIN _conffiles "\n" _conffile_lines)
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "${_conffile_lines}\n")
  list(APPEND CPACK_DEBIAN_MOSSGATE_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)
endif()

set(CPACK_DEBIAN_DEBUGINFO_PACKAGE_NAME mossgate-dbgsym)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE_DEPENDS "mossgate (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEBUGINFO_DESCRIPTION "debug symbols for mossgate
The debug info split off the executables of the mossgate package, found by
gdb through their debug links.")

include(CPack)
