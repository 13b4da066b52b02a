# Writes the Lua source IN as a C++ raw string literal into OUT.
file(READ ${IN} _src)
string(FIND "${_src}" ")rtlua\"" _clash)
if(NOT _clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string delimiter )rtlua\"")
endif()
file(WRITE ${OUT} "R\"rtlua(${_src})rtlua\"\n")
