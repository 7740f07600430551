#pragma once

// Where the build put what the tests start. CMake writes them into one small source file of their
// own (build_paths.cpp in the build folder), so that no test object carries an absolute path and
// every one of them comes from the compiler cache in a fresh clone.
namespace korvane::test {

extern const char* const kKorvaneExe;
extern const char* const kNetlab;
extern const char* const kBoardsim;  // empty in a build without the board simulator
extern const char* const kLabDir;
extern const char* const kScreenshotDir;

}  // namespace korvane::test
