# The compressor benchmark compares against zlib and LZ4.
find_package(ZLIB REQUIRED)
find_library(QV_LZ4_LIBRARY lz4 REQUIRED)
target_link_libraries(bench_compress PRIVATE ZLIB::ZLIB ${QV_LZ4_LIBRARY})
