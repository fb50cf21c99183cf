# Warnings on for our own targets; errors in CI (TARV_WERROR).
function(tarv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wno-unused-parameter)
  if(TARV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
