# The names that the public headers declare for export: every declaration
# marked KT_API, one name each. Used by the build (the linker's version
# script) and by the test that compares the names the library exports.
#
# kt_public_names(<out-var> <header>...) sets <out-var> to the sorted list.
# A KT_API declaration that does not read as one function, one function
# pointer or one variable stops the run with an error, so that no name is
# silently left out.

set(_kt_identifier "[A-Za-z_][A-Za-z0-9_]*")

# The declared name of one declaration's text (from after KT_API up to its
# ';' or '{', whitespace folded to blanks).
function(_kt_declared_name out declaration header)
  if(declaration MATCHES ",")
    # Only a parameter list may hold commas.
    string(REGEX REPLACE "\\(.*\\)" "" outside "${declaration}")
    if(outside MATCHES ",")
      message(FATAL_ERROR "${header}: a KT_API declaration of several names: KT_API ${declaration}")
    endif()
  endif()
  if(declaration MATCHES "^[^(]*\\( *\\* *(${_kt_identifier}) *\\) *\\(")
    # A function pointer variable: "type (*name)(parameters)".
    set(name "${CMAKE_MATCH_1}")
  elseif(declaration MATCHES "^([^(]*)\\(")
    # A function: the identifier right before its parameter list.
    set(head "${CMAKE_MATCH_1}")
    if(NOT head MATCHES "(${_kt_identifier}) *$")
      message(FATAL_ERROR "${header}: no name before the parameters: KT_API ${declaration}")
    endif()
    set(name "${CMAKE_MATCH_1}")
  else()
    # A variable: the identifier before its array bounds or its end.
    string(REGEX REPLACE "[[=].*$" "" head "${declaration}")
    if(NOT head MATCHES "(${_kt_identifier}) *$")
      message(FATAL_ERROR "${header}: no name in: KT_API ${declaration}")
    endif()
    set(name "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

function(kt_public_names out)
  set(names "")
  foreach(header IN LISTS ARGN)
    file(READ "${header}" text)
    # Comments, continued lines and preprocessor lines (the definition of
    # KT_API itself) are not declarations.
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    string(REGEX REPLACE "\\\\\n" " " text "${text}")
    string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" text "${text}")
    # Square brackets would group list elements: stand-ins keep each match
    # one element.
    string(REPLACE "[" "<" text "${text}")
    string(REPLACE "]" ">" text "${text}")
    string(REGEX MATCHALL "(^|[^A-Za-z0-9_])KT_API[ \t\r\n]+[^;{]*" declarations "${text}")
    foreach(declaration IN LISTS declarations)
      string(REGEX REPLACE "^[^K]*KT_API[ \t\r\n]+" "" declaration "${declaration}")
      string(REGEX REPLACE "[ \t\r\n]+" " " declaration "${declaration}")
      string(REPLACE "<" "[" declaration "${declaration}")
      string(REPLACE ">" "]" declaration "${declaration}")
      string(STRIP "${declaration}" declaration)
      _kt_declared_name(name "${declaration}" "${header}")
      list(APPEND names "${name}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
