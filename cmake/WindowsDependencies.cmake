# Dependencies of the Windows cross-build, all from Debian's packages.

# Debian's Boost headers (libboost1.81-dev) serve both builds; only its Linux libraries do not.
# A folder holding nothing but boost/ keeps the rest of /usr/include out of the MinGW build.
set(KORVANE_BOOST_ROOT /usr/include CACHE PATH "Folder holding the boost/ headers")
set(_boost_headers ${CMAKE_BINARY_DIR}/boost-headers)
file(MAKE_DIRECTORY ${_boost_headers})
file(CREATE_LINK ${KORVANE_BOOST_ROOT}/boost ${_boost_headers}/boost SYMBOLIC)

add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${_boost_headers})

# Boost.JSON header-only: its sources are compiled once, in backend/src/platform/boost_json_windows.cpp.
add_library(Boost::json INTERFACE IMPORTED)
target_link_libraries(Boost::json INTERFACE Boost::headers)
set(KORVANE_BOOST_JSON_HEADER_ONLY ON)

if(KORVANE_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(KORVANE_GTEST_SOURCE /usr/src/googletest CACHE PATH "googletest sources (Debian's googletest)")
  add_subdirectory(${KORVANE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
