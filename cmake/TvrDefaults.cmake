# The project's own compile and link flags, kept off any parent project that adds ours: they
# live on the INTERFACE target tvr_defaults, which tvr_apply_defaults links PRIVATE into every
# target this project defines.
add_library(tvr_defaults INTERFACE)
target_compile_options(tvr_defaults INTERFACE -Wall -Wextra -Wpedantic)
if(TVR_WERROR)
  target_compile_options(tvr_defaults INTERFACE -Werror)
  # GCC 12 inlines libstdc++'s std::string far enough at -O2 and above to report overlapping
  # copies and uninitialised members that cannot happen (known false positives of that
  # release). They stay warnings, shown but not failing an optimised build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(tvr_defaults INTERFACE
      $<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict -Wno-error=maybe-uninitialized>)
  endif()
endif()
if(TVR_SANITIZE)
  target_compile_options(tvr_defaults INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(tvr_defaults INTERFACE -fsanitize=address,undefined)
endif()

# tvr_apply_defaults(DIR): links tvr_defaults into every library and executable defined in DIR
# and the directories below it, so that a new target gets the flags without a line of its own.
function(tvr_apply_defaults dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_link_libraries(${target} PRIVATE tvr_defaults)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    tvr_apply_defaults("${subdir}")
  endforeach()
endfunction()
