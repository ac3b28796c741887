# Helpers shared by the subdirectories.

# Collects the sources below a folder. New files are picked up on the next build
# (CONFIGURE_DEPENDS), so areas can grow without touching this file.
function(sorvalin_glob_sources out dir)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS
       ${dir}/*.cpp ${dir}/*.h ${dir}/*.c)
  set(${out} ${_files} PARENT_SCOPE)
endfunction()

function(sorvalin_use_pch target)
  target_precompile_headers(${target} PRIVATE ${SORVALIN_PCH})
endfunction()
