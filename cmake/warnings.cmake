# Warnings are errors in the builds that run our tests, so that a new one
# cannot slip through review; an install builds with compilers we have not
# seen, where a new warning must not stop it.
if(RIGWATCH_BUILD_TESTS)
  set(warnings_as_errors_default ON)
else()
  set(warnings_as_errors_default OFF)
endif()
option(RIGWATCH_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" ${warnings_as_errors_default})

if(MSVC)
  add_compile_options(/W4)
  if(RIGWATCH_WARNINGS_AS_ERRORS)
    add_compile_options(/WX)
  endif()
else()
  add_compile_options(-Wall -Wextra -Wpedantic)
  if(RIGWATCH_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
  endif()
endif()
