# The gauntlet: the root plot. Event 1 at the start counts the waves faced.
events 2

counter waves key=1 count=0 target=10 event=@run_done

event 1 start
  SetCounter waves

event 2 run_done
  EndGame 1
