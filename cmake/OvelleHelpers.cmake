include(GoogleTest)

# Warnings for our own targets only; third-party headers come in as SYSTEM.
function(ovelle_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endfunction()

# ovelle_add_test(<name> SOURCES <files...> [LIBRARIES <targets...>] [LABELS <labels...>])
# Adds one GoogleTest executable built on the shared test main (which creates the
# QApplication on the offscreen platform) and lets CTest discover its tests.
function(ovelle_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE OvelleTestMain ${ARG_LIBRARIES})
  # Pages are drawn in the page helper, which the tests start as the app does.
  add_dependencies(${name} ovelle-pages)
  ovelle_warnings(${name})
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# ovelle_floor(<target> <folder> [EXCLUDE <regex>] [PUBLIC <libs...>] [PRIVATE <libs...>])
# One floor of the app: a static library of every .cpp and .h under Ovelle/<folder>
# (less the files matching EXCLUDE), included as "<folder>/…". Its include root, in the
# build tree, holds one link named after the folder and nothing else, and a floor sees
# only the roots of the floors it links: an include that runs back up the floors, or
# from one step into another, is "file not found".
function(ovelle_floor target folder)
  cmake_parse_arguments(ARG "" "EXCLUDE" "PUBLIC;PRIVATE" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/Ovelle/${folder})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  add_library(${target} STATIC ${sources})
  set(root ${PROJECT_BINARY_DIR}/floors/${target})
  get_filename_component(link_folder ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${link_folder})
  file(CREATE_LINK ${dir} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  ovelle_warnings(${target})
  # Automoc's Ninja rule reruns only for headers it has scanned before: a Q_OBJECT header
  # that the glob adds to an existing build tree would go unmocked (undefined signals and
  # vtable at link time). When the list of files changes, drop its stamp so it scans again.
  string(SHA1 sources_hash "${sources}")
  if(NOT sources_hash STREQUAL "${OVELLE_${target}_SOURCES_HASH}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    set(OVELLE_${target}_SOURCES_HASH ${sources_hash} CACHE INTERNAL "The sources of ${target} automoc last scanned")
  endif()
endfunction()
