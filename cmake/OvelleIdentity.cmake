# The application's identity, in one place. The code reads it from the generated
# AppIdentity.h (target Ovelle::AppIdentity); the launcher entry, the icon names, the
# metainfo and the .deb take the same values, so the About box, the update check and
# the installed package can never name different versions.
#
# The application id is reverse DNS under the project's own name (ovelle.app): it names
# the launcher entry, the icons and the metainfo, the Wayland app id
# (QGuiApplication::desktopFileName) and the more-apps cache folder. Changing it moves
# every one of them, so it is a build setting and not a constant scattered in files.
set(OVELLE_APP_ID "app.ovelle.Ovelle" CACHE STRING
  "Reverse-DNS application id: launcher entry, icon and metainfo names, Wayland app id")
set(OVELLE_NAME "Ovelle")
set(OVELLE_DISPLAY_NAME "Ovelle")
set(OVELLE_VERSION "${PROJECT_VERSION}")
# The day the version above was released, for the metainfo's release entry: move the
# two together.
set(OVELLE_RELEASE_DATE "2026-12-16")
# The executable's file name, which the launcher entry starts.
set(OVELLE_EXECUTABLE "ovelle")

# Elements of letters and digits only: the desktop-entry, AppStream and D-Bus rules
# all accept that, and so does the more-apps feed's bundleId check (no "_").
if(NOT OVELLE_APP_ID MATCHES "^[A-Za-z][A-Za-z0-9]*(\\.[A-Za-z][A-Za-z0-9]*)+$")
  message(FATAL_ERROR "OVELLE_APP_ID \"${OVELLE_APP_ID}\" is not a reverse-DNS id of "
    "two or more elements, each a letter followed by letters and digits")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/AppIdentity.h.in
  ${PROJECT_BINARY_DIR}/generated/AppIdentity.h @ONLY)
add_library(OvelleAppIdentity INTERFACE)
add_library(Ovelle::AppIdentity ALIAS OvelleAppIdentity)
target_include_directories(OvelleAppIdentity INTERFACE ${PROJECT_BINARY_DIR}/generated)
