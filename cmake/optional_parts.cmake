# The parts that need more than the compiler: the tests and benchmarks
# (GoogleTest) and the window (Qt 6). Natively each is on when its library is
# installed, and says so when it is not. A cross-build for Windows has
# neither: its .exe is tested under Wine instead (tests/wine/run.sh).
if(WIN32)
  option(KOLVA_TESTS "Build the tests and benchmarks (needs GoogleTest)" OFF)
  option(KOLVA_GUI "Build the window kolva-prog (needs Qt 6 Widgets)" OFF)
  if(KOLVA_TESTS OR KOLVA_GUI)
    message(FATAL_ERROR "For Windows only the command line builds: the tests need the simulator's "
                        "pseudo-terminal and the window needs Qt. Configure with -DKOLVA_TESTS=OFF "
                        "-DKOLVA_GUI=OFF.")
  endif()
  return()
endif()

find_package(GTest QUIET)
find_package(Qt6 COMPONENTS Widgets Test QUIET)
option(KOLVA_TESTS "Build the tests and benchmarks (needs GoogleTest)" ${GTest_FOUND})
option(KOLVA_GUI "Build the window kolva-prog (needs Qt 6 Widgets)" ${Qt6_FOUND})

set(kolva_gtest_missing "GoogleTest is not installed (Debian: libgtest-dev libgmock-dev)")
set(kolva_qt_missing "Qt 6 Widgets is not installed (Debian: qt6-base-dev)")
if(NOT GTest_FOUND)
  if(KOLVA_TESTS)
    message(FATAL_ERROR "KOLVA_TESTS is on but ${kolva_gtest_missing}; "
                        "install it or configure with -DKOLVA_TESTS=OFF.")
  endif()
  message(STATUS "${kolva_gtest_missing}: the tests and benchmarks are not built.")
endif()
if(NOT Qt6_FOUND)
  if(KOLVA_GUI)
    message(FATAL_ERROR "KOLVA_GUI is on but ${kolva_qt_missing}; "
                        "install it or configure with -DKOLVA_GUI=OFF.")
  endif()
  message(STATUS "${kolva_qt_missing}: the window kolva-prog is not built.")
endif()
