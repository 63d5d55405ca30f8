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
    # The sanitizers' instrumentation leaves GCC's flow analysis unsure of
    # values it cannot follow through it, so that build sees "may be used
    # uninitialized" in std::string's own code; the plain build, which has
    # the same code without it, still treats the warning as an error.
    if(RIGWATCH_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      add_compile_options(-Wno-error=maybe-uninitialized)
    endif()
  endif()
endif()
