# The compressor benchmark compares against zlib and LZ4.
find_package(ZLIB REQUIRED)
find_library(QV_LZ4_LIBRARY lz4 REQUIRED)
target_link_libraries(bench_compress PRIVATE ZLIB::ZLIB ${QV_LZ4_LIBRARY})
# The real-data sets read the archives the build makes.
if(TARGET qv_data)
  add_dependencies(bench_compress qv_data)
endif()
