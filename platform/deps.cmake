# The music disc reads its tracks with libsndfile.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_link_libraries(qv_platform PUBLIC PkgConfig::SNDFILE)
