# The flight view benchmark starts a game the way the program does: it needs the start-up spine.
target_link_libraries(bench_flight_view PRIVATE qv_spine)
