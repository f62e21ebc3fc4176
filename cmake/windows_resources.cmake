# The Windows programs' resources: each installed program gets its version
# information and the icon (win32/rallytiming.ico), compiled by windres from
# win32/version.rc.in.
enable_language(RC)

set(CR_RC_DESCRIPTION_crpost "Rally timing: stage control, time sheets to race direction")
set(CR_RC_DESCRIPTION_crbase "Rally timing: race direction, receives and keeps the time sheets")
set(CR_RC_DESCRIPTION_crnode "Rally timing: packet network on one machine")
set(CR_RC_DESCRIPTION_crboard "Rally timing: race direction's board")
set(CR_RC_DESCRIPTION_crrebuild "Rally timing: results journal made again from LOG")
set(CR_RC_DESCRIPTION_crresults "Rally timing: results office, decisions and classifications")

string(REPLACE "." "," CR_RC_VERSION_COMMAS "${CR_PACKAGE_VERSION},0")
set(CR_RC_ICON "${PROJECT_SOURCE_DIR}/win32/rallytiming.ico")
foreach(program ${CR_INSTALLED_PROGRAMS})
  set(CR_RC_PROGRAM ${program})
  set(CR_RC_DESCRIPTION "${CR_RC_DESCRIPTION_${program}}")
  if(NOT CR_RC_DESCRIPTION)
    set(CR_RC_DESCRIPTION "Rally timing: ${program}")
  endif()
  set(rc ${CMAKE_BINARY_DIR}/resources/${program}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/win32/version.rc.in ${rc} @ONLY)
  target_sources(${program} PRIVATE ${rc})
  set_source_files_properties(${rc} TARGET_DIRECTORY ${program} PROPERTIES OBJECT_DEPENDS ${CR_RC_ICON})
endforeach()
