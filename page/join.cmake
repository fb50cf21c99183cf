# Joins the page's markup with the files it names into the one document the
# program embeds: each line `<link rel="stylesheet" href="FILE">` becomes a
# <style> element holding FILE, each `<script src="FILE"></script>` a
# <script> element holding FILE (FILE beside the markup). The markup alone
# still opens in a browser, which loads the files it names.
# Run as: cmake -DMARKUP=page/index.html -DOUTPUT=joined.html -P join.cmake
# The build and the page tests both join with this script.
if(NOT DEFINED MARKUP OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "join.cmake needs MARKUP and OUTPUT")
endif()
get_filename_component(page_dir "${MARKUP}" DIRECTORY)
file(READ "${MARKUP}" page)

# Puts the text of FILE in place of REFERENCE as the body of element TAG.
# The text must not end the element early, or the rest would be read as markup.
function(inline reference file tag)
  file(READ "${page_dir}/${file}" body)
  string(TOLOWER "${body}" lower)
  string(FIND "${lower}" "</${tag}" at)
  if(NOT at LESS 0)
    message(FATAL_ERROR "${file} holds </${tag}, which would end its element")
  endif()
  string(REPLACE "${reference}" "<${tag}>\n${body}</${tag}>" joined "${page}")
  set(page "${joined}" PARENT_SCOPE)
endfunction()

string(REGEX MATCHALL "<link rel=\"stylesheet\" href=\"[^\"]+\">" styles "${page}")
foreach(reference IN LISTS styles)
  string(REGEX REPLACE ".*href=\"([^\"]+)\".*" "\\1" file "${reference}")
  inline("${reference}" "${file}" style)
endforeach()
string(REGEX MATCHALL "<script src=\"[^\"]+\"></script>" scripts "${page}")
foreach(reference IN LISTS scripts)
  string(REGEX REPLACE ".*src=\"([^\"]+)\".*" "\\1" file "${reference}")
  inline("${reference}" "${file}" script)
endforeach()

# Write only on change, so that an unchanged page does not embed again.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL page)
  file(WRITE "${OUTPUT}" "${page}")
endif()
