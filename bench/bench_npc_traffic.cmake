# The traffic runs in the built default data set.
if(TARGET qv_data)
  add_dependencies(bench_npc_traffic qv_data)
endif()
