# The teachers' package: a .deb for Debian 12 made by `make package` (CPack), holding
# exactly what `cmake --install` lays down under /usr. Its version is the project's, the
# same one the About box and the update check read.
set(OVELLE_PACKAGE_MAINTAINER "The Ovelle authors <packages@ovelle.app>" CACHE STRING
  "Maintainer field of the .deb")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${OVELLE_EXECUTABLE})
set(CPACK_PACKAGE_VERSION ${OVELLE_VERSION})
set(CPACK_PACKAGE_VENDOR "The Ovelle authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "grade multiple-choice paper tests from scanned answer sheets")
set(CPACK_PACKAGE_DESCRIPTION
  "Ovelle prints bubble answer sheets for multiple-choice tests, reads the scanned
stack of filled sheets on the teacher's own computer, and grades it: unclear marks,
IDs and unreadable pages wait for review, and the results come as scores, item
analysis, a gradebook CSV and result slips. Nothing leaves the computer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${OVELLE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Linked libraries come from dpkg-shlibdeps. What the program opens at run time by name
# it cannot see, so it is listed here: the sheets' Helvetica metrics (Nimbus Sans), the
# simulator's handwriting face, the name reader's English model, Qt's TIFF reader and
# platform plugins, and the SVG icon engine that draws the icon and symbols.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-urw-base35, fonts-comic-neue, tesseract-ocr-eng, qt6-image-formats-plugins, qt6-qpa-plugins, libqt6svg6")

include(CPack)
