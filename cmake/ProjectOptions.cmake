# Warnings and language options as INTERFACE targets, linked into every target.
add_library(korvane_warnings INTERFACE)
add_library(korvane::warnings ALIAS korvane_warnings)
if(MSVC)
  target_compile_options(korvane_warnings INTERFACE /W4)
else()
  target_compile_options(korvane_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wconversion -Wsign-conversion -Wdouble-promotion
    -Wformat=2 -Wimplicit-fallthrough
    # g++ 12 misreads Asio's coroutine frame allocator (GCC bug 109224).
    -Wno-mismatched-new-delete)
endif()

add_library(korvane_options INTERFACE)
add_library(korvane::options ALIAS korvane_options)
target_compile_features(korvane_options INTERFACE cxx_std_20)
# Asio: no deprecated interfaces. Asio and Beast separately compiled: their library sources are
# in one file of their own (korvane::asio), not in every file that includes them.
target_compile_definitions(korvane_options INTERFACE
  BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)
if(WIN32)
  # Windows 10 and later; wide Win32 functions; no min/max macros; the lean windows.h that Asio
  # wants; Winsock for Asio.
  target_compile_definitions(korvane_options INTERFACE
    _WIN32_WINNT=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN
    # Boost's system error texts as UTF-8 (FormatMessageW), like every other text of the log.
    BOOST_SYSTEM_USE_UTF8)
  target_link_libraries(korvane_options INTERFACE ws2_32 mswsock)
endif()
if(MSVC)
  # The sources hold UTF-8 texts (the log's Chinese messages).
  target_compile_options(korvane_options INTERFACE /utf-8)
endif()

# Line tables only: the sanitizers' reports and backtraces still name file and line; a fifth to
# a quarter less compile time than full debug information (variables and types for a debugger).
option(KORVANE_LINE_TABLES "Debug information as line tables only (-g1)" OFF)
if(KORVANE_LINE_TABLES AND NOT MSVC)
  target_compile_options(korvane_options INTERFACE $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
endif()

if(KORVANE_SANITIZE)
  target_compile_options(korvane_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(korvane_options INTERFACE -fsanitize=address,undefined)
endif()

if(KORVANE_TSAN)
  target_compile_options(korvane_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(korvane_options INTERFACE -fsanitize=thread)
endif()

option(KORVANE_FUZZ "Build the libFuzzer targets (clang only; scripts/fuzz)" OFF)
if(KORVANE_FUZZ)
  target_compile_options(korvane_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    # clang 14 cannot emit the function-type check's prologue for coroutines ("Cannot represent
    # a difference across sections", LLVM issue 49689); the check guards calls through casted
    # function pointers, which this code does not make.
    -fno-sanitize=function)
  target_link_options(korvane_options INTERFACE -fsanitize=address,undefined)
endif()
