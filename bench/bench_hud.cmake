# The HUD benchmark starts a game the way the program does: it needs the start-up spine.
target_link_libraries(bench_hud PRIVATE qv_spine)
