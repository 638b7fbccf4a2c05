# Every third-party library is found once here and exposed as an imported target,
# so the engine, the app, the tests and the benchmarks link the same things.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Network Svg DBus Test)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(ZXing REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# Crops are written straight through libpng (already under Qt's and MuPDF's PNG support).
find_package(PNG REQUIRED)

# Debian's OpenCV core/imgproc packages ship no CMake config (that comes with the
# full libopencv-dev, which drags in GDAL and friends), so they are found by hand.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_CORE_LIBRARY opencv_core REQUIRED)
find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc REQUIRED)
add_library(Ovelle::OpenCV INTERFACE IMPORTED)
target_include_directories(Ovelle::OpenCV SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(Ovelle::OpenCV INTERFACE ${OPENCV_IMGPROC_LIBRARY} ${OPENCV_CORE_LIBRARY})

# MuPDF is shipped as a static library; its pkg-config file lists what it needs.
pkg_check_modules(MUPDF REQUIRED IMPORTED_TARGET mupdf harfbuzz)
add_library(Ovelle::MuPDF INTERFACE IMPORTED)
target_include_directories(Ovelle::MuPDF SYSTEM INTERFACE ${MUPDF_STATIC_INCLUDE_DIRS})
target_link_directories(Ovelle::MuPDF INTERFACE ${MUPDF_STATIC_LIBRARY_DIRS})
target_link_libraries(Ovelle::MuPDF INTERFACE ${MUPDF_STATIC_LIBRARIES})

# Dates in the user's locale for the reports (long and medium styles without a weekday,
# which QLocale's formats cannot give).
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)

pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
pkg_check_modules(LIBHEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
