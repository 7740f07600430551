# Unity builds (KORVANE_UNITY): each target's C++ sources compiled eight to a file, so that the
# Asio, Beast and JSON headers and the templates the files share are parsed and instantiated once
# per batch instead of once per file (eight of the channel's and displays' files: half the CPU).
#
# CMake's own unity build (CMAKE_UNITY_BUILD) names each source by its full path inside the
# batch, so a fresh clone elsewhere misses ccache's direct mode on every batch and preprocesses
# it again. These batches name their sources relative to themselves, which a clone anywhere
# shares. A target opts out with the property KORVANE_NO_UNITY.
option(KORVANE_UNITY "Compile each target's sources in batches of eight" OFF)
set(KORVANE_UNITY_BATCH 8)

function(korvane_unity_target target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  get_target_property(opted_out ${target} KORVANE_NO_UNITY)
  if(opted_out)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(files)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$" OR source MATCHES "\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE file)
    # Generated sources are built on their own: they may not exist when this runs.
    get_source_file_property(generated ${file} TARGET_DIRECTORY ${target} GENERATED)
    if(NOT generated AND EXISTS ${file})
      list(APPEND files ${file})
    endif()
  endforeach()
  list(LENGTH files count)
  if(count LESS 2)
    return()
  endif()

  set(batch_dir ${binary_dir}/unity/${target})
  set(batches)
  math(EXPR last "${count} - 1")
  foreach(first RANGE 0 ${last} ${KORVANE_UNITY_BATCH})
    list(SUBLIST files ${first} ${KORVANE_UNITY_BATCH} batch)
    set(content)
    foreach(file IN LISTS batch)
      file(RELATIVE_PATH relative ${batch_dir} ${file})
      string(APPEND content "#include \"${relative}\"\n")
    endforeach()
    math(EXPR index "${first} / ${KORVANE_UNITY_BATCH}")
    file(CONFIGURE OUTPUT ${batch_dir}/batch_${index}.cpp CONTENT "${content}" @ONLY)
    list(APPEND batches ${batch_dir}/batch_${index}.cpp)
  endforeach()
  # The sources stay in the target (IDEs, dependency scanning) but are compiled in their batch.
  set_source_files_properties(${files} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batches})
endfunction()

# Every target defined under a directory, its subdirectories included.
function(korvane_unity_directory directory)
  get_directory_property(targets DIRECTORY ${directory} BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    korvane_unity_target(${target})
  endforeach()
  get_directory_property(subdirectories DIRECTORY ${directory} SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    korvane_unity_directory(${subdirectory})
  endforeach()
endfunction()
