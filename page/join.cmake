# Joins the page's markup with the files it names into the one document the
# program embeds: each line `<link rel="stylesheet" href="FILE">` becomes a
# <style> element holding FILE, and each run of `<script src="FILE"></script>`
# lines (one line after the other) one <script> element holding their FILEs
# in that order (FILE beside the markup): the script's modules run as one
# script, as they would one after the other. The markup alone still opens in
# a browser, which loads the files it names.
# Run as: cmake -DMARKUP=page/index.html -DOUTPUT=joined.html -P join.cmake
# The build and the page tests both join with this script.
if(NOT DEFINED MARKUP OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "join.cmake needs MARKUP and OUTPUT")
endif()
get_filename_component(page_dir "${MARKUP}" DIRECTORY)
file(READ "${MARKUP}" page)

# Puts the texts of the files that REFERENCE names (ATTRIBUTE="FILE", in
# order) in place of REFERENCE as the body of one element TAG. The texts must
# not end the element early, or the rest would be read as markup.
function(inline reference attribute tag)
  string(REGEX MATCHALL "${attribute}=\"[^\"]+\"" files "${reference}")
  set(body "")
  foreach(named IN LISTS files)
    string(REGEX REPLACE "^${attribute}=\"([^\"]+)\"$" "\\1" file "${named}")
    file(READ "${page_dir}/${file}" text)
    string(TOLOWER "${text}" lower)
    string(FIND "${lower}" "</${tag}" at)
    if(NOT at LESS 0)
      message(FATAL_ERROR "${file} holds </${tag}, which would end its element")
    endif()
    string(APPEND body "${text}")
  endforeach()
  string(REPLACE "${reference}" "<${tag}>\n${body}</${tag}>" joined "${page}")
  set(page "${joined}" PARENT_SCOPE)
endfunction()

string(REGEX MATCHALL "<link rel=\"stylesheet\" href=\"[^\"]+\">" styles "${page}")
foreach(reference IN LISTS styles)
  inline("${reference}" href style)
endforeach()
set(script_line "<script src=\"[^\"]+\"></script>")
string(REGEX MATCHALL "${script_line}(\n${script_line})*" scripts "${page}")
foreach(reference IN LISTS scripts)
  inline("${reference}" src script)
endforeach()

# Write only on change, so that an unchanged page does not embed again.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL page)
  file(WRITE "${OUTPUT}" "${page}")
endif()
