# Each Qt-free module includes only the modules below it: a header of a
# module above would let its code reach upward. Run as a test:
#   cmake -DSRC=<src folder> -P layering_check.cmake
cmake_minimum_required(VERSION 3.16)
set(allowed_common common glyphora)
set(allowed_rawsession common glyphora rawsession)
set(allowed_encoder common glyphora rawsession encoder)
set(allowed_recorder common glyphora rawsession recorder)
set(allowed_kinematics common glyphora rawsession encoder kinematics)
set(allowed_sessions common glyphora rawsession encoder sessions)
set(allowed_analysis common glyphora rawsession encoder kinematics sessions analysis)
set(problems "")
foreach(module common rawsession encoder recorder kinematics sessions analysis)
  # Only the module's own folder: its ui/ subfolder is a Qt layer above.
  file(GLOB files "${SRC}/${module}/*.hpp" "${SRC}/${module}/*.cpp")
  foreach(f ${files})
    file(STRINGS "${f}" includes REGEX "^#include \"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" used "${line}")
      if(NOT used IN_LIST allowed_${module})
        list(APPEND problems "${f}: ${line} (${module} may use: ${allowed_${module}})")
      endif()
    endforeach()
  endforeach()
endforeach()
# glyphora/ holds the version (common) and the analysis interface, which is
# for programs above every module: nothing below may include it.
foreach(module common rawsession encoder recorder kinematics sessions analysis)
  file(GLOB files "${SRC}/${module}/*.hpp" "${SRC}/${module}/*.cpp")
  foreach(f ${files})
    file(STRINGS "${f}" includes REGEX "^#include \"glyphora/analysis.hpp\"")
    if(includes)
      list(APPEND problems "${f}: includes glyphora/analysis.hpp")
    endif()
  endforeach()
endforeach()
# The targets-file reader (recorder/targets, recorder/table_reader) is a
# library above the core, with the file-format libraries: the recording
# session below it must not use it.
foreach(f records.hpp records.cpp session.hpp session.cpp)
  file(STRINGS "${SRC}/recorder/${f}" includes REGEX "^#include \"recorder/(targets|table_reader)\\.hpp\"")
  foreach(line ${includes})
    list(APPEND problems "${SRC}/recorder/${f}: ${line} (the targets-file reader is above the recording session)")
  endforeach()
endforeach()
if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "Includes across the layers:\n${text}")
endif()
