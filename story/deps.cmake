# The story content tables (name rows, ship-name pools, design pools) are authored as text
# under data/story/ and turned into C++ at build time; datagen checks every count and length.
set(_story_tables_src ${CMAKE_SOURCE_DIR}/data/story/story-tables.txt)
set(_story_designs_src ${CMAKE_SOURCE_DIR}/data/quorvane/10146-designs.txt)
set(_story_tables_out ${CMAKE_BINARY_DIR}/generated/story_tables.cpp)
add_custom_command(OUTPUT ${_story_tables_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND $<TARGET_FILE:datagen> story ${_story_tables_src} ${_story_designs_src} ${_story_tables_out}
  DEPENDS datagen ${_story_tables_src} ${_story_designs_src}
  COMMENT "Story content tables" VERBATIM)
target_sources(qv_story PRIVATE ${_story_tables_out})
