# Floating-point rules for every target: each operation rounded on its own, in source order.
# No contraction into FMA, no fast-math, SSE2 arithmetic on 32-bit x86.
if(MSVC)
  # /fp:precise keeps source order and (since Visual Studio 2022) forms no contractions.
  add_compile_options(/fp:precise)
else()
  add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra)
  # GCC notes that passing 64-byte vectors changed ABI in GCC 4.6; the portable8 loops pass
  # them only between functions of their own file, so the note says nothing to us.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-psabi>)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
endif()
