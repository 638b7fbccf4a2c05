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
