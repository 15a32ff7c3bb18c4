# Fails when a source file includes a header of a layer it may not use, or, within the
# program, a header of a floor above its own.
#
#   layer    folders                                                may use
#   machine  platform/ (not host/)                                  machine
#   host     platform/host/                                         machine, host
#   program  core/ driver/ display/ config/ browser/ companion/     machine, program
#            commands/ roof/
#   standin  standin/                                               machine, host, standin
#
# The program's floors, from the ground up; a folder may use its own floor and those
# below it, never one above:
#
#   floor    folders
#   ground   core/ (command descriptors, change flags, input, the EMS store, state)
#   second   driver/ display/ config/
#   third    browser/ companion/ commands/
#   roof     roof/ (start-up, main loop, dispatch, refresh, shut-down, set-up, reset)
#
# apps/, tests/, fuzz/ and bench/ put the layers together and may use every one.
# An include is resolved as the compiler does: beside the including file first, then from
# the top of the tree, so "host/x.h" written in platform/ is the host's header.
#
#   cmake -DROOT=<top of the tree> -P scripts/check-layers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "check-layers: ROOT is not set")
endif()
file(REAL_PATH "${ROOT}" root)

set(floors ground second third roof)
set(floor_ground core)
set(floor_second driver display config)
set(floor_third browser companion commands)
set(floor_roof roof)
set(program_folders "")
foreach(floor ${floors})
  list(APPEND program_folders ${floor_${floor}})
endforeach()
list(JOIN program_folders "|" program_pattern)

set(may_use_machine machine)
set(may_use_host machine host)
set(may_use_program machine program)
set(may_use_standin machine host standin)

# The layer of a path relative to the top, or "" for what belongs to none.
function(layer_of path out)
  if(path MATCHES "^platform/host/")
    set(layer host)
  elseif(path MATCHES "^platform/")
    set(layer machine)
  elseif(path MATCHES "^(${program_pattern})/")
    set(layer program)
  elseif(path MATCHES "^standin/")
    set(layer standin)
  else()
    set(layer "")
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# The floor of a program path, as its place in `floors` (0 for the ground) and its name.
function(floor_of path out_index out_name)
  string(REGEX MATCH "^[^/]+" folder "${path}")
  set(index 0)
  foreach(floor ${floors})
    if(folder IN_LIST floor_${floor})
      set(${out_index} ${index} PARENT_SCOPE)
      set(${out_name} ${floor} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  message(FATAL_ERROR "check-layers: ${path} is on no floor")
endfunction()

set(globs "")
foreach(folder platform standin ${program_folders})
  foreach(extension h hpp cpp cc inc)
    list(APPEND globs "${root}/${folder}/*.${extension}")
  endforeach()
endforeach()
file(GLOB_RECURSE sources LIST_DIRECTORIES false ${globs})

set(faults 0)
foreach(source ${sources})
  file(RELATIVE_PATH relative "${root}" "${source}")
  layer_of("${relative}" layer)
  if(NOT layer)
    continue()
  endif()
  get_filename_component(directory "${source}" DIRECTORY)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    if(NOT line MATCHES "include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(quoted "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(quoted STREQUAL "\"" AND EXISTS "${directory}/${name}")
      file(REAL_PATH "${directory}/${name}" target)
    else()
      set(target "${root}/${name}")
    endif()
    file(RELATIVE_PATH included "${root}" "${target}")
    layer_of("${included}" included_layer)
    if(NOT included_layer)
      continue()
    endif()
    if(NOT included_layer IN_LIST may_use_${layer})
      list(JOIN may_use_${layer} ", " allowed)
      message("${relative}: includes ${included} of the ${included_layer} layer; the ${layer} layer may use ${allowed}")
      math(EXPR faults "${faults} + 1")
    elseif(layer STREQUAL "program" AND included_layer STREQUAL "program")
      floor_of("${relative}" floor floor_name)
      floor_of("${included}" included_floor included_floor_name)
      if(included_floor GREATER floor)
        message("${relative}: includes ${included} of the ${included_floor_name} floor; the ${floor_name} floor may use only its own and those below it")
        math(EXPR faults "${faults} + 1")
      endif()
    endif()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "check-layers: ${faults} include(s) cross the layers or go up a floor")
endif()
