# The platform layer's choice of sources. A subsystem's POSIX file X.cpp has
# its Windows counterpart in win32/X_win32.cpp beside it: on Windows the
# counterpart replaces it, and the other files of win32/ are added.
function(cr_platform_sources var dir)
  set(srcs ${${var}})
  if(WIN32)
    file(GLOB win CONFIGURE_DEPENDS ${dir}/win32/*.cpp)
    foreach(w ${win})
      get_filename_component(name ${w} NAME_WE)
      string(REGEX REPLACE "_win32$" "" posix ${name})
      list(REMOVE_ITEM srcs ${dir}/${posix}.cpp)
    endforeach()
    list(APPEND srcs ${win})
  endif()
  set(${var} ${srcs} PARENT_SCOPE)
endfunction()
