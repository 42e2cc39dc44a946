# The Windows build, included by the top-level CMakeLists.txt. The system's Unicode functions
# throughout (UNICODE), Windows 10's API level, and no min/max macros in the way of <algorithm>.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
if(MINGW)
  # One executable that needs no DLL of the compiler's: the C++ runtime, libgcc and winpthread
  # linked in.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

option(MIXER_BUILD_TESTS "Build the tests" ON)

# The program's resources: its icon at the sizes the shell asks for (drawn from its picture at
# build time), its manifest and its version information.
enable_language(RC)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
set(icon_pngs "")
foreach(size 16 20 24 32 40 48 64 256)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}.png)
  add_custom_command(OUTPUT ${png}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons
                     COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/data/volume-mixer.svg
                     DEPENDS ${CMAKE_SOURCE_DIR}/data/volume-mixer.svg VERBATIM)
  list(APPEND icon_pngs ${png})
endforeach()
set(MIXER_ICO ${CMAKE_BINARY_DIR}/volume-mixer.ico)
# The largest kept as PNG inside the icon file, as the system's own icons keep theirs.
list(POP_BACK icon_pngs largest)
add_custom_command(OUTPUT ${MIXER_ICO} COMMAND ${ICOTOOL} -c -o ${MIXER_ICO} ${icon_pngs} -r ${largest}
                   DEPENDS ${icon_pngs} ${largest} VERBATIM)
add_custom_target(mixer_icon DEPENDS ${MIXER_ICO})
set(MIXER_VERSION_4 "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(MIXER_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
# The icon font for systems without their own (Debian's fonts-material-design-icons-iconfont),
# carried as a resource and loaded by the program alone; without it the installed one is used.
find_file(MIXER_ICON_FONT MaterialIcons-Regular.ttf PATHS /usr/share/fonts/truetype/material-design-icons-iconfont
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(MIXER_ICON_FONT)
  set(MIXER_ICON_FONT_RESOURCE "2 RCDATA \"${MIXER_ICON_FONT}\"")
else()
  message(WARNING "MaterialIcons-Regular.ttf not found: the Windows program carries no icon font")
  set(MIXER_ICON_FONT_RESOURCE "")
  set(MIXER_ICON_FONT "")
endif()
set(MIXER_MANIFEST ${CMAKE_BINARY_DIR}/volume-mixer.manifest)
configure_file(data/windows/volume-mixer.manifest ${MIXER_MANIFEST} @ONLY)
configure_file(data/windows/volume-mixer.rc.in ${CMAKE_BINARY_DIR}/volume-mixer.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/volume-mixer.rc PROPERTIES OBJECT_DEPENDS "${MIXER_ICO};${MIXER_MANIFEST};${MIXER_ICON_FONT}")
add_library(mixer_resources OBJECT ${CMAKE_BINARY_DIR}/volume-mixer.rc)
add_dependencies(mixer_resources mixer_icon)

# The JSON library is headers only: its folder alone on the include path (not the host's others).
find_path(MIXER_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/json-include)
file(CREATE_LINK ${MIXER_JSON_INCLUDE}/nlohmann ${CMAKE_BINARY_DIR}/json-include/nlohmann SYMBOLIC)
add_library(mixer_json INTERFACE)
target_include_directories(mixer_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/json-include)
include(cmake/FormResources.cmake)

add_subdirectory(src)

# The packages (scripts/package-windows): a zip of the program and its notice, and an installer
# made with NSIS where it is installed (signing them is out of reach here).
set(MIXER_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${MIXER_PACKAGE_DIR})
set(MIXER_ZIP ${MIXER_PACKAGE_DIR}/volume-mixer-${PROJECT_VERSION}-windows-x64.zip)
set(MIXER_EXE $<TARGET_FILE:volume-mixer>)
set(MIXER_COPYRIGHT ${PROJECT_SOURCE_DIR}/data/copyright)
set(stage ${MIXER_PACKAGE_DIR}/volume-mixer-${PROJECT_VERSION})
add_custom_command(OUTPUT ${MIXER_ZIP}
                   COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
                   COMMAND ${CMAKE_COMMAND} -E copy ${MIXER_EXE} ${stage}/volume-mixer.exe
                   COMMAND ${CMAKE_COMMAND} -E copy ${MIXER_COPYRIGHT} ${stage}/copyright.txt
                   COMMAND ${CMAKE_COMMAND} -E tar cf ${MIXER_ZIP} --format=zip volume-mixer-${PROJECT_VERSION}
                   WORKING_DIRECTORY ${MIXER_PACKAGE_DIR}
                   DEPENDS volume-mixer ${MIXER_COPYRIGHT} VERBATIM)
set(packages ${MIXER_ZIP})
find_program(MAKENSIS makensis)
if(MAKENSIS)
  set(MIXER_INSTALLER ${MIXER_PACKAGE_DIR}/volume-mixer-${PROJECT_VERSION}-setup.exe)
  configure_file(data/windows/installer.nsi.in ${CMAKE_BINARY_DIR}/installer.nsi.in @ONLY)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/installer.nsi INPUT ${CMAKE_BINARY_DIR}/installer.nsi.in)
  add_custom_command(OUTPUT ${MIXER_INSTALLER}
                     COMMAND ${MAKENSIS} -V2 -WX ${CMAKE_BINARY_DIR}/installer.nsi
                     DEPENDS volume-mixer ${CMAKE_BINARY_DIR}/installer.nsi ${MIXER_ICO} ${MIXER_COPYRIGHT} VERBATIM)
  list(APPEND packages ${MIXER_INSTALLER})
endif()
add_custom_target(packages ALL DEPENDS ${packages})

# A timing harness of the drawing facilities the canvas could stand on (run by hand under Wine).
add_executable(drawing_bench bench/windows/drawing_bench.cpp)
set_target_properties(drawing_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(drawing_bench PRIVATE d2d1 dwrite windowscodecs gdiplus ole32 uuid)

if(MIXER_BUILD_TESTS)
  enable_testing()
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    # No GoogleTest built for this target: build it from its sources (Debian's googletest package
    # ships them; elsewhere pass MIXER_GTEST_SOURCE).
    set(MIXER_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
    if(NOT EXISTS ${MIXER_GTEST_SOURCE}/CMakeLists.txt)
      message(FATAL_ERROR "GoogleTest for Windows not found: set MIXER_GTEST_SOURCE or -DMIXER_BUILD_TESTS=OFF")
    endif()
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(${MIXER_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  endif()
  add_subdirectory(tests)
endif()
